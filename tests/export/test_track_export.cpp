// Tracks written as GPX, KML and CSV, read back by GPSBabel and by hand.
// Runs with TZ=Europe/Berlin: winter clips read +01:00, summer clips +02:00.
#include "export/clip_track.h"
#include "export/track_writer.h"
#include "export/utc_offset.h"
#include "export_clips.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

namespace W = TelemetryWriter;

namespace {

// 2013-01-25 14:05:09 and 2013-07-25 14:05:09 on the camera's clock.
constexpr qint64 winterStart = 1359122709000ll;
constexpr qint64 summerStart = 1374761109000ll;

struct Point {
    double lat, lon;
    QString utc; // "2013/01/25,13:05:09" as GPSBabel's unicsv writes it
};

// Latitude, longitude, date and time of every timed point GPSBabel reads.
QVector<Point> gpsbabelPoints(const QString& format, const QString& file)
{
    const QByteArray out = runTool(QStringLiteral("gpsbabel"), {QStringLiteral("-t"), QStringLiteral("-i"), format,
                                                                QStringLiteral("-f"), file, QStringLiteral("-o"),
                                                                QStringLiteral("unicsv,utc=0"), QStringLiteral("-F"),
                                                                QStringLiteral("-")});
    QVector<Point> points;
    const QList<QByteArray> lines = out.split('\n');
    if (lines.isEmpty())
        return points;
    const QList<QByteArray> header = lines.front().trimmed().split(',');
    const int lat = header.indexOf("Latitude"), lon = header.indexOf("Longitude");
    const int date = header.indexOf("Date"), time = header.indexOf("Time");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].trimmed().split(',');
        if (f.size() != header.size() || date < 0 || f[date].isEmpty())
            continue;
        points.append({f[lat].toDouble(), f[lon].toDouble(), QString::fromLatin1(f[date] + ',' + f[time])});
    }
    return points;
}

QString unicsvTime(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(QStringLiteral("yyyy/MM/dd,HH:mm:ss"));
}

} // namespace

class TestTrackExport : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QVector<ClipTrack> tracks; // a winter clip and a summer clip
    static constexpr int seconds = 5;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        for (qint64 start : {winterStart, summerStart}) {
            const QString name = QStringLiteral("REC_%1.mp4").arg(start);
            QString error;
            auto t = ClipTrack::load(clipWithTelemetry(QDir(dir.path()), QStringLiteral("one_track.mp4"), name,
                                                       start, seconds),
                                     5000, &error);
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
            QVERIFY(qAbs(t.points[s].latitude - f.latitude) < 2e-6);
            QVERIFY(qAbs(t.points[s].longitude - f.longitude) < 2e-6);
        }
        QCOMPARE(t.samples.size(), 51); // the loader's 100 ms steps
    }

    // GPSBabel reads back the positions and the instants of the fixes:
    // camera time minus the zone's offset on that day.
    void readBackByGpsBabel_data()
    {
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
        QVERIFY(W::writeFile(file, TrackWriter::write(TrackFormat(format), tracks, UtcOffset::system())));
        const QVector<Point> read = gpsbabelPoints(babelFormat, file);
        QCOMPARE(read.size(), 2 * seconds);
        for (int c = 0; c < 2; ++c) {
            const qint64 start = c == 0 ? winterStart : summerStart;
            const qint64 offsetMs = (c == 0 ? 1 : 2) * 3600000ll;
            for (int s = 0; s < seconds; ++s) {
                const W::GpsFix f = W::steadyFix(start, s);
                const Point& p = read[c * seconds + s];
                QVERIFY2(qAbs(p.lat - f.latitude) < 2e-6 && qAbs(p.lon - f.longitude) < 2e-6,
                         qPrintable(QStringLiteral("%1 %2").arg(p.lat).arg(p.lon)));
                QCOMPARE(p.utc, unicsvTime(f.wallMs - offsetMs));
            }
        }
        const QByteArray text = TrackWriter::write(TrackFormat(format), tracks, UtcOffset::system());
        QVERIFY(text.contains("UTC offset +01:00, +02:00 (this computer's offset at those times)"));
    }

    void gpxCarriesSpeedAndOneSegmentPerClip()
    {
        const QString file = dir.filePath(QStringLiteral("speed.gpx"));
        QVERIFY(W::writeFile(file, TrackWriter::gpx(tracks, UtcOffset::system())));
        const QByteArray out = runTool(QStringLiteral("gpsbabel"),
                                       {"-t", "-i", "gpx", "-f", file, "-o", "unicsv,fields=speed", "-F", "-"});
        // steadyFix: 20 knots + the second, km/h rounded, m/s to two places.
        QVERIFY2(out.contains(QByteArray::number(qRound(20 * 1.852) / 3.6, 'f', 2)), out.constData());
        const QByteArray gpx = TrackWriter::gpx(tracks, UtcOffset::system());
        QCOMPARE(gpx.count("<trkseg>"), 2);
        QCOMPARE(gpx.count("<trk>"), 1);
        QVERIFY(gpx.contains("<gpxtpx:speed>"));
    }

    void kmlHasALinePerClipAndAPlacemarkPerMark()
    {
        QVector<ClipTrack> marked = tracks;
        marked[0].marks.append({2000, QStringLiteral("G-sensor 0.5 g"), QString(), 37.5002, 127.0004});
        const QString file = dir.filePath(QStringLiteral("marks.kml"));
        QVERIFY(W::writeFile(file, TrackWriter::kml(marked, UtcOffset::system())));
        const QByteArray kml = TrackWriter::kml(marked, UtcOffset::system());
        QCOMPARE(kml.count("<LineString>"), 2);
        const QByteArray waypoints =
            runTool(QStringLiteral("gpsbabel"), {"-w", "-i", "kml", "-f", file, "-o", "unicsv", "-F", "-"});
        QVERIFY2(waypoints.contains("37.500200,127.000400,\"G-sensor 0.5 g\""), waypoints.constData());
    }

    void csvRowsAreTheSamples()
    {
        const QByteArray csv = TrackWriter::csv(tracks, UtcOffset::fixed(9 * 3600));
        const QList<QByteArray> lines = csv.trimmed().split('\n');
        QVERIFY(lines[0].startsWith("# "));
        QVERIFY(lines[0].contains("UTC offset +09:00 (given for this export)"));
        QCOMPARE(lines[1], QByteArray("clip file,clip time (ms),wall time,latitude,longitude,speed (km/h),x (g),y (g),z (g)"));
        int row = 2;
        for (const ClipTrack& t : tracks) {
            for (const TelemetrySample& s : t.samples) {
                const QList<QByteArray> f = lines[row++].split(',');
                QCOMPARE(f.size(), 9);
                QCOMPARE(QString::fromUtf8(f[0]), t.fileName());
                QCOMPARE(f[1].toInt(), s.timeMs);
                QCOMPARE(QString::fromUtf8(f[2]),
                         QDateTime::fromMSecsSinceEpoch(*t.startWallMs + s.timeMs, Qt::UTC)
                                 .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                             + QStringLiteral("+09:00"));
                QVERIFY(qAbs(f[3].toDouble() - s.latitude) < 1e-6 && qAbs(f[4].toDouble() - s.longitude) < 1e-6);
                QCOMPARE(f[5].toInt(), s.speed);
                QCOMPARE(f[6].toDouble(), s.accX / 128.0);
                QCOMPARE(f[7].toDouble(), s.accY / 128.0);
                QCOMPARE(f[8].toDouble(), s.accZ / 128.0);
            }
        }
        QCOMPARE(row, lines.size());
    }

    void csvQuotesOddFileNames()
    {
        ClipTrack t = tracks.front();
        t.path = dir.filePath(QStringLiteral("a,\"b\".mp4"));
        t.samples.resize(1);
        QVERIFY(TrackWriter::csv({t}, UtcOffset::fixed(0)).contains("\n\"a,\"\"b\"\".mp4\",0,"));
    }

    void utcOffsetParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds"); // -1: refused
        QTest::newRow("+09:00") << "+09:00" << 9 * 3600;
        QTest::newRow("-05:30") << "-05:30" << -(5 * 3600 + 1800);
        QTest::newRow("+0545") << "+0545" << 5 * 3600 + 45 * 60;
        QTest::newRow("+9") << "+9" << 9 * 3600;
        QTest::newRow("Z") << "Z" << 0;
        QTest::newRow("UTC") << "utc" << 0;
        QTest::newRow("no sign") << "09:00" << -1;
        QTest::newRow("minutes 60") << "+01:60" << -1;
        QTest::newRow("beyond 18 h") << "+19:00" << -1;
        QTest::newRow("text") << "Seoul" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void utcOffsetParse()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        const auto o = UtcOffset::parse(text);
        QCOMPARE(bool(o), seconds != -1);
        if (o)
            QCOMPARE(o->secondsAt(winterStart), seconds);
    }

    void systemOffsetFollowsDaylightSaving_data()
    {
        QTest::addColumn<QString>("wall");
        QTest::addColumn<int>("seconds");
        QTest::newRow("winter") << "2013-01-25T14:05:09" << 3600;
        QTest::newRow("summer") << "2013-07-25T14:05:09" << 7200;
        QTest::newRow("the hour skipped in spring") << "2013-03-31T02:30:00" << 3600;
    }
    void systemOffsetFollowsDaylightSaving()
    {
        QFETCH(QString, wall);
        QFETCH(int, seconds);
        const qint64 ms = QDateTime::fromString(wall, Qt::ISODate).toMSecsSinceEpoch()
                          + QDateTime::fromString(wall, Qt::ISODate).offsetFromUtc() * 1000ll;
        QCOMPARE(UtcOffset::system().secondsAt(ms), seconds);
    }

    void notAClipOrNoTelemetry_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message");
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
        QVERIFY(!ClipTrack::load(fixtureClip(fixture), 5000, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestTrackExport)
#include "test_track_export.moc"
