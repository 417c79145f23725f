#pragma once

#include <QtGlobal>

#include <cmath>

// A video channel's frame rate as its stream announces it (frames per
// second = num / den); invalid (0) for variable or unknown rates.
struct FrameRate {
    int num = 0;
    int den = 1;

    bool isValid() const { return num > 0 && den > 0; }

    // Times here are in units of 100 ns, as the player's positions.
    // The first frame that starts at or after `units`, allowing `slack`
    // units for the rounding of the times given.
    qint64 frameAtOrAfter(qint64 units, qint64 slack) const
    {
        return qint64(std::ceil(double(units - slack) * num / (double(den) * 1e7)));
    }
    // Start of frame `index` in units, rounded up to the unit.
    qint64 frameStart(qint64 index) const
    {
        return qint64(std::ceil(double(index) * den * 1e7 / num - 1e-6));
    }
    // Times in ns, exact: the start of frame `index` (>= 0) rounded up to the
    // ns, and the frame whose start is nearest to `ns` (>= 0), which is the
    // frame a stream's own timestamp belongs to however the stream rounded it.
    qint64 frameStartNs(qint64 index) const
    {
        return qint64((__int128(index) * den * 1000000000 + num - 1) / num);
    }
    qint64 nearestFrameNs(qint64 ns) const
    {
        const __int128 frameTime = __int128(den) * 1000000000;
        return qint64((__int128(ns) * num + frameTime / 2) / frameTime);
    }
    // The frame shown at `units`: the last that starts at or before it.
    qint64 frameAt(qint64 units, qint64 slack) const
    {
        return qint64(std::floor(double(units + slack) * num / (double(den) * 1e7)));
    }
};
