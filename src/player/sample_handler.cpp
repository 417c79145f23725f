/*
 * Relays the grabber's calls to the target, adding the current channel number; without a target
 * they do nothing.
 */
#include "sample_handler.h"

#include "player/sample_filter.h"

void SampleHandler::bufferCB(double sampleTime, uint8_t* buffer, int length)
{
    if (target)
        target->sampleReceived(currentChannel, sampleTime, buffer, length);
}

void SampleHandler::skippedCB(double sampleTime)
{
    if (target)
        target->sampleSkipped(currentChannel, sampleTime);
}
