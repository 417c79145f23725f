#pragma once

#include "viewer/view_layout.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVector>

#include <vector>

class Clip;
class OnScreenNote;
class PlaybackSession;
class Player;
class VideoView;

// The view modes of the cameras: which channel of the open clip each view
// shows and where it stands in the video area. The window gives the main
// and the second view; the room makes the third and fourth (for clips of
// three and four cameras) beside them. V steps through the modes that fit
// the open clip; the mode is kept for the next start. The main view always
// holds the large picture, so zoom, one-to-one and pan act on it. A view
// the mode hides shows nothing, and its channel is not decoded.
// GUI thread only.
class ViewModes : public QObject {
    Q_OBJECT
public:
    ViewModes(PlaybackSession* session, VideoView* mainView, VideoView* secondView, OnScreenNote* note,
              QObject* parent = nullptr);

    // The mode as kept (the clip on screen may show it as another, see
    // shownViewMode).
    ViewMode mode() const { return current; }
    // The views, the main one first.
    const QVector<VideoView*>& views() const { return all; }
    // The video channels of the open clip (1 while none is open).
    int channels() const;
    // Before `clip` (one file) opens: the channels the mode shows of two are
    // decoded from its first frame, until the next arrange() has the views
    // hold what they show. A view that appears only once the clip is open
    // (the inset after no clip) would otherwise have its channel started
    // late, by a seek that waits for the open's preroll and then prerolls
    // every channel again. A clip of one file per camera keeps that seek,
    // which also brings each camera to the front's moment.
    void holdForOpen(const Clip* clip);
    // Places the views in `area` by the mode and the open clip's channels.
    void arrange(const QRect& area);
    // What the views shown cover together.
    QRect shownArea() const;
    // The next mode that fits the clip, kept for the next start; the views
    // are placed anew (through placeAgain) and the note names the mode.
    void cycle();

signals:
    // The mode changed: the owner arranges the views in the area it has now
    // (the window's video area, or the whole screen).
    void placeAgain();

private:
    QString modeText(ViewMode mode, int channels) const;
    void releaseHeldForOpen();

    PlaybackSession* session;
    QVector<VideoView*> all;
    OnScreenNote* note;
    ViewMode current;
    QPointer<Player> heldBy;      // the player holdForOpen() held channels of
    std::vector<int> heldForOpen;
    // A clip of one file per camera opened while a view already held another
    // camera: no late start seeks it to the front's moment, so arrange() does.
    const Clip* seekAfterOpen = nullptr;
};
