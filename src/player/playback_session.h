#pragma once

#include "player/frame_adjuster.h"
#include "player/sample_filter.h"
#include "player/sample_handler.h"

#include <QObject>

#include <memory>

class Clip;
class Player;

// The playback session of the viewer: the one owner of the engine. It holds
// the one Player of the open clip and the brightness/contrast adjustment of
// its frames, for every channel alike. Views only show a (player, channel).
//
// Threads: GUI thread, except sampleReceived, which the player's grabbers
// call on the streaming thread of each channel (see FrameAdjuster).
class PlaybackSession : public QObject, private SampleFilter {
    Q_OBJECT
public:
    explicit PlaybackSession(QObject* parent = nullptr);
    ~PlaybackSession() override;

    // Closes what is open, then opens the clip with the adjustment applied
    // to its frames. The player object stays the same from clip to clip,
    // so connections to its signals are made once.
    bool open(const Clip* clip);
    void close();

    Player* player() const { return engine.get(); }

    // The clip to go on with at the end of the one open: opened in a second
    // pipeline and prerolled (paused on its first picture) while the first
    // plays, with the channels decoded, the rate and the adjustment of the
    // open clip. Preparing another clip drops the one prepared before.
    bool prepare(const Clip* clip);
    const Clip* preparedClip() const;
    void dropPrepared();
    // The prepared clip takes the open one's place in the same player (see
    // Player::continueWith) and, with `run`, plays on at once. The old
    // pipeline is closed a moment later, once the new picture is on screen.
    // False when nothing is prepared.
    bool continueWithPrepared(bool run);

    // Any time, also while playing: the next frames of every channel follow.
    void setAdjustment(int brightness, int contrast);
    const FrameAdjuster& adjuster() const { return frames; }

private:
    struct Spare;
    void sampleReceived(int channel, double sampleTime, uint8_t* buffer, int length) override;
    void sampleSkipped(int channel, double sampleTime) override;

    std::unique_ptr<Player> engine;
    SampleHandler handlers[FrameAdjuster::Channels];
    FrameAdjuster frames;
    std::unique_ptr<Spare> spare;
};
