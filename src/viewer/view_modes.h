#pragma once

#include "viewer/view_layout.h"

#include <QObject>
#include <QRect>

class OnScreenNote;
class PlaybackSession;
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
    PlaybackSession* session;
    VideoView* mainView;
    VideoView* secondView;
    OnScreenNote* note;
    ViewMode current;
};
