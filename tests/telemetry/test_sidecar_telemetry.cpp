// Tracks in files beside the clip: GPX and NMEA logs, matched to the clip's
// time by its name, through the same loader a user's clip goes through.
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/get_data.h"
#include "telemetry/sidecar_telemetry.h"
#include "telemetry/telemetry_loader.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace W = TelemetryWriter;

namespace {

// The clip name's digits taken as if they were UTC. A log's clock offset is this value less the
// matching UTC time, so it is positive for a camera east of Greenwich.
constexpr qint64 clipStart = 1364220309000ll; // 2013-03-25 14:05:09 on the camera's clock
constexpr qint64 hourMs = 3600000;

// One fix per second from firstUtcMs, the moment in the log's own UTC. Altitude changes with each
// fix so that a shift by one point shows up.
QVector<W::GpsFix> drive(qint64 firstUtcMs, int seconds)
{
    QVector<W::GpsFix> fixes;
    for (int s = 0; s < seconds; ++s) {
        W::GpsFix f = W::steadyFix(firstUtcMs, s);
        f.altitude = 30.0 + s;
        f.satellites = 9;
        f.course = 45.0;
        fixes.append(f);
    }
    return fixes;
}

} // namespace

// Each matching row writes a clip without telemetry and a log beside it, then checks through
// TelemetryLoader both the clock offset found and where the points land in clip time. The damage
// rows call SidecarTelemetry::parse() directly and count the points that survive. The last two
// tests fix the order of sources and the case where there is none.
class TestSidecarTelemetry : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    int count = 0;
    // A clip (an MP4 without telemetry) and its sidecar in a folder of their own.
    QString writeClip(const QString& clipName, const QString& sidecarExt, const QByteArray& sidecar)
    {
        // Most rows share one clip name, so each gets a folder of its own; otherwise a sidecar
        // from an earlier row could be picked up.
        const QString folder = dir.filePath(QString::number(++count));
        QDir().mkpath(folder);
        const QString clip = folder + QLatin1Char('/') + clipName;
        W::writeFile(clip, W::skeletonMp4(2048));
        // The sidecar takes the clip's name without its last extension. The extension passed in
        // includes the dot, and an empty one means that no sidecar is written.
        if (!sidecarExt.isEmpty())
            W::writeFile(folder + QLatin1Char('/') + QFileInfo(clipName).completeBaseName() + sidecarExt, sidecar);
        return clip;
    }

private slots:
    void matchedByTime_data()
    {
        QTest::addColumn<QString>("clipName");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("firstUtcMs");
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<int>("firstClipMs"); // clip time of the first point

        const QString name = QStringLiteral("REC_2013_03_25_14_05_09.mp4");
        QTest::newRow("gpx 1.1, same clock") << name << ".gpx" << "gpx11" << clipStart << 0ll << 0;
        // The camera runs nine hours ahead: 14:05:09 on its clock is 05:05:09 UTC in the log, so
        // the offset is +32,400,000 ms.
        QTest::newRow("gpx 1.0, UTC+9 camera") << name << ".gpx" << "gpx10" << clipStart - 9 * hourMs << 9 * hourMs << 0;
        // The log starts at 19:05:13 UTC, so the raw difference from the clip is -5 h 4 s. Only
        // the -5 h is clock offset; the other 4 s must remain as a late first fix at 4000 ms.
        QTest::newRow("nmea, UTC-5 camera, fix 4 s late")
            << name << ".nmea" << "nmea" << clipStart + 5 * hourMs + 4000 << -5 * hourMs << 4000;
        // Rounding the offset to whole hours would put this track 30 minutes off.
        QTest::newRow("log, India +05:30") << name << ".log" << "nmea" << clipStart - 5 * hourMs - 30 * 60000 << 5 * hourMs + 30 * 60000 << 0;
        QTest::newRow("upper-case extension") << name << ".GPX" << "gpx11" << clipStart << 0ll << 0;
        QTest::newRow("content decides: .log holding GPX") << name << ".log" << "gpx11" << clipStart << 0ll << 0;
        QTest::newRow("other camera's name") << "2013_0325_140509_001.MP4" << ".nmea" << "nmea" << clipStart << 0ll << 0;
        // With no time in the name there is nothing to match against, so the first point goes to
        // clip time 0 and the offset stays 0, although the log is three hours earlier.
        QTest::newRow("name without a time: first point") << "drive.mp4" << ".gpx" << "gpx11" << clipStart - 3 * hourMs << 0ll << 0;
        // No time zone is 24 hours wide, so the difference cannot be a clock offset and the first
        // point is used instead.
        QTest::newRow("a day apart: first point") << name << ".gpx" << "gpx11" << clipStart + 24 * hourMs << 0ll << 0;
    }
    void matchedByTime()
    {
        QFETCH(QString, clipName);
        QFETCH(QString, ext);
        QFETCH(QString, format);
        QFETCH(qint64, firstUtcMs);
        QFETCH(int, firstClipMs);
        const QVector<W::GpsFix> fixes = drive(firstUtcMs, 20);
        const QByteArray bytes = format == "nmea" ? W::nmeaLog(fixes) : W::gpxTrack(fixes, format == "gpx11");
        const QString clip = writeClip(clipName, ext, bytes);

        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, clip, 30000), TelemetryLoader::Route::Library);
        QVERIFY(series.loaded);
        QTEST(series.clockOffsetMs, "offsetMs");
        // There must be no fix before the first point. When that point is at 0 this asks for -100
        // ms, so sampleAt() has to accept times before the clip.
        QVERIFY(!series.sampleAt(firstClipMs - 100).hasFix());
        for (int s = 0; s < 20; ++s) {
            // Half a second past each point, where that point must still hold.
            const TelemetrySample x = series.sampleAt(firstClipMs + s * 1000 + 500);
            QVERIFY2(x.hasFix(), qPrintable(QString::number(s)));
            QVERIFY(std::fabs(x.latitude - fixes[s].latitude) < 1e-6);
            QVERIFY(std::fabs(x.longitude - fixes[s].longitude) < 1e-6);
            QCOMPARE(x.altitude, 30.0 + s);
            QCOMPARE(x.satellites, 9);
            if (format != "gpx11") { // GPX 1.1 has no speed or course
                QCOMPARE(x.speed, int(std::floor(fixes[s].knots * 1.852 + 0.5)));
                QCOMPARE(x.course, 45.0);
            }
        }
    }

    void damagedSidecars_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("points");

        const QVector<W::GpsFix> fixes = drive(clipStart, 4);
        const QByteArray log = W::nmeaLog(fixes);
        QByteArray badSum = log;
        // G is not a hex digit, so the checksum cannot match and that second gives no point: 4 - 1
        // = 3.
        badSum.replace(badSum.indexOf('*') + 1, 1, "G"); // first RMC's checksum broken
        QTest::newRow("nmea, a broken checksum") << badSum << 3;
        // The closing sentence has empty fields, and its characters XOR to 67, not 00. Neither it
        // nor the leading bytes may cost a good point.
        QTest::newRow("nmea, noise between lines") << QByteArray("\x01\x02 garbage\r\n") + log + "$GPRMC,,,*00\r\n" << 4;
        QTest::newRow("nmea, no date") << W::rmcSentence(fixes[0]).replace(",250313,", ",,") + "\r\n" << 0;
        QByteArray gpx = W::gpxTrack(fixes);
        // The inner search finds the first closing tag and the outer one the second; 8 is the
        // length of the tag. Two whole points remain, with the enclosing elements left open.
        QTest::newRow("gpx cut off after 2 points") << gpx.left(gpx.indexOf("</trkpt>", gpx.indexOf("</trkpt>") + 1) + 8) << 2;
        const qsizetype time = gpx.indexOf("<time>");
        // Removes the element with its closing tag, which is 7 characters long. A point without a
        // time cannot be placed, so it is dropped alone.
        QTest::newRow("gpx point without time") << QByteArray(gpx).remove(time, gpx.indexOf("</time>") + 7 - time) << 3;
        // The search text must match the writer's seven decimals exactly; otherwise nothing is
        // replaced and all four points remain.
        QTest::newRow("gpx latitude past 90") << QByteArray(gpx).replace("lat=\"37.5000000\"", "lat=\"97.5\"") << 3;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void damagedSidecars()
    {
        QFETCH(QByteArray, bytes);
        const auto t = SidecarTelemetry::parse(bytes, clipStart);
        // No result and a result without points both count as 0.
        QTEST(t ? int(t->gps.size()) : 0, "points");
    }

    // The clip's own telemetry comes first; an AVI without a trailer still
    // finds its sidecar.
    void sidecarOnlyWithoutOwnTelemetry()
    {
        const QVector<W::GpsFix> fixes = drive(clipStart, 5);
        const QString mp4 = writeClip(QStringLiteral("REC_2013_03_25_14_05_09.mp4"), QStringLiteral(".gpx"), W::gpxTrack(fixes));
        // Replaces the plain clip with one that has telemetry of its own and leaves the GPX beside
        // it, so both sources are present.
        W::writeFile(mp4, W::skeletonMp4(2048) + W::telemetryBox(W::steadyDrive(clipStart, 5)));
        {
            const GetDataHandlePtr h(getInformationData(QFile::encodeName(mp4).constData()));
            QVERIFY(h);
            QCOMPARE(h->layout, TelemetryTrack::Layout::CameraBoxes);
        }
        const QString avi = writeClip(QStringLiteral("REC_2013_03_25_14_05_09.avi"), QStringLiteral(".nmea"), W::nmeaLog(fixes));
        // writeClip() put MP4 bytes under the .avi name; they are replaced here, and the NMEA log
        // stays.
        W::writeFile(avi, W::fakeAvi(40000));
        TelemetrySeries series;
        // Library, not Trailer, shows that the points came from the sidecar.
        QCOMPARE(TelemetryLoader::load(series, avi, 5000), TelemetryLoader::Route::Library);
        QVERIFY(series.sampleAt(2500).hasFix());
    }

    void noSidecarNoTelemetry()
    {
        const QString clip = writeClip(QStringLiteral("REC_2013_03_25_14_05_09.mp4"), QString(), QByteArray());
        TelemetrySeries series;
        TelemetryLoader::load(series, clip, 5000);
        QVERIFY(!series.loaded);
        // A sidecar that is a folder, or the clip itself, is no sidecar.
        QDir().mkpath(QFileInfo(clip).dir().filePath(QStringLiteral("REC_2013_03_25_14_05_09.gpx")));
        // The only entry with a matching name is now a folder, so the search must come back empty.
        QVERIFY(SidecarTelemetry::findFor(clip).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSidecarTelemetry)
#include "test_sidecar_telemetry.moc"
