#pragma once

#include "player/frame.h"
#include "player/gst_ref.h"
#include "player/pixel_routines.h"

#include <gst/video/video.h>

#include <mutex>

class SampleHandler;

// The sample grabber of one video channel: a capsfilter that fixes the
// decoded frames to BT.601 studio range in YUY2 (or, when allowed, I420:
// what the decoder gives, with no full-size conversion), with a buffer probe
// on its source pad that offers each YUY2 frame to the registered handler
// (which may change it in place) and keeps a reference to the last frame for
// grabPicture.
//
// Threads: the probe runs on the channel's streaming thread; every public
// operation may be called from the GUI thread at any time.
class SampleGrabber {
public:
    explicit SampleGrabber(bool planarAllowed = false);
    ~SampleGrabber();
    SampleGrabber(const SampleGrabber&) = delete;
    SampleGrabber& operator=(const SampleGrabber&) = delete;

    GstElement* element() const { return capsfilter.get(); }

    // Registers (or, with nullptr, detaches) the frame handler. After it
    // returns, the old handler is no longer called.
    void setCallback(SampleHandler* handler);

    // Whether frames may pass in I420 besides YUY2. A change while the
    // clip plays renegotiates: the converter before the grabber repacks
    // into YUY2 again (or stops doing so) from its next frame on; the
    // decoder is not touched. Frames that pass in I420 are not handed to
    // the handler, which is only told of them (SampleHandler::skippedCB).
    void setPlanarAllowed(bool allowed);
    // The decoder's caps, on the streaming thread before they reach the
    // converter: I420 is taken only from a 4:2:0 source (I420, NV12); a
    // 4:2:2 one (MJPEG) keeps every chroma row in YUY2.
    void setSourceCaps(GstCaps* caps);

    // The caps the grabber negotiated; empty before the first frame.
    CapsRef connectedCaps() const;
    // Their pixel format (GST_VIDEO_FORMAT_YUY2 or _I420), or _UNKNOWN.
    GstVideoFormat connectedFormat() const;

    // The last frame that passed (after the handler changed it) and its
    // layout, or an empty buffer.
    BufferRef currentBuffer(GstVideoInfo* info = nullptr) const;
    // Its stream time and duration in ns; false when there is no frame, it
    // carries no time, or a seek has flushed it and no frame followed yet.
    bool currentTiming(qint64* startNs, qint64* durationNs) const;

private:
    static GstPadProbeReturn probe(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void onBuffer(GstPadProbeInfo* info);

    // Sets the capsfilter's caps from planar and source420 (capsMutex
    // held); true when they changed.
    bool applyCaps();

    ElementRef capsfilter;
    gulong probeId = 0;

    std::mutex capsMutex;
    bool planar = false;
    bool source420 = true;
    bool planarCaps = false; // what the capsfilter asks for now

    std::mutex callbackMutex; // held while the handler runs
    SampleHandler* handler = nullptr;

    mutable std::mutex lastMutex;
    BufferRef last;
    GstVideoInfo lastInfo;
    qint64 lastStart = -1;    // stream time, ns; -1: none
    qint64 lastDuration = -1; // ns

    GstSegment segment;     // streaming thread only
    GstVideoInfo streamInfo; // streaming thread only: the caps in force
};

// Fills frame (RGB888) from the grabber's last frame (YUY2 or I420), plain
// conversion by the screen's formulas. False when there is no frame or its
// size is not the frame's.
bool grabPicture(const SampleGrabber& grabber, Frame& frame);

// The planes of a mapped I420 frame.
I420Planes i420Planes(const GstVideoFrame& frame);
