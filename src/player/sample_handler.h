#pragma once

#include <cstdint>

class SampleFilter;

// The grabber callback of one video channel: hands each frame with its
// channel number to the target. Owned by the view that is its target; the
// player only borrows it between open and close.
class SampleHandler {
public:
    explicit SampleHandler(SampleFilter* target) : target(target) {}

    void setChannel(int value) { currentChannel = value; }
    int channel() const { return currentChannel; }

    // Streaming thread. Forwards to the target when there is one.
    void bufferCB(double sampleTime, uint8_t* buffer, int length);
    // Streaming thread. A frame went by without being handed over.
    void skippedCB(double sampleTime);

private:
    SampleFilter* target;
    int currentChannel = -1;
};
