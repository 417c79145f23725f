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
    // Start of frame `index` (rounded up to the unit, so a seek there lands
    // inside that frame whichever way the stream rounded its timestamps).
    qint64 frameStart(qint64 index) const
    {
        return qint64(std::ceil(double(index) * den * 1e7 / num - 1e-6));
    }
    // The first frame that starts at or after `units`, allowing `slack`
    // units for the rounding of the times given.
    qint64 frameAtOrAfter(qint64 units, qint64 slack) const
    {
        return qint64(std::ceil(double(units - slack) * num / (double(den) * 1e7)));
    }
    // The frame shown at `units`: the last that starts at or before it.
    qint64 frameAt(qint64 units, qint64 slack) const
    {
        return qint64(std::floor(double(units + slack) * num / (double(den) * 1e7)));
    }
};
