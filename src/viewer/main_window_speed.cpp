// Main window: the playing speed.

#include "viewer/main_window.h"

#include "app/extra_text.h"
#include "player/playback_session.h"
#include "player/player.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr double kSpeeds[] = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0, 8.0};
constexpr int kSpeedNoteMs = 1500;

} // namespace

void MainWindow::changeSpeed(int steps)
{
    // The exact comparison works because applySpeed is given table values or 1.0. An unlisted rate
    // counts as index 2, normal speed. From 4.0, index 5, three steps up clamp to index 6, 8.0.
    const auto* at = std::find(std::begin(kSpeeds), std::end(kSpeeds), playbackRate);
    const int index = at == std::end(kSpeeds) ? 2 : int(at - std::begin(kSpeeds));
    applySpeed(kSpeeds[std::clamp(index + steps, 0, int(std::size(kSpeeds)) - 1)]);
}

void MainWindow::resetSpeed()
{
    applySpeed(1.0);
}

void MainWindow::applySpeed(double rate)
{
    // Kept even with no clip open: loadClipIntoViews hands it to the next one.
    playbackRate = rate;
    if (session->player()->isOpen())
        session->player()->setRate(rate);
    showNote(extraText(ExtraText::SpeedNote).arg(rate), kSpeedNoteMs);
}
