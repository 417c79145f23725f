#pragma once

#include "export/clip_track.h"
#include "export/utc_offset.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <optional>

enum class TrackFormat { Gpx, Kml, Csv, GeoJson };

// The route of one clip or of a trip's clips as a file for other programs:
// GPX 1.1 (one track, one segment per clip), KML (a line per clip, a
// placemark per mark), CSV (one row per sample) or GeoJSON (RFC 7946: a
// LineString feature per clip with its fixes' times and speeds). Camera wall times are
// turned into instants with the given UTC offset, and the file says so.
// Plain functions, any thread.
namespace TrackWriter {

std::optional<TrackFormat> formatFromName(const QString& name); // "gpx", "kml", "csv", "geojson"
QString suffix(TrackFormat format);                             // "gpx", ...

QByteArray write(TrackFormat format, const QVector<ClipTrack>& clips, const UtcOffset& offset);
QByteArray gpx(const QVector<ClipTrack>& clips, const UtcOffset& offset);
QByteArray kml(const QVector<ClipTrack>& clips, const UtcOffset& offset);
QByteArray csv(const QVector<ClipTrack>& clips, const UtcOffset& offset);
QByteArray geoJson(const QVector<ClipTrack>& clips, const UtcOffset& offset);

} // namespace TrackWriter
