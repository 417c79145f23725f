#pragma once

#include "clips/trip.h"

#include <QVector>
#include <QtGlobal>

#include <optional>

// One trip as one recording: its clips end to end, so a moment of the trip
// (ms from the start of its first clip, counting only recorded time; the
// seconds between two clips are not part of it) is a moment of one clip.
// Built from the spans of the trip's rows (the trip rule's input). Value
// type, pure.
class TripTimeline {
public:
    struct Moment {
        int row = -1;
        qint64 clipMs = 0;
        bool operator==(const Moment& o) const { return row == o.row && clipMs == o.clipMs; }
    };

    TripTimeline() = default;
    // spans: one per row of `range`, in order. A clip of unknown length
    // counts as empty.
    TripTimeline(TripRange range, const QVector<TripSpan>& spans);

    bool isValid() const { return range.first >= 0 && !offsets.isEmpty(); }
    const TripRange& rows() const { return range; }
    qint64 lengthMs() const { return total; }
    // Where the clip of `row` starts in the trip, and how long it is.
    qint64 offsetMs(int row) const;
    qint64 clipLengthMs(int row) const;
    // The trip's moment of a moment of a clip (clipMs kept within the clip).
    qint64 tripMs(int row, qint64 clipMs) const;
    // The clip moment of a trip moment, within the trip. A moment on a cut
    // belongs to the clip that starts there.
    Moment locate(qint64 tripMs) const;
    // The camera's wall clock at a clip moment, when its name tells the start.
    std::optional<qint64> wallClockMs(int row, qint64 clipMs) const;

private:
    TripRange range;
    QVector<qint64> offsets; // per row of the range
    QVector<qint64> lengths;
    QVector<std::optional<qint64>> starts;
    qint64 total = 0;
};
