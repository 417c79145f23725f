// Tracks written as GPX, KML and CSV, read back by GPSBabel and by hand.
// Runs with TZ=Europe/Berlin: winter clips read +01:00, summer clips +02:00.
#include "export/clip_track.h"
#include "export/track_writer.h"
#include "export/utc_offset.h"
#include "export_clips.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace W = TelemetryWriter;

namespace {

// 2013-01-25 14:05:09 and 2013-07-25 14:05:09 on the camera's clock.
constexpr qint64 winterStart = 1359122709000ll;
// Both starts hold the clock reading as if it were UTC. The real instant follows by subtracting
// the zone's offset: 14:05:09 in July at +02:00 is 12:05:09 UTC.
constexpr qint64 summerStart = 1374761109000ll;

// Date and time stay text, joined by a comma, so they can be compared directly with what
// unicsvTime() builds.
struct Point {
    double lat, lon;
    QString utc; // "2013/01/25,13:05:09" as GPSBabel's unicsv writes it
};

// Latitude, longitude, date and time of every timed point GPSBabel reads.
QVector<Point> gpsbabelPoints(const QString& format, const QString& file)
{
    // -t makes GPSBabel read tracks, utc=0 makes it write the times in UTC whatever TZ says, and
    // "-" sends the table to standard output, which runTool() returns.
    const QByteArray out = runTool(QStringLiteral("gpsbabel"), {QStringLiteral("-t"), QStringLiteral("-i"), format,
                                                                QStringLiteral("-f"), file, QStringLiteral("-o"),
                                                                QStringLiteral("unicsv,utc=0"), QStringLiteral("-F"),
                                                                QStringLiteral("-")});
    QVector<Point> points;
    const QList<QByteArray> lines = out.split('\n');
    if (lines.isEmpty())
        return points;
    // unicsv writes only the columns its data needs, so they are looked up by name; a fixed
    // position would break once a format adds altitude or speed.
    const QList<QByteArray> header = lines.front().trimmed().split(',');
    const int lat = header.indexOf("Latitude"), lon = header.indexOf("Longitude");
    const int date = header.indexOf("Date"), time = header.indexOf("Time");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].trimmed().split(',');
        // Rows of another length and points without a date are left out. The test for a missing
        // Date column has to stand before f[date], as the index would be -1.
        if (f.size() != header.size() || date < 0 || f[date].isEmpty())
            continue;
        points.append({f[lat].toDouble(), f[lon].toDouble(), QString::fromLatin1(f[date] + ',' + f[time])});
    }
    return points;
}

// A drive with what other layouts record: knots with fractions, course,
// altitude (a GGA beside each RMC); wallMs is UTC.
QVector<W::GpsFix> detailedFixes()
{
    // Every value changes from second to second, so a writer that mixes up fixes is noticed.
    // Second 2 has 22.345 knots, course 21.5 and altitude 32.5, which the CSV and KML checks rely
    // on.
    QVector<W::GpsFix> fixes;
    for (int s = 0; s < 5; ++s) {
        W::GpsFix f = W::steadyFix(1364187909000ll, s); // 2013-03-25 05:05:09 UTC
        f.knots = 20.123 + s * 1.111;
        f.course = 10.5 * s + 0.5;
        f.altitude = 30.5 + s;
        fixes.append(f);
    }
    return fixes;
}

// Formats a UTC instant the way Point::utc holds it. Milliseconds are dropped, which loses nothing
// for fixes on whole seconds.
QString unicsvTime(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(QStringLiteral("yyyy/MM/dd,HH:mm:ss"));
}

} // namespace

// The tests share the two clips that initTestCase loads once. A test that needs marks, odd names
// or a third clip changes a copy, so the order of the tests does not matter.
class TestTrackExport : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QVector<ClipTrack> tracks; // a winter clip and a summer clip
    // Fixes per camera clip. It matches the five fixes of detailedFixes(), so line and point
    // counts can be written as multiples of it.
    static constexpr int seconds = 5;

    // A clip of another camera's layout, loaded as the exports load it.
    ClipTrack layoutTrack(const QString& name, const QByteArray& bytes)
    {
        // A folder of its own keeps these files apart from the camera clips in dir. Tests that
        // pass the same name write the same file again, which works because the track is loaded
        // before the function returns.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("layouts/") + name);
        QDir().mkpath(QFileInfo(path).path());
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // track; qFatal() ends the run with the reason.
        if (!W::writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        QString error;
        auto t = ClipTrack::load(path, 0, &error);
        if (!t)
            qFatal("%s", qPrintable(error));
        return *t;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The order matters: later tests take index 0 as the winter clip at +01:00 and index 1 as
        // the summer clip at +02:00.
        for (qint64 start : {winterStart, summerStart}) {
            const QString name = QStringLiteral("REC_%1.mp4").arg(start);
            QString error;
            auto t = ClipTrack::load(clipWithTelemetry(QDir(dir.path()), QStringLiteral("one_track.mp4"), name,
                                                       start, seconds),
                                     5000, &error);
            // The macro returns from initTestCase when loading failed, so the dereference after it
            // only happens with a track present.
            QVERIFY2(t, qPrintable(error));
            tracks.append(*t);
        }
    }

    void clipTrackHoldsTheFixes()
    {
        const ClipTrack& t = tracks.front();
        QCOMPARE(t.startWallMs, std::optional<qint64>(winterStart));
        QCOMPARE(t.points.size(), seconds);
        for (int s = 0; s < seconds; ++s) {
            const W::GpsFix f = W::steadyFix(winterStart, s);
            QCOMPARE(t.points[s].clipMs, qint64(s) * 1000);
            // 2e-6 degrees is about 0.2 m of latitude, room for positions that were rounded when
            // stored.
            QVERIFY(qAbs(t.points[s].latitude - f.latitude) < 2e-6);
            QVERIFY(qAbs(t.points[s].longitude - f.longitude) < 2e-6);
        }
        // Both ends count: 0 to 5000 ms in steps of 100 gives 5000 / 100 + 1 = 51 samples, ten for
        // each second and one at the very end.
        QCOMPARE(t.samples.size(), 51); // the loader's 100 ms steps
    }

    // GPSBabel reads back the positions and the instants of the fixes:
    // camera time minus the zone's offset on that day.
    void readBackByGpsBabel_data()
    {
        // The format travels through the table as an int and is cast back to TrackFormat in the
        // test.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("babelFormat");
        QTest::newRow("gpx") << int(TrackFormat::Gpx) << QStringLiteral("gpx");
        QTest::newRow("kml") << int(TrackFormat::Kml) << QStringLiteral("kml");
    }
    void readBackByGpsBabel()
    {
        QFETCH(int, format);
        QFETCH(QString, babelFormat);
        const QString file = dir.filePath(QStringLiteral("trip.") + babelFormat);
        // Both clips go into one file, so the writer has to find the offset for each clip's own
        // date; a single offset for the file would put one of them an hour off.
        QVERIFY(W::writeFile(file, TrackWriter::write(TrackFormat(format), tracks, UtcOffset::system())));
        const QVector<Point> read = gpsbabelPoints(babelFormat, file);
        QCOMPARE(read.size(), 2 * seconds);
        for (int c = 0; c < 2; ++c) {
            const qint64 start = c == 0 ? winterStart : summerStart;
            // The expected offsets are written out for Berlin and not asked of UtcOffset, so a
            // mistake there cannot hide: the winter clip's 14:05:09 must come back as 13:05:09 and
            // the summer clip's as 12:05:09.
            const qint64 offsetMs = (c == 0 ? 1 : 2) * 3600000ll;
            for (int s = 0; s < seconds; ++s) {
                const W::GpsFix f = W::steadyFix(start, s);
                // Points come back in the order of the clips, then of the fixes: second 1 of the
                // summer clip is point 1 * 5 + 1 = 6.
                const Point& p = read[c * seconds + s];
                QVERIFY2(qAbs(p.lat - f.latitude) < 2e-6 && qAbs(p.lon - f.longitude) < 2e-6,
                         qPrintable(QStringLiteral("%1 %2").arg(p.lat).arg(p.lon)));
                QCOMPARE(p.utc, unicsvTime(f.wallMs - offsetMs));
            }
        }
        const QByteArray text = TrackWriter::write(TrackFormat(format), tracks, UtcOffset::system());
        // With clips on both sides of the clock change, the note in the file must name both
        // offsets.
        QVERIFY(text.contains("UTC offset +01:00, +02:00 (this computer's offset at those times)"));
    }

    // Every point passes the GPX 1.1 schema; speed and course sit in
    // Garmin's TrackPointExtension, where gpxpy reads them back unrounded.
    void gpxIsSchemaValidWithSpeedAndCourse()
    {
        // A copy, since the third clip is only wanted here; the segment count at the end uses the
        // shared two again.
        QVector<ClipTrack> clips = tracks;
        clips.append(layoutTrack(QStringLiteral("REC_2013_03_25_14_05_09.mp4"), W::withNmeaTextTrack(W::skeletonMp4(4096), detailedFixes(), false)));
        const QString file = dir.filePath(QStringLiteral("valid.gpx"));
        QVERIFY(W::writeFile(file, TrackWriter::gpx(clips, UtcOffset::system())));
        // Starting at -1 means that a checker which never ran does not pass as exit code 0.
        int code = -1;
        QByteArray errors;
        runTool(QStringLiteral("xmllint"), {"--noout", "--schema", QStringLiteral(QB731_GPX_SCHEMA), file}, &code, &errors);
        QVERIFY2(code == 0, errors.constData());

        // The script prints one line per point: speed, elevation and course, parted by spaces. A
        // point without an elevation prints None, and one without a course ends in an empty field.
        const QByteArray read = runTool(QStringLiteral("/usr/bin/python3"), {"-c", R"(import sys, gpxpy
ns = '{http://www.garmin.com/xmlschemas/TrackPointExtension/v2}'
for t in gpxpy.parse(open(sys.argv[1])).tracks:
    for seg in t.segments:
        for p in seg.points:
            e = p.extensions[0]
            c = e.find(ns + 'course')
            print(e.find(ns + 'speed').text, p.elevation, c.text if c is not None else '')
)", file});
        const QList<QByteArray> lines = read.trimmed().split('\n');
        QCOMPARE(lines.size(), 3 * seconds);
        // The camera's clips: 20 knots and more, to the 0.001 m/s.
        for (int s = 0; s < seconds; ++s) {
            const QList<QByteArray> f = lines[s].split(' ');
            // GPX speed is in metres per second, and a knot is 1852 m per hour: 20 knots are 20 *
            // 1852 / 3600 = 10.289 m/s.
            QVERIFY2(qAbs(f[0].toDouble() - W::steadyFix(winterStart, s).knots * 1852 / 3600) < 0.001, lines[s].constData());
            // The camera's own clips have no altitude, so the elevation must be absent and not
            // written as 0.
            QCOMPARE(f[1], QByteArray("None"));
        }
        // The text track's: knots with fractions, altitude, course.
        for (int s = 0; s < seconds; ++s) {
            const W::GpsFix x = detailedFixes()[s];
            const QList<QByteArray> f = lines[2 * seconds + s].split(' ');
            QVERIFY2(qAbs(f[0].toDouble() - x.knots * 1852 / 3600) < 0.001, lines[2 * seconds + s].constData());
            QCOMPARE(f[1].toDouble(), *x.altitude);
            QCOMPARE(f[2].toDouble(), x.course);
        }
        // Each clip gets a segment of its own, so no line is drawn from the end of one to the
        // start of the next.
        QCOMPARE(TrackWriter::gpx(tracks, UtcOffset::system()).count("<trkseg>"), 2);
    }

    // Altitude and course where the layout records them, in all three formats.
    void altitudeAndCourse()
    {
        // One track goes through KML and CSV here; its altitude and course in GPX are checked in
        // the test above.
        const ClipTrack t = layoutTrack(QStringLiteral("REC_2013_03_25_14_05_09.mp4"),
                                        W::withNmeaTextTrack(W::skeletonMp4(4096), detailedFixes(), false));
        const QString kml = dir.filePath(QStringLiteral("heights.kml"));
        QVERIFY(W::writeFile(kml, TrackWriter::kml({t}, UtcOffset::system())));
        const QByteArray read = runTool(QStringLiteral("gpsbabel"), {"-t", "-i", "kml", "-f", kml, "-o", "unicsv,fields=alt", "-F", "-"});
        // One decimal is enough to tell the heights apart, as they run from 30.5 to 34.5 in steps
        // of 1.
        for (const W::GpsFix& f : detailedFixes())
            QVERIFY2(read.contains(QByteArray::number(*f.altitude, 'f', 1)), read.constData());
        const QByteArray text = TrackWriter::kml({t}, UtcOffset::system());
        // Without the absolute mode a KML viewer lays the track on the ground and ignores the
        // heights.
        QVERIFY(text.contains("<altitudeMode>absolute</altitudeMode>"));
        // gx:angles holds heading, tilt and roll; only the heading is known, so second 2 must read
        // "21.50 0 0".
        QVERIFY2(text.contains("<gx:angles>" + QByteArray::number(detailedFixes()[2].course, 'f', 2) + " 0 0</gx:angles>"),
                 text.constData());

        // The first two lines are the note and the column names, so sample n is at index 2 + n.
        const QList<QByteArray> rows = TrackWriter::csv({t}, UtcOffset::system()).split('\n');
        // Sample 25 (2.5 s) holds the fix of second 2.
        const QList<QByteArray> f = rows[2 + 25].split(',');
        const W::GpsFix x = detailedFixes()[2];
        // 22.345 knots * 1.852 = 41.38 km/h, taken from the recorded knots and written with two
        // decimals.
        QCOMPARE(f[5], QByteArray::number(x.knots * 1.852, 'f', 2));
        QCOMPARE(f[6].toDouble(), *x.altitude);
        QCOMPARE(f[7].toDouble(), x.course);
    }

    // A layout without a G-sensor leaves the acceleration cells empty, as
    // missing positions are; one with it fills them.
    void accelerationCellsOnlyWhereMeasured()
    {
        const ClipTrack none = layoutTrack(QStringLiteral("REC_2013_03_25_14_05_09.mp4"),
                                           W::withGpsRecordsBox(W::skeletonMp4(4096), detailedFixes(), detailedFixes().front().wallMs));
        // One clip without acceleration and one with it go into the same table, so the choice has
        // to be made for each clip and not for the whole file.
        const QList<QByteArray> rows = TrackWriter::csv({none, tracks.front()}, UtcOffset::system()).trimmed().split('\n');
        int empty = 0, measured = 0;
        for (qsizetype i = 2; i < rows.size(); ++i) {
            const QList<QByteArray> f = rows[i].split(',');
            // Empty cells still keep their commas, so every row has all 11 columns. Splitting at
            // commas works here because these file names hold none.
            QCOMPARE(f.size(), 11);
            const bool blank = f[8].isEmpty() && f[9].isEmpty() && f[10].isEmpty();
            // This checks both directions: a row is blank exactly when it belongs to the clip
            // without a sensor. It needs the two clips to have different file names.
            QCOMPARE(blank, f[0] == none.fileName().toUtf8());
            (blank ? empty : measured)++;
        }
        // The counts make sure that no row was dropped, which the check of each single row could
        // not notice.
        QCOMPARE(empty, none.rows.size());
        QCOMPARE(measured, tracks.front().rows.size());
    }

    // Python's JSON reader and an RFC 7946 structure check read a line per
    // clip with the fixes' positions, instants and speeds.
    void geoJsonReadByPython()
    {
        QVector<ClipTrack> clips = tracks;
        // mid(0, 1) keeps a single fix, the case in which no line can be drawn.
        clips.append(layoutTrack(QStringLiteral("REC_2013_03_25_14_05_09.mp4"),
                                 W::withNmeaTextTrack(W::skeletonMp4(4096), detailedFixes().mid(0, 1), false)));
        const QString file = dir.filePath(QStringLiteral("trip.geojson"));
        QVERIFY(W::writeFile(file, TrackWriter::write(TrackFormat::GeoJson, clips, UtcOffset::system())));
        QByteArray errors;
        int code = -1;
        // The script does the structure check and prints a summary as a JSON array, one object per
        // clip; a non-zero exit code means that the file was refused.
        const QByteArray read = runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QB731_GEOJSON_CHECK), file},
                                        &code, &errors);
        QVERIFY2(code == 0, errors.constData());
        const QJsonArray features = QJsonDocument::fromJson(read).array();
        QCOMPARE(features.size(), 3);
        for (int c = 0; c < 2; ++c) {
            const QJsonObject f = features[c].toObject();
            const qint64 start = c == 0 ? winterStart : summerStart;
            const W::GpsFix first = W::steadyFix(start, 0), last = W::steadyFix(start, seconds - 1);
            QCOMPARE(f["points"].toInt(), seconds);
            // GeoJSON puts longitude before latitude, so index 0 is the longitude; swapped axes
            // would fail here.
            QCOMPARE(f["first"].toArray()[0].toDouble(), first.longitude);
            QCOMPARE(f["first"].toArray()[1].toDouble(), first.latitude);
            QVERIFY(qAbs(f["last"].toArray()[1].toDouble() - last.latitude) < 2e-6);
            // The time is the first fix's instant in UTC with milliseconds: for the winter clip
            // 14:05:09 less one hour, 2013-01-25T13:05:09.000Z.
            QCOMPARE(f["time"].toString(), QDateTime::fromMSecsSinceEpoch(start - (c == 0 ? 1 : 2) * 3600000ll, Qt::UTC)
                                               .toString(Qt::ISODateWithMs));
            // Half of the last of two decimals, so a speed rounded to 0.01 km/h passes.
            QVERIFY(qAbs(f["speed"].toDouble() - tracks[c].points[0].speedKmh) < 0.005);
        }
        // One fix makes no line: the clip is there without a geometry.
        QCOMPARE(features[2].toObject()["points"].toInt(), 0);
        // The clip's name must survive even though it has no points to draw.
        QCOMPARE(features[2].toObject()["clip"].toString(), QStringLiteral("REC_2013_03_25_14_05_09.mp4"));
    }

    void kmlHasALinePerClipAndAPlacemarkPerMark()
    {
        QVector<ClipTrack> marked = tracks;
        // The mark goes into a copy. Its position is given by hand, so the text expected below
        // does not depend on the fixes.
        marked[0].marks.append({2000, QStringLiteral("G-sensor 0.5 g"), QString(), 37.5002, 127.0004});
        const QString file = dir.filePath(QStringLiteral("marks.kml"));
        QVERIFY(W::writeFile(file, TrackWriter::kml(marked, UtcOffset::system())));
        const QByteArray kml = TrackWriter::kml(marked, UtcOffset::system());
        // The mark must not add or split a line: two clips stay two lines.
        QCOMPARE(kml.count("<LineString>"), 2);
        // -w reads waypoints in place of tracks, so the output shows the mark's placemark by
        // itself.
        const QByteArray waypoints =
            runTool(QStringLiteral("gpsbabel"), {"-w", "-i", "kml", "-f", file, "-o", "unicsv", "-F", "-"});
        // Coordinates come back with six decimals, 37.5002 as 37.500200, directly followed by the
        // quoted name.
        QVERIFY2(waypoints.contains("37.500200,127.000400,\"G-sensor 0.5 g\""), waypoints.constData());
    }

    void csvRowsAreTheSamples()
    {
        // A fixed offset must win over the machine's zone, which is Berlin here, and the note in
        // the first line has to say that it was given.
        const QByteArray csv = TrackWriter::csv(tracks, UtcOffset::fixed(9 * 3600));
        const QList<QByteArray> lines = csv.trimmed().split('\n');
        QVERIFY(lines[0].startsWith("# "));
        QVERIFY(lines[0].contains("UTC offset +09:00 (given for this export)"));
        QCOMPARE(lines[1], QByteArray("clip file,clip time (ms),time,latitude,longitude,speed (km/h),altitude (m),"
                                      "course (deg),x (g),y (g),z (g)"));
        // The row counter runs on across both clips, past the note and the column names, so a
        // header repeated for the second clip would fail.
        int row = 2;
        for (const ClipTrack& t : tracks) {
            for (const TelemetrySample& s : t.samples) {
                const QList<QByteArray> f = lines[row++].split(',');
                QCOMPARE(f.size(), 11);
                QCOMPARE(QString::fromUtf8(f[0]), t.fileName());
                QCOMPARE(f[1].toInt(), s.timeMs);
                // The clock reading is written as it stands and the offset only added after it,
                // not applied to it: the winter sample at 1500 ms reads
                // 2013-01-25T14:05:10.500+09:00.
                QCOMPARE(QString::fromUtf8(f[2]),
                         QDateTime::fromMSecsSinceEpoch(*t.startWallMs + s.timeMs, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                             + QStringLiteral("+09:00"));
                QVERIFY(qAbs(f[3].toDouble() - s.latitude) < 1e-6 && qAbs(f[4].toDouble() - s.longitude) < 1e-6);
                // What the camera recorded (knots), not the panel's whole km/h.
                const W::GpsFix fix = W::steadyFix(*t.startWallMs, qMin(s.timeMs / 1000, seconds - 1));
                // Samples between fixes hold the latest one, so 2700 ms uses fix 2. The last
                // sample, at 5000 ms, has no fix 5 and stays on fix 4, which is what qMin is for.
                QCOMPARE(f[5], QByteArray::number(fix.knots * 1.852, 'f', 2));
                QVERIFY(f[6].isEmpty()); // no GGA: no altitude
                QCOMPARE(f[7].toDouble(), fix.course);
                // The samples hold whole counts, 128 to 1 g, so a count of 64 is written as 0.5.
                QCOMPARE(f[8].toDouble(), s.accX / 128.0);
                QCOMPARE(f[9].toDouble(), s.accY / 128.0);
                QCOMPARE(f[10].toDouble(), s.accZ / 128.0);
            }
        }
        // Every line must have been consumed, so the table has no rows beyond the samples.
        QCOMPARE(row, lines.size());
    }

    // Quotes where the name needs them; a name a spreadsheet would run as a
    // formula gets a leading apostrophe inside the quotes.
    void csvCellsOfOddFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("cell");
        // A quote inside a quoted cell is doubled, and the whole cell is quoted because of its
        // comma, which would otherwise begin a new column.
        QTest::newRow("comma and quote") << "a,\"b\".mp4" << QByteArray("\"a,\"\"b\"\".mp4\"");
        QTest::newRow("formula") << "=HYPERLINK(\"x\",\"y\").mp4" << QByteArray("\"'=HYPERLINK(\"\"x\"\",\"\"y\"\").mp4\"");
        QTest::newRow("plus") << "+1.mp4" << QByteArray("\"'+1.mp4\"");
        QTest::newRow("minus") << "-2.mp4" << QByteArray("\"'-2.mp4\"");
        QTest::newRow("at") << "@SUM(A1).mp4" << QByteArray("\"'@SUM(A1).mp4\"");
        // A harmless name must stay bare, so quoting is the exception and not applied to every
        // cell.
        QTest::newRow("plain") << "REC_2013.mp4" << QByteArray("REC_2013.mp4");
    }
    void csvCellsOfOddFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, cell);
        ClipTrack t = tracks.front();
        // Only the path in memory changes. The writer takes the name from it, and no file of that
        // name has to exist.
        t.path = dir.filePath(name);
        t.rows.resize(1);
        const QByteArray csv = TrackWriter::csv({t}, UtcOffset::fixed(0));
        // The line break before the cell and the clip time 0 after it tie the match to the whole
        // first cell of a row, so stray characters on either side fail.
        QVERIFY2(csv.contains('\n' + cell + ",0,"), csv.constData());
        // Negative numbers stay numbers.
        t.rows[0].longitude = -122.5;
        // The leading minus that gets an apostrophe in a file name must not get one in a number
        // cell, or spreadsheets would read the longitude as text.
        QVERIFY(TrackWriter::csv({t}, UtcOffset::fixed(0)).contains(",-122.500000,"));
    }

    void utcOffsetParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds"); // -1: refused
        QTest::newRow("+09:00") << "+09:00" << 9 * 3600;
        // The sign covers the minutes too: -05:30 is -(18000 + 1800) = -19800 s, not -18000 +
        // 1800.
        QTest::newRow("-05:30") << "-05:30" << -(5 * 3600 + 1800);
        QTest::newRow("+0545") << "+0545" << 5 * 3600 + 45 * 60;
        QTest::newRow("+9") << "+9" << 9 * 3600;
        QTest::newRow("Z") << "Z" << 0;
        QTest::newRow("UTC") << "utc" << 0;
        QTest::newRow("no sign") << "09:00" << -1;
        QTest::newRow("minutes 60") << "+01:60" << -1;
        // The hours are well formed here; it is the range that refuses them.
        QTest::newRow("beyond 18 h") << "+19:00" << -1;
        QTest::newRow("text") << "Seoul" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void utcOffsetParse()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        const auto o = UtcOffset::parse(text);
        // Whether the text was accepted is compared first, and the value only when there is one,
        // so a refused row never dereferences an empty result.
        QCOMPARE(bool(o), seconds != -1);
        if (o)
            QCOMPARE(o->secondsAt(winterStart), seconds);
    }

    // The machine's offset for a camera wall time, in zones with daylight
    // saving: inside the spring gap the offset before it holds (never
    // +00:00), the autumn hour shown twice takes the later offset.
    void systemOffsetFollowsDaylightSaving_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("wall");
        QTest::addColumn<int>("seconds");
        QTest::newRow("Berlin winter") << QByteArray("Europe/Berlin") << "2013-01-25T14:05:09" << 3600;
        QTest::newRow("Berlin summer") << QByteArray("Europe/Berlin") << "2013-07-25T14:05:09" << 7200;
        QTest::newRow("Berlin before the gap") << QByteArray("Europe/Berlin") << "2013-03-31T01:59:59" << 3600;
        // Clocks jump from 02:00 to 03:00 that night, so 02:30 was never shown; it must still give
        // the winter offset of 3600.
        QTest::newRow("Berlin in the gap") << QByteArray("Europe/Berlin") << "2013-03-31T02:30:00" << 3600;
        QTest::newRow("Berlin after the gap") << QByteArray("Europe/Berlin") << "2013-03-31T03:00:00" << 7200;
        // 02:30 comes twice, first at +02:00 and an hour later at +01:00; the expected 3600 is the
        // second one.
        QTest::newRow("Berlin autumn hour") << QByteArray("Europe/Berlin") << "2013-10-27T02:30:00" << 3600;
        QTest::newRow("New York winter") << QByteArray("America/New_York") << "2013-01-25T14:05:09" << -5 * 3600;
        QTest::newRow("New York summer") << QByteArray("America/New_York") << "2013-07-25T14:05:09" << -4 * 3600;
        QTest::newRow("New York in the gap") << QByteArray("America/New_York") << "2013-03-10T02:30:00" << -5 * 3600;
        QTest::newRow("New York after the gap") << QByteArray("America/New_York") << "2013-03-10T03:00:01" << -4 * 3600;
        QTest::newRow("New York autumn hour") << QByteArray("America/New_York") << "2013-11-03T01:30:00" << -5 * 3600;
    }
    void systemOffsetFollowsDaylightSaving()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, wall);
        QFETCH(int, seconds);
        // TZ belongs to the whole process and other tests count on Berlin, so the value is kept to
        // be put back.
        const QByteArray was = qgetenv("TZ");
        qputenv("TZ", zone);
        // Date and time are taken apart and joined again as UTC, so ms holds the plain clock
        // reading, as a camera's start does, whatever zone is set at the moment.
        const qint64 ms = QDateTime(QDateTime::fromString(wall, Qt::ISODate).date(),
                                    QDateTime::fromString(wall, Qt::ISODate).time(), Qt::UTC)
                              .toMSecsSinceEpoch();
        const int got = UtcOffset::system().secondsAt(ms);
        // TZ is restored before the comparison because QCOMPARE leaves the function on a failure,
        // and the next tests would then run in the wrong zone.
        qputenv("TZ", was);
        QCOMPARE(got, seconds);
    }

    void notAClipOrNoTelemetry_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message");
        // The messages keep three cases apart: a file that cannot be read as a clip, a good clip
        // without telemetry, and a path with nothing there. The AVI belongs to the second, so the
        // container alone is no reason to refuse it.
        QTest::newRow("random bytes") << "random.mp4" << "not a clip";
        QTest::newRow("empty") << "empty.mp4" << "not a clip";
        QTest::newRow("no telemetry") << "two_tracks.mp4" << "has no telemetry";
        QTest::newRow("avi without trailer") << "mjpeg_pcm.avi" << "has no telemetry";
        QTest::newRow("missing") << "nothing-here.mp4" << "no such file";
    }
    void notAClipOrNoTelemetry()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        QString error;
        // A refused load returns an empty result and fills in the error; both are checked, as
        // callers show that text.
        QVERIFY(!ClipTrack::load(fixtureClip(fixture), 5000, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

// Nothing is drawn in these tests, so a core application without the GUI part is enough.
QTEST_GUILESS_MAIN(TestTrackExport)
#include "test_track_export.moc"
