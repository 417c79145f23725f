#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include "clips/trip.h"

class Clip;
class MyListWidget;
class PlaybackSession;

// Seamless play inside a trip: while a clip plays, the next clip of the list
// that continues its trip (the trip rule of src/clips/trip.h) is opened and
// prerolled in a second pipeline some seconds before the end; at the end the
// player goes on with it in place (PlaybackSession::continueWithPrepared):
// no close, no open, the picture and the sound follow at once, and the
// speed, the view mode, the channels, the zoom, the mute and the volume stay
// as they were. The list's current row follows without the list's change
// signal, so nothing reopens; the owner hears of the new clip by
// `continued`. Between clips of different trips, nothing is prepared and the
// list moves on as before. GUI thread only.
class TripPlayback : public QObject {
    Q_OBJECT
public:
    // How long before the end the next clip is made ready.
    static constexpr int LeadMs = 4000;

    TripPlayback(PlaybackSession* session, MyListWidget* list, QObject* parent = nullptr);

    // The clip on screen came to its end: goes on with the next clip of its
    // trip when that is ready, and says whether it did.
    bool continueAtEnd();

    // The row after `row` when it continues the same trip, else -1.
    int nextInTrip(int row);
    // Whether the next clip is ready now (for tests and the bench).
    bool isNextPrepared() const;

signals:
    // The list's current row is now `row` and the player plays `clip` of it.
    void continued(const Clip* clip, int row);

private:
    void look();
    TripSpan spanOf(int row);

    PlaybackSession* session;
    MyListWidget* list;
    QTimer watch;
    // Spans read once per clip: the length comes from the file's header.
    QHash<const Clip*, TripSpan> spans;
};
