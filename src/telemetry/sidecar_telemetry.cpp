/*
 * Finds a GPX or NMEA log beside a clip and turns it into a track in clip time. readFor locates
 * and loads the file, and parse picks the reader by content, not by extension. Both readers yield
 * points stamped in UTC, which timing() then ties to the clip through the start time found in its
 * file name. Without a usable start time, the first point is placed at the start of the clip.
 */
#include "telemetry/sidecar_telemetry.h"

#include "telemetry/ascii_number.h"
#include "telemetry/nmea.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>

namespace SidecarTelemetry {

namespace {

// Time zones lie whole quarter hours from UTC, and none is further away than 14 hours; timing()
// relies on both.
constexpr qint64 quarterHourMs = 15 * 60 * 1000;
constexpr qint64 maxZoneMs = 14 * 3600 * 1000;

std::optional<double> number(QStringView text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// "yyyy-MM-ddTHH:mm:ss[.s...]Z", the form GPX writers use, read by hand:
// the general parser costs more than all the rest of a point.
std::optional<qint64> readUtcTime(QStringView s)
{
    auto num = [&](qsizetype at, int n) {
        int v = 0;
        for (qsizetype i = at; i < at + n; ++i) {
            if (i >= s.size() || !s[i].isDigit())
                return -1;
            v = v * 10 + s[i].digitValue();
        }
        return v;
    };
    // The length test has to come first, since the fixed positions after it are read without
    // further checks.
    if (s.size() < 20 || s.back() != u'Z' || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':'
        || s[16] != u':')
        return std::nullopt;
    const QDate date(num(0, 4), num(5, 2), num(8, 2));
    const int h = num(11, 2), m = num(14, 2), sec = num(17, 2);
    if (!date.isValid() || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59)
        return std::nullopt;
    int ms = 0;
    if (s.size() > 20) {
        if (s[19] != u'.')
            return std::nullopt;
        int scale = 100;
        // The scale goes 100, 10, 1 and then 0, so ".25" gives 200 + 50 = 250 and digits past the
        // third add nothing, though they must still be digits.
        for (qsizetype i = 20; i < s.size() - 1; ++i, scale /= 10) {
            if (!s[i].isDigit())
                return std::nullopt;
            ms += s[i].digitValue() * scale;
        }
    } else if (s[19] != u'Z') {
        return std::nullopt;
    }
    return (date.toJulianDay() - 2440588ll) * 86400000ll + ((h * 60 + m) * 60 + sec) * 1000ll + ms;
}

// GPX times are ISO 8601, normally UTC ("Z"); a zone offset is honoured.
std::optional<qint64> readTime(QStringView text)
{
    // The quick reader takes just the plain "Z" form; anything else, such as a zone offset, falls
    // through to Qt's slower parser.
    if (const auto utc = readUtcTime(text.trimmed()))
        return utc;
    const QDateTime t = QDateTime::fromString(text.trimmed().toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // No zone given: read it as UTC, as GPX prescribes.
    const QDateTime utc = t.timeSpec() == Qt::LocalTime ? QDateTime(t.date(), t.time(), Qt::UTC) : t;
    return utc.toMSecsSinceEpoch();
}

// Looks at the first 1024 bytes only. An XML declaration, a byte order mark followed by "<", or a
// "<gpx" tag counts as XML; all other content is read as NMEA.
bool looksLikeXml(const QByteArray& bytes)
{
    const QByteArrayView head = AsciiNumber::trimmed(QByteArrayView(bytes).first(qMin<qsizetype>(bytes.size(), 1024)));
    return head.startsWith("<?xml") || head.startsWith("\xEF\xBB\xBF<") || head.indexOf("<gpx") >= 0;
}

} // namespace

QString findFor(const QString& clipPath)
{
    const QFileInfo clip(clipPath);
    // Just the last suffix is removed, so "a.b.mp4" looks for "a.b.gpx". The extensions are tried
    // in order, which makes GPX win over NMEA when both exist.
    const QString stem = clip.dir().filePath(clip.completeBaseName());
    for (const char* ext : {".gpx", ".GPX", ".nmea", ".NMEA", ".log", ".LOG"}) {
        const QString candidate = stem + QLatin1String(ext);
        // A clip path that itself ends in one of these extensions must not be taken as its own
        // log.
        if (candidate != clip.filePath() && QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

// Takes the first run of year, month, day, hour, minute and second in the name, as in
// "20240131_123005". Just the first match is tried: if it is no valid date and time, there is no
// result.
std::optional<qint64> startFromName(const QString& clipPath)
{
    static const QRegularExpression pattern(
        QStringLiteral("((?:19|20)\\d\\d)[_-]?(\\d\\d)[_-]?(\\d\\d)[_-]?(\\d\\d)[_-]?(\\d\\d)[_-]?(\\d\\d)"));
    const QRegularExpressionMatch m = pattern.match(QFileInfo(clipPath).fileName());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The name holds the camera's wall clock, whose zone is unknown. Treating it as UTC keeps the
    // digits unchanged, and timing() works out the zone from the difference to the log.
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

// Keeps one point under construction between trkpt start and end tags. Child values that are
// unreadable or out of range leave their field at its default and do not cost the point.
std::vector<Point> readGpx(const QByteArray& bytes)
{
    std::vector<Point> points;
    QXmlStreamReader xml(bytes);
    // No entity resolver: nothing outside the file is ever read.
    Point point;
    bool inPoint = false;
    bool hasTime = false;
    // atEnd() also turns true on an XML error, so a log that was cut off still gives the points
    // completed before the break.
    while (!xml.atEnd() && points.size() < TelemetryTrack::maxRecords) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == u"trkpt") {
                const auto lat = number(xml.attributes().value(QLatin1String("lat")));
                const auto lon = number(xml.attributes().value(QLatin1String("lon")));
                // With a bad position inPoint stays false, so the children of this trkpt are
                // ignored and its end tag adds nothing.
                inPoint = lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180;
                hasTime = false;
                point = Point();
                if (inPoint) {
                    point.record.fix = true;
                    point.record.setPosition(*lat, *lon);
                }
            } else if (inPoint && name == u"time") {
                // readElementText consumes everything up to the child's own end tag, so the loop
                // next sees what follows that child.
                if (const auto t = readTime(xml.readElementText(QXmlStreamReader::SkipChildElements))) {
                    point.utcMs = *t;
                    hasTime = true;
                }
            } else if (inPoint && name == u"ele") {
                if (const auto v = number(xml.readElementText(QXmlStreamReader::SkipChildElements)); v && std::fabs(*v) < 100000)
                    point.record.altitudeM = *v;
            } else if (inPoint && name == u"speed") { // GPX 1.0, or an extension in 1.1: m/s
                if (const auto v = number(xml.readElementText(QXmlStreamReader::SkipChildElements)); v && *v >= 0 && *v < 1000)
                {
                    // From m/s to km/h, rounded to the nearest whole number: 10.3 m/s is 37.08
                    // km/h and gives 37. The unrounded value is kept beside it.
                    point.record.speedKmh = int(std::floor(*v * 3.6 + 0.5));
                    point.record.exactKmh = *v * 3.6;
                }
            } else if (inPoint && name == u"course") {
                if (const auto v = number(xml.readElementText(QXmlStreamReader::SkipChildElements)); v && *v >= 0 && *v < 360)
                    point.record.courseDeg = *v;
            } else if (inPoint && name == u"sat") {
                if (const auto v = number(xml.readElementText(QXmlStreamReader::SkipChildElements)); v && *v >= 0 && *v < 100)
                    point.record.satellites = int(*v);
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"trkpt") {
            // A point without a time cannot be placed on the clip.
            if (inPoint && hasTime)
                points.push_back(point);
            // Keeps elements between points, such as a time in the file's metadata, from being
            // taken for point data.
            inPoint = false;
        }
    }
    return points;
}

std::vector<Point> readNmea(const QByteArray& bytes)
{
    Nmea::Joiner joiner;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        // A sentence is at most 82 characters; longer lines are not sentences.
        const QByteArrayView line(bytes.constData() + start, end - start);
        if (line.size() <= 256) {
            // The clip time is passed as 0 because it depends on the first dated point, which is
            // not known yet; parse() fills it in later.
            if (const auto s = Nmea::parseAfterPrefix(line))
                joiner.add(0, *s);
        }
        start = end + 1;
    }
    std::vector<Point> points;
    points.reserve(joiner.records.size());
    for (size_t i = 0; i < joiner.records.size(); ++i) {
        // Records whose RMC had no date are dropped here, since their UTC is unknown. A void fix
        // with a date stays.
        if (joiner.utcMs[i] >= 0)
            points.push_back({joiner.utcMs[i], joiner.records[i]});
    }
    return points;
}

// Rounds the gap between wall clock and first point to the nearest quarter hour and takes that as
// the zone offset; what remains is the real delay. For a clip start of 14:00:10 and a first point
// at 12:00:03 the gap is 7207000 ms, the offset 7200000 and the base 12:00:10, so that point lands
// at -7000 ms.
Timing timing(qint64 firstUtcMs, std::optional<qint64> clipStartWallMs)
{
    if (clipStartWallMs) {
        const qint64 d = *clipStartWallMs - firstUtcMs;
        const qint64 offset = (d >= 0 ? d + quarterHourMs / 2 : d - quarterHourMs / 2) / quarterHourMs * quarterHourMs;
        // A larger gap cannot be a time zone, so the name and the log do not belong to the same
        // clock and the name is disregarded.
        if (std::llabs(offset) <= maxZoneMs)
            return {*clipStartWallMs - offset, offset};
    }
    return {firstUtcMs, 0};
}

std::unique_ptr<TelemetryTrack> parse(const QByteArray& bytes, std::optional<qint64> clipStartWallMs)
{
    const bool gpx = looksLikeXml(bytes);
    const std::vector<Point> points = gpx ? readGpx(bytes) : readNmea(bytes);
    if (points.empty())
        return nullptr;
    auto track = std::make_unique<TelemetryTrack>();
    track->layout = gpx ? TelemetryTrack::Layout::GpxSidecar : TelemetryTrack::Layout::NmeaSidecar;
    const Timing t = timing(points.front().utcMs, clipStartWallMs);
    track->clockOffsetMs = t.clockOffsetMs;
    track->gps.reserve(points.size());
    for (const Point& p : points) {
        GpsRecord r = p.record;
        // Negative when the log began before the clip.
        r.timeMs = p.utcMs - t.baseUtcMs;
        r.utcMs = p.utcMs;
        track->gps.push_back(r);
    }
    track->finish();
    return track->gps.empty() ? nullptr : std::move(track);
}

std::unique_ptr<TelemetryTrack> readFor(const QString& clipPath)
{
    const QString path = findFor(clipPath);
    if (path.isEmpty())
        return nullptr;
    QFile f(path);
    // The size is checked before readAll so that an oversized log is never loaded into memory.
    if (!f.open(QIODevice::ReadOnly) || f.size() > maxBytes)
        return nullptr;
    return parse(f.readAll(), startFromName(clipPath));
}

} // namespace SidecarTelemetry
