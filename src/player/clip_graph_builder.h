#pragma once

#include "player/channel_gate.h"
#include "player/frame_rate.h"
#include "player/gst_ref.h"
#include "player/sample_grabber.h"
#include "player/video_renderer.h"

#include <QSize>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

// Builds the pipeline of one clip inside the player's GstPipeline:
//   filesrc ! qtdemux|avidemux   (one per file of the clip)
//   demux video_N ! queue ! <decoder> ! videoconvert ! grabber (YUY2 or I420) ! renderer (appsink)
//   demux audio_0 ! queue ! [decoder] ! audioconvert ! audioresample ! volume ! audio sink
//   (without it, or where it cannot be built, the clip plays silently)
// The demuxer's pads are dynamic: the build starts the pipeline to PAUSED
// with every new demuxer pad held back by a blocking probe, waits for the
// demuxer's "no more pads" (or its error), then counts and links the pads on
// the calling thread and releases them. Pads that are not linked (a fifth
// video track, the sound of a clip's second file) report "not linked" and
// are skipped by the demuxer.
//
// A clip of several files (one per camera) takes the video of every file,
// the sound of the first. The later files are moved in time by their start
// offset against the first: their buffers and segments shifted, a seek
// reaching their demuxer taken back by the offset, so one pipeline seek
// lands every file on the same moment.
//
// Threads: GUI thread. The demuxer's signal handlers run on the streaming
// thread; they only hold pads back and post a bus message.
class ClipGraphBuilder {
public:
    static constexpr int MaxChannels = 4;

    // One file of a clip and how much later than the first it started.
    struct File {
        QString path;
        qint64 offsetNs = 0;
    };

    // Result codes: 0 success, negative failure.
    enum Result {
        Ok = 0,
        Failed = -1,        // no video track in an MP4 clip
        NoComponent = -2,   // an element (plug-in) is missing
        LoadFailed = -3,    // the file cannot be read or parsed
        NoPin = -4,         // the demuxer lacks a pad the layout needs
        LinkFailed = -5,    // two pads would not link
        TimedOut = -6,      // the demuxer did not announce its pads in time
    };

    ClipGraphBuilder();
    ~ClipGraphBuilder();
    ClipGraphBuilder(const ClipGraphBuilder&) = delete;
    ClipGraphBuilder& operator=(const ClipGraphBuilder&) = delete;

    // True when the layout for this file name is MP4: ".mp4" (exact, lower
    // case) found after the first character of the name without folder.
    static bool isMp4Layout(const QString& path);

    // Whether a channel is built with its gate open (decoding) or closed;
    // open unless said otherwise. Before the build.
    void setChannelDecoded(int channel, bool decoded);
    // Whether the grabbers let I420 pass (SampleGrabber::setPlanarAllowed);
    // before the build.
    void setPlanarFramesAllowed(bool allowed) { planarFrames = allowed; }

    int buildMp4Graph(GstPipeline* graph, const QString& path);
    int buildAviGraph(GstPipeline* graph, const QString& path);
    // Several files of one moment, each demuxed by its own layout: the
    // video tracks of all files in order, as channels up to MaxChannels,
    // the sound of the first. Fails when the first file has no video.
    int buildFilesGraph(GstPipeline* graph, const std::vector<File>& files);

    // Video tracks the MP4 demuxer offers (all files' for several); 0 for AVI.
    int channelCount() const { return videoPins; }

    // Ownership passes to the caller; empty for a channel that was not built.
    std::unique_ptr<SampleGrabber> takeGrabber(int i);
    std::unique_ptr<VideoRenderer> takeRenderer(int i);
    std::unique_ptr<ChannelGate> takeGate(int i);
    // Empty when the clip plays without sound.
    ElementRef takeVolume() { return std::move(volume); }

    // Size of the video on channel i as the demuxer announced it, or 0 x 0.
    QSize videoSize(int i) const;
    // Its frame rate, invalid when the demuxer announced none.
    FrameRate frameRate(int i) const;
    // The clip's length as the splitter read it from the file, in ns; -1
    // when it does not tell.
    qint64 durationNs() const;

    // The n-th pad (from 0) of element whose name matches, or empty. A pad
    // matches when its name, ignoring case, is `name` or `name` followed by
    // "_" and a number ("video" matches video_0, VIDEO_1).
    static PadRef findPin(GstElement* element, const char* name, int n);
    static int countPins(GstElement* element, const char* name);

    // Loads the plug-ins a build uses (demuxers, the decoders of the
    // camera's formats, converters, sinks) on a thread of its own, so the
    // first clip does not wait for them. Any thread; returns at once.
    static void preloadComponents();

    // Milliseconds the build waits for the demuxer at most.
    static constexpr int PadTimeoutMs = 4000;

private:
    int startDemuxer(GstPipeline* graph, const QString& path, const char* demuxer);
    int addDemuxer(GstPipeline* graph, int file, const QString& path, const char* demuxer);
    int waitForPads(GstPipeline* graph, int demuxers);
    int addElement(GstPipeline* graph, ElementRef& field, const char* factory);
    int addDecoder(GstPipeline* graph, ElementRef& field, GstPad* from);
    int buildVideoChannel(GstPipeline* graph, int channel, int pin, int file = 0, qint64 offsetNs = 0);
    int buildAudio(GstPipeline* graph);
    void dropAudio(GstPipeline* graph);
    void releasePads();

    static void onPadAdded(GstElement* element, GstPad* pad, gpointer self);
    static void onNoMorePads(GstElement* element, gpointer self);

    ElementRef sources[MaxChannels];
    ElementRef splitters[MaxChannels];
    ElementRef& splitter = splitters[0];
    ElementRef audioQueue, audioDecoder, audioConvert, audioTempo, audioResample, volume, audioRenderer;
    ElementRef videoQueues[MaxChannels], videoDecoders[MaxChannels], converters[MaxChannels];
    std::unique_ptr<SampleGrabber> grabbers[MaxChannels];
    std::unique_ptr<VideoRenderer> renderers[MaxChannels];
    std::unique_ptr<ChannelGate> gates[MaxChannels];
    bool decodedAtStart[MaxChannels] = {true, true, true, true};
    bool planarFrames = false;
    int videoPins = 0;
    QSize sizes[MaxChannels];
    FrameRate rates[MaxChannels];

    std::mutex heldMutex; // demuxer pads held back, added on the streaming thread
    std::vector<std::pair<PadRef, gulong>> held;
};
