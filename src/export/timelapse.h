#pragma once

#include <QtGlobal>

// A timelapse keeps the first picture of a range and every n-th after it,
// and shows them one after the other at the source's rate: n times as fast,
// no sound. The overlay of each kept picture shows its own moment.
// Plain functions, any thread.
namespace Timelapse {

constexpr int minFactor = 2;
constexpr int maxFactor = 60;

inline bool validFactor(int n)
{
    return n >= minFactor && n <= maxFactor;
}

// Whether the picture at `index` (0 = the range's first) is kept, the first
// kept being the one at `first` (a trip's clip goes on where the one before
// left off).
inline bool keeps(qint64 index, int every, int first = 0)
{
    return every <= 1 || (index >= first && (index - first) % every == 0);
}

// How many of `shown` pictures are kept.
inline qint64 keptCount(qint64 shown, int every, int first = 0)
{
    return every <= 1 ? shown : shown <= first ? 0 : (shown - first + every - 1) / every;
}

// The `first` of the range that follows one of `shown` pictures.
inline int nextFirst(qint64 shown, int every, int first = 0)
{
    return every <= 1 ? 0 : int(first + keptCount(shown, every, first) * every - shown);
}

} // namespace Timelapse
