#include "playback_session.h"

#include "player/player.h"

#include <QTimer>

namespace {

// How long the old pipeline stays after a switch: long enough for the new
// picture to reach the screen first.
constexpr int kRetireDelayMs = 300;

} // namespace

// The second pipeline: its own player and, for the preroll's frames, its own
// handlers and adjuster (the session's belong to the streaming threads of
// the clip that plays).
struct PlaybackSession::Spare : SampleFilter {
    Spare() : handlers{SampleHandler(this), SampleHandler(this), SampleHandler(this), SampleHandler(this)}
    {
        for (int c = 0; c < FrameAdjuster::Channels; ++c)
            handlers[c].setChannel(c);
        player.setDecodeOnDemand(true);
    }
    ~Spare() override
    {
        player.close();
        frames.reset();
    }
    void sampleReceived(int channel, double sampleTime, uint8_t* buffer, int length) override
    {
        frames.process(channel, sampleTime, buffer, length, player.channelSize(channel));
    }
    void sampleSkipped(int channel, double) override { frames.skip(channel); }
    // Holds the channels `like` decodes, and only those.
    void holdAs(const Player& like)
    {
        for (int c = 0; c < Player::Channels; ++c) {
            for (; held[c] > 0; --held[c])
                player.releaseChannel(c);
            if (like.isChannelDecoded(c)) {
                player.holdChannel(c);
                ++held[c];
            }
        }
    }

    Player player;
    SampleHandler handlers[FrameAdjuster::Channels];
    FrameAdjuster frames;
    int held[Player::Channels] = {};
    bool retiring = false; // holds a clip that played, to be closed
};

PlaybackSession::PlaybackSession(QObject* parent)
    : QObject(parent)
    , engine(std::make_unique<Player>())
    , handlers{SampleHandler(this), SampleHandler(this), SampleHandler(this), SampleHandler(this)}
{
    for (int c = 0; c < FrameAdjuster::Channels; ++c)
        handlers[c].setChannel(c);
    // The views hold the channels they show; the rest is not decoded.
    engine->setDecodeOnDemand(true);
    engine->setPlanarFramesAllowed(FrameAdjuster::isNeutral(frames.brightness(), frames.contrast()));
}

PlaybackSession::~PlaybackSession()
{
    spare.reset();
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
    SampleHandler* const list[FrameAdjuster::Channels] = {&handlers[0], &handlers[1], &handlers[2], &handlers[3]};
    return engine->open(clip, list, nullptr);
}

void PlaybackSession::close()
{
    dropPrepared();
    engine->close();
}

bool PlaybackSession::prepare(const Clip* clip)
{
    if (!clip || !engine->isOpen())
        return false;
    if (!spare)
        spare = std::make_unique<Spare>();
    spare->player.close();
    spare->frames.reset();
    spare->retiring = false;
    spare->holdAs(*engine);
    spare->frames.setAdjustment(frames.brightness(), frames.contrast());
    spare->player.setPlanarFramesAllowed(FrameAdjuster::isNeutral(frames.brightness(), frames.contrast()));
    SampleHandler* const list[FrameAdjuster::Channels] = {&spare->handlers[0], &spare->handlers[1], &spare->handlers[2], &spare->handlers[3]};
    if (!spare->player.open(clip, list, nullptr))
        return false;
    spare->player.pause();
    // Set now, while it waits: a rate is a seek, which a switch cannot wait for.
    if (engine->currentRate() != 1.0)
        spare->player.setRate(engine->currentRate());
    return true;
}

const Clip* PlaybackSession::preparedClip() const
{
    return spare && !spare->retiring ? spare->player.clip() : nullptr;
}

void PlaybackSession::dropPrepared()
{
    if (spare) {
        spare->player.close();
        spare->frames.reset();
        spare->retiring = false;
    }
}

bool PlaybackSession::continueWithPrepared(bool run)
{
    if (!preparedClip())
        return false;
    SampleHandler* const list[FrameAdjuster::Channels] = {&handlers[0], &handlers[1], &handlers[2], &handlers[3]};
    if (!engine->continueWith(spare->player, list))
        return false;
    // No frame is on its way: the old clip's handlers are detached and the
    // new clip waits on its first picture. The alternation starts afresh.
    for (int c = 0; c < FrameAdjuster::Channels; ++c)
        frames.skip(c);
    if (run)
        engine->run();
    spare->retiring = true;
    QTimer::singleShot(kRetireDelayMs, this, [this] {
        if (spare && spare->retiring)
            dropPrepared();
    });
    return true;
}

void PlaybackSession::setAdjustment(int brightness, int contrast)
{
    frames.setAdjustment(brightness, contrast);
    if (spare) {
        spare->frames.setAdjustment(brightness, contrast);
        spare->player.setPlanarFramesAllowed(FrameAdjuster::isNeutral(brightness, contrast));
    }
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
