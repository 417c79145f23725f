/*
 * Groups neighbouring clips by their start times and lengths. continuesTrip judges one pair;
 * tripAround walks outwards from a row with it, and splitTrips runs it once down a whole list, so
 * both cut at the same places. Rows must run from oldest to newest, as a start that goes back ends
 * the trip.
 */
#include "clips/trip.h"

#include "clips/clip.h"
#include "clips/clip_length.h"

#include <QTimeZone>

std::optional<qint64> wallClockMs(const QDateTime& start)
{
    if (!start.isValid())
        return std::nullopt;
    return QDateTime(start.date(), start.time(), QTimeZone::utc()).toMSecsSinceEpoch();
}

bool continuesTrip(const TripSpan& previous, const TripSpan& next)
{
    // The length of next is not needed: such a clip still joins, but nothing can follow it, its
    // end being unknown.
    if (!previous.startMs || !previous.lengthMs || !next.startMs || *previous.lengthMs < 0)
        return false;
    if (*next.startMs < *previous.startMs)
        return false;
    // An overlap gives a negative gap and passes. After a clip from 0 to 60000, a start at 120000
    // continues the trip, 120001 does not.
    return *next.startMs - (*previous.startMs + *previous.lengthMs) <= kTripMaxGapMs;
}

TripRange tripAround(int row, int rows, const std::function<TripSpan(int)>& spanOf)
{
    if (row < 0 || row >= rows)
        return {};
    TripRange range{ row, row };
    const TripSpan at = spanOf(row);
    TripSpan later = at;
    while (range.first > 0) {
        const TripSpan before = spanOf(range.first - 1);
        if (!continuesTrip(before, later))
            break;
        later = before;
        --range.first;
    }
    TripSpan earlier = at;
    while (range.last + 1 < rows) {
        const TripSpan after = spanOf(range.last + 1);
        if (!continuesTrip(earlier, after))
            break;
        earlier = after;
        ++range.last;
    }
    return range;
}

TripRange tripAround(const QVector<TripSpan>& spans, int row)
{
    return tripAround(row, int(spans.size()), [&spans](int i) { return spans[i]; });
}

QVector<TripRange> splitTrips(const QVector<TripSpan>& spans)
{
    QVector<TripRange> trips;
    for (int i = 0; i < spans.size(); ++i) {
        if (i > 0 && continuesTrip(spans[i - 1], spans[i]))
            trips.back().last = i;
        else
            trips.append(TripRange{ i, i });
    }
    return trips;
}

TripSpan tripSpanOf(const Clip& clip)
{
    return TripSpan{ wallClockMs(clip.startTime()), readClipLengthMs(clip.filePath()) };
}
