#pragma once

#include <QSize>

#include <atomic>
#include <cstdint>
#include <vector>

// Brightness and contrast for the frames of up to four channels, applied in
// place on the YUY2 frame as it passes to the renderer. To halve the cost
// only every second frame of a channel is adjusted; the frame after it is
// replaced by a copy of that adjusted frame.
//
// Threads: process(c, ...) runs on channel c's streaming thread and is the
// only user of channel c's state. setAdjustment may be called from any
// thread (the GUI thread); the values are read as whole atomics.
class FrameAdjuster {
public:
    static constexpr int Channels = 4; // as Player::Channels

    void setAdjustment(int brightness, int contrast);
    // Whether these values leave frames as they are (then frames need not
    // be YUY2 at all).
    static bool isNeutral(int brightness, int contrast) { return brightness == 0 && contrast == 100; }
    int brightness() const { return currentBrightness.load(std::memory_order_relaxed); }
    int contrast() const { return currentContrast.load(std::memory_order_relaxed); }

    // size: the channel's video size as the player reports it.
    void process(int channel, double sampleTime, uint8_t* buffer, int length, QSize size);
    // A frame of the channel that went by unadjusted (not in YUY2): the
    // alternation starts afresh, as after a neutral frame.
    void skip(int channel);

    // Inspection, same thread as process() for that channel (or when idle).
    bool alternate(int channel) const { return state[channel].alternate; }
    bool hasSavedFrame(int channel) const { return !state[channel].saved.empty(); }
    QSize savedFrameSize(int channel) const { return state[channel].savedSize; }

    // Frees the saved frames; only while no frame is in flight.
    void reset();

private:
    struct ChannelState {
        bool alternate = false;
        std::vector<uint8_t> saved;
        QSize savedSize{-1, -1};
    };
    void makeSavedFrame(ChannelState& s, int length, QSize size);

    std::atomic<int> currentBrightness{0};
    std::atomic<int> currentContrast{100};
    ChannelState state[Channels];
};
