#pragma once

#include "player/frame.h"
#include "player/gst_ref.h"

#include <mutex>

class SampleHandler;

// The sample grabber of one video channel: a capsfilter that fixes the
// decoded frames to YUY2 in BT.601 studio range, with a buffer probe on its source pad that offers
// each frame to the registered handler (which may change it in place) and
// keeps a reference to the last frame for grabPicture.
//
// Threads: the probe runs on the channel's streaming thread; every public
// operation may be called from the GUI thread at any time.
class SampleGrabber {
public:
    SampleGrabber();
    ~SampleGrabber();
    SampleGrabber(const SampleGrabber&) = delete;
    SampleGrabber& operator=(const SampleGrabber&) = delete;

    GstElement* element() const { return capsfilter.get(); }

    // Registers (or, with nullptr, detaches) the frame handler. After it
    // returns, the old handler is no longer called.
    void setCallback(SampleHandler* handler);

    // The caps the grabber negotiated; empty before the first frame.
    CapsRef connectedCaps() const;
    // True when the negotiated caps are raw video in YUY2.
    bool isConnectedYuy2() const;

    // The last frame that passed (after the handler changed it), or empty.
    BufferRef currentBuffer() const;
    // Its stream time and duration in units of 100 ns; false when there is
    // no frame or it carries no time.
    bool currentTiming(qint64* startUnits, qint64* durationUnits) const;

private:
    static GstPadProbeReturn probe(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void onBuffer(GstPadProbeInfo* info);

    ElementRef capsfilter;
    gulong probeId = 0;

    std::mutex callbackMutex; // held while the handler runs
    SampleHandler* handler = nullptr;

    mutable std::mutex lastMutex;
    BufferRef last;
    qint64 lastStart = -1;    // stream time, 100 ns units
    qint64 lastDuration = -1;

    GstSegment segment; // streaming thread only
};

// Fills frame (RGB888) from the grabber's last frame, plain conversion.
// False when there is no frame or its size does not match the frame's bytes.
bool grabPicture(const SampleGrabber& grabber, Frame& frame);
