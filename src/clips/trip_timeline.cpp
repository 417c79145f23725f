/*
 * Converts between moments of a trip and moments of its clips through running sums of the clip
 * lengths. The constructor fills three parallel lists, indexed by row minus the range's first row,
 * and the lookups depend on their equal size.
 */
#include "clips/trip_timeline.h"

#include <algorithm>

TripTimeline::TripTimeline(TripRange r, const QVector<TripSpan>& spans)
{
    // A mismatch leaves the members at their defaults, so isValid() is false.
    if (r.first < 0 || r.count() <= 0 || spans.size() != r.count())
        return;
    range = r;
    for (const TripSpan& s : spans) {
        offsets.append(total);
        const qint64 length = std::max<qint64>(0, s.lengthMs.value_or(0));
        lengths.append(length);
        starts.append(s.startMs);
        total += length;
    }
}

qint64 TripTimeline::offsetMs(int row) const
{
    return range.contains(row) ? offsets[row - range.first] : 0;
}

qint64 TripTimeline::clipLengthMs(int row) const
{
    return range.contains(row) ? lengths[row - range.first] : 0;
}

qint64 TripTimeline::tripMs(int row, qint64 clipMs) const
{
    if (!isValid() || !range.contains(row))
        return 0;
    return offsetMs(row) + std::clamp<qint64>(clipMs, 0, clipLengthMs(row));
}

TripTimeline::Moment TripTimeline::locate(qint64 ms) const
{
    if (!isValid())
        return {};
    ms = std::clamp<qint64>(ms, 0, total);
    // The last clip whose start is at or before the moment; empty clips
    // hold no moment.
    int i = int(std::upper_bound(offsets.begin(), offsets.end(), ms) - offsets.begin()) - 1;
    // With lengths 1000 and 0, moment 1000 lands on the empty second clip and steps back to the
    // first, at its end.
    while (i > 0 && lengths[i] == 0)
        --i;
    i = std::max(i, 0);
    return {range.first + i, std::min(ms - offsets[i], lengths[i])};
}

std::optional<qint64> TripTimeline::wallClockMs(int row, qint64 clipMs) const
{
    if (!range.contains(row) || !starts[row - range.first])
        return std::nullopt;
    // Unlike in tripMs, clipMs is added as given, not clamped.
    return *starts[row - range.first] + clipMs;
}
