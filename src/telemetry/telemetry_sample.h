#pragma once

#include <QVector>
#include <QtGlobal>
#include <cmath>
#include <limits>

// One telemetry sample of a clip. Plain value type.
struct TelemetrySample {
    qint32 timeMs = -1;     // from the start of the clip; -1 in the no-sample value
    qint16 accX = 0;        // raw counts, 128 = 1 g
    qint16 accY = 0;
    qint16 accZ = 0;
    double latitude = 0.0;  // degrees, north positive; 0.0 = no position
    double longitude = 0.0; // degrees, east positive; 0.0 = no position
    qint32 speed = 0;       // km/h
    // Known only for some layouts; absent as NaN / -1.
    double course = std::numeric_limits<double>::quiet_NaN();   // degrees from true north, clockwise
    double altitude = std::numeric_limits<double>::quiet_NaN(); // metres above mean sea level
    qint32 satellites = -1; // satellites used in the fix

    static TelemetrySample none() { return TelemetrySample(); }
    // What the callers count as a position fix.
    bool hasFix() const { return latitude != 0.0 && longitude != 0.0 && timeMs != -1; }
    bool hasCourse() const { return !std::isnan(course); }
    bool hasAltitude() const { return !std::isnan(altitude); }
};

// The telemetry of the clip on screen: evenly spaced samples from time 0.
// GUI thread only.
struct TelemetrySeries {
    QVector<TelemetrySample> samples;
    bool loaded = false;
    // Sidecar tracks: how far their clock was moved to meet the clip's (a
    // time zone), in ms; 0 otherwise.
    qint64 clockOffsetMs = 0;

    // The sample for a playing position: sample i covers [i, i + 1) x interval,
    // where the interval is the second sample's time; past the end the last one.
    TelemetrySample sampleAt(int positionMs) const;
};
