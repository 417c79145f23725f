#pragma once

#include "telemetry/telemetry_units.h"

#include <QtGlobal>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// A clip's telemetry as one layout's reader found it: plain records sorted by
// clip time. Every reader returns this shape; the library calls (get_data.h)
// answer from it.
struct GpsRecord {
    qint64 timeMs = 0;    // clip time
    bool fix = false;     // false: a void fix, i.e. no position at that time
    qint32 latE6 = 0;     // magnitudes in millionths of a degree
    qint32 lonE6 = 0;
    char latHemisphere = 'N';
    char lonHemisphere = 'E';
    int speedKmh = 0;
    // The speed as recorded, before rounding to whole km/h (exports write
    // it); NaN when the layout gives whole km/h only.
    double exactKmh = std::numeric_limits<double>::quiet_NaN();
    // The fix's own UTC date and time (ms since 1970) where the layout
    // carries them; -1 otherwise.
    qint64 utcMs = -1;
    double courseDeg = std::numeric_limits<double>::quiet_NaN();
    double altitudeM = std::numeric_limits<double>::quiet_NaN();
    int satellites = -1;

    double latitude() const { return latE6 / 1e6 * (latHemisphere == 'N' ? 1 : -1); }
    double longitude() const { return lonE6 / 1e6 * (lonHemisphere == 'E' ? 1 : -1); }
    // Signed degrees into magnitude and hemisphere, rounded to millionths.
    void setPosition(double latitude, double longitude);
};

struct AccRecord {
    qint64 timeMs = 0;
    qint16 x = 0, y = 0, z = 0;
};

struct TelemetryTrack {
    TelemetryTrack() = default;
    TelemetryTrack(const TelemetryTrack&) = default;
    TelemetryTrack& operator=(const TelemetryTrack&) = default;
    virtual ~TelemetryTrack() = default; // readers may hand out a subclass with more to tell

    // Which reader made it; shown nowhere, but tests and benches tell layouts apart by it.
    enum class Layout { CameraBoxes, FreeGps, TextTrack, GpsRecordsBox, GpxSidecar, NmeaSidecar };
    Layout layout = Layout::CameraBoxes;
    std::optional<qint64> startWall; // the recording start on the camera's clock, ms since 1970
    // Sidecars: how far the track's clock was moved to meet the clip's (a
    // time zone), in ms; 0 when they agreed.
    qint64 clockOffsetMs = 0;
    std::vector<GpsRecord> gps;
    std::vector<AccRecord> acc;

    // Newest record at or before t. Both fail for t < 0 and past the end of
    // the telemetry (last record plus one record interval of whichever stream
    // runs longer); before a stream's first record they answer with zeros.
    bool gpsAt(ClipMs t, GpsRecord& out) const;
    bool accAt(ClipMs t, AccRecord& out) const;
    // Queries answer for 0 .. this time; -1 before finish() or without records.
    qint64 endMs() const { return queryEndMs; }

    // Drops records before time 0 or out of order and sets the end of the
    // queries. Readers call it once, after filling the records.
    void finish(qint64 defaultGpsIntervalMs = 1000, qint64 defaultAccIntervalMs = 100);

    // No stream holds more; 24 hours at 10 records a second fit well inside.
    static constexpr size_t maxRecords = 1000000;

private:
    qint64 queryEndMs = -1;
};
