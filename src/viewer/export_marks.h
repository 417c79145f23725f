#pragma once

#include "export/segment_marks.h"

#include <QObject>
#include <QPointer>

#include <optional>

#include <functional>

class Clip;
class ExportDialog;
class MapView;
class PlaybackSession;
class QDialog;
class QWidget;
class WidgetProgressA;

// In and out marks, shown on the progress bar, and the export dialog that
// takes them (route, segment or incident report). Each mark holds its clip
// and its time in that clip, so in trip mode, where the bar spans the trip,
// the in mark may stand in one clip and the out mark in a later one; a mark
// the bar no longer shows (another clip outside trip mode, another trip)
// goes. The dialog is not modal: the viewer plays on while it works. GUI
// thread only.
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

    // The marks as they fall in the clip on screen: a mark in another clip
    // is no mark here (the piece runs from the start or to the end).
    SegmentMarks marks() const;
    struct Mark {
        const Clip* clip = nullptr;
        qint64 ms = 0;
    };
    const std::optional<Mark>& inMark() const { return in; }
    const std::optional<Mark>& outMark() const { return out; }
    ExportDialog* dialog() const;

    // Where a clip moment stands on the bar, -1 when the bar does not show
    // it (trip mode's rule); by default only the clip on screen's moments.
    void setBarPlaces(std::function<int(const Clip*, qint64)> barMs);
    // The clip on screen or the bar changed: marks the bar no longer shows
    // go, the others move with the bar.
    void barChanged();

private:
    bool hasOpenClip() const;
    // The in or out mark at the moment on screen.
    bool markHere(bool isIn);
    void showOnBar();
    int barOf(const std::optional<Mark>& mark) const;

    PlaybackSession* session;
    WidgetProgressA* panel;
    MapView* map;
    QWidget* owner;
    std::function<int(QDialog&)> runDialog;
    std::optional<Mark> in, out;
    std::function<int(const Clip*, qint64)> barMs;
    QPointer<ExportDialog> exporter;
};
