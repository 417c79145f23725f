#pragma once

#include <cstdint>

// Receiver of decoded frames. Called on the pipeline's streaming thread of
// the channel, one thread per channel; the buffer is the YUY2 frame on its
// way to the renderer and may be changed in place. Must not block long and
// must not touch widgets.
class SampleFilter {
public:
    virtual ~SampleFilter() = default;
    // sampleTime: stream time of the frame in seconds (0.0 for the first).
    virtual void sampleReceived(int channel, double sampleTime, uint8_t* buffer, int length) = 0;
    // A frame that passed in I420, which the grabber only lets through
    // while the player is told no filter needs YUY2 (Player::
    // setPlanarFramesAllowed); it is not handed over. Same thread rules.
    virtual void sampleSkipped(int channel, double sampleTime)
    {
        (void)channel;
        (void)sampleTime;
    }
};
