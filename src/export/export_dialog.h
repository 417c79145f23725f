#pragma once

#include "export/incident_report.h"
#include "viewer/view_layout.h"
#include "export/segment_marks.h"
#include "export/track_writer.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QSpinBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class SegmentExporter;

// The viewer's export dialog (Ctrl+E): what to export (the clip's route,
// the trip's route, the marked segment (across the clips of a trip where
// the marks are in different clips), an incident report of the moment, a
// timelapse of the segment or of the whole trip, an evidence package of
// the segment (a folder; the segment's timelapse and package span clips as
// the segment does), the whole trip as one video),
// the track format, the overlay, and the file (a name made from the clip's
// time). It follows the clip and moment on screen while it is open, says
// which it will use, and takes them as they are when Export is pressed; a
// segment is offered only for clips that can be cut (MP4). The work runs in
// the background: tracks and the report in a worker thread, the segment in
// GStreamer's threads, so the viewer keeps playing. A progress bar and
// Cancel show while it runs; nothing overwrites a file without asking, and
// a failed write keeps the old file (export/output_file.h). GUI thread only.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { ClipTrack, TripTrack, Segment, Report, Timelapse, Evidence, TripTimelapse, TripVideo };

    // The clip and moment on screen.
    struct Moment {
        QString clipPath; // empty: no clip open
        std::optional<qint64> clipStartWallMs; // for the suggested name
        qint64 lengthMs = 0;
        qint64 positionMs = 0;
        SegmentMarks marks;
        // The marks wherever they stand: in trip mode the in mark may be in
        // an earlier clip of the trip and the out mark in a later one; the
        // segment then spans those clips (joined into one file).
        struct ClipMark {
            QString clipPath;
            qint64 ms = 0;
            bool operator==(const ClipMark& o) const { return clipPath == o.clipPath && ms == o.ms; }
        };
        std::optional<ClipMark> inMark, outMark;
        bool spansClips() const
        {
            return (inMark && inMark->clipPath != clipPath) || (outMark && outMark->clipPath != clipPath);
        }
        qint64 telemetryShiftMs = 0; // the viewer's shift of the telemetry against the video
    };

    struct Context {
        // What the screen shows now; asked while the dialog is open and when
        // the user exports.
        std::function<Moment()> onScreen;
        // Gathers the report's pictures and facts of the moment on screen
        // when the user exports one.
        std::function<IncidentReport::Data()> reportData;
        // Asks whether to replace a file; the window runs the question.
        std::function<bool(const QString& path)> confirmReplace;
        // Asks whether to re-encode clips that cannot be joined as they are
        // (`why` says how they differ); none: they are not joined.
        std::function<bool(const QString& why)> confirmReencode;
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
    // The overlay's instruments: a preset's name or a layout file. A file
    // that is no layout is refused with the reason in the status line.
    bool setLayoutChoice(const QString& nameOrFile);
    QString layoutChoice() const;
    QComboBox* layoutBox() const { return layouts; }
    // Both cameras in the picture as a view mode shows them, or FrontOnly
    // for each camera its own track. Starts as the viewer's view mode.
    void setComposition(ViewMode mode);
    ViewMode composition() const;
    void setTimelapseFactor(int n);
    void setFileName(const QString& path);
    QString fileName() const;
    // The name offered for a kind and format: "QB731_20130325_140509.gpx".
    static QString suggestedName(const Moment& m, const QString& folder, Kind kind, TrackFormat format);
    // The clip and moment the dialog will use, as it shows them.
    Moment moment() const { return shown; }
    QString momentText() const;
    // Whether the choice of what to export offers this kind now.
    bool offers(Kind kind) const;

    bool isRunning() const;
    // A worker thread of an export still runs (it may go on a little after a cancel).
    bool hasWorker() const { return !worker.isNull(); }
    QString statusText() const;
    QProgressBar* progressBar() const { return progress; }
    QPushButton* startButton() const { return start; }
    QPushButton* cancelButton() const { return cancel; }

public slots:
    void startExport();
    void cancelExport();
    // Takes the clip and moment on screen now (also every quarter second
    // while the dialog shows and no export runs).
    void followScreen();

signals:
    // The work ended: ok, or failed / cancelled (message in statusText()).
    void exportFinished(bool ok);

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void updateControls();
    void updateKinds();
    QString fileSuffix() const;
    void finish(bool ok, const QString& message);
    // work answers an error, empty on success; `replaced`: it writes over a file the user agreed to replace.
    void runInWorker(std::function<QString()> work, bool replaced = false);
    void startEvidence();
    void startTripTimelapse(bool replace, bool whole);
    // The worker's cancel flag for a new run, and its progress into the bar.
    std::function<bool(int)> workProgress();
    // Clips of the trip joined into one file (JoinedExporter) in a worker
    // thread, with progress and cancel.
    // Where the clips' streams differ, the user is asked whether to re-encode.
    void runJoined(const QString& clip, const Moment& m, bool whole, bool replace, bool reencode = false);

    Context ctx;
    Moment shown;
    QTimer* follow = nullptr;
    QLabel* source = nullptr;
    QComboBox* what = nullptr;
    QComboBox* format = nullptr;
    QCheckBox* overlay = nullptr;
    QComboBox* layouts = nullptr;
    QComboBox* cameras = nullptr;
    QString layoutFile;
    int lastLayoutIndex = 0;
    QSpinBox* factor = nullptr;
    QLineEdit* file = nullptr;
    QPushButton* browse = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    QPushButton* start = nullptr;
    QPushButton* cancel = nullptr;
    SegmentExporter* segment = nullptr;
    QPointer<QThread> worker;
    std::shared_ptr<std::atomic<bool>> stopWork; // the worker's cancel
    bool running = false;
    bool userEditedName = false;
    QString target;
};
