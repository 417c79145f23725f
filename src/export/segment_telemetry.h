#pragma once

#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_track.h"

#include <QByteArray>
#include <optional>

// The telemetry of a piece of a clip, re-timed so that the piece's first
// moment is time 0, in the camera's own layout (see TelemetryBoxWriter).
// GPS lines are copied as the camera wrote them: their wall-clock prefixes
// stay true, and the new `sttm` (the old start plus fromMs) moves their clip
// times. Accelerometer records are shifted by fromMs. Records from fromMs up to
// toMs (excluded, as for the pictures) are kept.
namespace SegmentTelemetry {

// Nothing when the raw telemetry has no start time and no dated GPS line
// (there is then no clock to shift).
std::optional<QByteArray> box(const Mp4Telemetry::Raw& raw, qint64 fromMs, qint64 toMs);

// Another camera's telemetry (freeGPS, a text track, a `GPS ` box, a
// sidecar, as the readers found it) in the camera's layout: `sttm` is
// startWallMs + fromMs; each fix an RMC line (and a GGA line when its
// altitude or satellites are known) stamped with its wall-clock time; the
// accelerometer records, if the layout has any, in `3gf `. The sentences
// carry no date: the readers did not keep the fixes' UTC dates, and a date
// made from the camera's clock would pass for UTC. Nothing when no record
// falls in the piece.
std::optional<QByteArray> convertedBox(const TelemetryTrack& track, qint64 startWallMs, qint64 fromMs, qint64 toMs);

// One NMEA sentence with its checksum: "$" body "*hh".
QByteArray sentence(const QByteArray& body);

// The "[<wall ms>]" prefix of a GPS line, if it has one.
std::optional<qint64> linePrefixMs(QByteArrayView line);

} // namespace SegmentTelemetry
