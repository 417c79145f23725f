// An independent reading of every fixture layout: ExifTool's `-ee` against
// our readers, sample by sample (positions, speeds, times). Skipped with its
// reason when ExifTool is not installed.
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/get_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <map>

namespace W = TelemetryWriter;

namespace {

constexpr qint64 startWall = 1364220309000ll; // 2013-03-25 14:05:09

// What ExifTool gives for one embedded document.
struct Their {
    // NaN means the tag was not seen. A document without a latitude is dropped by runExifTool; a
    // longitude, speed or needed sample time left at NaN fails its check later, because a
    // comparison with NaN is false.
    double latitude = NAN, longitude = NAN, speedKmh = NAN;
    double sampleTime = NAN;      // s from the start of the track
    QString dateTime;             // GPS date and time, UTC
};

// Runs ExifTool on one file and groups its flat JSON output into one entry per embedded document.
// -ee extracts the embedded samples, -n gives plain numbers, -j asks for JSON and -G3 puts the
// document number in front of each tag, as in Doc3:GPSLatitude. error is set just for a run that
// doesn't finish; output that isn't JSON gives an empty list.
std::vector<Their> runExifTool(const QString& exiftool, const QString& path, QString* error)
{
    QProcess p;
    p.start(exiftool, {QStringLiteral("-ee"), QStringLiteral("-n"), QStringLiteral("-j"), QStringLiteral("-G3"), path});
    // Also false when the process could not be started, so that case ends with the same message.
    if (!p.waitForFinished(60000)) {
        *error = QStringLiteral("exiftool did not finish");
        return {};
    }
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    // Keyed by number because the JSON object yields its keys in string order, with Doc10 before
    // Doc2. The map restores the numeric order that the comparison by index needs.
    std::map<int, Their> docs;
    static const QRegularExpression key(QStringLiteral("^Doc(\\d+):(\\w+)$"));
    const QJsonObject o = all.isEmpty() ? QJsonObject() : all.first().toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QRegularExpressionMatch m = key.match(it.key());
        if (!m.hasMatch())
            continue;
        // The first tag of a document creates its entry; later ones fill it in whatever order they
        // come.
        Their& t = docs[m.captured(1).toInt()];
        const QString tag = m.captured(2);
        if (tag == QLatin1String("GPSLatitude"))
            t.latitude = it.value().toDouble();
        else if (tag == QLatin1String("GPSLongitude"))
            t.longitude = it.value().toDouble();
        else if (tag == QLatin1String("GPSSpeed"))
            t.speedKmh = it.value().toDouble();
        else if (tag == QLatin1String("SampleTime"))
            t.sampleTime = it.value().toDouble();
        else if (tag == QLatin1String("GPSDateTime"))
            t.dateTime = it.value().toString();
    }
    std::vector<Their> out;
    for (auto& [n, t] : docs) {
        if (!std::isnan(t.latitude))
            out.push_back(t);
    }
    return out;
}

// Turns ExifTool's form into ISO 8601 by replacing the characters at 4, 7 and 10: 2013:03:25
// 14:05:09Z becomes 2013-03-25T14:05:09Z. The trailing Z makes Qt read it as UTC.
qint64 utcOf(const QString& exifDateTime)
{
    QString s = exifDateTime;
    s.replace(4, 1, QLatin1Char('-')).replace(7, 1, QLatin1Char('-')).replace(10, 1, QLatin1Char('T'));
    return QDateTime::fromString(s, Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// One fix per second, the course growing by 3 degrees each time. For 20 seconds, fixes 0 to 9 keep
// the signs of the steady position and 10 to 19 have both negated, so a reader that loses the
// hemisphere can't match in both halves.
QVector<W::GpsFix> drive(int seconds)
{
    QVector<W::GpsFix> fixes;
    for (int s = 0; s < seconds; ++s) {
        W::GpsFix f = W::steadyFix(startWall, s);
        f.course = 3.0 * s;
        if (s >= seconds / 2) { // the second half in the south-west
            f.latitude = -f.latitude;
            f.longitude = -f.longitude;
        }
        fixes.append(f);
    }
    return fixes;
}

// How a row's times are compared: SampleTime as seconds from the start of the track, DateTime as
// distances between UTC times, NoTime not at all.
enum Time { SampleTime, DateTime, NoTime };

} // namespace

class TestExifToolCrossCheck : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString exiftool;

private slots:
    // A skip here makes Qt Test skip the other tests of the class as well, so layouts can rely on
    // having a path to ExifTool.
    void initTestCase()
    {
        exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
        if (exiftool.isEmpty())
            QSKIP("exiftool is not installed (Debian package libimage-exiftool-perl; scripts/install-deps.sh installs it)");
    }

    // All rows carry the same 20 second drive, so the layout is what differs. The name's ending
    // matters: .gpx and .nmea send layouts down its sidecar branch.
    void layouts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("time");
        QTest::addColumn<QString>("why"); // where ExifTool and we disagree on purpose

        const QByteArray mp4 = W::skeletonMp4(4096);
        const QVector<W::GpsFix> fixes = drive(20);
        W::Mp4Telemetry own = W::steadyDrive(startWall, 20);
        // Replaces the text of the steady drive, so that this row also has the change of signs
        // halfway.
        own.gpsText = W::gpsText(fixes);
        QTest::newRow("camera boxes") << "own.mp4" << mp4 + W::telemetryBox(own) << int(SampleTime) << QString();
        QTest::newRow("GPS records box")
            << "records.mp4" << W::withGpsRecordsBox(mp4, fixes, startWall) << int(NoTime)
            << "times: ExifTool derives them from the movie's creation date, which these files leave at 0";
        QTest::newRow("freeGPS, record at 48") << "free48.mp4" << W::withFreeGps(mp4, fixes, W::FreeGpsForm::Offset48)
                                               << int(DateTime) << QString();
        QTest::newRow("freeGPS, record at 16") << "free16.mp4" << W::withFreeGps(mp4, fixes, W::FreeGpsForm::Offset16)
                                               << int(DateTime) << QString();
        QTest::newRow("text track") << "text.mp4" << W::withNmeaTextTrack(mp4, fixes, false) << int(SampleTime)
                                    << QString();
        QTest::newRow("text track, G-sensor prefix") << "text_g.mp4" << W::withNmeaTextTrack(mp4, fixes, true)
                                                     << int(SampleTime) << QString();
        QTest::newRow("GPX sidecar") << "side.gpx" << W::gpxTrack(fixes) << int(NoTime)
                                     << "ExifTool reads GPX only to geotag other files, not as an embedded track";
        QTest::newRow("NMEA sidecar") << "side.nmea" << W::nmeaLog(fixes) << int(NoTime)
                                      << "ExifTool reads NMEA logs only to geotag other files, not as an embedded track";
    }
    // Reads the same file through ExifTool and through the library and pairs the samples by index.
    // A sidecar row ends after ExifTool's part, without asking our reader.
    void layouts()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(int, time);
        QFETCH(QString, why);
        const QString path = dir.filePath(name);
        QVERIFY(W::writeFile(path, file));
        QString error;
        const std::vector<Their> theirs = runExifTool(exiftool, path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        const bool sidecar = name.endsWith(QLatin1String(".gpx")) || name.endsWith(QLatin1String(".nmea"));
        if (sidecar) {
            // ExifTool gives no samples here; should a later one read them, this row needs its comparison.
            QVERIFY2(theirs.empty(), qPrintable(why));
            return;
        }
        const GetDataHandlePtr h(getInformationData(QFile::encodeName(path).constData()));
        QVERIFY(h);
        std::vector<GpsRecord> ours;
        // Records without a fix are left out to match the documents without a latitude that
        // runExifTool dropped; otherwise the indexes would not line up.
        for (const GpsRecord& r : h->gps) {
            if (r.fix)
                ours.push_back(r);
        }
        // Must come before the loop, which indexes theirs by the size of ours; QCOMPARE returns on
        // a mismatch.
        QCOMPARE(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const QString at = QStringLiteral("sample %1").arg(i);
            // 2e-6 degrees of latitude is about 0.2 m: room for rounding of the coordinates, but
            // not for a wrong sign.
            QVERIFY2(std::fabs(ours[i].latitude() - theirs[i].latitude) < 2e-6, qPrintable(at));
            QVERIFY2(std::fabs(ours[i].longitude() - theirs[i].longitude) < 2e-6, qPrintable(at));
            // ExifTool keeps the fraction of a km/h; we round to whole ones.
            QVERIFY2(std::fabs(ours[i].speedKmh - theirs[i].speedKmh) <= 0.5 + 1e-9, qPrintable(at));
            if (time == SampleTime) {
                // SampleTime is in seconds and ours in milliseconds, so 1.0 stands against 1000.
                QVERIFY2(std::fabs(ours[i].timeMs - theirs[i].sampleTime * 1000) < 1, qPrintable(at));
            } else if (time == DateTime) {
                // Our clip time counts from the first fix; theirs is the fix's UTC.
                QCOMPARE(ours[i].timeMs - ours[0].timeMs, utcOf(theirs[i].dateTime) - utcOf(theirs[0].dateTime));
            }
        }
        // Reached once all samples agree. It puts a passing row's known difference into the test
        // log, here the times of the GPS records box, which were not compared.
        if (!why.isEmpty())
            qInfo("%s: %s", qPrintable(name), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestExifToolCrossCheck)
#include "test_exiftool_crosscheck.moc"
