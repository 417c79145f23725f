#pragma once

#include "player/gst_ref.h"

// The valve in front of one video channel's decoder. Closed, the channel's
// data is dropped before it is decoded, and its renderer no longer holds
// the pipeline's preroll back (a sink that never gets a frame would keep the
// pipeline from pausing). Events (segments, flushes, the end) pass either
// way, so the channel still ends with the clip.
//
// Opening it does not bring the channel to the current frame: the decoder
// needs a key frame first, which the player gets with an accurate seek.
//
// Threads: GUI thread; the probe it installs runs on the streaming thread.
class ChannelGate {
public:
    // decoderInput: the pad the channel's data enters its branch by;
    // sink: the channel's renderer sink.
    ChannelGate(PadRef decoderInput, GstElement* sink);
    ~ChannelGate();
    ChannelGate(const ChannelGate&) = delete;
    ChannelGate& operator=(const ChannelGate&) = delete;

    void setOpen(bool open);
    bool isOpen() const { return probe == 0; }

private:
    PadRef pad;
    ElementRef sink;
    gulong probe = 0;
};
