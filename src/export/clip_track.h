#pragma once

#include "telemetry/telemetry_sample.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// A point of a clip's route: a position fix at a clip time.
struct TrackPoint {
    qint64 clipMs = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    int speedKmh = 0;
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
    QVector<TelemetrySample> samples;   // the loader's series (rows of the CSV)
    QVector<TrackPoint> points;         // fixes only (points of GPX and KML)
    QVector<TrackMark> marks;

    QString fileName() const;

    // Reads a clip's telemetry. lengthMs is the clip's length (the AVI
    // trailer is spread over it); for MP4 it may be 0. On failure, nothing
    // and one line for the user in *error.
    static std::optional<ClipTrack> load(const QString& path, qint64 lengthMs, QString* error);

    // The clips of the trip `path` belongs to: the clips of its folder in
    // recording order, joined by the trip rule (clips/trip.h). Just the
    // clip itself when its folder cannot be listed.
    static QStringList tripOf(const QString& path);
};
