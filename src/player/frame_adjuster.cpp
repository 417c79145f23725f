/*
 * Each channel's state flips between two steps: process adjusts a frame in place and saves the
 * result, then overwrites a later frame with it. Neutral values go through skip, which drops that
 * state.
 */
#include "frame_adjuster.h"

#include "player/pixel_routines.h"

#include <algorithm>
#include <cstring>

void FrameAdjuster::setAdjustment(int brightness, int contrast)
{
    // Two separate stores, so a frame may pair the new brightness with the old contrast.
    currentBrightness.store(brightness, std::memory_order_relaxed);
    currentContrast.store(contrast, std::memory_order_relaxed);
}

void FrameAdjuster::reset()
{
    for (ChannelState& s : state)
        s = ChannelState();
}

void FrameAdjuster::makeSavedFrame(ChannelState& s, int length, QSize size)
{
    s.alternate = false;
    s.saved.assign(static_cast<size_t>(length), 16);
    for (size_t i = 1; i < s.saved.size(); i += 2)
        s.saved[i] = 128; // YUY2 black: 16, 128 repeated
    s.savedSize = size;
}

void FrameAdjuster::skip(int channel)
{
    if (channel < 0 || channel >= Channels)
        return;
    ChannelState& s = state[channel];
    s.alternate = false;
    // Assigning a new vector frees the memory, which clear() would keep.
    s.saved = std::vector<uint8_t>();
    s.savedSize = QSize(-1, -1);
}

void FrameAdjuster::process(int channel, double sampleTime, uint8_t* buffer, int length, QSize size)
{
    if (channel < 0 || channel >= Channels || !buffer || length <= 0)
        return;
    ChannelState& s = state[channel];
    const int b = brightness();
    const int c = contrast();
    if (isNeutral(b, c)) {
        skip(channel);
        return;
    }
    if (sampleTime == 0.0 && s.savedSize != size)
        makeSavedFrame(s, length, size);
    if (!s.alternate) {
        s.alternate = true;
        adjustYuy2(buffer, length, b, c);
        // makeSavedFrame clears alternate again, so on this path the next frame is adjusted too.
        if (s.saved.empty())
            makeSavedFrame(s, length, size);
        // The saved length can differ from this frame's, so the shorter one bounds the copy.
        std::memcpy(s.saved.data(), buffer, std::min<size_t>(s.saved.size(), static_cast<size_t>(length)));
    } else {
        s.alternate = false;
        if (!s.saved.empty())
            std::memcpy(buffer, s.saved.data(), std::min<size_t>(s.saved.size(), static_cast<size_t>(length)));
    }
}
