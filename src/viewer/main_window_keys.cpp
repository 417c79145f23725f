// Main window: the commands behind the key table.

#include "viewer/main_window.h"

#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "widgets/widget_volume.h"
#include "viewer/key_help.h"
#include "widgets/clear_button.h"

namespace {
// The last frame of a clip, not its end: landing on the end would end the
// clip and move on to the next one.
constexpr qint64 kFrameMs = Player::FrameStepUnits / 10000;
}

bool MainWindow::hasOpenClip() const
{
    // A player without a clip does not count. The commands that move or read the position test
    // this first, as they use the player without further checks.
    return session->player() && session->player()->clip();
}

bool MainWindow::togglePlay()
{
    if (!hasOpenClip())
        return false;
    if (session->player()->isRunning())
        OnSlotspause();
    else
        OnSlotsplay();
    return true;
}

bool MainWindow::seekBy(int deltaMs)
{
    if (!hasOpenClip())
        return false;
    const Player* own = session->player();
    // The target is held between 0 and one frame before the end. In a clip of 60000 ms, +5000 from
    // 58000 would be 63000 and lands on that last frame; -5000 from 2000 lands on 0. The qMax
    // keeps the upper bound from going negative in a clip shorter than a frame.
    const qint64 last = qMax<qint64>(0, own->durationMs() - kFrameMs);
    OnSlotsProgress(int(qBound<qint64>(0, own->positionMs() + deltaMs, last)));
    return true;
}

bool MainWindow::seekToClipStart()
{
    if (!hasOpenClip())
        return false;
    OnSlotsProgress(0);
    return true;
}

bool MainWindow::seekToClipEnd()
{
    if (!hasOpenClip())
        return false;
    OnSlotsProgress(int(qMax<qint64>(0, session->player()->durationMs() - kFrameMs)));
    return true;
}

bool MainWindow::toggleMute()
{
    // The button's state decides whether the command is allowed, so a key can do no more than a
    // click could. The volume, zoom, pan, snapshot and print keys follow the same rule.
    if (!buttons[Volume]->isEnabled())
        return false;
    OnSlotsvolume();
    return true;
}

bool MainWindow::stepVolume(int steps)
{
    if (!buttons[Volume]->isEnabled())
        return false;
    // A louder or softer key means sound: it ends a mute first.
    if (buttons[Volume]->latched)
        OnSlotsvolume();
    volumeWidget->setLevel(volumeWidget->level() + steps);
    return true;
}

void MainWindow::toggleFullScreen()
{
    if (inFullScreen())
        leaveFullScreen();
    else
        enterFullScreen();
}

// Closes one layer per call: the key help first, then full screen on the next press. False means
// there was nothing to leave.
bool MainWindow::escape()
{
    if (help->isVisible()) {
        help->hide();
        return true;
    }
    if (inFullScreen()) {
        leaveFullScreen();
        return true;
    }
    return false;
}

bool MainWindow::zoomBy(int steps)
{
    if (!buttons[ZoomIn]->isEnabled())
        return false;
    // Only the sign counts: +3 zooms in once, just like +1, and 0 calls OnSlotszoom_win. The
    // zoom-in button's state stands for all three cases.
    if (steps > 0)
        OnSlotszoom_in();
    else if (steps < 0)
        OnSlotszoom_out();
    else
        OnSlotszoom_win();
    return true;
}

bool MainWindow::togglePan()
{
    if (!buttons[Pan]->isEnabled())
        return false;
    OnSlotspan();
    return true;
}

bool MainWindow::snapshotByKey()
{
    if (!buttons[Snapshot]->isEnabled())
        return false;
    OnSlotssnapshot();
    return true;
}

bool MainWindow::printByKey()
{
    if (!buttons[Print]->isEnabled())
        return false;
    OnSlotsprint();
    return true;
}

void MainWindow::toggleKeyHelp()
{
    if (help->isVisible())
        help->hide();
    else
        help->showOver();
}
