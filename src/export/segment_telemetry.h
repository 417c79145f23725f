#pragma once

#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_track.h"

#include <QByteArray>
#include <optional>
#include <vector>

// The telemetry of a piece of a clip, re-timed so that the piece's first
// moment is time 0. Records from fromMs up to toMs (excluded, as for the
// pictures) are kept. Plain functions, any thread.
namespace SegmentTelemetry {

// The camera's own boxes (see TelemetryBoxWriter): GPS lines are copied as
// the camera wrote them, their wall-clock prefixes stay true, and the new
// `sttm` (the old start plus fromMs) moves their clip times; accelerometer
// records are shifted by fromMs. Nothing when the raw telemetry has no start
// time and no dated GPS line (there is then no clock to shift).
std::optional<QByteArray> box(const Mp4Telemetry::Raw& raw, qint64 fromMs, qint64 toMs);

// Whether every fix of the piece carries its own UTC date and time (freeGPS,
// NMEA in a text track or a sidecar), so the piece should keep them.
bool carriesUtc(const TelemetryTrack& track, qint64 fromMs, qint64 toMs);

// Another camera's telemetry whose fixes have only the camera's clock (a
// `GPS ` box) in the camera's layout: `sttm` is startWallMs + fromMs; each
// fix an RMC line (and a GGA line when its altitude or satellites are
// known) stamped with its wall-clock time, the sentences without a date
// (the camera's clock is no UTC). Nothing when no record falls in the piece.
std::optional<QByteArray> convertedBox(const TelemetryTrack& track, qint64 startWallMs, qint64 fromMs, qint64 toMs);

// Fixes with their own UTC as the samples of an NMEA text track (the layout
// NmeaTextTrack reads; 1 ms units from the piece's start): one sample per
// fix, its RMC (and GGA) sentences with the fix's UTC date and time, led by
// "X<g>Y<g>Z<g>" where a G-sensor record has the fix's time; an empty first
// sample up to the first fix. Empty when no fix falls in the piece.
struct TextSamples {
    std::vector<QByteArray> samples; // 2-byte length, then the text
    std::vector<qint64> startMs;
    std::vector<quint32> durationMs;
};
TextSamples textSamples(const TelemetryTrack& track, qint64 fromMs, qint64 toMs);

// One NMEA sentence with its checksum: "$" body "*hh".
QByteArray sentence(const QByteArray& body);

// The "[<wall ms>]" prefix of a GPS line, if it has one.
std::optional<qint64> linePrefixMs(QByteArrayView line);

} // namespace SegmentTelemetry
