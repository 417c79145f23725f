#include <QtTest>

#include "app/extra_text.h"
#include "app/preferences.h"
#include "map/map_route.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "map/web_engine_environment.h"
#include "map_page_eval.h"
#include "tile_server.h"

#include <QApplication>
#include <QJsonArray>
#include <QWebEngineView>

#include <cmath>
#include <memory>

namespace {

const QColor kTileColour(240, 240, 240);

// A clip driving north from `lat0`, one fix a second, at the given speeds;
// a speed below 0 is a second without a fix.
QVector<TelemetrySample> northbound(double lat0, const QVector<int>& speeds)
{
    QVector<TelemetrySample> samples;
    for (int i = 0; i < speeds.size(); ++i) {
        TelemetrySample s;
        s.timeMs = i * 1000;
        if (speeds[i] >= 0) {
            s.latitude = lat0 + i * 0.0004; // 44 m a second, 11 pixels at zoom 15
            s.longitude = 127.0;
            s.speed = speeds[i];
        }
        samples.append(s);
    }
    return samples;
}

RouteClip routeClip(int id, bool current, const QVector<TelemetrySample>& samples, const QVector<EventMark>& marks = {})
{
    RouteClip clip;
    clip.id = id;
    clip.current = current;
    clip.stretches = routeStretches(samples);
    for (const EventMark& m : marks) {
        const auto at = positionAt(samples, m.timeMs);
        clip.marks.append(RouteMark{ m, at->latitude, at->longitude, eventMarkText(m) });
    }
    return clip;
}

const QVector<int> kSpeeds{ 10, 10, 40, 40, -1, 100, 100, 100 };

QPoint pointOf(const QJsonArray& p) { return QPoint(qRound(p[2].toDouble()), qRound(p[3].toDouble())); }

} // namespace

class TestMapTrip : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void routeDrawnWithItsColoursAndGaps();
    void legendInTheViewersUnit_data();
    void legendInTheViewersUnit();
    void clickGoesToTheNearestSample_data();
    void clickGoesToTheNearestSample();
    void marksWithTooltips();
    void dragPausesFollowingUntilResumed();
    void movesOnlyWhenTheMarkerMovesAPixel();
    void markerPointsTheWayOfTravel();
    void routesOfManyClipsShareOneCanvas();
    void tilesSeenOnceShowOffline();

private:
    // A shown map with the route of a trip of two clips (the first one on
    // screen), drawn and centred on the current clip's first fix.
    std::unique_ptr<MapView> tripMap(SpeedUnit unit = SpeedUnit::Kmh);

    TileServer tiles{ kTileColour };
    QVector<TelemetrySample> current = northbound(37.5000, kSpeeds);
    QVector<TelemetrySample> next = northbound(37.5032, { 50, 50, 50 });
    QVector<EventMark> marks{ EventMark{ EventKind::EventClip, 0, 0 },
                              EventMark{ EventKind::Acceleration, 6000, 0.55 } };
};

void TestMapTrip::initTestCase()
{
    QVERIFY(tiles.start());
    writePreference(QLatin1String(kTileUrlKey), tiles.urlTemplate());
}

std::unique_ptr<MapView> TestMapTrip::tripMap(SpeedUnit unit)
{
    auto map = loadedMapView();
    if (!map)
        return nullptr;
    QSignalSpy drawn(map.get(), &MapView::routeDrawn);
    map->setRoute({ routeClip(0, true, current, marks), routeClip(1, false, next) }, unit);
    map->moveTo(37.5016, 127.0);
    if (!drawn.wait(10000))
        return nullptr;
    // The web channel answers once the page has told its zoom.
    if (!QTest::qWaitFor([&] { return map->pageZoom() > 0; }, 5000))
        return nullptr;
    return map;
}

void TestMapTrip::routeDrawnWithItsColoursAndGaps()
{
    auto map = tripMap();
    QVERIFY(map);
    const QJsonObject r = evalJson(map->webEngineView()->page(), QStringLiteral("ORBITMAP.routeLayers()"));
    const QJsonArray lines = r["lines"].toArray();

    // The current clip: 10, 10 | 40, 40 then the gap, then 100, 100, 100.
    // Each line takes the colour of its first point's speed; the gap joins nothing.
    struct Want { int clip; QColor colour; QVector<int> seconds; double opacity; };
    const QVector<Want> want{
        { 0, routeSpeedColour(10), { 0, 1, 2 }, 0.95 },
        { 0, routeSpeedColour(40), { 2, 3 }, 0.95 },
        { 0, routeSpeedColour(100), { 5, 6, 7 }, 0.95 },
        { 1, routeSpeedColour(50), { 0, 1, 2 }, 0.35 },
    };
    QCOMPARE(lines.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        const QJsonObject line = lines[i].toObject();
        const auto& source = want[i].clip == 0 ? current : next;
        QCOMPARE(line["clip"].toInt(), want[i].clip);
        QCOMPARE(QColor(line["color"].toString()), want[i].colour);
        QCOMPARE(line["opacity"].toDouble(), want[i].opacity);
        const QJsonArray points = line["points"].toArray();
        QCOMPARE(points.size(), want[i].seconds.size());
        for (int k = 0; k < points.size(); ++k) {
            const TelemetrySample& s = source[want[i].seconds[k]];
            QVERIFY(std::abs(points[k].toArray()[0].toDouble() - s.latitude) < 1e-6);
            QVERIFY(std::abs(points[k].toArray()[1].toDouble() - s.longitude) < 1e-6);
        }
    }

    // Drawn, not only listed: the fast line shows its colour a third of the
    // way from its first point (clear of the mark at the next one).
    const QJsonArray fast = lines[2].toObject()["points"].toArray();
    const QPoint mid = (pointOf(fast[0].toArray()) * 2 + pointOf(fast[1].toArray())) / 3;
    const QColor fastColour = routeSpeedColour(100);
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
    };
    QTRY_VERIFY_WITH_TIMEOUT(near(map->grab().toImage().pixelColor(mid), fastColour), 5000);
    // Nothing is drawn across the gap (seconds 3 to 5).
    const QPoint gapMid = (pointOf(lines[1].toObject()["points"].toArray()[1].toArray()) + pointOf(fast[0].toArray())) / 2;
    const QImage shot = map->grab().toImage();
    for (int dy = -1; dy <= 1; ++dy)
        QVERIFY(!near(shot.pixelColor(gapMid + QPoint(0, dy)), routeSpeedColour(40)));
}

void TestMapTrip::legendInTheViewersUnit_data()
{
    QTest::addColumn<bool>("kmh");
    QTest::addColumn<QString>("text");
    QTest::newRow("km/h") << true << "0|60|120 km/h";
    QTest::newRow("mph") << false << "0|37|75 mph";
}

void TestMapTrip::legendInTheViewersUnit()
{
    QFETCH(bool, kmh);
    QFETCH(QString, text);
    auto map = tripMap(kmh ? SpeedUnit::Kmh : SpeedUnit::Mph);
    QVERIFY(map);
    const QJsonObject legend = evalJson(map->webEngineView()->page(), QStringLiteral(
        "(function () { var l = document.querySelectorAll('.orbitmap-legend');"
        " return { count: l.length, colours: l[0].querySelectorAll('.bar span').length,"
        " labels: Array.prototype.map.call(l[0].querySelectorAll('.labels span'), function (s) { return s.textContent; }).join('|') }; })()"));
    QCOMPARE(legend["count"].toInt(), 1);
    QCOMPARE(legend["colours"].toInt(), kRouteColourSteps);
    QCOMPARE(legend["labels"].toString(), text);
}

void TestMapTrip::clickGoesToTheNearestSample_data()
{
    QTest::addColumn<int>("line");   // which drawn line
    QTest::addColumn<int>("point");  // which of its points
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<int>("clip");   // -1: no seek
    QTest::addColumn<int>("timeMs");

    QTest::newRow("on a point") << 0 << 1 << QPoint(0, 0) << 0 << 1000;
    QTest::newRow("beside the line") << 2 << 1 << QPoint(3, 0) << 0 << 6000;
    QTest::newRow("another clip of the trip") << 3 << 1 << QPoint(0, 0) << 1 << 1000;
    QTest::newRow("far from the line") << 0 << 1 << QPoint(40, 0) << -1 << 0;
}

void TestMapTrip::clickGoesToTheNearestSample()
{
    QFETCH(int, line);
    QFETCH(int, point);
    QFETCH(QPoint, offset);
    QFETCH(int, clip);
    QFETCH(int, timeMs);
    auto map = tripMap();
    QVERIFY(map);
    const QJsonArray lines = evalJson(map->webEngineView()->page(), QStringLiteral("ORBITMAP.routeLayers()"))["lines"].toArray();
    const QPoint at = pointOf(lines[line].toObject()["points"].toArray()[point].toArray()) + offset;
    QSignalSpy clicked(map.get(), &MapView::routeClicked);
    QTest::mouseClick(map->webEngineView()->focusProxy(), Qt::LeftButton, {}, at);
    if (clip < 0) {
        QVERIFY(!clicked.wait(500));
        return;
    }
    QVERIFY(clicked.wait(5000));
    QCOMPARE(clicked.first().at(0).toInt(), clip);
    QCOMPARE(clicked.first().at(1).toInt(), timeMs);
}

void TestMapTrip::marksWithTooltips()
{
    auto map = tripMap();
    QVERIFY(map);
    QWebEnginePage* page = map->webEngineView()->page();
    const QJsonArray drawn = evalJson(page, QStringLiteral("ORBITMAP.routeLayers()"))["marks"].toArray();
    QCOMPARE(drawn.size(), 2);
    // The event clip's mark at its start, the jolt where the car was at 6 s.
    QCOMPARE(drawn[0].toObject()["t"].toInt(), 0);
    QVERIFY(std::abs(drawn[0].toObject()["lat"].toDouble() - current[0].latitude) < 1e-6);
    QCOMPARE(drawn[1].toObject()["t"].toInt(), 6000);
    QVERIFY(std::abs(drawn[1].toObject()["lat"].toDouble() - current[6].latitude) < 1e-6);

    // Hovering the jolt's mark shows what it is and when.
    const QPoint at(qRound(drawn[1].toObject()["x"].toDouble()), qRound(drawn[1].toObject()["y"].toDouble()));
    QTest::mouseMove(map->webEngineView()->focusProxy(), at);
    QString tip;
    QTRY_VERIFY_WITH_TIMEOUT(
        (tip = evalJson(page, QStringLiteral("{ t: (document.querySelector('.leaflet-tooltip') || {}).textContent || '' }"))["t"].toString(),
         !tip.isEmpty()),
        5000);
    QCOMPARE(tip, eventMarkText(marks[1]));
    QVERIFY(tip.contains(QStringLiteral("0.55")) && tip.contains(QStringLiteral("00:06")));

    // A click on a mark goes to its time.
    QSignalSpy clicked(map.get(), &MapView::routeClicked);
    QTest::mouseClick(map->webEngineView()->focusProxy(), Qt::LeftButton, {}, at);
    QVERIFY(clicked.wait(5000));
    QCOMPARE(clicked.first().at(1).toInt(), 6000);
}

void TestMapTrip::dragPausesFollowingUntilResumed()
{
    auto map = tripMap();
    QVERIFY(map);
    QWebEnginePage* page = map->webEngineView()->page();
    QWidget* surface = map->webEngineView()->focusProxy();
    QSignalSpy following(map.get(), &MapView::followingChanged);

    dragMap(surface, QPoint(-8, -5));
    QTRY_VERIFY_WITH_TIMEOUT(!following.isEmpty(), 5000);
    QCOMPARE(following.first().first().toBool(), false);
    QVERIFY(!map->isFollowing());
    QTest::qWait(1000); // the drag's glide ends
    const QJsonObject dragged = evalJson(page, QStringLiteral("{ lat: ORBITMAP.map().getCenter().lat }"));

    // The car moves on; the marker follows it, the view stays where the user put it.
    map->moveTo(37.5020, 127.0);
    QJsonObject s;
    QTRY_VERIFY_WITH_TIMEOUT((s = evalJson(page, QStringLiteral("{ lat: ORBITMAP.map().getCenter().lat,"
                                                                " marker: ORBITMAP.marker().getLatLng().lat }")),
                              std::abs(s["marker"].toDouble() - 37.5020) < 1e-9),
                             5000);
    QCOMPARE(s["lat"].toDouble(), dragged["lat"].toDouble());

    map->resumeFollowing();
    QVERIFY(map->isFollowing());

    QTRY_VERIFY_WITH_TIMEOUT(std::abs(evalJson(page, QStringLiteral("{ lat: ORBITMAP.map().getCenter().lat }"))["lat"].toDouble()
                                      - 37.5020) < 2e-5, // within a pixel
                             5000);
    // The next clip's route follows again too.
    dragMap(surface, QPoint(8, 0));
    QTRY_VERIFY_WITH_TIMEOUT(!map->isFollowing(), 5000);
    map->setRoute({ routeClip(1, true, next) }, SpeedUnit::Kmh);
    QVERIFY(map->isFollowing());
    QTRY_VERIFY(evalJson(page, QStringLiteral("{ f: ORBITMAP.following() }"))["f"].toBool());
}

void TestMapTrip::movesOnlyWhenTheMarkerMovesAPixel()
{
    auto map = tripMap();
    QVERIFY(map);
    const int zoom = map->pageZoom();
    const double pixel = 360.0 / (256.0 * std::pow(2.0, zoom)); // degrees of longitude per pixel
    const int before = map->moveScriptsSent();
    // A crawl of a fifth of a pixel per tick: one script per five ticks.
    for (int i = 1; i <= 10; ++i)
        map->moveTo(37.5016, 127.0 + i * pixel * 0.201);
    QCOMPARE(map->moveScriptsSent() - before, 2);
    // The page shows the last position sent, within a pixel of the car.
    const QJsonObject s = evalJson(map->webEngineView()->page(), QStringLiteral("{ lng: ORBITMAP.marker().getLatLng().lng }"));
    QVERIFY(std::abs(s["lng"].toDouble() - (127.0 + 10 * pixel * 0.201)) < pixel);
}

void TestMapTrip::markerPointsTheWayOfTravel()
{
    auto map = tripMap();
    QVERIFY(map);
    QWebEnginePage* page = map->webEngineView()->page();
    const QString probe = QStringLiteral(
        "(function () { var e = ORBITMAP.marker().getElement(); return { heading: e.classList.contains('heading'),"
        " transform: e.firstChild.style.transform }; })()");
    QCOMPARE(evalJson(page, probe)["heading"].toBool(), false); // no direction yet: a dot
    map->setHeading(headingAt(current, 3000));
    map->moveTo(37.5012, 127.0);
    QJsonObject s;
    QTRY_VERIFY_WITH_TIMEOUT((s = evalJson(page, probe), s["heading"].toBool()), 5000);
    QCOMPARE(s["transform"].toString(), QStringLiteral("rotate(0deg)")); // north
    map->setHeading(90.0);
    map->moveTo(37.5012, 127.001);
    QTRY_COMPARE_WITH_TIMEOUT(evalJson(page, probe)["transform"].toString(), QStringLiteral("rotate(90deg)"), 5000);
}

// Clip after clip, the page keeps one canvas for the route: a canvas per
// clip stays in the page for good (a few MB each).
void TestMapTrip::routesOfManyClipsShareOneCanvas()
{
    auto map = tripMap();
    QVERIFY(map);
    QWebEnginePage* page = map->webEngineView()->page();
    for (int i = 0; i < 12; ++i) {
        QSignalSpy drawn(map.get(), &MapView::routeDrawn);
        map->setRoute({ routeClip(0, i % 2 == 0, current, marks), routeClip(1, i % 2 == 1, next) }, SpeedUnit::Kmh);
        QVERIFY(drawn.wait(10000));
    }
    const QJsonObject s = evalJson(page, QStringLiteral(
        "{ canvases: document.querySelectorAll('canvas').length, lines: ORBITMAP.routeLayers().lines.length }"));
    QCOMPARE(s["canvases"].toInt(), 1);
    QCOMPARE(s["lines"].toInt(), 4);
    // The last route is the one on the canvas: the second clip bright.
    const QJsonArray lines = evalJson(page, QStringLiteral("ORBITMAP.routeLayers()"))["lines"].toArray();
    const QJsonArray bright = lines[3].toObject()["points"].toArray();
    QCOMPARE(lines[3].toObject()["opacity"].toDouble(), 0.95);
    const QPoint mid = (pointOf(bright[0].toArray()) + pointOf(bright[1].toArray())) / 2;
    const QColor want = routeSpeedColour(50);
    auto near = [&](QColor c) {
        return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40
            && std::abs(c.blue() - want.blue()) < 40;
    };
    QTRY_VERIFY_WITH_TIMEOUT(near(map->grab().toImage().pixelColor(mid)), 5000);
}

void TestMapTrip::tilesSeenOnceShowOffline()
{
    // A server of its own, so no other test's tiles are in the way.
    const QColor colour(30, 160, 90);
    TileServer server(colour);
    QVERIFY(server.start());
    writePreference(QLatin1String(kTileUrlKey), server.urlTemplate());
    auto cleanupUrl = qScopeGuard([this] { writePreference(QLatin1String(kTileUrlKey), tiles.urlTemplate()); });
    const QString offlineProbe = QStringLiteral("{ shown: ORBITMAP.offlineShown(), text: document.querySelector('.orbitmap-offline').textContent }");
    {
        auto map = tripMap();
        QVERIFY(map);
        QTRY_VERIFY_WITH_TIMEOUT(shareOfColour(map->grab().toImage(), colour) > 0.5, 10000);
        QVERIFY(!evalJson(map->webEngineView()->page(), offlineProbe)["shown"].toBool());
    }
    const int fetched = server.requests().size();
    QVERIFY(fetched > 0);
    server.stop();

    // The viewer's map again, with the server gone: the tiles seen come from the disk.
    auto map = tripMap();
    QVERIFY(map);
    QTRY_VERIFY_WITH_TIMEOUT(shareOfColour(map->grab().toImage(), colour) > 0.5, 10000);
    QVERIFY(!evalJson(map->webEngineView()->page(), offlineProbe)["shown"].toBool());

    // Where the map was never shown, the line says the server is out of reach,
    // and the route and marker still draw on the grey.
    map->moveTo(-33.8680, 127.0);
    QJsonObject s;
    QTRY_VERIFY_WITH_TIMEOUT((s = evalJson(map->webEngineView()->page(), offlineProbe), s["shown"].toBool()), 10000);
    QCOMPARE(s["text"].toString(), extraText(ExtraText::MapOffline));
    QVERIFY(shareOfColour(map->grab().toImage(), colour) < 0.01);
    map->setRoute({ routeClip(0, true, northbound(-33.8688, { 50, 50, 50 })) }, SpeedUnit::Kmh);
    const QJsonObject r = evalJson(map->webEngineView()->page(), QStringLiteral("ORBITMAP.routeLayers()"));
    QCOMPARE(r["lines"].toArray().size(), 1);
    const QJsonArray points = r["lines"].toArray()[0].toObject()["points"].toArray();
    const QPoint mid = (pointOf(points[0].toArray()) + pointOf(points[1].toArray())) / 2;
    const QColor line = routeSpeedColour(50);
    auto drawn = [&] {
        const QColor c = map->grab().toImage().pixelColor(mid);
        return std::abs(c.red() - line.red()) < 40 && std::abs(c.green() - line.green()) < 40
            && std::abs(c.blue() - line.blue()) < 40;
    };
    QTRY_VERIFY_WITH_TIMEOUT(drawn(), 5000);
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestMapTrip test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_map_trip.moc"
