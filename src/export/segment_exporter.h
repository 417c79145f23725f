#pragma once

#include "export/clip_track.h"
#include "player/gst_ref.h"
#include "telemetry/mp4_telemetry.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>

// Writes a piece of an MP4 clip as a new MP4: every video track and the
// sound copied without re-encoding, cut at key frames (it starts at the key
// frame at or before the in mark and ends at the out mark), plus the clip's
// telemetry of that piece in the camera's layout, re-timed to the new start.
// With the overlay, the front picture (video track 0) is decoded, gets the
// date, time, speed and position burnt in at its bottom left, and is encoded
// again with x264 at constant quality 20; the rear track and the sound are
// still copied.
//
// The work runs in GStreamer's threads; the object lives on one thread with
// an event loop (the GUI thread, or the command line's main thread) and
// reports there. The file appears under its name only when it is complete:
// it is written beside the target under a temporary name and renamed at the
// end; cancel, failure and destruction remove it.
class SegmentExporter : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString source;
        QString target;
        qint64 inMs = 0;
        qint64 outMs = 0;
        bool overlay = false;
        bool overwrite = false; // replace an existing target
        qint64 telemetryShiftMs = 0; // the telemetry against the video (series_shift.h)
    };

    explicit SegmentExporter(QObject* parent = nullptr);
    ~SegmentExporter() override;

    // Checks the request and starts; false (and errorString) when it cannot.
    bool start(const Request& request);
    void cancel();
    bool isRunning() const { return running; }
    QString errorString() const { return error; }
    int progressPermille() const;
    // Where the piece begins in the source (the key frame), once known.
    qint64 cutStartMs() const;

    // Where the overlay may draw on a front picture of this size: a strip
    // along the bottom edge.
    static QRect overlayArea(QSize picture);
    // The text burnt into the picture for a moment of the clip.
    static QString overlayText(const TelemetrySeries& series, std::optional<qint64> startWallMs, qint64 clipMs);

signals:
    void progressChanged(int permille);
    // ok false: errorString() says why, or is empty after cancel().
    void finished(bool ok);

public:
    // State shared with GStreamer's threads (defined in the source).
    struct Shared;

private:
    static void onPadAdded(GstElement* demux, GstPad* pad, gpointer self);
    static void onNoMorePads(GstElement* demux, gpointer self);
    static GstBusSyncReply busSync(GstBus* bus, GstMessage* message, gpointer self);
    void padsReady();
    void streamEnded();
    void fail(const QString& why);
    void stopPipeline();
    void removePartial();

    Request req;
    bool running = false;
    QString error;
    QString partial; // the temporary file while running
    ElementRef pipeline;
    ElementRef demux;
    std::shared_ptr<Shared> shared;
    std::optional<Mp4Telemetry::Raw> telemetry;
    int generation = 0;
    int lastPermille = -1;
    class QTimer* progressTimer = nullptr;
};
