/*
 * Moves playback through a fixed table of rates. step() and reset() both end in apply(), which
 * remembers the rate, hands it to the player only if a clip is open, and shows it;
 * applyToOpenClip() sets the remembered rate on the player without a note.
 */
#include "viewer/playing_speed.h"

#include "app/extra_text.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "viewer/on_screen_note.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr double kSpeeds[] = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0, 8.0};
constexpr int kSpeedNoteMs = 1500;

} // namespace

PlayingSpeed::PlayingSpeed(PlaybackSession* session, OnScreenNote* note, QObject* parent)
    : QObject(parent)
    , session(session)
    , note(note)
{
}

void PlayingSpeed::step(int steps)
{
    const auto* at = std::find(std::begin(kSpeeds), std::end(kSpeeds), current);
    // A rate missing from the table counts as index 2, which is 1.0. The clamp stops at the ends:
    // 3 steps up from 4.0 ask for index 8 and get 6, which is 8.0.
    const int index = at == std::end(kSpeeds) ? 2 : int(at - std::begin(kSpeeds));
    apply(kSpeeds[std::clamp(index + steps, 0, int(std::size(kSpeeds)) - 1)]);
}

void PlayingSpeed::reset()
{
    apply(1.0);
}

void PlayingSpeed::applyToOpenClip()
{
    session->player()->setRate(current);
}

void PlayingSpeed::apply(double rate)
{
    current = rate;
    if (session->player()->isOpen())
        session->player()->setRate(rate);
    note->say(extraText(ExtraText::SpeedNote).arg(rate), kSpeedNoteMs);
}
