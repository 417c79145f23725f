#pragma once

#include "export/segment_marks.h"

#include <QObject>
#include <QPointer>

#include <functional>

class ExportDialog;
class MapView;
class PlaybackSession;
class QDialog;
class QWidget;
class WidgetProgressA;

// In and out marks on the clip on screen, shown on the progress bar, and the
// export dialog that takes them (route, segment or incident report). The
// dialog is not modal: the viewer plays on while it works. GUI thread only.
class ExportMarks : public QObject {
    Q_OBJECT
public:
    // `runDialog` runs the dialogs the export asks (the window's seam);
    // `owner` is the dialog's parent.
    ExportMarks(PlaybackSession* session, WidgetProgressA* panel, MapView* map, QWidget* owner,
                std::function<int(QDialog&)> runDialog);

    // Each answers whether it did anything (for the key table): the marks
    // need an open clip, clearing needs a mark.
    bool setIn();
    bool setOut();
    bool clear();
    // Opens the export dialog on the clip on screen, or raises the one open.
    bool openDialog();

    const SegmentMarks& marks() const { return current; }
    ExportDialog* dialog() const;

private:
    bool hasOpenClip() const;
    // The in or out mark at the moment on screen.
    bool markHere(void (SegmentMarks::*set)(qint64));
    void showOnBar();

    PlaybackSession* session;
    WidgetProgressA* panel;
    MapView* map;
    QWidget* owner;
    std::function<int(QDialog&)> runDialog;
    SegmentMarks current;
    QPointer<ExportDialog> exporter;
};
