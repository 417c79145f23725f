#pragma once

#include "export/incident_report.h"
#include "export/segment_marks.h"
#include "export/track_writer.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class SegmentExporter;

// The viewer's export dialog (Ctrl+E): what to export (the clip's route,
// the trip's route, the marked segment, an incident report of the moment),
// the track format, the overlay, and the file (a name made from the clip's
// time). The work runs in the background: tracks and the report in a worker
// thread, the segment in GStreamer's threads, so the viewer keeps playing.
// A progress bar and Cancel show while it runs; nothing overwrites a file
// without asking. GUI thread only.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { ClipTrack, TripTrack, Segment, Report };

    struct Context {
        QString clipPath;
        std::optional<qint64> clipStartWallMs; // for the suggested name
        qint64 lengthMs = 0;
        qint64 positionMs = 0;
        SegmentMarks marks;
        // Gathers the report's pictures and facts when the user exports one
        // (the moment the dialog was opened at).
        std::function<IncidentReport::Data()> reportData;
        // Asks whether to replace a file; the window runs the question.
        std::function<bool(const QString& path)> confirmReplace;
        // Runs the file dialog (the window's dialog seam); exec() when empty.
        std::function<int(QDialog&)> runDialog;
        // Where the file dialog starts and the suggestion goes.
        QString folder;
    };

    explicit ExportDialog(const Context& context, QWidget* parent = nullptr);
    ~ExportDialog() override;

    void setKind(Kind kind);
    Kind kind() const;
    void setFormat(TrackFormat format);
    void setOverlay(bool on);
    void setFileName(const QString& path);
    QString fileName() const;
    // The name offered for a kind and format: "QB731_20130325_140509.gpx".
    static QString suggestedName(const Context& c, Kind kind, TrackFormat format);

    bool isRunning() const;
    QString statusText() const;
    QProgressBar* progressBar() const { return progress; }
    QPushButton* startButton() const { return start; }
    QPushButton* cancelButton() const { return cancel; }

public slots:
    void startExport();
    void cancelExport();

signals:
    // The work ended: ok, or failed / cancelled (message in statusText()).
    void exportFinished(bool ok);

protected:
    void reject() override;

private:
    void updateControls();
    void finish(bool ok, const QString& message);
    void runInWorker(std::function<QString()> work); // work answers an error, empty on success

    Context ctx;
    QComboBox* what = nullptr;
    QComboBox* format = nullptr;
    QCheckBox* overlay = nullptr;
    QLineEdit* file = nullptr;
    QPushButton* browse = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    QPushButton* start = nullptr;
    QPushButton* cancel = nullptr;
    SegmentExporter* segment = nullptr;
    QPointer<QThread> worker;
    bool running = false;
    bool userEditedName = false;
    QString target;
};
