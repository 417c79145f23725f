#pragma once

#include "telemetry/telemetry_sample.h"
#include "telemetry/trip_figures.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <limits>
#include <optional>

// A point of a clip's route: a position fix at a clip time, with what the
// fix recorded beside it (NaN where the layout records nothing).
struct TrackPoint {
    qint64 clipMs = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    double speedKmh = 0.0;
    double altitudeM = std::numeric_limits<double>::quiet_NaN();
    double courseDeg = std::numeric_limits<double>::quiet_NaN();
    std::optional<qint64> utcMs; // the fix's own UTC time, where it carries one
};

// A row of the CSV: a step of the loader's series with the fix in force at
// that moment, unrounded. What was not measured is absent (NaN, no fix, no
// acceleration), never 0.
struct TrackSample {
    qint64 clipMs = 0;
    bool hasFix = false;
    double latitude = 0.0;
    double longitude = 0.0;
    double speedKmh = std::numeric_limits<double>::quiet_NaN();
    double altitudeM = std::numeric_limits<double>::quiet_NaN();
    double courseDeg = std::numeric_limits<double>::quiet_NaN();
    bool hasAcc = false;
    qint16 accX = 0, accY = 0, accZ = 0; // raw counts, 128 = 1 g
};

// Where the times of a clip's exports come from.
enum class TimeSource {
    GpsUtc,      // the fixes' own UTC date and time
    CameraClock, // the camera's zone-less wall clock, read with a UTC offset
    None,        // neither: the points carry no time
};

// A marked moment of a clip (an event clip, a G-sensor peak), placed at the
// nearest position.
struct TrackMark {
    qint64 clipMs = 0;
    QString name;
    QString description;
    double latitude = 0.0;
    double longitude = 0.0;
};

// What the exports of one clip are made from: its samples as the viewer
// loads them, its position fixes, and its start on the camera's clock.
struct ClipTrack {
    QString path;
    std::optional<qint64> startWallMs;  // camera wall clock, ms since 1970 without a zone
    // The UTC instant of clip time 0 from the fixes' own times, for the
    // layouts whose fixes carry UTC date and time; those times then win.
    std::optional<qint64> startUtcMs;
    QVector<TelemetrySample> samples;   // the loader's series as the viewer has it
    QVector<TrackSample> rows;          // the same steps as written (rows of the CSV)
    QVector<TrackPoint> points;         // fixes only (points of GPX and KML)
    QVector<TrackMark> marks;
    qint64 lengthMs = 0;                // the clip's length, or its telemetry's where longer
    int eventCount = 0;                 // event marks found, also those without a position

    TimeSource timeSource() const;

    QString fileName() const;

    // The start the trip rule reads (the name's), as trips were found; the
    // telemetry's own clock where the name carries none.
    std::optional<qint64> recordingStartMs() const;

    // The figures of these clips taken as one trip, in the given order, each
    // clip placed at its recordingStartMs().
    static TripFigures figures(const QVector<ClipTrack>& clips);
    // The figures of the given clips (a trip's, in order) read from their
    // files; a clip without telemetry counts with its length alone.
    static TripFigures figuresOfFiles(const QStringList& paths);

    // Reads a clip's telemetry. lengthMs is the clip's length (the AVI
    // trailer is spread over it); for MP4 it may be 0. On failure, nothing
    // and one line for the user in *error.
    static std::optional<ClipTrack> load(const QString& path, qint64 lengthMs, QString* error);

    // The clips of the trip `path` belongs to: the clips of its folder in
    // recording order, joined by the trip rule (clips/trip.h). Just the
    // clip itself when its folder cannot be listed.
    static QStringList tripOf(const QString& path);
};
