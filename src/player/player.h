#pragma once

#include "player/frame.h"
#include "player/gst_ref.h"
#include "player/sample_grabber.h"
#include "player/video_renderer.h"

#include <QObject>
#include <QRect>
#include <QSize>

#include <atomic>
#include <memory>

class Clip;
class RendererSurface;
class SampleHandler;

// The playback engine of one clip: its pipeline, and per video channel the
// grabber and the renderer taken from the graph builder.
//
// Positions are kept in units of 100 ns (GStreamer nanoseconds / 100) and
// handed out in milliseconds. One frame step is 666,666 units. Seeks are
// flushing and accurate and wait (bounded) until the new frame is there, so
// picture(..., true) right after a seek shows the frame sought.
//
// Threads: GUI thread only. The registered SampleHandlers are called on the
// streaming threads; bus messages are posted back to the GUI thread.
class Player : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 FrameStepUnits = 666666;
    static constexpr int Channels = 2;

    explicit Player(QObject* parent = nullptr);
    ~Player() override;

    // Video channels of the clip most recently opened by any player.
    static int channelCount();
    static void setChannelCount(int count); // tests reset it

    // handlers: channel 0 and 1, each may be null (or the array itself).
    // owner: the surface channel 0 of an AVI clip is placed on at once.
    bool open(const Clip* clip, SampleHandler* const* handlers, RendererSurface* owner);
    void close();

    bool run();
    bool pause();
    bool stop();
    bool seekToStart();
    bool stepBack();
    bool stepForward();
    bool seekMs(int ms);
    int setRate(double value);

    qint64 positionMs() const;
    qint64 durationMs() const;
    qint64 positionUnits() const;
    qint64 durationUnits() const;
    bool isRunning() const;
    bool isStopped() const { return stopped; }
    bool isPaused() const { return paused; }
    bool isOpen() const { return bool(graph); }

    const Clip* clip() const { return openClip; }
    QSize channelSize(int channel) const;
    Frame* picture(int channel, bool refresh);

    // Renderer placement on a view's surface; the renderer of channel 1
    // when `second`, else channel 0's.
    bool showVideo(RendererSurface* owner, const QRect& rect, bool second);
    void moveVideo(RendererSurface* owner, int left, int top, bool second);
    void resizeVideo(RendererSurface* owner, int width, int height, bool second);
    bool hideVideo(int channel);

    VideoRenderer* renderer(int channel) const;

signals:
    // The clip played to its end (GUI thread).
    void endOfStream();
    // The pipeline failed while playing (file gone, broken data); the player
    // has stopped. The text is the framework's, for logs.
    void playbackFailed(const QString& detail);

private:
    bool openGraph(const QString& path, SampleHandler* const* handlers, RendererSurface* owner);
    bool setState(GstState state);
    bool seekUnits(qint64 units);
    void waitSettled(int timeoutMs) const;
    void applyVolume(quint32 volume);
    void watchBus();
    void handleMessage(bool eos, const QString& detail, quint64 generation);
    static GstBusSyncReply busSync(GstBus* bus, GstMessage* message, gpointer self);
    VideoRenderer* placedRenderer(RendererSurface* owner, bool second);

    GstRef<GstPipeline> graph;
    ElementRef volume;
    std::unique_ptr<SampleGrabber> grabbers[Channels];
    std::unique_ptr<VideoRenderer> renderers[Channels];
    Frame pictures[Channels];
    QSize sizes[Channels] = {QSize(0, 0), QSize(0, 0)};
    const Clip* openClip = nullptr;
    bool stopped = false;
    bool paused = false;
    bool ended = false;    // end-of-stream reached since the last seek
    bool atStart = false;  // at position 0 at rate 1 and not run since the open or a seek there
    double rate = 1.0;
    qint64 duration = -1;  // ns, as the demuxer told it at the open
    std::atomic<quint64> generation{0}; // tells messages of an older pipeline apart
};
