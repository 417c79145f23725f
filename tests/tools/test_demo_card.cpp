// The demo card behind `make run` agrees with itself: the distance between
// its fixes is what its recorded speeds cover, and its line runs the
// recorded course. Read back through the export and an independent reader
// (GPSBabel), as a user comparing tools would.

#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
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

// The points of a GPX file: position, recorded speed (m/s) and course, and
// whether a segment starts there.
struct GpxPoint {
    double latitude = 0;
    double longitude = 0;
    double speed = std::numeric_limits<double>::quiet_NaN();
    double course = std::numeric_limits<double>::quiet_NaN();
    bool segmentStart = false;
};

QVector<GpxPoint> gpxPoints(const QByteArray& gpx)
{
    const QLatin1String extension("http://www.garmin.com/xmlschemas/TrackPointExtension/v2");
    QVector<GpxPoint> points;
    QXmlStreamReader xml(gpx);
    bool newSegment = false;
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement())
            continue;
        if (xml.name() == QLatin1String("trkseg")) {
            newSegment = true;
        } else if (xml.name() == QLatin1String("trkpt")) {
            GpxPoint p;
            p.latitude = xml.attributes().value(QLatin1String("lat")).toDouble();
            p.longitude = xml.attributes().value(QLatin1String("lon")).toDouble();
            p.segmentStart = std::exchange(newSegment, false);
            points.append(p);
        } else if (xml.namespaceUri() == extension && !points.isEmpty()) {
            if (xml.name() == QLatin1String("speed"))
                points.last().speed = xml.readElementText().toDouble();
            else if (xml.name() == QLatin1String("course"))
                points.last().course = xml.readElementText().toDouble();
        }
    }
    return points;
}

// Degrees from north, clockwise, from one position to the next.
double bearing(const GpxPoint& a, const GpxPoint& b)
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
    QString gpx;
    QVector<GpxPoint> points;
};

void TestDemoCard::initTestCase()
{
    QVERIFY(dir.isValid());
    const auto printed = run(QStringLiteral(QB731_DEMO_CARD_EXE), {dir.filePath(QStringLiteral("demo"))});
    QVERIFY(printed);
    const QString clips = QString::fromLocal8Bit(*printed).trimmed();
    QVERIFY2(QDir(clips).entryList({QStringLiteral("*.mp4"), QStringLiteral("*.avi")}).size() == 3, qPrintable(clips));
    // The whole trip as the export writes it.
    const QStringList names = QDir(clips).entryList({QStringLiteral("REC_*.mp4")}, QDir::Files, QDir::Name);
    QVERIFY(!names.isEmpty());
    gpx = dir.filePath(QStringLiteral("trip.gpx"));
    QVERIFY(run(QStringLiteral(QB731_EXPORT_EXE), {"--trip", "-o", gpx, QDir(clips).filePath(names.first())}));
    QFile file(gpx);
    QVERIFY(file.open(QIODevice::ReadOnly));
    points = gpxPoints(file.readAll());
    QCOMPARE(points.size(), 36); // three clips of 12 s, a fix a second
}

void TestDemoCard::distanceFollowsTheSpeeds()
{
    // GPSBabel works out the speed from each fix to the next.
    const auto csv = run(QStringLiteral("gpsbabel"),
                         {"-t", "-i", "gpx", "-f", gpx, "-x", "track,speed", "-o", "unicsv", "-F", "-"});
    QVERIFY(csv);
    QList<QByteArray> rows = csv->trimmed().split('\n');
    QVERIFY(!rows.isEmpty());
    const int speedColumn = rows.takeFirst().trimmed().split(',').indexOf("Speed");
    QVERIFY(speedColumn >= 0);
    QCOMPARE(rows.size(), points.size());
    double covered = 0, recorded = 0;
    for (int i = 1; i < rows.size(); ++i) {
        const double computed = rows[i].trimmed().split(',').value(speedColumn).toDouble();
        if (points[i].segmentStart && computed == 0)
            continue; // GPSBabel starts each segment anew
        // One second from fix to fix: the mean of the two speeds, give or
        // take the rounding of the recorded ones.
        const double expected = (points[i - 1].speed + points[i].speed) / 2;
        QVERIFY2(std::abs(computed - expected) < 0.35,
                 qPrintable(QStringLiteral("fix %1: %2 m/s between the positions, %3 m/s recorded").arg(i).arg(computed).arg(expected)));
        covered += computed;
        recorded += expected;
    }
    QVERIFY2(std::abs(covered - recorded) < 0.01 * recorded,
             qPrintable(QStringLiteral("%1 m driven, %2 m by the speeds").arg(covered).arg(recorded)));
}

void TestDemoCard::lineFollowsTheCourse()
{
    int compared = 0;
    for (int i = 1; i < points.size(); ++i) {
        if (std::isnan(points[i - 1].course) || std::isnan(points[i].course))
            continue; // the AVI clip records no course
        const double way = bearing(points[i - 1], points[i]);
        const double course = (points[i - 1].course + points[i].course) / 2;
        QVERIFY2(std::abs(std::remainder(way - course, 360.0)) < 3.0,
                 qPrintable(QStringLiteral("fix %1: the line runs %2°, the course says %3°").arg(i).arg(way).arg(course)));
        ++compared;
    }
    QVERIFY(compared >= 20);
}

QTEST_GUILESS_MAIN(TestDemoCard)
#include "test_demo_card.moc"
