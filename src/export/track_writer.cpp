/*
 * Renders clips as GPX, KML or CSV text in memory. Each format goes over the clips twice:
 * clockNote first collects the UTC offsets of the times, since the note stands near the head of
 * the output, and the body is then written with a Clock of its own. GPX and KML are built from the
 * track points, KML adding the marks, while CSV is built from the samples. A clip without a start
 * time still gets its positions written, but no wall times.
 */
#include "export/track_writer.h"

#include "telemetry/telemetry_units.h"

#include <QDateTime>
#include <QXmlStreamWriter>


namespace TrackWriter {

namespace {

const QString creator = QStringLiteral("QB731 Companion");

// The offsets a file's times were read with, in order of first use.
struct Clock {
    // Held by reference, so the offset must outlive the Clock.
    const UtcOffset& offset;
    QList<int> used;

    // Looking up an offset also records it, once per distinct value; clockNote calls this for that
    // effect alone and drops the result.
    int secondsAt(qint64 wallMs)
    {
        const int s = offset.secondsAt(wallMs);
        if (!used.contains(s))
            used.append(s);
        return s;
    }
    // xsd:dateTime in UTC.
    QString utc(qint64 wallMs)
    {
        // A reading of 14:05:09 at +09:00 loses 32400 s and becomes 05:05:09Z.
        const qint64 ms = wallMs - qint64(secondsAt(wallMs)) * 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    }
    // The camera's own reading with its offset: "2013-03-25T14:05:09.000+09:00".
    QString local(qint64 wallMs)
    {
        const int s = secondsAt(wallMs);
        // The reading is formatted as if it were UTC so that Qt shifts nothing and the camera's
        // digits come out unchanged; the real offset is appended as text.
        return QDateTime::fromMSecsSinceEpoch(wallMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
               + UtcOffset::text(s);
    }
};

QString degrees(double v)
{
    // Fixed notation with a dot whatever the locale; six decimals resolve about 0.11 m of
    // latitude.
    return QString::number(v, 'f', 6);
}

// KML's "lon,lat,alt".
QString kmlCoordinate(double latitude, double longitude)
{
    return degrees(longitude) + QLatin1Char(',') + degrees(latitude) + QLatin1String(",0");
}

QString metresPerSecond(int kmh)
{
    // 50 km/h gives 13.89.
    return QString::number(kmh / 3.6, 'f', 2);
}

QString title(const QVector<ClipTrack>& clips)
{
    if (clips.isEmpty())
        return QString();
    if (clips.size() == 1)
        return clips.front().fileName();
    // The first and last names are taken in list order; nothing is sorted here. The two-argument
    // arg fills both places in one pass, so a file name that itself contains %2 is left as it is.
    return QStringLiteral("%1 - %2").arg(clips.front().fileName(), clips.back().fileName());
}

// The note on the times of a file, from every wall time it will carry (the
// note comes first in the file, so it is worked out before the body).
QString clockNote(const QVector<ClipTrack>& clips, const UtcOffset& offset, bool samples)
{
    Clock clock{offset, {}};
    for (const ClipTrack& c : clips) {
        if (!c.startWallMs)
            continue;
        // The flag picks the times to collect: samples for CSV, points and marks for GPX and KML.
        // Looking up each time, not just the start, catches an offset that changes in the middle
        // of a clip.
        if (samples) {
            for (const TelemetrySample& s : c.samples)
                clock.secondsAt(*c.startWallMs + s.timeMs);
        } else {
            for (const TrackPoint& p : c.points)
                clock.secondsAt(*c.startWallMs + p.clipMs);
            for (const TrackMark& m : c.marks)
                clock.secondsAt(*c.startWallMs + m.clipMs);
        }
    }
    return offset.note(clock.used);
}

QString quoteCsv(const QString& field)
{
    // These four characters force quotes, and inner quotes are doubled, so a"b,c becomes "a""b,c".
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) && !field.contains(QLatin1Char('\n'))
        && !field.contains(QLatin1Char('\r')))
        return field;
    QString q = field;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

std::optional<TrackFormat> formatFromName(const QString& name)
{
    // Case is ignored, but the whole name must match: GPX is accepted, .gpx is not.
    const QString n = name.toLower();
    if (n == QLatin1String("gpx"))
        return TrackFormat::Gpx;
    if (n == QLatin1String("kml"))
        return TrackFormat::Kml;
    if (n == QLatin1String("csv"))
        return TrackFormat::Csv;
    return std::nullopt;
}

QString suffix(TrackFormat format)
{
    switch (format) {
    case TrackFormat::Gpx:
        return QStringLiteral("gpx");
    case TrackFormat::Kml:
        return QStringLiteral("kml");
    case TrackFormat::Csv:
        return QStringLiteral("csv");
    }
    return QString();
}

QByteArray write(TrackFormat format, const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    // There is no default case, so a compiler that checks enum switches can point out a format
    // added later; the return after the switch covers values outside the enum.
    switch (format) {
    case TrackFormat::Gpx:
        return gpx(clips, offset);
    case TrackFormat::Kml:
        return kml(clips, offset);
    case TrackFormat::Csv:
        return csv(clips, offset);
    }
    return QByteArray();
}

QByteArray gpx(const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    // This Clock only converts times; the list it gathers is not read, because clockNote works out
    // the note with its own.
    Clock clock{offset, {}};
    const QString note = clockNote(clips, offset, false);
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("gpx"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    w.writeAttribute(QStringLiteral("creator"), creator);
    // Called while the root's start tag is still open, so the declaration lands on gpx and covers
    // the unprefixed elements below it.
    w.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    const QString tpx = QStringLiteral("http://www.garmin.com/xmlschemas/TrackPointExtension/v2");
    // Declaring the prefix once on the root lets the elements written with this URI share it;
    // otherwise the writer would make up a prefix of its own.
    w.writeNamespace(tpx, QStringLiteral("gpxtpx"));
    w.writeStartElement(QStringLiteral("metadata"));
    w.writeTextElement(QStringLiteral("name"), title(clips));
    w.writeTextElement(QStringLiteral("desc"), note);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("trk"));
    w.writeTextElement(QStringLiteral("name"), title(clips));
    w.writeTextElement(QStringLiteral("desc"), note);
    for (const ClipTrack& c : clips) {
        // A clip with no points still gets an empty segment. Separate segments keep readers from
        // drawing a line across the gap between two clips.
        w.writeStartElement(QStringLiteral("trkseg"));
        for (const TrackPoint& p : c.points) {
            w.writeStartElement(QStringLiteral("trkpt"));
            w.writeAttribute(QStringLiteral("lat"), degrees(p.latitude));
            w.writeAttribute(QStringLiteral("lon"), degrees(p.longitude));
            if (c.startWallMs)
                w.writeTextElement(QStringLiteral("time"), clock.utc(*c.startWallMs + p.clipMs));
            // GPX 1.0's <speed> (m/s) is outside the 1.1 schema, yet the common
            // readers (GPSBabel among them) take it; the Garmin extension
            // carries the same value inside it.
            w.writeTextElement(QStringLiteral("speed"), metresPerSecond(p.speedKmh));
            w.writeStartElement(QStringLiteral("extensions"));
            w.writeStartElement(tpx, QStringLiteral("TrackPointExtension"));
            w.writeTextElement(tpx, QStringLiteral("speed"), metresPerSecond(p.speedKmh));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndDocument(); // closes trk and gpx
    return out;
}

QByteArray kml(const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    Clock clock{offset, {}};
    const QString note = clockNote(clips, offset, false);
    const QString gx = QStringLiteral("http://www.google.com/kml/ext/2.2");
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("kml"));
    w.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    w.writeNamespace(gx, QStringLiteral("gx"));
    w.writeStartElement(QStringLiteral("Document"));
    w.writeTextElement(QStringLiteral("name"), title(clips));
    w.writeTextElement(QStringLiteral("description"), note);
    w.writeStartElement(QStringLiteral("Style"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("route"));
    w.writeStartElement(QStringLiteral("LineStyle"));
    // KML colours run alpha, blue, green, red, so this one is opaque with red ff, green 7f and
    // blue 1f.
    w.writeTextElement(QStringLiteral("color"), QStringLiteral("ff1f7fff"));
    w.writeTextElement(QStringLiteral("width"), QStringLiteral("4"));
    w.writeEndElement();
    w.writeEndElement();
    for (const ClipTrack& c : clips) {
        w.writeStartElement(QStringLiteral("Placemark"));
        w.writeTextElement(QStringLiteral("name"), c.fileName());
        w.writeTextElement(QStringLiteral("styleUrl"), QStringLiteral("#route"));
        // A placemark takes a single geometry, so the line and the timed track are wrapped
        // together.
        w.writeStartElement(QStringLiteral("MultiGeometry"));
        // The line for every viewer; the timed track beside it for those
        // that read times (gx:Track is Google's extension).
        w.writeStartElement(QStringLiteral("LineString"));
        w.writeTextElement(QStringLiteral("tessellate"), QStringLiteral("1"));
        QStringList coordinates;
        for (const TrackPoint& p : c.points)
            coordinates.append(kmlCoordinate(p.latitude, p.longitude));
        w.writeTextElement(QStringLiteral("coordinates"), coordinates.join(QLatin1Char(' ')));
        w.writeEndElement();
        if (c.startWallMs) {
            w.writeStartElement(gx, QStringLiteral("Track"));
            // Times and positions are paired by their order: the first when belongs to the first
            // coord. Both loops walk the same points, so the counts agree; skipping a point in one
            // loop alone would shift the rest.
            for (const TrackPoint& p : c.points)
                w.writeTextElement(QStringLiteral("when"), clock.utc(*c.startWallMs + p.clipMs));
            for (const TrackPoint& p : c.points)
                w.writeTextElement(gx, QStringLiteral("coord"),
                                   degrees(p.longitude) + QLatin1Char(' ') + degrees(p.latitude) + QLatin1String(" 0"));
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        // Marks become placemarks of their own, following that of their clip.
        for (const TrackMark& m : c.marks) {
            w.writeStartElement(QStringLiteral("Placemark"));
            w.writeTextElement(QStringLiteral("name"), m.name);
            if (!m.description.isEmpty())
                w.writeTextElement(QStringLiteral("description"), m.description);
            if (c.startWallMs) {
                w.writeStartElement(QStringLiteral("TimeStamp"));
                w.writeTextElement(QStringLiteral("when"), clock.utc(*c.startWallMs + m.clipMs));
                w.writeEndElement();
            }
            w.writeStartElement(QStringLiteral("Point"));
            w.writeTextElement(QStringLiteral("coordinates"), kmlCoordinate(m.latitude, m.longitude));
            w.writeEndElement();
            w.writeEndElement();
        }
    }
    w.writeEndDocument(); // closes Document and kml
    return out;
}

QByteArray csv(const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    Clock clock{offset, {}};
    // CSV has no comment syntax of its own, so a reader must skip this line to reach the column
    // heads.
    QString out = QStringLiteral("# ") + clockNote(clips, offset, true) + QLatin1Char('\n');
    out += QStringLiteral("clip file,clip time (ms),wall time,latitude,longitude,speed (km/h),x (g),y (g),z (g)\n");
    const auto g = [](qint16 counts) { return QString::number(AccCounts(counts).toG(), 'g', 10); };
    for (const ClipTrack& c : clips) {
        const QString name = quoteCsv(c.fileName());
        for (const TelemetrySample& s : c.samples) {
            QStringList row;
            row << name << QString::number(s.timeMs)
                << (c.startWallMs ? clock.local(*c.startWallMs + s.timeMs) : QString());
            // Without a fix, two empty fields take the place of the position, so each row keeps
            // its nine columns and the missing position cannot be read as 0,0.
            if (s.hasFix())
                row << degrees(s.latitude) << degrees(s.longitude);
            else
                row << QString() << QString();
            row << QString::number(s.speed) << g(s.accX) << g(s.accY) << g(s.accZ);
            out += row.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

} // namespace TrackWriter
