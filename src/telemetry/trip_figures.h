#pragma once

#include "app/preferences.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <optional>

// The figures of a trip (a run of clips, clips/trip.h): when it started and
// ended, how long and how far it went, how fast, and how many event marks
// its clips carry. Distance comes from the position fixes: fixes a car
// cannot have reached from the one before (faster than kTripJumpKmh) are
// left out, and samples without a fix are none. Plain values; no widgets.

inline constexpr double kTripJumpKmh = 300.0;
// A stretch between two fixes counts as moving when the car's recorded
// speed, averaged over its two ends, is at least this.
inline constexpr double kTripMovingKmh = 3.0;

struct TripFix {
    qint64 clipMs = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double speedKmh = 0.0; // as the fix recorded it
};

// What the figures need of one clip.
struct TripFigureClip {
    std::optional<qint64> startWallMs; // camera wall clock (clips/trip.h wallClockMs)
    qint64 lengthMs = 0;
    QVector<TripFix> fixes; // in clip time order
    int eventMarks = 0;
};

struct TripFigures {
    int clips = 0;
    std::optional<qint64> startWallMs; // the first clip's start, camera clock
    std::optional<qint64> endWallMs;   // the last clip's end
    qint64 durationMs = 0;             // end - start; the clips' lengths without a start
    qint64 movingMs = 0;
    double distanceM = 0.0;
    bool hasFixes = false;             // false: no distance, moving time or speeds
    double averageKmh = 0.0;           // distance over moving time
    double topKmh = 0.0;               // the highest recorded speed of a kept fix
    int eventMarks = 0;

    static TripFigures of(const QVector<TripFigureClip>& clips);
};

// Great-circle distance in metres (mean earth radius).
double greatCircleM(double lat1, double lon1, double lat2, double lon2);

namespace TripFiguresText {

// The figures as lines in the interface language, speeds and distance in the
// viewer's unit (km and km/h, or miles and mph).
QStringList lines(const TripFigures& f, SpeedUnit unit);

// For files and the command line, in English with metric units.
QString sentence(const TripFigures& f);
// "2013-01-25 14:05:09" of a camera wall-clock time.
QString wallClock(qint64 wallMs);
// "1:02:03" or "2:03".
QString duration(qint64 ms);

} // namespace TripFiguresText
