#pragma once

#include "player/channel_gate.h"
#include "player/frame.h"
#include "player/frame_rate.h"
#include "player/gst_ref.h"
#include "player/sample_grabber.h"
#include "player/video_renderer.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <atomic>
#include <memory>

class Clip;
class RendererSurface;

// Why a clip stopped playing before its end.
enum class PlaybackFailure {
    Missing,    // the file is gone (card pulled, deleted)
    Shortened,  // the file is shorter than when it was opened
    Unreadable, // reading the file failed
    Damaged,    // its data cannot be played on
};
// Why a clip could not be opened.
enum class OpenFailure {
    None,        // it opened
    Missing,     // the file is not there (card pulled, deleted)
    Unreadable,  // the file cannot be read
    NoVideo,     // an MP4 clip without a video track
    NotPlayable, // not a clip, damaged, or in a format no decoder here takes
};
class SampleHandler;

// The playback engine of one clip: its pipeline, and per video channel the
// grabber and the renderer taken from the graph builder.
//
// Positions are kept in units of 100 ns (GStreamer nanoseconds / 100) and
// handed out in milliseconds. One frame step is 666,666 units; a step lands
// on the first frame that starts at or after its target, so every step shows
// a new frame, and it lands inside that frame (a frame's exact start may
// still belong to the frame before it). Paused, the position is that of the
// frame on screen, and every decoded channel shows channel 0's moment (a
// pause from playing waits for that). Seeks are flushing and accurate and wait (bounded) until the
// new frame is there, so picture(..., true) right after a seek shows the
// frame sought. An open returns once the pipeline is built; its first
// picture follows by itself, and picture(..., true) waits for it.
//
// Threads: GUI thread only. The registered SampleHandlers are called on the
// streaming threads; bus messages are posted back to the GUI thread.
class Player : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 FrameStepUnits = 666666;
    // Video channels a clip may have: front, rear, inside and one more
    // (in one file, or one per file of a clip of several files).
    static constexpr int Channels = 4;

    explicit Player(QObject* parent = nullptr);
    ~Player() override;

    // Video channels of the clip most recently opened by any player.
    static int channelCount();
    static void setChannelCount(int count); // tests reset it

    // handlers: one per channel (Channels of them), each may be null (or
    // the array itself). A clip of several files plays them in step, each
    // from its start offset, with the first file's sound.
    // owner: the surface channel 0 of an AVI clip is placed on at once.
    bool open(const Clip* clip, SampleHandler* const* handlers, RendererSurface* owner);
    void close();
    // Why the last open failed; None after one that succeeded.
    OpenFailure openFailure() const { return whyNotOpened; }

    // Goes on with the clip `next` has open and prerolled, in place of this
    // player's own: the pipelines change hands, so this object (and what is
    // connected to it, the views' holds, the decoding on demand) stays. The
    // new renderers take the surfaces, sizes and places the old ones had,
    // each surface swapping its picture in one step; `handlers` (as for
    // open) take the new frames; the rate is `next`'s. Nothing runs: this
    // player stands where `next` stood, and `next` holds the old clip, for
    // its owner to close. False, and nothing changes, when `next` has
    // nothing open.
    bool continueWith(Player& next, SampleHandler* const* handlers);

    bool run();
    bool pause();
    bool stop();
    bool seekToStart();
    bool stepBack();
    bool stepForward();
    // Steps `frames` frames of the clip's own rate (channel 0) from the frame
    // shown, forward or (negative) back, within the clip.
    bool stepFrames(int frames);
    bool seekMs(int ms);
    // The playing rate (1.0 normal), kept by every seek until close. The
    // sound keeps its pitch up to twice the speed and is muted above; faster
    // than normal, frames the renderers cannot show in time are dropped.
    int setRate(double value);
    double currentRate() const { return rate; }
    bool isSoundMuted() const;
    // Whether the open clip has sound to play (a camera may record without).
    bool hasSound() const { return bool(volume); }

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
    FrameRate frameRate(int channel) const;
    Frame* picture(int channel, bool refresh);

    // Renderer placement on a view's surface: the renderer of `channel`
    // (0 front, 1 rear, 2 and 3 a third and fourth camera).
    bool showVideo(RendererSurface* owner, const QRect& rect, int channel);
    void moveVideo(RendererSurface* owner, int left, int top, int channel);
    void resizeVideo(RendererSurface* owner, int width, int height, int channel);
    bool hideVideo(int channel);

    VideoRenderer* renderer(int channel) const;

    // Whether decoded I420 frames may pass the grabbers as they are (the
    // handlers are then only told of them) instead of being repacked into
    // YUY2 for handlers that change frames. Off by default. Takes effect at
    // once, also while a clip plays, and holds for the clips opened next.
    void setPlanarFramesAllowed(bool allowed);

    // Decoding on demand (the viewer): a channel is decoded only while some
    // view holds it, that is shows it; otherwise its data is dropped before
    // the decoder. A channel held again is brought to the current frame by an
    // accurate seek. Off by default: every channel is decoded. The holds
    // outlive the clip: they count views, not pipelines.
    void setDecodeOnDemand(bool on);
    void holdChannel(int channel);
    void releaseChannel(int channel);
    bool isChannelDecoded(int channel) const;
    // Some view holds the channel (whether or not a clip is open).
    bool isChannelHeld(int channel) const { return channel >= 0 && channel < Channels && holders[channel] > 0; }

signals:
    // The clip played to its end (GUI thread).
    void endOfStream();
    // The clip broke while playing (file gone or cut short, read error,
    // broken data), also when the framework took it for an end of stream;
    // the player has stopped. Once per open clip; a file gone or cut short
    // is noticed within half a second, also while paused. The detail is the
    // framework's text, for logs.
    void playbackFailed(PlaybackFailure reason, const QString& detail);

private:
    // The graph builder's result code.
    int openGraph(const Clip& clip, SampleHandler* const* handlers, RendererSurface* owner);
    static OpenFailure openFailureOf(const QString& path, int result);
    bool setState(GstState state);
    bool seekUnits(qint64 units);
    bool seekNs(qint64 position);
    qint64 positionNs() const;
    // Stream time and length (ns) of the frame channel 0 shows, as the
    // stream stamped it; false while none is known.
    bool shownFrame(qint64* startNs, qint64* lengthNs) const;
    // Seeks to the first frame of channel 0 that starts at or after `target`.
    bool seekToFrameAtOrAfter(qint64 target);
    // Brings every decoded channel to the moment channel 0 shows.
    void alignChannels();
    void waitSettled(int timeoutMs) const;
    void applyVolume(quint32 volume);
    void watchBus();
    void unwatchBus();
    void handleMessage(bool eos, bool readError, const QString& detail, quint64 generation);
    bool fileChanged(PlaybackFailure* reason) const;
    void watchFile();
    void fail(PlaybackFailure reason, const QString& detail);
    static GstBusSyncReply busSync(GstBus* bus, GstMessage* message, gpointer self);
    VideoRenderer* placedRenderer(RendererSurface* owner, int channel);
    bool decodingWanted(int channel) const;
    void updateGate(int channel);
    void setBlackPicture(int channel, QSize size);

    GstRef<GstPipeline> graph;
    ElementRef volume;
    std::unique_ptr<SampleGrabber> grabbers[Channels];
    std::unique_ptr<VideoRenderer> renderers[Channels];
    std::unique_ptr<ChannelGate> gates[Channels];
    int holders[Channels] = {};
    bool onDemand = false;
    bool planarFrames = false;
    Frame pictures[Channels];
    // The size of a channel's black picture still to be made; empty: none.
    QSize blackSizes[Channels] = {QSize(0, 0), QSize(0, 0), QSize(0, 0), QSize(0, 0)};
    QSize sizes[Channels] = {QSize(0, 0), QSize(0, 0), QSize(0, 0), QSize(0, 0)};
    FrameRate rates[Channels];
    const Clip* openClip = nullptr;
    bool stopped = false;
    bool paused = false;
    bool ended = false;    // end-of-stream reached since the last seek
    bool atStart = false;  // at position 0 at rate 1 and not run since the open or a seek there
    double rate = 1.0;     // kept by every seek until close
    qint64 duration = -1;  // ns, as the demuxer told it at the open
    bool failed = false;   // playbackFailed sent for this clip
    OpenFailure whyNotOpened = OpenFailure::None;
    QString openedPath;
    qint64 openedSize = -1;
    QTimer fileWatch;         // while a clip is open
    bool fileSuspect = false; // the last look found the file gone or shorter
    std::atomic<quint64> generation{0}; // tells messages of an older pipeline apart
};
