#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <optional>

// Where and when a picture was taken, for its GPS tags: a still of a clip
// carries the fix of its moment.
struct PhotoGps {
    double latitude = 0.0; // degrees, north positive
    double longitude = 0.0;
    std::optional<double> altitudeM;
    std::optional<double> speedKmh;
    std::optional<double> courseDeg; // direction of travel, from true north
    std::optional<qint64> utcMs;     // the moment, ms since 1970 UTC
};

namespace PhotoGpsTags {

// The JPEG with the fix in its Exif GPS tags (GPSLatitude, GPSLongitude and
// their refs, GPSAltitude, GPSSpeed in km/h, GPSTrack true, GPSDateStamp,
// GPSTimeStamp, GPSMapDatum), written by Exiv2; nothing when the bytes are
// no JPEG Exiv2 can write. Any thread.
std::optional<QByteArray> jpeg(const QByteArray& jpegBytes, const PhotoGps& gps);

// The same facts as a PNG's text chunks (QImage text, written by Qt's PNG
// writer): GPSLatitude, GPSLongitude (signed decimal degrees), GPSAltitude
// (m), GPSSpeed (km/h), GPSTrack (degrees) and GPSDateTime (ISO 8601 UTC).
void setPngText(QImage& image, const PhotoGps& gps);

} // namespace PhotoGpsTags
