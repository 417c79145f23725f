#pragma once

#include "clips/trip_timeline.h"

#include <QObject>

#include <functional>

class Clip;
class MyListWidget;
class OnScreenNote;
class PlaybackSession;
class TripOnMap;
class WidgetProgressA;

// Trip mode: the progress bar, its graph and its marks span the whole trip
// of the clip on screen (the trip rule of src/clips/trip.h); a release on
// the bar goes to that moment of the right clip, the time text counts the
// trip and the camera's wall clock shows under the date; the graph along the
// bar is the G trace or the trip's speed (key G); frame steps go on across
// the cuts. Off by default; on or off and the graph are kept in local.ini
// ([viewer] tripmode=, tripgraph=). Turning it off or on keeps the moment on
// screen. GUI thread only.
class TripMode : public QObject {
    Q_OBJECT
public:
    TripMode(PlaybackSession* session, MyListWidget* list, WidgetProgressA* panel, TripOnMap* tripMap,
             OnScreenNote* note, QObject* parent = nullptr);

    bool isOn() const { return on; }
    void setOn(bool value);
    // Key T and the button by the bar.
    bool toggle();
    // Key G, in trip mode: the G trace or the speed along the bar.
    bool toggleGraph();
    bool showsSpeed() const { return speed; }

    // The clip on screen changed (its telemetry and route are loaded): the
    // bar follows.
    void clipShown();
    // A moment of the trip: the clip that holds it, at that time.
    void goToTripMoment(qint64 tripMs);
    // A step of `frames` frames that would leave the clip on screen goes on
    // into the clip before or after it in the trip; false (nothing done)
    // outside trip mode or inside the clip.
    bool stepAcrossCut(int frames);

    const TripTimeline& timeline() const { return trip; }
    // Where a clip moment stands on the bar (trip ms in trip mode, the clip's
    // own ms otherwise), -1 when the bar does not show it.
    int barMs(const Clip* clip, qint64 clipMs) const;

signals:
    void changed(bool on);
    // After goToTripMoment or a step across a cut: the player is to pause.
    void pauseRequested();

private:
    void rebuild();
    TripTimeline timelineAround(int row) const;

    PlaybackSession* session;
    MyListWidget* list;
    WidgetProgressA* panel;
    TripOnMap* tripMap;
    OnScreenNote* note;
    TripTimeline trip;
    bool on = false;
    bool speed = false;
};
