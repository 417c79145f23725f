// The demo card behind `make run` agrees with itself: the distance between
// its fixes is what its recorded speeds cover, and its line runs the
// recorded course. Read back through the export and an independent reader
// (GPSBabel), as a user comparing tools would.

#include <QtTest>

#include "export/clip_track.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <optional>

namespace {

// What a program printed; nothing when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// The points of a GPX file: recorded speed (m/s) and whether a segment starts there.
struct GpxPoint {
    double speed = 0;
    bool segmentStart = false;
};

QVector<GpxPoint> gpxPoints(const QByteArray& gpx)
{
    QVector<GpxPoint> points;
    QXmlStreamReader xml(gpx);
    bool newSegment = false;
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement())
            continue;
        if (xml.name() == QLatin1String("trkseg"))
            newSegment = true;
        else if (xml.name() == QLatin1String("trkpt"))
            points.append({0, std::exchange(newSegment, false)});
        else if (xml.name() == QLatin1String("speed") && xml.namespaceUri() == QLatin1String("http://www.topografix.com/GPX/1/1")
                 && !points.isEmpty())
            points.last().speed = xml.readElementText().toDouble();
    }
    return points;
}

// Degrees from north, clockwise, from one position to the next.
double bearing(const TelemetrySample& a, const TelemetrySample& b)
{
    const double rad = M_PI / 180.0;
    const double dLon = (b.longitude - a.longitude) * rad;
    const double y = std::sin(dLon) * std::cos(b.latitude * rad);
    const double x = std::cos(a.latitude * rad) * std::sin(b.latitude * rad)
        - std::sin(a.latitude * rad) * std::cos(b.latitude * rad) * std::cos(dLon);
    return std::fmod(std::atan2(y, x) / rad + 360.0, 360.0);
}

} // namespace

class TestDemoCard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void distanceFollowsTheSpeeds();
    void lineFollowsTheCourse();

private:
    QTemporaryDir dir;
    QString clips;
};

void TestDemoCard::initTestCase()
{
    QVERIFY(dir.isValid());
    const auto printed = run(QStringLiteral(QB731_DEMO_CARD_EXE), {dir.filePath(QStringLiteral("demo"))});
    QVERIFY(printed);
    clips = QString::fromLocal8Bit(*printed).trimmed();
    QVERIFY2(QDir(clips).entryList({QStringLiteral("*.mp4"), QStringLiteral("*.avi")}).size() == 3, qPrintable(clips));
}

void TestDemoCard::distanceFollowsTheSpeeds()
{
    // The whole trip as the export writes it; GPSBabel works out the speed
    // from each fix to the next.
    const QStringList names = QDir(clips).entryList({QStringLiteral("REC_*.mp4")}, QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    const QString gpx = dir.filePath(QStringLiteral("trip.gpx"));
    QVERIFY(run(QStringLiteral(QB731_EXPORT_EXE), {"--trip", "-o", gpx, QDir(clips).filePath(names.first())}));
    QFile file(gpx);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QVector<GpxPoint> recorded = gpxPoints(file.readAll());
    QCOMPARE(recorded.size(), 36); // three clips of 12 s, a fix a second

    const auto csv = run(QStringLiteral("gpsbabel"),
                         {"-t", "-i", "gpx", "-f", gpx, "-x", "track,speed", "-o", "unicsv", "-F", "-"});
    QVERIFY(csv);
    QList<QByteArray> rows = csv->trimmed().split('\n');
    QVERIFY(!rows.isEmpty());
    const int speedColumn = rows.takeFirst().trimmed().split(',').indexOf("Speed");
    QVERIFY(speedColumn >= 0);
    QCOMPARE(rows.size(), recorded.size());
    double covered = 0, recordedDistance = 0;
    for (int i = 1; i < rows.size(); ++i) {
        const double computed = rows[i].trimmed().split(',').value(speedColumn).toDouble();
        if (recorded[i].segmentStart && computed == 0)
            continue; // GPSBabel starts each segment anew
        // One second from fix to fix: the mean of the two speeds, give or
        // take the kilometre per hour they are rounded to.
        const double expected = (recorded[i - 1].speed + recorded[i].speed) / 2;
        QVERIFY2(std::abs(computed - expected) < 0.35,
                 qPrintable(QStringLiteral("fix %1: %2 m/s between the positions, %3 m/s recorded").arg(i).arg(computed).arg(expected)));
        covered += computed;
        recordedDistance += expected;
    }
    QVERIFY2(std::abs(covered - recordedDistance) < 0.01 * recordedDistance,
             qPrintable(QStringLiteral("%1 m driven, %2 m by the speeds").arg(covered).arg(recordedDistance)));
}

void TestDemoCard::lineFollowsTheCourse()
{
    for (const QString& name : QDir(clips).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name)) {
        QString error;
        const std::optional<ClipTrack> track = ClipTrack::load(QDir(clips).filePath(name), 0, &error);
        QVERIFY2(track, qPrintable(error));
        QVector<TelemetrySample> fixes;
        // The series repeats a fix until the next one comes.
        for (const TelemetrySample& s : track->samples)
            if (s.hasFix() && s.hasCourse()
                && (fixes.isEmpty() || fixes.last().latitude != s.latitude || fixes.last().longitude != s.longitude))
                fixes.append(s);
        QVERIFY2(fixes.size() >= 10, qPrintable(name));
        for (int i = 1; i < fixes.size(); ++i) {
            const double way = bearing(fixes[i - 1], fixes[i]);
            const double course = (fixes[i - 1].course + fixes[i].course) / 2;
            const double off = std::abs(std::remainder(way - course, 360.0));
            QVERIFY2(off < 3.0, qPrintable(QStringLiteral("%1 fix %2: the line runs %3°, the course says %4°")
                                               .arg(name).arg(i).arg(way).arg(course)));
        }
    }
}

QTEST_GUILESS_MAIN(TestDemoCard)
#include "test_demo_card.moc"
