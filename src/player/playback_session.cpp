#include "playback_session.h"

#include "player/player.h"

PlaybackSession::PlaybackSession(QObject* parent)
    : QObject(parent)
    , engine(std::make_unique<Player>())
    , handlers{SampleHandler(this), SampleHandler(this)}
{
    for (int c = 0; c < FrameAdjuster::Channels; ++c)
        handlers[c].setChannel(c);
    // The views hold the channels they show; the rest is not decoded.
    engine->setDecodeOnDemand(true);
    engine->setPlanarFramesAllowed(FrameAdjuster::isNeutral(frames.brightness(), frames.contrast()));
}

PlaybackSession::~PlaybackSession()
{
    // Closing detaches the handlers before the pipeline stops; only then may
    // the saved frames go.
    engine->close();
    frames.reset();
}

bool PlaybackSession::open(const Clip* clip)
{
    if (!clip)
        return false;
    engine->close();
    SampleHandler* const list[FrameAdjuster::Channels] = {&handlers[0], &handlers[1]};
    return engine->open(clip, list, nullptr);
}

void PlaybackSession::close()
{
    engine->close();
}

void PlaybackSession::setAdjustment(int brightness, int contrast)
{
    frames.setAdjustment(brightness, contrast);
    // Only frames the adjuster changes need the full-size repacking into
    // YUY2; one still on its way in I420 passes unadjusted.
    engine->setPlanarFramesAllowed(FrameAdjuster::isNeutral(brightness, contrast));
}

void PlaybackSession::sampleReceived(int channel, double sampleTime, uint8_t* buffer, int length)
{
    // The sizes are set before the handlers are registered and cleared only
    // after they are detached, so this read does not race the GUI thread.
    frames.process(channel, sampleTime, buffer, length, engine->channelSize(channel));
}

void PlaybackSession::sampleSkipped(int channel, double)
{
    frames.skip(channel);
}
