#pragma once

#include "app/preferences.h"
#include "export/overlay_layout.h"
#include "export/video_encoder_choice.h"
#include "map/tile_cache.h"
#include "telemetry/telemetry_sample.h"
#include "viewer/view_layout.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

// Writes a piece of an MP4 clip as a new MP4: every video track, the sound
// and text tracks copied without re-encoding (SegmentPlan says which samples
// and what each track shows: from the cut, the front track's key frame at or
// before the in mark, to the out mark, which is excluded), plus the clip's
// telemetry of that piece re-timed to the new start. With the overlay, the
// front picture is decoded, gets the instruments of a layout drawn in at
// each picture's moment (OverlayPainter), and is encoded again
// (OverlayEncoder); the other tracks are still copied, unless the rear
// camera is composed into the front picture as a view mode shows them. A
// timelapse keeps only the front picture, every n-th, with the overlay.
//
// The work runs in a thread of its own (and GStreamer's, for the overlay,
// which draws text and so needs a QGuiApplication, with or without a display);
// the object lives on one thread with an event loop (the GUI thread, or the
// command line's main thread) and reports there. Work that makes no
// progress for `stallMs` (a disk or card that stopped answering) ends with
// an error. The file appears under its name only when it is complete: it is
// written beside the target under a temporary name and renamed at the end;
// cancel, failure and destruction remove it.
class SegmentExporter : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString source;
        QString target;
        qint64 inMs = 0;
        qint64 outMs = 0;
        bool overlay = false;
        OverlayLayout layout = *OverlayLayout::preset(QStringLiteral("bottom-bar")); // with the overlay
        // Both cameras in one picture (FrontOnly: each its own track).
        ViewMode composition = ViewMode::FrontOnly;
        VideoEncoderChoice encoder;       // with the overlay
        SpeedUnit speedUnit = preferredSpeedUnit();
        QString tileFolder = mapTileCacheFolder(); // the map's tiles; empty: none
        bool overwrite = false; // replace an existing target
        qint64 telemetryShiftMs = 0; // the telemetry against the video (series_shift.h)
        // 2 to 60: a timelapse (export/timelapse.h) of the front picture
        // with the overlay, alone (no sound, other cameras or telemetry);
        // 0: the piece as it is.
        int timelapse = 0;
        int timelapseFirst = 0; // the first picture kept (Timelapse::keeps)
        int stallMs = 10000;
    };

    explicit SegmentExporter(QObject* parent = nullptr);
    ~SegmentExporter() override;

    // Checks the request and starts; false (and errorString) when it cannot.
    bool start(const Request& request);
    // Stops the work; the partial file is gone when it returns, unless the
    // work is stuck in the file system (then it goes when that returns).
    void cancel();
    bool isRunning() const { return running; }
    QString errorString() const { return error; }
    // After success: what the user should know about the piece (telemetry
    // the piece could not carry), or empty.
    QString notice() const { return note; }
    int progressPermille() const;
    // Where the piece begins in the source (the key frame), once started.
    qint64 cutStartMs() const;
    // How many front pictures the piece shows, once started.
    qint64 frontPictures() const { return shownFront; }
    // Blocks until the work's thread has ended, its partial file removed.
    void waitForCleanup();

    // Where the bottom bar draws on a front picture of this size: a strip
    // along the bottom edge.
    static QRect overlayArea(QSize picture);
    // After an overlay export: the overlay's own work (drawing, composing,
    // blending) per picture, ms.
    double overlayMsPerPicture() const { return overlayMs; }

signals:
    void progressChanged(int permille);
    // ok false: errorString() says why, or is empty after cancel().
    void finished(bool ok);

public:
    // The work and what its thread shares with this object (in the source).
    struct Job;

private:
    void jobEnded(bool ok, const QString& why);
    // Tells the work's thread to stop and waits up to 2 s: joined when it
    // ended; otherwise, with release, let go to end (and remove its partial
    // file) by itself, reporting to no one.
    void stopWorker(bool release);
    void watch();
    void end(bool ok, const QString& why);

    Request req;
    bool running = false;
    QString error;
    QString note;
    double overlayMs = 0;
    qint64 cutNs = -1;
    qint64 shownFront = 0;
    std::shared_ptr<Job> job;
    std::thread worker;
    int generation = 0;
    int lastPermille = -1;
    qint64 lastTicks = -1;
    QElapsedTimer sinceProgress;
    class QTimer* watchTimer = nullptr;
};
