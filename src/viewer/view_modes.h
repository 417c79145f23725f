#pragma once

#include "viewer/view_layout.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <vector>

class OnScreenNote;
class PlaybackSession;
class Player;
class VideoView;

// The view modes of the two cameras: which channel of the open clip the
// main and the second view show, and where they stand in the video area.
// V steps through the modes; the mode is kept for the next start. The main
// view always holds the large picture, so zoom, one-to-one and pan act on it.
// GUI thread only.
class ViewModes : public QObject {
    Q_OBJECT
public:
    ViewModes(PlaybackSession* session, VideoView* mainView, VideoView* secondView, OnScreenNote* note,
              QObject* parent = nullptr);

    ViewMode mode() const { return current; }
    // Before a clip opens: the channels the mode shows of a two-channel clip
    // are decoded from its first frame, until the next arrange() has the
    // views hold what they show. A view that appears only once the clip is
    // open (the inset after no clip) would otherwise have its channel
    // started late, by a seek that waits for the open's preroll and then
    // prerolls every channel again.
    void holdForOpen();
    // Places the two views in `area` by the mode and the open clip's channels.
    void arrange(const QRect& area);
    // The next mode, kept for the next start; the views are placed anew
    // (through placeAgain) and the note names the mode.
    void cycle();

signals:
    // The mode changed: the owner arranges the views in the area it has now
    // (the window's video area, or the whole screen).
    void placeAgain();

private:
    void releaseHeldForOpen();

    PlaybackSession* session;
    VideoView* mainView;
    VideoView* secondView;
    OnScreenNote* note;
    ViewMode current;
    QPointer<Player> heldBy;      // the player holdForOpen() held channels of
    std::vector<int> heldForOpen;
};
