#pragma once

#include "telemetry/telemetry_events.h"
#include "telemetry/trip_figures.h" // greatCircleM

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <optional>

// What the library keeps of a clip besides its bytes, read from the file (and
// its sidecar, which must already stand beside it). Plain values; any thread.

struct FixRow {
    qint32 timeMs = 0;   // clip time
    double latitude = 0;
    double longitude = 0;
    qint32 speedKmh = 0;
};

struct ClipFacts {
    // The recording start on the camera's clock as ms since 1970 read as UTC
    // (wallClockMs of the name's time); none for a name without one.
    std::optional<qint64> startMs;
    qint64 lengthMs = -1;        // -1: the header could not be read
    int cameras = 0;             // video tracks
    int kind = 0;                // ClipType of the name
    double distanceM = 0;
    qint32 topSpeedKmh = 0;
    qint32 topSpeedAtMs = -1;
    QVector<FixRow> fixes;       // position fixes, at most one a second
    QVector<EventMark> marks;
    bool readable = false;       // the container's header was understood
};

// Facts of the clip file at `path`, named `name` on the camera (the name in
// the library may differ when two cameras used the same one).
ClipFacts readClipFacts(const QString& path, const QString& name);

// Video tracks of an MP4 (handler "vide") or AVI (stream "vids"); 0 when unknown.
int videoTrackCount(const QString& path);
