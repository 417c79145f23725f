#pragma once

#include <QDateTime>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <optional>

class Clip;

// A trip: a run of clips, in list order, each starting at most kTripMaxGapMs
// after the end of the one before it. The rule sees a clip only as its start
// (by the camera's clock, from the file name) and its length, so anything
// that knows those two values can split clips into trips. Pure functions.

inline constexpr qint64 kTripMaxGapMs = 60000;

struct TripSpan {
    std::optional<qint64> startMs;  // camera wall-clock ms, see wallClockMs()
    std::optional<qint64> lengthMs;
};

// Rows first..last (inclusive) of a list form one trip.
struct TripRange {
    int first = -1;
    int last = -1;
    bool contains(int row) const { return row >= first && row <= last; }
    int count() const { return last - first + 1; }
    bool operator==(const TripRange& o) const { return first == o.first && last == o.last; }
};

// The camera's clock knows no time zone or daylight saving: its wall-clock
// time read as if it were UTC, so an hour change between two clips is no gap.
// Nothing for an invalid date-time.
std::optional<qint64> wallClockMs(const QDateTime& start);

// True when `next` continues the trip of `previous`: both starts and the
// previous length known, `next` starting no earlier than `previous` and at
// most kTripMaxGapMs after its end. A start a little before the previous end
// still counts (names carry whole seconds).
bool continuesTrip(const TripSpan& previous, const TripSpan& next);

// The trip around `row` of a list of `rows` clips. spanOf(i) is asked only for
// the rows the walk reaches, so a long folder costs only the trip's neighbours.
// A row outside the list gives {-1, -1}.
TripRange tripAround(int row, int rows, const std::function<TripSpan(int)>& spanOf);
TripRange tripAround(const QVector<TripSpan>& spans, int row);

// A whole list split into its trips, in order; every row in exactly one.
QVector<TripRange> splitTrips(const QVector<TripSpan>& spans);

// The span of a clip: its start time from the name, its length read from the
// file's own header (see clip_length.h). Reads a few hundred bytes. Safe
// from any thread.
TripSpan tripSpanOf(const Clip& clip);
