#include "viewer/view_modes.h"

#include "app/extra_text.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "viewer/on_screen_note.h"

namespace {

constexpr int kModeNoteMs = 1500;

ExtraText modeText(ViewMode mode)
{
    switch (mode) {
    case ViewMode::FrontOnly:
        break;
    case ViewMode::FrontLarge:
        return ExtraText::ViewFrontLarge;
    case ViewMode::RearLarge:
        return ExtraText::ViewRearLarge;
    case ViewMode::SideBySide:
        return ExtraText::ViewSideBySide;
    }
    return ExtraText::ViewFrontOnly;
}

} // namespace

ViewModes::ViewModes(PlaybackSession* session, VideoView* mainView, VideoView* secondView, OnScreenNote* note,
                     QObject* parent)
    : QObject(parent)
    , session(session)
    , mainView(mainView)
    , secondView(secondView)
    , note(note)
    , current(storedViewMode())
{
}

void ViewModes::arrange(const QRect& area)
{
    Player* own = session->player();
    const int channels = own->isOpen() && !own->channelSize(1).isEmpty() ? 2 : 1;
    const ViewMode mode = current;
    const int insetChannel = mode == ViewMode::RearLarge ? 0 : 1;
    const ViewLayout layout = viewLayout(mode, area, channels, own->channelSize(insetChannel));

    secondView->setSource(layout.smallChannel >= 0 ? own : nullptr, std::max(layout.smallChannel, 0));
    mainView->setSource(own, layout.largeChannel);
    mainView->setPictureSize(own->channelSize(layout.largeChannel));
    mainView->setGeometry(layout.large);
    mainView->show();
    if (layout.smallChannel >= 0) {
        secondView->setPictureSize(own->channelSize(layout.smallChannel));
        secondView->setInset(layout.inset);
        // An inset only shows: clicks, drags and the wheel reach the large
        // picture under it.
        secondView->setAttribute(Qt::WA_TransparentForMouseEvents, layout.inset);
        secondView->setGeometry(layout.small);
        secondView->show();
        secondView->raise();
    } else {
        secondView->hide();
    }
    mainView->fitVideo();
    secondView->fitVideo();
    note->raise();
    // The views hold what they show now.
    releaseHeldForOpen();
}

void ViewModes::holdForOpen()
{
    releaseHeldForOpen();
    Player* own = session->player();
    // Which channels, not where: any area and picture size will do.
    const ViewLayout layout = viewLayout(current, QRect(0, 0, 1280, 720), 2, QSize(1280, 720));
    for (const int channel : {layout.largeChannel, layout.smallChannel}) {
        if (channel >= 0) {
            own->holdChannel(channel);
            heldForOpen.push_back(channel);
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

void ViewModes::cycle()
{
    current = nextViewMode(current);
    storeViewMode(current);
    emit placeAgain();
    note->say(extraText(modeText(current)), kModeNoteMs);
}
