#pragma once

#include <QtGlobal>
#include <optional>

// The in and out marks a user sets on the clip on screen (keys I and O).
// A mark set on the wrong side of the other one drops the other: the newest
// mark is what the user meant. Value type.
struct SegmentMarks {
    std::optional<qint64> inMs;
    std::optional<qint64> outMs;

    void setIn(qint64 ms)
    {
        inMs = ms;
        if (outMs && *outMs <= ms)
            outMs.reset();
    }
    void setOut(qint64 ms)
    {
        outMs = ms;
        if (inMs && *inMs >= ms)
            inMs.reset();
    }
    bool isEmpty() const { return !inMs && !outMs; }
    void clear() { *this = SegmentMarks(); }

    // The piece the marks name in a clip of this length: a lone in mark runs
    // to the end, a lone out mark from the start, no mark is the whole clip.
    struct Range {
        qint64 fromMs = 0;
        qint64 toMs = 0;
    };
    Range range(qint64 lengthMs) const
    {
        Range r{inMs.value_or(0), outMs.value_or(lengthMs)};
        r.fromMs = qBound(qint64(0), r.fromMs, lengthMs);
        r.toMs = qBound(r.fromMs, r.toMs, lengthMs);
        return r;
    }
};
