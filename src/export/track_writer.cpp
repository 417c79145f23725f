/*
 * Builds GPX, KML, CSV and GeoJSON text in memory from the clips' fixes, samples and marks, and
 * returns it as bytes; saving is left to the caller. write() hands over to one function per
 * format, and each of these makes a Clock around the given offset to turn clip positions into
 * instants. timeNote() goes over the same moments beforehand with a Clock of its own, so that the
 * note can name the offsets that apply. A missing value is left out in XML, an empty cell in CSV
 * and null in GeoJSON, with NaN standing for a missing number.
 */
#include "export/track_writer.h"

#include "telemetry/telemetry_units.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>


namespace TrackWriter {

namespace {

// GPX 1.1 requires a creator on its root element; gpx() writes this one.
const QString creator = QStringLiteral("QB731 Companion");

QString isoUtc(qint64 utcMs)
{
    // The input is already a true instant, so nothing is shifted here; the UTC spec makes Qt end
    // the text in "Z". 0 gives "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The instants of a file's moments, and the offsets the camera's wall times
// were read with, in order of first use.
struct Clock {
    // Held by reference, so a Clock must not outlive the offset it was made with.
    const UtcOffset& offset;
    QList<int> used;

    // Looks up the offset for a wall time and remembers it. timeNote() relies on that side effect,
    // so code that needs an offset should ask here and not the UtcOffset directly.
    int secondsAt(qint64 wallMs)
    {
        const int s = offset.secondsAt(wallMs);
        // An offset is listed once however many moments use it: a trip across a clock change ends
        // with two entries, not thousands.
        if (!used.contains(s))
            used.append(s);
        return s;
    }
    // A moment of a clip in UTC ms: from the fixes' own UTC where the clip
    // has it, else its wall clock with the offset; nothing without either.
    std::optional<qint64> utcMs(const ClipTrack& c, qint64 clipMs)
    {
        if (c.startUtcMs)
            return *c.startUtcMs + clipMs;
        if (!c.startWallMs)
            return std::nullopt;
        // Wall times are milliseconds counted as if the camera's clock showed UTC, so taking the
        // offset away gives the real instant: 14:05:09 read at +09:00 (32400 s) becomes 05:05:09
        // UTC.
        const qint64 wall = *c.startWallMs + clipMs;
        return wall - qint64(secondsAt(wall)) * 1000;
    }
    // A fix at its own UTC time where it carries one.
    std::optional<qint64> utcMs(const ClipTrack& c, const TrackPoint& p)
    {
        // The fix's own time goes before the clip's start, and then no offset is looked up or
        // recorded.
        return p.utcMs ? p.utcMs : utcMs(c, p.clipMs);
    }
    // xsd:dateTime in UTC, empty without a time.
    QString utc(const ClipTrack& c, qint64 clipMs)
    {
        const auto ms = utcMs(c, clipMs);
        return ms ? isoUtc(*ms) : QString();
    }
    // The CSV's time: the camera's own reading with its offset
    // ("2013-03-25T14:05:09.000+09:00"), or the fix's UTC ("...Z").
    QString rowTime(const ClipTrack& c, qint64 clipMs)
    {
        // A clip with a UTC start gets the "Z" form; one with neither start gets an empty cell,
        // since utc() then returns an empty string.
        if (c.startUtcMs || !c.startWallMs)
            return utc(c, clipMs);
        const qint64 wall = *c.startWallMs + clipMs;
        const int s = secondsAt(wall);
        // The wall time stays unshifted because the offset is appended to it. The UTC spec is
        // there to keep Qt from applying this computer's zone to the reading.
        return QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
               + UtcOffset::text(s);
    }
};

QString fixed(double v, int places)
{
    // Plain decimals with a point in every locale, never an exponent, which the formats' readers
    // may not expect. NaN would come out as "nan", so a value that may be missing has to be tested
    // first.
    return QString::number(v, 'f', places);
}

QString degrees(double v)
{
    // Six places are steps of about 0.11 m of latitude.
    return fixed(v, 6);
}

// Degrees from true north, 0 <= course < 360 also after rounding.
QString course(double v)
{
    // The limit is tested on the rounded text, not on v: 359.996 is below 360 but prints as
    // "360.00", so it becomes "0.00", while 359.994 stays "359.99".
    const QString text = fixed(v, 2);
    return text.toDouble() >= 360.0 ? fixed(0.0, 2) : text;
}

QString metresPerSecond(double kmh)
{
    // 3.6 km/h are 1 m/s, so 90 gives "25.000".
    return fixed(kmh / 3.6, 3);
}

// Tells whether a field, chosen by member pointer, is set in the whole route, for outputs where a
// value must be given for every point or for none.
bool allHave(const QVector<TrackPoint>& points, double TrackPoint::*field)
{
    // all_of is true for an empty range, so the empty route is ruled out first.
    return !points.isEmpty()
           && std::all_of(points.begin(), points.end(), [field](const TrackPoint& p) { return !std::isnan(p.*field); });
}

// KML's "lon,lat" or "lon,lat,alt".
QString kmlCoordinate(double latitude, double longitude, double altitude = std::nan(""))
{
    // KML puts longitude before latitude. With the altitude left at its NaN default the third
    // number is dropped.
    QString c = degrees(longitude) + QLatin1Char(',') + degrees(latitude);
    if (!std::isnan(altitude))
        c += QLatin1Char(',') + fixed(altitude, 2);
    return c;
}

QString title(const QVector<ClipTrack>& clips)
{
    if (clips.isEmpty())
        return QString();
    if (clips.size() == 1)
        return clips.front().fileName();
    // Both names go into one arg() call, which replaces the markers in a single pass, so a "%2"
    // inside a file name stays as it is.
    return QStringLiteral("%1 - %2").arg(clips.front().fileName(), clips.back().fileName());
}

// The note on where a file's times came from, from every moment it will
// carry (the note comes first in the file, so it is worked out before the
// body). Clips of different sources are named with theirs.
QString timeNote(const QVector<ClipTrack>& clips, const UtcOffset& offset, bool rows)
{
    Clock clock{offset, {}};
    QStringList gps, camera, none;
    for (const ClipTrack& c : clips) {
        switch (c.timeSource()) {
        case TimeSource::GpsUtc:
            gps << c.fileName();
            break;
        case TimeSource::None:
            none << c.fileName();
            break;
        case TimeSource::CameraClock:
            camera << c.fileName();
            // The results are dropped; the calls are made for the offsets they leave in the clock.
            // The moments must match what the body writes: samples for the CSV, fixes and marks
            // otherwise.
            if (rows) {
                for (const TrackSample& s : c.rows)
                    clock.utcMs(c, s.clipMs);
            } else {
                for (const TrackPoint& p : c.points)
                    clock.utcMs(c, p);
                for (const TrackMark& m : c.marks)
                    clock.utcMs(c, m.clipMs);
            }
            break;
        }
    }
    // Counts the kinds of source that occur. With one kind the sentence covers the whole file and
    // needs no names; GPS clips beside camera clips make 2, and each sentence then starts with its
    // files.
    const bool mixed = int(!gps.isEmpty()) + int(!camera.isEmpty()) + int(!none.isEmpty()) > 1;
    const auto which = [mixed](const QStringList& names) {
        return mixed ? QStringLiteral("%1: ").arg(names.join(QLatin1String(", "))) : QString();
    };
    QStringList parts;
    if (!gps.isEmpty())
        parts << which(gps) + QStringLiteral("Times are the GPS fixes' own UTC date and time.");
    // An empty clip list also lands here, so the note is not blank; with no offsets used,
    // UtcOffset::note() falls back to the fixed offset or +00:00.
    if (!camera.isEmpty() || clips.isEmpty())
        parts << which(camera) + offset.note(clock.used);
    if (!none.isEmpty())
        parts << which(none) + QStringLiteral("No times: neither the fixes nor the file name carry one.");
    return parts.join(QLatin1Char(' '));
}

// The file's note followed by the figures of its clips as one trip.
QString withFigures(const QString& note, const QVector<ClipTrack>& clips)
{
    if (clips.isEmpty())
        return note;
    return note + QLatin1Char(' ') + TripFiguresText::sentence(ClipTrack::figures(clips));
}

// The figures as KML's typed data, for programs that read numbers.
void writeFigureData(QXmlStreamWriter& w, const TripFigures& f)
{
    if (f.clips == 0)
        return;
    QVector<QPair<QString, QString>> data;
    // Start and end are written as a pair or not at all.
    if (f.startWallMs && f.endWallMs)
        data << qMakePair(QStringLiteral("start"), TripFiguresText::wallClock(*f.startWallMs))
             << qMakePair(QStringLiteral("end"), TripFiguresText::wallClock(*f.endWallMs));
    // Dividing by 1000.0 keeps the milliseconds: 61500 becomes "61.500".
    data << qMakePair(QStringLiteral("duration_s"), fixed(f.durationMs / 1000.0, 3))
         << qMakePair(QStringLiteral("moving_s"), fixed(f.movingMs / 1000.0, 3));
    // Without fixes these entries are left out, since a 0 would read as a car that stood still.
    if (f.hasFixes)
        data << qMakePair(QStringLiteral("distance_m"), fixed(f.distanceM, 1))
             << qMakePair(QStringLiteral("average_kmh"), fixed(f.averageKmh, 2))
             << qMakePair(QStringLiteral("top_kmh"), fixed(f.topKmh, 2));
    data << qMakePair(QStringLiteral("event_marks"), QString::number(f.eventMarks));
    w.writeStartElement(QStringLiteral("ExtendedData"));
    for (const auto& [name, value] : data) {
        w.writeStartElement(QStringLiteral("Data"));
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeTextElement(QStringLiteral("value"), value);
        w.writeEndElement();
    }
    w.writeEndElement();
}

// A CSV cell. Text that a spreadsheet would run as a formula (= + - @ at
// its start) gets a leading apostrophe inside the quotes, so it shows as
// the text it is.
QString csvText(const QString& field)
{
    static const QString formulaStarts = QStringLiteral("=+-@");
    const bool formula = !field.isEmpty() && formulaStarts.contains(field.front());
    // Text without a separator, quote or line break goes out bare; a formula start alone is enough
    // to force the quotes.
    if (!formula && !field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"'))
        && !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString q = field;
    // Inside a quoted cell a quote is written twice: a"b becomes "a""b", and =x,y becomes "'=x,y".
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + (formula ? QStringLiteral("'") : QString()) + q + QLatin1Char('"');
}

QString optionalNumber(double v, int places)
{
    // For CSV cells, where a missing number is an empty cell and the columns after it keep their
    // places.
    return std::isnan(v) ? QString() : fixed(v, places);
}

} // namespace

std::optional<TrackFormat> formatFromName(const QString& name)
{
    // Case does not matter, and "json" is taken as GeoJSON too. The name is expected without a
    // dot: ".gpx" matches nothing and gives nullopt.
    const QString n = name.toLower();
    if (n == QLatin1String("gpx"))
        return TrackFormat::Gpx;
    if (n == QLatin1String("kml"))
        return TrackFormat::Kml;
    if (n == QLatin1String("csv"))
        return TrackFormat::Csv;
    if (n == QLatin1String("geojson") || n == QLatin1String("json"))
        return TrackFormat::GeoJson;
    return std::nullopt;
}

QString suffix(TrackFormat format)
{
    // With no default case a compiler can warn when a format is added to the enum but not here;
    // the return after the switch serves values outside it.
    switch (format) {
    case TrackFormat::Gpx:
        return QStringLiteral("gpx");
    case TrackFormat::Kml:
        return QStringLiteral("kml");
    case TrackFormat::Csv:
        return QStringLiteral("csv");
    case TrackFormat::GeoJson:
        return QStringLiteral("geojson");
    }
    return QString();
}

QByteArray write(TrackFormat format, const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    switch (format) {
    case TrackFormat::Gpx:
        return gpx(clips, offset);
    case TrackFormat::Kml:
        return kml(clips, offset);
    case TrackFormat::Csv:
        return csv(clips, offset);
    case TrackFormat::GeoJson:
        return geoJson(clips, offset);
    }
    return QByteArray();
}

// Writes one track with a segment per clip, so that programs do not draw a line across the gap
// between two clips. The writer appends to out as it goes, and out is complete once the document
// has been ended.
QByteArray gpx(const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    Clock clock{offset, {}};
    const QString note = timeNote(clips, offset, false);
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("gpx"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    w.writeAttribute(QStringLiteral("creator"), creator);
    // Both namespace declarations have to come while the root element is still the current one, so
    // that they land on it. Binding gpxtpx here gives the elements written with tpx that prefix
    // instead of one declared at each point.
    w.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    const QString tpx = QStringLiteral("http://www.garmin.com/xmlschemas/TrackPointExtension/v2");
    w.writeNamespace(tpx, QStringLiteral("gpxtpx"));
    w.writeStartElement(QStringLiteral("metadata"));
    w.writeTextElement(QStringLiteral("name"), title(clips));
    // The trip's figures stand in the metadata alone; the track's own description repeats just the
    // note on times.
    w.writeTextElement(QStringLiteral("desc"), withFigures(note, clips));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("trk"));
    w.writeTextElement(QStringLiteral("name"), title(clips));
    w.writeTextElement(QStringLiteral("desc"), note);
    for (const ClipTrack& c : clips) {
        w.writeStartElement(QStringLiteral("trkseg"));
        for (const TrackPoint& p : c.points) {
            // In the order of the GPX 1.1 schema: ele, time, extensions.
            w.writeStartElement(QStringLiteral("trkpt"));
            w.writeAttribute(QStringLiteral("lat"), degrees(p.latitude));
            // The schema's longitudes end before 180: the same meridian is -180.
            w.writeAttribute(QStringLiteral("lon"), degrees(p.longitude >= 180.0 ? p.longitude - 360.0 : p.longitude));
            if (!std::isnan(p.altitudeM))
                w.writeTextElement(QStringLiteral("ele"), fixed(p.altitudeM, 2));
            // A fix without a time is kept as a position, with the element left out.
            if (const auto t = clock.utcMs(c, p))
                w.writeTextElement(QStringLiteral("time"), isoUtc(*t));
            // GPX 1.1 has no speed or course of its own: Garmin's
            // TrackPointExtension v2 carries them (m/s, degrees true).
            w.writeStartElement(QStringLiteral("extensions"));
            w.writeStartElement(tpx, QStringLiteral("TrackPointExtension"));
            w.writeTextElement(tpx, QStringLiteral("speed"), metresPerSecond(p.speedKmh));
            if (!std::isnan(p.courseDeg))
                w.writeTextElement(tpx, QStringLiteral("course"), course(p.courseDeg));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndDocument(); // closes trk and gpx
    return out;
}

// Writes a shared line style, the trip's figures, then for each clip a route placemark followed by
// one placemark per mark, all directly in the Document.
QByteArray kml(const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    Clock clock{offset, {}};
    const QString note = timeNote(clips, offset, false);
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
    w.writeTextElement(QStringLiteral("description"), withFigures(note, clips));
    w.writeStartElement(QStringLiteral("Style"));
    w.writeAttribute(QStringLiteral("id"), QStringLiteral("route"));
    w.writeStartElement(QStringLiteral("LineStyle"));
    // KML orders colour digits as alpha, blue, green, red, so this is an opaque orange.
    w.writeTextElement(QStringLiteral("color"), QStringLiteral("ff1f7fff"));
    w.writeTextElement(QStringLiteral("width"), QStringLiteral("4"));
    w.writeEndElement();
    w.writeEndElement();
    // After the style, as KML's feature elements are ordered.
    writeFigureData(w, ClipTrack::figures(clips));
    for (const ClipTrack& c : clips) {
        // Heights count only when every fix has one; otherwise the line
        // lies on the ground, as without any.
        const bool heights = allHave(c.points, &TrackPoint::altitudeM);
        // Headings go into the timed track for every fix or not at all, because the entries there
        // are matched by position.
        const bool headings = allHave(c.points, &TrackPoint::courseDeg);
        const double none = std::nan("");
        w.writeStartElement(QStringLiteral("Placemark"));
        w.writeTextElement(QStringLiteral("name"), c.fileName());
        w.writeTextElement(QStringLiteral("styleUrl"), QStringLiteral("#route"));
        w.writeStartElement(QStringLiteral("MultiGeometry"));
        // The line for every viewer; the timed track beside it for those
        // that read times (gx:Track is Google's extension).
        w.writeStartElement(QStringLiteral("LineString"));
        // Makes a line that lies on the ground follow the terrain between its points; it has no
        // effect with absolute heights.
        w.writeTextElement(QStringLiteral("tessellate"), QStringLiteral("1"));
        // Without this element KML clamps to the ground and ignores altitudes.
        if (heights)
            w.writeTextElement(QStringLiteral("altitudeMode"), QStringLiteral("absolute"));
        QStringList coordinates;
        for (const TrackPoint& p : c.points)
            coordinates.append(kmlCoordinate(p.latitude, p.longitude, heights ? p.altitudeM : none));
        w.writeTextElement(QStringLiteral("coordinates"), coordinates.join(QLatin1Char(' ')));
        w.writeEndElement();
        // The loop below dereferences the time of each fix without a test, so a clip with no time
        // source must not get this far.
        if (c.timeSource() != TimeSource::None) {
            w.writeStartElement(gx, QStringLiteral("Track"));
            if (heights)
                w.writeTextElement(QStringLiteral("altitudeMode"), QStringLiteral("absolute"));
            // A gx:Track pairs its n-th "when" with its n-th "coord" and "angles". The loops must
            // therefore go over the same points in the same order, and none may skip one.
            for (const TrackPoint& p : c.points)
                w.writeTextElement(QStringLiteral("when"), isoUtc(*clock.utcMs(c, p)));
            // Unlike "coordinates", gx:coord separates its numbers with spaces. The 0.00 fills the
            // altitude's place when heights are not used, and the default clamping ignores it.
            for (const TrackPoint& p : c.points)
                w.writeTextElement(gx, QStringLiteral("coord"),
                                   degrees(p.longitude) + QLatin1Char(' ') + degrees(p.latitude) + QLatin1Char(' ')
                                       + fixed(heights ? p.altitudeM : 0.0, 2));
            if (headings) {
                // The three angles are heading, tilt and roll; just the first is known.
                for (const TrackPoint& p : c.points)
                    w.writeTextElement(gx, QStringLiteral("angles"), course(p.courseDeg) + QStringLiteral(" 0 0"));
            }
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndElement();
        for (const TrackMark& m : c.marks) {
            w.writeStartElement(QStringLiteral("Placemark"));
            w.writeTextElement(QStringLiteral("name"), m.name);
            if (!m.description.isEmpty())
                w.writeTextElement(QStringLiteral("description"), m.description);
            // An undated mark still gets its placemark, without a TimeStamp.
            if (const auto t = clock.utcMs(c, m.clipMs)) {
                w.writeStartElement(QStringLiteral("TimeStamp"));
                w.writeTextElement(QStringLiteral("when"), isoUtc(*t));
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

// Writes a row per sample, with or without a fix, so the accelerations go on through gaps in
// reception.
QByteArray csv(const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    Clock clock{offset, {}};
    // The note is a line of its own above the column names, so a reader has to skip the line that
    // starts with "#" to find the header.
    QString out = QStringLiteral("# ") + timeNote(clips, offset, true) + QLatin1Char('\n');
    // Eleven columns. Each branch below must add as many cells as its counterpart, empty ones
    // included, or the later values slide under the wrong heading.
    out += QStringLiteral("clip file,clip time (ms),time,latitude,longitude,speed (km/h),altitude (m),course (deg),"
                          "x (g),y (g),z (g)\n");
    // Ten significant digits without trailing zeros, so a value of one half prints as 0.5.
    const auto g = [](qint16 counts) { return QString::number(AccCounts(counts).toG(), 'g', 10); };
    for (const ClipTrack& c : clips) {
        // Quoted once per clip, as the name is the same in each of its rows.
        const QString name = csvText(c.fileName());
        for (const TrackSample& s : c.rows) {
            QStringList row;
            row << name << QString::number(s.clipMs) << clock.rowTime(c, s.clipMs);
            if (s.hasFix)
                row << degrees(s.latitude) << degrees(s.longitude);
            else
                row << QString() << QString();
            row << optionalNumber(s.speedKmh, 2) << optionalNumber(s.altitudeM, 2)
                << (std::isnan(s.courseDeg) ? QString() : course(s.courseDeg));
            // Missing accelerations are empty cells, as missing positions
            // are: 0,0,0 would read as free fall.
            if (s.hasAcc)
                row << g(s.accX) << g(s.accY) << g(s.accZ);
            else
                row << QString() << QString() << QString();
            out += row.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

QByteArray geoJson(const QVector<ClipTrack>& clips, const UtcOffset& offset)
{
    // Written by hand so coordinates keep the six places of the other
    // formats (a JSON number writer gives 17 digits).
    Clock clock{offset, {}};
    // Has Qt do the JSON escaping: a document must hold an array or object, so the text is wrapped
    // in an array, giving ["a"], and the brackets are cut off again, leaving "a".
    const auto str = [](const QString& text) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    const auto list = [](const QStringList& items) { return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'); };
    QStringList features;
    for (const ClipTrack& c : clips) {
        // Positions get a third number for the whole line or not at all.
        const bool heights = allHave(c.points, &TrackPoint::altitudeM);
        // Parallel lists: entry n of each belongs to position n, so the loop adds exactly one
        // entry to each list per fix, with null for a missing time or course.
        QStringList coordinates, times, speeds, courses;
        for (const TrackPoint& p : c.points) {
            QString position = QLatin1Char('[') + degrees(p.longitude >= 180.0 ? p.longitude - 360.0 : p.longitude)
                               + QLatin1Char(',') + degrees(p.latitude);
            if (heights)
                position += QLatin1Char(',') + fixed(p.altitudeM, 2);
            coordinates << position + QLatin1Char(']');
            const auto t = clock.utcMs(c, p);
            times << (t ? str(isoUtc(*t)) : QStringLiteral("null"));
            speeds << fixed(p.speedKmh, 2);
            courses << (std::isnan(p.courseDeg) ? QStringLiteral("null") : course(p.courseDeg));
        }
        // A line needs two positions; a clip with fewer has no geometry.
        const QString geometry = c.points.size() >= 2
                                     ? QStringLiteral("{\"type\":\"LineString\",\"coordinates\":%1}").arg(list(coordinates))
                                     : QStringLiteral("null");
        QStringList properties;
        properties << QStringLiteral("\"clip\":%1").arg(str(c.fileName()));
        // The moment of clip position 0 by the clip's own start, not the time of its first fix.
        const auto start = clock.utc(c, 0);
        properties << QStringLiteral("\"start\":%1").arg(start.isEmpty() ? QStringLiteral("null") : str(start));
        properties << QStringLiteral("\"times\":%1").arg(list(times));
        properties << QStringLiteral("\"speeds_kmh\":%1").arg(list(speeds));
        properties << QStringLiteral("\"courses_deg\":%1").arg(list(courses));
        // One arg() call with both texts, so a "%2" in a file name within the properties is not
        // taken for a marker.
        features << QStringLiteral("{\"type\":\"Feature\",\"geometry\":%1,\"properties\":{%2}}")
                        .arg(geometry, properties.join(QLatin1Char(',')));
    }
    const QString note = withFigures(timeNote(clips, offset, false), clips);
    // The same single pass fills in the title, note and features, none of which may be scanned for
    // markers again.
    return QStringLiteral("{\"type\":\"FeatureCollection\",\"name\":%1,\"description\":%2,\"features\":[\n%3\n]}\n")
        .arg(str(title(clips)), str(note), features.join(QStringLiteral(",\n")))
        .toUtf8();
}

} // namespace TrackWriter
