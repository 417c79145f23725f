/*
 * Polls the player on a timer and, near a clip's end, has the session prepare the following row if
 * it belongs to the same trip. When the end comes, continueAtEnd() switches to that prepared clip
 * and moves the list's row to match. Trip membership is decided from spans cached by clip pointer.
 */
#include "viewer/trip_playback.h"

#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "player/playback_session.h"
#include "player/player.h"

#include <QSignalBlocker>

namespace {
constexpr int kLookMs = 250;
}

TripPlayback::TripPlayback(PlaybackSession* session, MyListWidget* list, QObject* parent)
    : QObject(parent)
    , session(session)
    , list(list)
{
    connect(&watch, &QTimer::timeout, this, &TripPlayback::look);
    watch.start(kLookMs);
}

TripSpan TripPlayback::spanOf(int row)
{
    const Clip* clip = list->clipAt(row);
    if (!clip)
        return {};
    auto it = spans.find(clip);
    if (it == spans.end())
        it = spans.insert(clip, tripSpanOf(*clip));
    // A copy is returned, because the second lookup in nextInTrip() may insert and rehash the
    // table.
    return *it;
}

int TripPlayback::nextInTrip(int row)
{
    if (row < 0 || row + 1 >= list->count())
        return -1;
    return continuesTrip(spanOf(row), spanOf(row + 1)) ? row + 1 : -1;
}

bool TripPlayback::isNextPrepared() const
{
    const Clip* prepared = session->preparedClip();
    const int row = list->currentRow();
    return prepared && row >= 0 && row + 1 < list->count() && list->clipAt(row + 1) == prepared;
}

void TripPlayback::look()
{
    Player* own = session->player();
    const int row = list->currentRow();
    if (!own->clip() || row < 0 || list->clipAt(row) != own->clip())
        return;
    // Looks come every 250 ms, so this keeps the same clip from being prepared again.
    if (isNextPrepared())
        return;
    // Only while it plays on towards its end.
    if (!own->isRunning() || own->durationMs() - own->positionMs() > LeadMs)
        return;
    const int next = nextInTrip(row);
    if (next < 0)
        return;
    if (!session->prepare(list->clipAt(next)))
        session->dropPrepared(); // the list's own way opens it and says why
}

bool TripPlayback::continueAtEnd()
{
    const int row = list->currentRow();
    if (!isNextPrepared() || nextInTrip(row) < 0 || list->clipAt(row) != session->player()->clip())
        return false;
    // The player switches first: on failure the list's row is left where it was.
    if (!session->continueWithPrepared(true))
        return false;
    {
        // The row follows the player; the list's change signal would reopen it.
        const QSignalBlocker quiet(list);
        list->setCurrentRow(row + 1);
    }
    emit continued(list->clipAt(row + 1), row + 1);
    return true;
}
