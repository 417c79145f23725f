#pragma once

#include "telemetry/telemetry_track.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// A track in a file beside the clip with the same stem: GPX 1.0/1.1 track
// points, or NMEA lines with RMC (GGA adds altitude and satellites). Which
// of the two comes from the content, not the extension. Sidecar times are
// UTC; the clip's clock is the camera's local time, taken from its
// recording time (readClipRecording).
namespace SidecarTelemetry {

// The first of <stem>.gpx, .nmea, .log (in lower or upper case) beside the
// clip; empty when there is none.
QString findFor(const QString& clipPath);

struct Point {
    qint64 utcMs = 0;
    GpsRecord record; // timeMs unused
};
// Points of a GPX file's track segments (a point without a time is skipped).
std::vector<Point> readGpx(const QByteArray& bytes);
// Points of NMEA lines: one per RMC sentence with a date.
std::vector<Point> readNmea(const QByteArray& bytes);

// Puts UTC points on the clip's time line. With a clip start, the track's
// clock is moved by the whole quarter hours nearest to (clip start - first
// point) when that is within 14 h (a time zone; 0 when they agree within
// 7.5 min), and clip time counts from the clip start. Otherwise clip time
// counts from the first point.
struct Timing {
    qint64 baseUtcMs = 0;  // the UTC time of clip time 0
    qint64 clockOffsetMs = 0;
};
Timing timing(qint64 firstUtcMs, std::optional<qint64> clipStartWallMs);

// The sidecar's content as a track; null when it holds no point.
std::unique_ptr<TelemetryTrack> parse(const QByteArray& bytes, std::optional<qint64> clipStartWallMs);
// findFor, read, parse; null when there is no readable sidecar.
std::unique_ptr<TelemetryTrack> readFor(const QString& clipPath);

// Sidecars larger than this are not read (a day of 1 Hz NMEA is ~15 MB).
constexpr qint64 maxBytes = 64 * 1024 * 1024;

} // namespace SidecarTelemetry
