/*
 * Writes a position fix into a picture in two forms. For a JPEG, the tags go into the Exif data of
 * an image opened in memory, and the rewritten bytes come back as a new array; for a QImage, the
 * same facts become text entries set in place. Optional facts that are absent or not finite are
 * skipped, so a partial fix still yields the position.
 */
#include "export/photo_gps.h"

#include <QDateTime>
#include <QString>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <string>

namespace PhotoGpsTags {

namespace {

// Rounds to the nearest step of the denominator instead of cutting off: 52.347 with 100 gives
// 5235/100.
std::string rational(double value, int denominator)
{
    return std::to_string(std::llround(value * denominator)) + "/" + std::to_string(denominator);
}

// Degrees as the three rationals of Exif: degrees, minutes, seconds (to 1/10000 s).
std::string dms(double degrees)
{
    // The sign is dropped here; the caller puts it in the N/S or E/W tag. -13.5125 gives 13
    // degrees, 0.5125 * 60 = 30 whole minutes and 0.75 * 60 = 45 seconds, so "13/1 30/1
    // 450000/10000".
    const double a = std::fabs(degrees);
    const int d = int(a);
    const double minutesAll = (a - d) * 60;
    const int m = int(minutesAll);
    const double s = (minutesAll - m) * 60;
    return std::to_string(d) + "/1 " + std::to_string(m) + "/1 " + rational(s, 10000);
}

} // namespace

std::optional<QByteArray> jpeg(const QByteArray& jpegBytes, const PhotoGps& gps)
{
    // Exiv2 reports by exceptions and log lines; here by the result alone.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpegBytes.constData()),
                                               long(jpegBytes.size()));
        if (!image.get() || image->imageType() != Exiv2::ImageType::jpeg)
            return std::nullopt;
        // Reading first keeps the tags the JPEG already has, since writing puts back what the
        // image holds.
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();
        exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
        exif["Exif.GPSInfo.GPSMapDatum"] = "WGS-84";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = gps.latitude < 0 ? "S" : "N";
        exif["Exif.GPSInfo.GPSLatitude"] = dms(gps.latitude);
        exif["Exif.GPSInfo.GPSLongitudeRef"] = gps.longitude < 0 ? "W" : "E";
        exif["Exif.GPSInfo.GPSLongitude"] = dms(gps.longitude);
        if (gps.altitudeM && std::isfinite(*gps.altitudeM)) {
            // Exif rationals are unsigned, so a height below sea level is told by the reference 1.
            exif["Exif.GPSInfo.GPSAltitudeRef"] = *gps.altitudeM < 0 ? "1" : "0";
            exif["Exif.GPSInfo.GPSAltitude"] = rational(std::fabs(*gps.altitudeM), 100);
        }
        if (gps.speedKmh && std::isfinite(*gps.speedKmh) && *gps.speedKmh >= 0) {
            exif["Exif.GPSInfo.GPSSpeedRef"] = "K";
            exif["Exif.GPSInfo.GPSSpeed"] = rational(*gps.speedKmh, 100);
        }
        if (gps.courseDeg && std::isfinite(*gps.courseDeg)) {
            exif["Exif.GPSInfo.GPSTrackRef"] = "T";
            // Brings a negative course into the circle: -90 becomes 270, written 27000/100.
            exif["Exif.GPSInfo.GPSTrack"] = rational(std::fmod(*gps.courseDeg + 360.0, 360.0), 100);
        }
        if (gps.utcMs) {
            const QDateTime t = QDateTime::fromMSecsSinceEpoch(*gps.utcMs, Qt::UTC);
            exif["Exif.GPSInfo.GPSDateStamp"] = t.toString(QStringLiteral("yyyy:MM:dd")).toStdString();
            // The milliseconds go into the seconds: 7 s and 250 ms give 7250/1000.
            exif["Exif.GPSInfo.GPSTimeStamp"] = std::to_string(t.time().hour()) + "/1 "
                + std::to_string(t.time().minute()) + "/1 "
                + rational(t.time().second() + t.time().msec() / 1000.0, 1000);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0)
            return std::nullopt;
        const Exiv2::DataBuf written = io.read(long(io.size()));
        io.close();
        // The buffer frees its memory on return, so the bytes are copied out.
        return QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
    } catch (...) {
        return std::nullopt;
    }
}

void setPngText(QImage& image, const PhotoGps& gps)
{
    // Signed decimals need no reference entries; seven places are about a centimetre of latitude.
    image.setText(QStringLiteral("GPSLatitude"), QString::number(gps.latitude, 'f', 7));
    image.setText(QStringLiteral("GPSLongitude"), QString::number(gps.longitude, 'f', 7));
    if (gps.altitudeM && std::isfinite(*gps.altitudeM))
        image.setText(QStringLiteral("GPSAltitude"), QString::number(*gps.altitudeM, 'f', 1));
    if (gps.speedKmh && std::isfinite(*gps.speedKmh))
        image.setText(QStringLiteral("GPSSpeed"), QString::number(*gps.speedKmh, 'f', 2));
    if (gps.courseDeg && std::isfinite(*gps.courseDeg))
        image.setText(QStringLiteral("GPSTrack"), QString::number(std::fmod(*gps.courseDeg + 360.0, 360.0), 'f', 1));
    if (gps.utcMs)
        image.setText(QStringLiteral("GPSDateTime"),
                      QDateTime::fromMSecsSinceEpoch(*gps.utcMs, Qt::UTC).toString(Qt::ISODateWithMs));
}

} // namespace PhotoGpsTags
