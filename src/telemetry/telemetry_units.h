#pragma once

#include <QtGlobal>
#include <cmath>

// Small typed values for the quantities that telemetry code mixes up most
// easily: clip milliseconds vs the framework's 100 ns units, km/h vs mph vs
// knots, raw accelerometer counts vs g. Each converts only through a named call.

// Milliseconds from the start of a clip.
struct ClipMs {
    qint64 value = 0;
    constexpr explicit ClipMs(qint64 ms) : value(ms) {}
};

struct SpeedKmh {
    int value = 0;
    constexpr explicit SpeedKmh(int kmh) : value(kmh) {}
    // The panel's mph figure: km/h / 1.609, truncated toward zero.
    int toMphTruncated() const { return value > 0 ? int(value / 1.609) : value; }
};

struct SpeedKnots {
    double value = 0.0;
    constexpr explicit SpeedKnots(double knots) : value(knots) {}
    // NMEA speed over ground to whole km/h, rounded half up.
    SpeedKmh toKmh() const { return SpeedKmh(int(std::floor(value * 1.852 + 0.5))); }
};

// One accelerometer axis in raw counts; 128 counts are 1 g.
struct AccCounts {
    qint16 value = 0;
    constexpr explicit AccCounts(qint16 counts) : value(counts) {}
    double toG() const { return value * 4.0 * 0.001953125; }
};
