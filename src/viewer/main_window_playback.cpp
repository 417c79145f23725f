// Main window: playback commands, clip navigation and the update tick.

#include "viewer/main_window.h"

#include "clips/clip.h"
#include "clips/list_step.h"
#include "clips/my_list_widget.h"
#include "map/map_view.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "settings/camera_card.h"
#include "settings/device_settings.h"
#include "settings/removable_drive.h"
#include "widgets/widget_progress_a.h"
#include "widgets/widget_volume.h"
#include "viewer/export_marks.h"
#include "viewer/list_advance.h"
#include "viewer/rescue_offer.h"
#include "viewer/playing_speed.h"
#include "viewer/telemetry_shift.h"
#include "viewer/sound_controls.h"
#include "viewer/trip_mode.h"
#include "viewer/trip_on_map.h"
#include "viewer/video_adjust.h"
#include "viewer/view_modes.h"
#include "widgets/clear_button.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int kTickMs = 100;

// The DATE field: the date of the clip's recording time (its name, else its
// header). Never pieces cut out of a name that is no date.
QString shownDate(const Clip* clip)
{
    const QDateTime start = clip->recording().wallTime();
    return start.isValid() ? start.toString(QStringLiteral("yyyy.MM.dd")) : QString();
}

// Speeds above this are readings the camera could not have made.
constexpr int kHighestSpeed = 241;
}

void MainWindow::OnSlotsselectFile(QListWidgetItem* item, QListWidgetItem*)
{
    // Closed first: stopping and rewinding a clip about to close would only
    // make its pipeline preroll once more.
    session->close();
    OnSlotsstop();
    panel->setRange(0, 0);
    panel->setValue(0);
    panel->clearReadings();
    OnZoomWinMode(false);
    if (item) {
        // The highlight goes with the row at once: a mouse press selects it
        // only after this returns, and a box may be up before then.
        clipList->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        panel->clearTelemetry();
        if (Clip* clip = reinterpret_cast<Clip*>(item->data(MyListWidget::ClipRole).value<quintptr>()))
            openClip(clip, true);
    }
    OnSlotsplay();
}

void MainWindow::openClip(Clip* clip, bool)
{
    if (adjustReloadPending)
        reloadVideoAdjust();
    if (loadClipIntoViews(clip)) {
        advance->opened(clip);
        gpsShift->clipOpening(clip);
        updateClipInformation(clip);
        return;
    }
    // Before anything is said: nothing of the clip before stays on screen.
    showNoClip();
    if (!advance->skipUnopened(clip))
        rescue->offer(clip);
}

void MainWindow::showNoClip()
{
    panel->showNoClip();
    mapView->showNoClip();
}

bool MainWindow::loadClipIntoViews(Clip* clip)
{
    Player* own = session->player();
    if (runBeforeOpen) {
        OnSlotsplay();
    } else {
        own->pause();
        showHalted();
    }
    session->setAdjustment(brightness, contrast);
    modes->holdForOpen(clip);
    const bool opened = session->open(clip);
    marks->barChanged(); // marks stay where the bar still shows them
    panel->setDate(shownDate(clip));
    panel->setFileName(clip->filePath());
    if (opened) {
        player = own;
        playingSpeed->applyToOpenClip();
        OnSlotsstopF();
    }
    sound->followClip(!opened || own->hasSound());
    // The views take their channels by the view mode.
    if (inFullScreen())
        arrangeFullScreenView();
    else
        applyNormalLayout();
    return opened;
}

void MainWindow::showContinuedClip(const Clip* clip)
{
    // What opening a clip tells the panel, the marks and the map, without
    // the opening: the player already plays it.
    marks->barChanged();
    panel->setDate(shownDate(clip));
    panel->setFileName(clip->filePath());
    panel->setRange(0, int(session->player()->durationMs()));
    panel->setValue(0);
    advance->opened(clip);
    updateClipInformation(clip);
    // Clips of one trip come from one camera; a picture of another size
    // needs the views placed anew.
    if (mainView->currentPictureSize() != session->player()->channelSize(mainView->sourceChannel())) {
        if (inFullScreen())
            arrangeFullScreenView();
        else
            applyNormalLayout();
    }
}

void MainWindow::updateClipInformation(const Clip* clip)
{
    if (clip->type() != ClipNormal && clip->type() != ClipEvent && !folder)
        return;
    const quintptr address = reinterpret_cast<quintptr>(clip);
    int row = -1;
    for (int i = 0; i < clipList->count() && row < 0; ++i)
        if (clipList->item(i)->data(MyListWidget::ClipRole).value<quintptr>() == address)
            row = i;
    if (row < 0)
        return;
    clipList->setCurrentRow(row);
    Player* own = session->player();
    if (own->clip())
        panel->loadTelemetry(own->durationMs());
    else
        panel->clearTelemetry();
    tripMap->show();
    tripTime->clipShown();
    marks->barChanged();
}

void MainWindow::OnSlotsplay()
{
    if (adjustReloadPending) {
        reloadVideoAdjust();
        session->setAdjustment(brightness, contrast);
    }
    // Nothing to play (no clip, or it failed to open): the controls say so.
    if (!session->player()->isOpen()) {
        showHalted();
        panel->setPlaying(false);
        return;
    }
    session->player()->run();
    // The flag and the panel follow in full screen too: the tick needs the
    // flag to move on at the end of a clip, and the panel must not come back
    // disabled by a stop that a clip change made there.
    playingFlag = true;
    panel->setPlaying(true);
    if (!inFullScreen()) {
        buttons[Play]->hide();
        buttons[Pause]->show();
    }
    updateTimer.start(kTickMs);
}

void MainWindow::followPlayState()
{
    const bool running = hasOpenClip() && session->player()->isRunning();
    playingFlag = running;
    panel->setAnimation(running);
    if (running && !updateTimer.isActive())
        updateTimer.start(kTickMs);
}

void MainWindow::OnSlotspause()
{
    session->player()->pause();
    showHalted();
}

void MainWindow::OnSlotsstop()
{
    for (VideoView* view : modes->views())
        view->zoomStep(0);
    OnZoomWinMode(false);
    OnSlotsstopF();
    panel->setPlaying(false);
}

void MainWindow::OnSlotsstopF()
{
    Player* own = session->player();
    own->stop();
    own->seekToStart();
    own->pause();
    showHalted();
}

void MainWindow::stepFrame(bool back)
{
    if (tripTime->stepAcrossCut(back ? -1 : 1)) {
        showStepped();
        return;
    }
    Player* own = session->player();
    own->pause();
    if (back)
        own->stepBack();
    else
        own->stepForward();
    showStepped();
}

bool MainWindow::stepOneFrame(int frames)
{
    if (!hasOpenClip())
        return false;
    if (tripTime->stepAcrossCut(frames)) {
        showStepped();
        return true;
    }
    Player* own = session->player();
    own->pause();
    own->stepFrames(frames);
    showStepped();
    return true;
}

void MainWindow::showStepped()
{
    showHalted();
    OnTimeoutRefreshMapB();
    panel->setValue(int(session->player()->positionMs()));
}

void MainWindow::OnSlotsrw()
{
    stepFrame(true);
}

void MainWindow::OnSlotsfw()
{
    stepFrame(false);
}

void MainWindow::playRow(int row)
{
    if (row >= 0 && row != clipList->currentRow())
        clipList->setCurrentRow(row);
}

void MainWindow::OnSlotspre_file()
{
    playRow(steppedRow(clipList->count(), clipList->currentRow(), Step::Previous));
}

void MainWindow::OnSlotsnext_file()
{
    playRow(steppedRow(clipList->count(), clipList->currentRow(), Step::Next));
}

void MainWindow::OnSlotsProgress(int value)
{
    panel->setValue(value);
    session->player()->seekMs(value);
    OnTimeoutRefreshMapB();
}

void MainWindow::OnSlotsvolume()
{
    const bool wasOn = volumeWidget->isEnabled();
    volumeWidget->setSound(!wasOn);
    volumeWidget->setEnabled(!wasOn);
    buttons[Volume]->latched = wasOn;
    buttons[Volume]->update();
}

void MainWindow::OnTimeoutRefreshMap()
{
    if (!playingFlag) {
        updateTimer.stop();
        return;
    }
    OnTimeoutRefreshMapB();
}

void MainWindow::OnTimeoutRefreshMapB()
{
    player = session->player();
    const int position = int(player->positionMs());
    const TelemetrySample sample = panel->sampleAt(position);
    if (sample.timeMs == -1 || sample.latitude == 0.0 || sample.longitude == 0.0)
        return;
    mapView->setHeading(headingAt(panel->series().samples, position));
    mapView->moveTo(sample.latitude, sample.longitude);
    if (sample.speed != panel->speedShown().value) {
        int shown = panel->speedShown().value;
        if (sample.speed >= 0)
            shown = sample.speed;
        if (shown > kHighestSpeed)
            shown = 0;
        panel->setShownSpeed(SpeedKmh(shown));
    }
}

void MainWindow::OnTimeoutUpdate()
{
    OnTimeoutRefreshMap();
    if (!player || !player->clip()) {
        panel->setRange(0, 0);
        panel->setValue(0);
        return;
    }
    const qint64 duration = player->durationMs();
    const qint64 position = player->positionMs();
    panel->setRange(0, int(duration));
    panel->setValue(int(position));
    if (position == duration)
        advance->clipEnded();
}

void MainWindow::applyAdjustmentLevels(int brightLevel, int contrastLevel)
{
    brightness = brightnessForLevel(brightLevel, brightness);
    contrast = contrastForLevel(contrastLevel, contrast);
}

void MainWindow::reloadVideoAdjust()
{
    const QList<RemovableDrive> drives = listRemovableDrives();
    const int card = findCameraCard(drives, CardUse::VideoAdjustment);
    if (card < 0)
        return;
    DeviceSettings settings(settingsFolder(drives[card].root));
    if (!adjustReloadPending)
        applyAdjustmentLevels(settings.brightvalue, settings.contrastvalue);
    if (settings.loadValueFiles()) {
        adjustReloadPending = false;
        applyAdjustmentLevels(settings.brightvalue, settings.contrastvalue);
    }
}
