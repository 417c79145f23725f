/*
 * Checks the calculations behind the route on the map and the handling of its tiles. Telemetry
 * samples are cut into stretches at gaps in the position, and a stretch is then split into runs of
 * one colour by speed. The same samples also give the marker's heading and the place of an event.
 * The tile checks cover which page requests are accepted, how the server address is formed, how
 * long a tile stays fresh and how large the cache may grow. Most tests take their rows from a
 * partner function ending in _data.
 */
#include <QtTest>

#include "app/preferences.h"
#include "map/map_route.h"
#include "map/tile_cache.h"

#include <QFile>
#include <QTimeZone>

#include <cmath>

namespace {

// The speed defaults to standing still, and the course keeps the sample's own default. The heading
// rows rely on both.
TelemetrySample fix(qint32 ms, double lat, double lng, int kmh = 0)
{
    TelemetrySample s;
    s.timeMs = ms;
    s.latitude = lat;
    s.longitude = lng;
    s.speed = kmh;
    return s;
}
// A missing position is written as zero coordinates. Test positions near the equator therefore use
// small values other than zero.
TelemetrySample noFix(qint32 ms) { return fix(ms, 0, 0); }

// Stretches as "time@speed" lists, e.g. "0@10 1000@20 | 3000@30".
QString describe(const QVector<QVector<RoutePoint>>& stretches)
{
    // Coordinates are left out, so a comparison covers times, speeds and where the cuts fall. No
    // stretches at all give an empty string.
    QStringList parts;
    for (const auto& stretch : stretches) {
        QStringList pts;
        for (const RoutePoint& p : stretch)
            pts << QStringLiteral("%1@%2").arg(p.timeMs).arg(p.speedKmh);
        parts << pts.join(QLatin1Char(' '));
    }
    return parts.join(QLatin1String(" | "));
}

} // namespace

class TestMapRoute : public QObject {
    Q_OBJECT
private slots:
    void speedColours_data();
    void speedColours();
    void stretches_data();
    void stretches();
    void runsShareTheirEnds();
    void heading_data();
    void heading();
    void pixelRule_data();
    void pixelRule();
    void markPosition();
    void legend();
    void tileRequests_data();
    void tileRequests();
    void tileFreshness_data();
    void tileFreshness();
    void tileCacheSize_data();
    void tileCacheSize();
};

// The rows put a new step at each 15 km/h: 50 / 15 gives step 3, which runs from 45 to 59. Step 7
// takes everything from 105 up, and negative readings fall into step 0.
void TestMapRoute::speedColours_data()
{
    QTest::addColumn<int>("kmh");
    QTest::addColumn<int>("step");
    QTest::newRow("standing") << 0 << 0;
    QTest::newRow("below 15") << 14 << 0;
    QTest::newRow("15") << 15 << 1;
    QTest::newRow("city") << 50 << 3;
    QTest::newRow("104") << 104 << 6;
    QTest::newRow("105 and up") << 105 << 7;
    QTest::newRow("motorway") << 241 << 7;
    QTest::newRow("negative reading") << -5 << 0;
}

void TestMapRoute::speedColours()
{
    QFETCH(int, kmh);
    QFETCH(int, step);
    // Compares with the colour at the lower edge of the expected step: 50 km/h must look like 3 *
    // 15 = 45. That proves something only if the steps differ in colour, which is checked next.
    QCOMPARE(routeSpeedColour(kmh), routeSpeedColour(step * kRouteStepKmh));
    // Every step has a colour of its own.
    QSet<QRgb> all;
    for (int i = 0; i < kRouteColourSteps; ++i)
        all.insert(routeSpeedColour(i * kRouteStepKmh).rgb());
    // The set drops duplicates, so a smaller size means that two steps share a colour.
    QCOMPARE(all.size(), kRouteColourSteps);
}

void TestMapRoute::stretches_data()
{
    QTest::addColumn<QVector<TelemetrySample>>("samples");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one stretch") << QVector<TelemetrySample>{ fix(0, 37.0, 127.0, 10), fix(1000, 37.001, 127.0, 20) }
                                 << "0@10 1000@20";
    // The sample at 100 ms has the same position as the one before, so it is dropped together with
    // its speed of 12.
    QTest::newRow("repeats keep the first time")
        << QVector<TelemetrySample>{ fix(0, 37.0, 127.0, 10), fix(100, 37.0, 127.0, 12), fix(200, 37.001, 127.0, 20) }
        << "0@10 200@20";
    QTest::newRow("a sample without a fix is a gap")
        << QVector<TelemetrySample>{ fix(0, 37.0, 127.0, 10), noFix(1000), fix(2000, 37.002, 127.0, 30) }
        << "0@10 | 2000@30";
    // One zero coordinate is enough to make a sample count as having no fix.
    QTest::newRow("only latitude is no fix")
        << QVector<TelemetrySample>{ fix(0, 37.0, 127.0), fix(1000, 37.001, 0.0), fix(2000, 37.002, 127.0) }
        << "0@0 | 2000@0";
    // The result has no stretches, rather than one that is empty.
    QTest::newRow("no fix at all") << QVector<TelemetrySample>{ noFix(0), noFix(1000) } << "";
    // Negative coordinates are real positions, and a single fix still makes a stretch.
    QTest::newRow("southern and western") << QVector<TelemetrySample>{ fix(0, -33.9, -70.6, 5) } << "0@5";
}

void TestMapRoute::stretches()
{
    QFETCH(QVector<TelemetrySample>, samples);
    QFETCH(QString, expected);
    QCOMPARE(describe(routeStretches(samples)), expected);
}

void TestMapRoute::runsShareTheirEnds()
{
    // 10, 12, 40, 42, 44 km/h: two colours; the segment from the second point
    // is slow, so the slow run ends on the first fast point.
    QVector<RoutePoint> stretch;
    // With steps of 15 km/h, 10 and 12 fall into step 0, and 40, 42 and 44 into step 2.
    const int speeds[] = { 10, 12, 40, 42, 44 };
    for (int i = 0; i < 5; ++i)
        stretch.append(RoutePoint{ 37.0 + i * 0.001, 127.0, i * 1000, speeds[i] });
    const QVector<RouteRun> runs = colourRuns(stretch);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0].colour, routeSpeedColour(10));
    // The runs have 3 + 3 points for a stretch of 5, because the point at 2000 ms belongs to both.
    // Without the shared point the drawn line would break at the change of colour.
    QCOMPARE(runs[0].points.size(), 3);
    QCOMPARE(runs[0].points.last().timeMs, 2000);
    QCOMPARE(runs[1].colour, routeSpeedColour(40));
    QCOMPARE(runs[1].points.first().timeMs, 2000);
    QCOMPARE(runs[1].points.size(), 3);
    // A lone position is a run of one point (drawn as a dot).
    QCOMPARE(colourRuns({ stretch[0] }).size(), 1);
}

void TestMapRoute::heading_data()
{
    QTest::addColumn<QVector<TelemetrySample>>("samples");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("expected"); // -1: none

    // The fixes lie about 33 m apart, far enough to give a direction.
    const QVector<TelemetrySample> north{ fix(0, 37.0, 127.0), fix(1000, 37.0003, 127.0), fix(2000, 37.0006, 127.0) };
    QTest::newRow("north") << north << 1500 << 0.0;
    // Nothing comes before time 0, so the direction is taken from the fixes after it.
    QTest::newRow("at the start, from what follows") << north << 0 << 0.0;
    QTest::newRow("east") << QVector<TelemetrySample>{ fix(0, 0.5, 10.0), fix(1000, 0.5, 10.0003) } << 1000 << 90.0;
    // Near the equator a degree of longitude is about as long as one of latitude, so equal steps
    // south and west give 180 + 45 = 225.
    QTest::newRow("south-west")
        << QVector<TelemetrySample>{ fix(0, 0.001, 0.001), fix(1000, 0.0005, 0.0005) } << 1000 << 225.0;
    // The move is under a metre, too short to tell a direction from.
    QTest::newRow("standing still") << QVector<TelemetrySample>{ fix(0, 37.0, 127.0), fix(1000, 37.0, 127.00001) }
                                    << 1000 << -1.0;
    QTest::newRow("no fix now") << QVector<TelemetrySample>{ fix(0, 37.0, 127.0), noFix(1000) } << 1000 << -1.0;
    {
        // The rows below change this copy step by step, so their order matters: each one builds on
        // the values set before it.
        QVector<TelemetrySample> withCourse = north;
        withCourse[1].course = 271.5; // the receiver knows better than two fixes
        QTest::newRow("course while standing is noise") << withCourse << 1500 << 0.0;
        // At 1500 the sample from 1000 ms applies. Now that it is moving, its course replaces the
        // direction worked out from the fixes.
        withCourse[1].speed = 30;
        QTest::newRow("course of the sample") << withCourse << 1500 << 271.5;
        // Courses are brought into the range from 0 up to 360: -90 + 360 = 270.
        withCourse[1].course = -90;
        QTest::newRow("course below 0") << withCourse << 1500 << 270.0;
    }
    // Joining the two fixes would give north, but the sample without a fix between them rules that
    // out.
    QTest::newRow("not across a gap")
        << QVector<TelemetrySample>{ fix(0, 36.0, 127.0), noFix(1000), fix(2000, 37.0, 127.0) } << 2000 << -1.0;
}

void TestMapRoute::heading()
{
    QFETCH(QVector<TelemetrySample>, samples);
    QFETCH(int, position);
    QFETCH(double, expected);
    const std::optional<double> h = headingAt(samples, position);
    if (expected < 0) {
        QVERIFY(!h);
    } else {
        // QVERIFY leaves the function on failure, so the value is not read from an empty result.
        QVERIFY(h);
        // The difference does not wrap around, so 359.9 would fail where 0 is expected.
        QVERIFY2(std::abs(*h - expected) < 0.5, qPrintable(QString::number(*h)));
    }
}

void TestMapRoute::pixelRule_data()
{
    QTest::addColumn<double>("dLng");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("moves");
    // At zoom 15 a pixel is 360 / 2^23 degrees of longitude (4.3e-5).
    const double pixel15 = 360.0 / (256.0 * std::pow(2.0, 15));
    QTest::newRow("same place") << 0.0 << 15 << false;
    QTest::newRow("half a pixel") << pixel15 * 0.5 << 15 << false;
    // The small excess keeps floating-point rounding from pushing the move below the one-pixel
    // limit.
    QTest::newRow("one pixel") << pixel15 * 1.001 << 15 << true;
    // A pixel covers half as many degrees at each further zoom level, so the same distance now
    // counts.
    QTest::newRow("half a pixel at zoom 16 is one") << pixel15 * 0.5 * 1.001 << 16 << true;
    // At zoom 10 a pixel is 360 / 2^18, about 0.0014 degrees, so this move is less than a tenth of
    // a pixel.
    QTest::newRow("ten metres zoomed out") << 0.0001 << 10 << false;
}

void TestMapRoute::pixelRule()
{
    QFETCH(double, dLng);
    QFETCH(int, zoom);
    QFETCH(bool, moves);
    QCOMPARE(movesAPixel(0.0, 127.0, 0.0, 127.0 + dLng, zoom), moves);
}

void TestMapRoute::markPosition()
{
    const QVector<TelemetrySample> samples{ noFix(0), fix(1000, 37.1, 127.1), fix(2000, 37.2, 127.2), noFix(3000) };
    QCOMPARE(positionAt(samples, 2500)->timeMs, 2000); // the covering sample
    // The sample at this time has no fix, so the search goes on to the first one that has.
    QCOMPARE(positionAt(samples, 0)->timeMs, 1000);    // nearest fix in time
    QCOMPARE(positionAt(samples, 9000)->timeMs, 2000);
    // Without a single fix the result is empty, so callers have to check it before use.
    QVERIFY(!positionAt({ noFix(0) }, 0));
}

void TestMapRoute::legend()
{
    QCOMPARE(speedLegendLabels(SpeedUnit::Kmh), (QStringList{ "0", "60", "120 km/h" }));
    // The same speeds converted and rounded: 60 km/h is 37.3 mph and 120 km/h is 74.6. The unit
    // stands on the last label alone.
    QCOMPARE(speedLegendLabels(SpeedUnit::Mph), (QStringList{ "0", "37", "75 mph" }));
}

void TestMapRoute::tileRequests_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("server"); // empty: refused
    const QString t = QStringLiteral("https://{s}.tile.example.org/{z}/{x}/{y}{r}.png");
    // {s} becomes the subdomain a, and {r} disappears.
    QTest::newRow("plain") << "qb731tile:/15/27970/12680" << "https://a.tile.example.org/15/27970/12680.png";
    QTest::newRow("zoom 0") << "qb731tile:/0/0/0" << "https://a.tile.example.org/0/0/0.png";
    // Zoom 2 has 2^2 = 4 columns, numbered 0 to 3, so column 4 does not exist.
    QTest::newRow("x outside the grid") << "qb731tile:/2/4/0" << "";
    QTest::newRow("zoom too deep") << "qb731tile:/23/0/0" << "";
    // The path must be exactly three numbers; anything after them refuses the request.
    QTest::newRow("a path of more") << "qb731tile:/15/1/2/../../x" << "";
    QTest::newRow("a query") << "qb731tile:/1/0/0?u=http://elsewhere" << "";
    QTest::newRow("another scheme") << "https:/1/0/0" << "";
    QTest::newRow("negative") << "qb731tile:/1/-1/0" << "";
}

void TestMapRoute::tileRequests()
{
    QFETCH(QString, page);
    QFETCH(QString, server);
    const auto tile = parseTileRequest(QUrl(page));
    // An empty server cell stands for a refused request, so the two must agree before the address
    // is compared.
    QCOMPARE(bool(tile), !server.isEmpty());
    if (tile)
        QCOMPARE(tileServerUrl(QStringLiteral("https://{s}.tile.example.org/{z}/{x}/{y}{r}.png"), *tile), QUrl(server));
    // A flipped row: tile 1/0/0 is row 1 counted from the south.
    QCOMPARE(tileServerUrl(QStringLiteral("http://h/{z}/{x}/{-y}"), TileRequest{ 1, 0, 0 }), QUrl("http://h/1/0/1"));
}

void TestMapRoute::tileFreshness_data()
{
    QTest::addColumn<QByteArray>("cacheControl");
    QTest::addColumn<QByteArray>("expires");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("max-age") << QByteArray("public, max-age=604800") << QByteArray() << qint64(604800);
    // The Expires date alone would give 600 seconds; max-age takes precedence.
    QTest::newRow("max-age wins") << QByteArray("max-age=60") << QByteArray("Thu, 01 Jan 2026 00:10:00 GMT") << qint64(60);
    QTest::newRow("expires") << QByteArray() << QByteArray("Thu, 01 Jan 2026 01:00:00 GMT") << qint64(3600);
    // A date already past gives 0, not a negative time.
    QTest::newRow("expired") << QByteArray() << QByteArray("Wed, 31 Dec 2025 23:00:00 GMT") << qint64(0);
    QTest::newRow("no-store") << QByteArray("no-store") << QByteArray() << qint64(0);
    // no-cache overrides the lifetime given beside it.
    QTest::newRow("no-cache with max-age") << QByteArray("no-cache, max-age=100") << QByteArray() << qint64(0);
    QTest::newRow("s-maxage is not max-age") << QByteArray("s-maxage=100") << QByteArray() << qint64(0);
    QTest::newRow("nothing") << QByteArray() << QByteArray() << qint64(0);
}

void TestMapRoute::tileFreshness()
{
    QFETCH(QByteArray, cacheControl);
    QFETCH(QByteArray, expires);
    QFETCH(qint64, seconds);
    // The time is fixed because the Expires rows are counted from it: 01:00 on this day is 3600
    // seconds away. Changing it means changing those rows.
    const QDateTime now(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    QCOMPARE(tileFreshSeconds(cacheControl, expires, now), seconds);
}

void TestMapRoute::tileCacheSize_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<qint64>("bytes");
    const qint64 mb = 1024 * 1024;
    // A null string means that the key is not written, which gives the default of 200 MB.
    QTest::newRow("default") << QString() << 200 * mb;
    QTest::newRow("set") << "50" << 50 * mb;
    // Zero does not switch the cache off; like text that is no number, it gives the default.
    QTest::newRow("zero") << "0" << 200 * mb;
    QTest::newRow("text") << "lots" << 200 * mb;
}

void TestMapRoute::tileCacheSize()
{
    QFETCH(QString, stored);
    QFETCH(qint64, bytes);
    // This class has no cleanup slot, so the file is removed here before each row. Otherwise a
    // size stored earlier would still be read.
    QFile::remove(preferencesFilePath());
    if (!stored.isNull())
        writePreference(QLatin1String(kTileCacheKey), stored);
    QCOMPARE(readTileCacheBytes(), bytes);
}

QTEST_GUILESS_MAIN(TestMapRoute)
#include "test_map_route.moc"
