#include "viewer/view_modes.h"

#include "app/extra_text.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "viewer/on_screen_note.h"

namespace {

constexpr int kModeNoteMs = 1500;

} // namespace

ViewModes::ViewModes(PlaybackSession* session, VideoView* mainView, VideoView* secondView, OnScreenNote* note,
                     QObject* parent)
    : QObject(parent)
    , session(session)
    , all{mainView, secondView}
    , note(note)
    , current(storedViewMode())
{
    // The third and fourth cameras' views, beside the window's two.
    while (all.size() < ViewCount) {
        auto* view = new VideoView(mainView->parentWidget());
        view->hide();
        all.append(view);
    }
}

int ViewModes::channels() const
{
    const Player* own = session->player();
    if (!own->isOpen())
        return 1;
    int count = 1;
    while (count < ViewCount && !own->channelSize(count).isEmpty())
        ++count;
    return count;
}

void ViewModes::arrange(const QRect& area)
{
    Player* own = session->player();
    QSize pictures[ViewCount];
    for (int c = 0; c < ViewCount; ++c)
        pictures[c] = own->channelSize(c);
    const ViewLayout layout = viewLayout(current, area, channels(), pictures);

    // The others first: a channel the main view takes over is let go there.
    for (int i = ViewCount - 1; i >= 0; --i) {
        const ViewPlace& place = layout.views[i];
        all[i]->setSource(place.channel >= 0 ? own : nullptr, std::max(place.channel, 0));
    }
    for (int i = 0; i < ViewCount; ++i) {
        const ViewPlace& place = layout.views[i];
        VideoView* view = all[i];
        if (place.channel < 0) {
            view->hide();
            continue;
        }
        view->setPictureSize(own->channelSize(place.channel));
        view->setInset(place.inset);
        // An inset only shows: clicks, drags and the wheel reach the large
        // picture under it.
        view->setAttribute(Qt::WA_TransparentForMouseEvents, place.inset);
        view->setGeometry(place.rect);
        view->show();
        if (i > 0)
            view->raise();
    }
    for (VideoView* view : all)
        view->fitVideo();
    note->raise();
    // The views hold what they show now.
    releaseHeldForOpen();
    if (seekAfterOpen && own->clip() == seekAfterOpen) {
        seekAfterOpen = nullptr;
        own->seekMs(int(own->positionMs()));
    }
}

void ViewModes::holdForOpen(const Clip* clip)
{
    releaseHeldForOpen();
    Player* own = session->player();
    seekAfterOpen = nullptr;
    // A clip of one file per camera starts its cameras at their own offsets:
    // the seek that starts a channel late is also what brings it to the
    // front's moment, so it keeps that way; where a view holds a camera
    // already (the clip before had it) that seek does not come.
    if (clip && clip->hasSeveralFiles()) {
        for (int c = 1; c < ViewCount && !seekAfterOpen; ++c)
            if (own->isChannelHeld(c))
                seekAfterOpen = clip;
        return;
    }
    if (!clip)
        return;
    // Its build alone tells how many tracks a file has; two is the rule.
    constexpr int count = 2;
    // Which channels, not where: any area and picture sizes will do.
    QSize pictures[ViewCount];
    for (QSize& size : pictures)
        size = QSize(1280, 720);
    const ViewLayout layout = viewLayout(current, QRect(0, 0, 1280, 720), count, pictures);
    for (const ViewPlace& place : layout.views) {
        if (place.channel >= 0) {
            own->holdChannel(place.channel);
            heldForOpen.push_back(place.channel);
        }
    }
    heldBy = own;
}

void ViewModes::releaseHeldForOpen()
{
    if (heldBy) {
        for (const int channel : heldForOpen)
            heldBy->releaseChannel(channel);
    }
    heldForOpen.clear();
    heldBy = nullptr;
}

QRect ViewModes::shownArea() const
{
    QRect area;
    for (const VideoView* view : all) {
        if (view->isVisible())
            area = area.united(view->geometry());
    }
    return area;
}

void ViewModes::cycle()
{
    const int count = channels();
    current = nextViewMode(current, count);
    storeViewMode(current);
    emit placeAgain();
    note->say(modeText(current, count), kModeNoteMs);
}

QString ViewModes::modeText(ViewMode mode, int count) const
{
    // The camera of a channel: a clip of one file per camera knows it.
    const auto camera = [this](int channel) {
        const Clip* clip = session->player()->clip();
        if (clip && clip->hasSeveralFiles() && channel < clip->files().size()
            && clip->files()[channel].camera != ChannelCamera::Unknown)
            return cameraName(clip->files()[channel].camera);
        static const ExtraText byOrder[] = {ExtraText::CameraFront, ExtraText::CameraRear, ExtraText::CameraInside,
                                            ExtraText::CameraFourth};
        return extraText(byOrder[channel]);
    };
    switch (mode) {
    case ViewMode::FrontOnly:
        break;
    case ViewMode::FrontLarge:
        return extraText(count >= 4   ? ExtraText::ViewFourFrontLarge
                         : count == 3 ? ExtraText::ViewThreeFrontLarge
                                      : ExtraText::ViewFrontLarge);
    case ViewMode::RearLarge:
        return extraText(ExtraText::ViewRearLarge);
    case ViewMode::SideBySide:
        return extraText(ExtraText::ViewSideBySide);
    case ViewMode::Grid:
        return extraText(ExtraText::ViewGrid);
    case ViewMode::RearOnly:
        return extraText(ExtraText::ViewCameraAlone).arg(camera(1));
    case ViewMode::InsideOnly:
        return extraText(ExtraText::ViewCameraAlone).arg(camera(2));
    case ViewMode::FourthOnly:
        return extraText(ExtraText::ViewCameraAlone).arg(camera(3));
    }
    return extraText(ExtraText::ViewFrontOnly);
}
