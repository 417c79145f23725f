#include <QtTest>

#include "app/preferences.h"
#include "fixtures/process_tree.h"
#include "map/home_page.h"
#include "map/map_page.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "map/map_web_page.h"
#include "map/tile_scheme_handler.h"
#include "map/web_engine_environment.h"
#include "map_page_eval.h"
#include "tile_server.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
#include <memory>

namespace {

// Every tile is filled with this one colour, so its share of a grabbed picture tells whether tiles
// are on screen: above 0.5 with the map shown, below 0.01 with the placeholder.
const QColor kTileColour(212, 38, 160);

// Without a map this gives an empty object, whose fields Qt reads as 0, false or an empty string.
// The first evaluation in a page stores the map in window.firstMap and answers sameMap true; later
// ones compare with that stored object, so a map that was built anew gives false.
const char kMapState[] =
    "(function () { var m = ORBITMAP.map(), k = ORBITMAP.marker(); if (!m) return {};"
    " var c = m.getCenter(), p = k.getLatLng(), kp = m.latLngToContainerPoint(p), s = m.getSize();"
    " var icon = document.querySelector('.leaflet-marker-icon');"
    " return { lat: c.lat, lng: c.lng, zoom: m.getZoom(), markerLat: p.lat, markerLng: p.lng,"
    " markerX: kp.x, markerY: kp.y, width: s.x, height: s.y, moves: ORBITMAP.moves(),"
    " iconLoaded: !!icon && !!icon.querySelector('svg circle'),"
    " tilesLoaded: document.querySelectorAll('.leaflet-tile-loaded').length,"
    " maps: document.querySelectorAll('.leaflet-container').length,"
    " markers: document.querySelectorAll('.leaflet-marker-icon').length,"
    " tileLayers: document.querySelectorAll('.leaflet-tile-container').length,"
    " sameMap: window.firstMap === undefined ? !!(window.firstMap = m) : window.firstMap === m,"
    " attribution: document.querySelector('.leaflet-control-attribution').textContent,"
    " background: getComputedStyle(m.getContainer()).backgroundColor }; })()";

// Path of the Web Mercator tile that holds a position. At zoom 2 there are 4 tiles each way: for
// 37.5665, 126.9780 x is floor(306.978 / 360 * 4) = 3 and y is floor(1.55) = 1, giving /2/3/1.png.
// Rows count from the north.
QString tilePath(double lat, double lng, int zoom)
{
    const double n = std::pow(2.0, zoom);
    const double r = lat * M_PI / 180.0;
    const int x = int(std::floor((lng + 180.0) / 360.0 * n));
    const int y = int(std::floor((1.0 - std::log(std::tan(r) + 1.0 / std::cos(r)) / M_PI) / 2.0 * n));
    return QStringLiteral("/%1/%2/%3.png").arg(zoom).arg(x).arg(y);
}


} // namespace

class TestMapView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void pageFollowsThePosition();
    void unchangedPositionSendsNothingAndZeroMeansHome();
    void positionBeforeLoadReachesThePage();
    void grabShowsTiles();
    void engineStartsOnlyTheSandboxedZygote();
    void failedLoadKeepsThePlaceholder();
    void navigationsKeepTheMap_data();
    void navigationsKeepTheMap();
    void windowOpenKeepsNoPage_data();
    void windowOpenKeepsNoPage();
    void pageScriptsReachNoOtherAddress_data();
    void pageScriptsReachNoOtherAddress();
    void endlessTileRepliesEnd_data();
    void endlessTileRepliesEnd();
    void homePage();
    void withoutTileServerTheMapStillLoads();

private:
    // A shown map at its window size, loaded; null when the page did not load.

    TileServer tiles{ kTileColour };
};

void TestMapView::initTestCase()
{
    QVERIFY(tiles.start());
    // The template contains the port, which is known only once start() has succeeded. A failure
    // here makes Qt Test skip the test functions.
    writePreference(QLatin1String(kTileUrlKey), tiles.urlTemplate());
}

// Runs after each test function and each data row, also after a failed one, so a home page written
// by homePage() does not outlive it.
void TestMapView::cleanup()
{
    writePreference(QLatin1String(kHomePageKey), QString());
}


void TestMapView::pageFollowsThePosition()
{
    auto map = loadedMapView();
    QVERIFY(map);
    QVERIFY(map->webEngineView()->isVisible());
    QWebEnginePage* page = map->webEngineView()->page();

    // The document-ready code put the map at home; the element has its fixed size.
    QJsonObject s = evalJson(page, kMapState);
    QCOMPARE(s["width"].toInt(), 320);
    QCOMPARE(s["height"].toInt(), 205);
    QVERIFY(std::abs(s["lat"].toDouble() - kMapHomeLatitude) < 1e-6);
    QVERIFY(std::abs(s["lng"].toDouble() - kMapHomeLongitude) < 1e-6);

    QVERIFY(map->moveTo(37.5665, 126.9780));
    s = evalJson(page, kMapState);
    QVERIFY2(std::abs(s["lat"].toDouble() - 37.5665) < 1e-5, qPrintable(QString::number(s["lat"].toDouble())));
    QVERIFY2(std::abs(s["lng"].toDouble() - 126.9780) < 1e-5, qPrintable(QString::number(s["lng"].toDouble())));
    // The marker is held to a tighter bound than the centre, 1e-9 against 1e-5 degrees, because
    // Leaflet can work the centre back from pixel positions.
    QVERIFY(std::abs(s["markerLat"].toDouble() - 37.5665) < 1e-9);
    QVERIFY(std::abs(s["markerLng"].toDouble() - 126.9780) < 1e-9);
    // The marker stands in the middle of the map.
    QVERIFY(std::abs(s["markerX"].toDouble() - 160) <= 1);
    // Half of the 320 by 205 element is 160 by 102.5; one pixel of slack covers rounding.
    QVERIFY(std::abs(s["markerY"].toDouble() - 102.5) <= 1);
    // go() initialised the map again: still the first map, one marker, one tile layer.
    QVERIFY(s["sameMap"].toBool());
    QCOMPARE(s["maps"].toInt(), 1);
    QCOMPARE(s["markers"].toInt(), 1);
    QCOMPARE(s["tileLayers"].toInt(), 1);

    // The path is worked out at the zoom the page reports, so the test does not depend on a fixed
    // zoom level. The request arrives some time after moveTo returns, hence the polling.
    const QString wanted = tilePath(37.5665, 126.9780, s["zoom"].toInt());
    QTRY_VERIFY_WITH_TIMEOUT(tiles.requests().contains(wanted), 10000);
}

// Counts the moves seen by the page: two calls with the same position add one, and the move to 0,
// 0 adds the second, landing on the home position in both the widget and the page.
void TestMapView::unchangedPositionSendsNothingAndZeroMeansHome()
{
    auto map = loadedMapView();
    QVERIFY(map);
    QWebEnginePage* page = map->webEngineView()->page();
    const int before = evalJson(page, kMapState)["moves"].toInt();

    map->moveTo(35.1796, 129.0756);
    map->moveTo(35.1796, 129.0756);
    QCOMPARE(evalJson(page, kMapState)["moves"].toInt(), before + 1);

    map->moveTo(0, 0);
    QCOMPARE(map->currentLatitude(), kMapHomeLatitude);
    QCOMPARE(map->currentLongitude(), kMapHomeLongitude);
    const QJsonObject s = evalJson(page, kMapState);
    QCOMPARE(s["moves"].toInt(), before + 2);
    QVERIFY(std::abs(s["lat"].toDouble() - kMapHomeLatitude) < 1e-5);
    QVERIFY(std::abs(s["lng"].toDouble() - kMapHomeLongitude) < 1e-5);
}

void TestMapView::positionBeforeLoadReachesThePage()
{
    auto map = std::make_unique<MapView>();
    map->resize(320, 206);
    map->show();
    // The spy has to be connected before the event loop runs in wait(), or the end of the load
    // could be missed. The move below is made while the page is still loading.
    QSignalSpy loaded(map->webEngineView(), &QWebEngineView::loadFinished);
    map->moveTo(-33.8688, 151.2093);
    QVERIFY(loaded.wait(20000));
    QVERIFY(loaded.first().first().toBool());
    QJsonObject s;
    // The comma expression reads the state afresh on each poll and leaves the last one in s for
    // the check of the longitude. Adding 33.8688 compares with the southern, negative latitude.
    QTRY_VERIFY_WITH_TIMEOUT((s = evalJson(map->webEngineView()->page(), kMapState),
                              std::abs(s["lat"].toDouble() + 33.8688) < 1e-5),
                             5000);
    QVERIFY(std::abs(s["lng"].toDouble() - 151.2093) < 1e-5);
}

void TestMapView::grabShowsTiles()
{
    auto map = loadedMapView();
    QVERIFY(map);
    // Tiles loaded in the document come first; only then is it worth polling the grabbed picture
    // for their colour.
    QTRY_VERIFY_WITH_TIMEOUT(evalJson(map->webEngineView()->page(), kMapState)["tilesLoaded"].toInt() > 0,
                             10000);
    // The compositor needs a frame or two after the tiles arrive.
    QTRY_VERIFY_WITH_TIMEOUT(shareOfColour(map->grab().toImage(), kTileColour) > 0.5, 10000);
}

// The command lines of this process's descendants.
QStringList descendantCommands()
{
    QStringList commands;
    for (qint64 pid : descendantProcesses()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly))
            commands << QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
    }
    return commands;
}

// Waits for a loaded tile before looking at the processes, so that the engine has its renderer at
// work when the list is taken.
void TestMapView::engineStartsOnlyTheSandboxedZygote()
{
    auto map = loadedMapView();
    QVERIFY(map);
    QTRY_VERIFY_WITH_TIMEOUT(evalJson(map->webEngineView()->page(), kMapState)["tilesLoaded"].toInt() > 0,
                             10000);
    const QStringList commands = descendantCommands();
    // The renderers' zygote (and the renderer forked from it) runs; the one
    // of unsandboxed helpers does not.
    QVERIFY2(!commands.filter(QStringLiteral("--type=zygote")).isEmpty(), qPrintable(commands.join('\n')));
    QVERIFY2(commands.filter(QStringLiteral("--no-zygote-sandbox")).isEmpty(), qPrintable(commands.join('\n')));
}

// A load that fails after a good one must hide the web view again. The grabbed picture then shows
// almost none of the tile colour.
void TestMapView::failedLoadKeepsThePlaceholder()
{
    auto map = loadedMapView();
    QVERIFY(map);
    QVERIFY(map->webEngineView()->isVisible());
    // A page that cannot load: the engine refuses pages over 2 MB.
    QSignalSpy loaded(map->webEngineView(), &QWebEngineView::loadFinished);
    // 3 << 20 is 3145728 characters, well over the limit. The first load is already finished, so
    // the spy's first entry belongs to this one.
    map->webEngineView()->setHtml(QString(3 << 20, QLatin1Char('x')), QUrl(QStringLiteral("qrc:/")));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), false);
    QVERIFY(!map->webEngineView()->isVisible());
    const QImage shown = map->grab().toImage();
    QVERIFY(shareOfColour(shown, kTileColour) < 0.01);
    // The status strip along the bottom edge, under the placeholder's one-pixel frame.
    QCOMPARE(QColor(shown.pixel(0, shown.height() - 1)), QColor(7, 7, 7));
}

// Stands in for the desktop's browser: QDesktopServices hands it https addresses.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

void TestMapView::navigationsKeepTheMap_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QUrl>("link");
    QTest::addColumn<bool>("opened"); // in the desktop's browser

    const QUrl credit(QStringLiteral("https://www.openstreetmap.org/copyright"));
    const QUrl elsewhere(QStringLiteral("http://127.0.0.1:%1/elsewhere").arg(tiles.port()));
    const QString clickCredit
        = QStringLiteral("document.querySelector('.leaflet-control-attribution a[href*=\"openstreetmap\"]').click()");
    QTest::newRow("credit link clicked with the mouse") << QString() << credit << true;
    // Without the user's act, no link leaves the map.
    QTest::newRow("credit link clicked by a script") << clickCredit << credit << false;
    QTest::newRow("a link the page clicks by itself later")
        << QStringLiteral("setTimeout(function () { %1; }, 100)").arg(clickCredit) << credit << false;
    QTest::newRow("script sets location.href")
        << QStringLiteral("location.href = '%1'").arg(elsewhere.toString()) << elsewhere << false;
    QTest::newRow("window.open") << QStringLiteral("window.open('%1')").arg(credit.toString()) << credit << false;
}

// The map stays through any attempt to navigate away: a link the user
// clicks goes to the desktop's browser once, no other does, the web view
// stays shown, and the map still moves.
void TestMapView::navigationsKeepTheMap()
{
    QFETCH(QString, script);
    QFETCH(QUrl, link);
    QFETCH(bool, opened);
    auto map = loadedMapView();
    QVERIFY(map);
    UrlCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    auto unset = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    });
    QWebEnginePage* page = map->webEngineView()->page();
    if (script.isEmpty()) {
        // As the user does it: a mouse click on the link's pixels.
        const QJsonObject r = evalJson(page, QStringLiteral(
            "(function () { var b = document.querySelector('.leaflet-control-attribution a[href*=\"openstreetmap\"]')"
            ".getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 }; })()"));
        QWidget* surface = map->webEngineView()->focusProxy();
        QVERIFY(surface);
        const QPoint at(qRound(r["x"].toDouble()), qRound(r["y"].toDouble()));
        QTest::mouseClick(surface, Qt::LeftButton, {}, at);
    } else {
        page->runJavaScript(script);
    }
    if (opened) {
        QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 1, 5000);
        QCOMPARE(browser.opened.first(), link);
    }
    QTest::qWait(opened ? 300 : 1500); // a late failed-load report, or a late link, would arrive by now
    QCOMPARE(browser.opened.size(), opened ? 1 : 0);
    QVERIFY(map->webEngineView()->isVisible());

    QVERIFY(map->moveTo(35.1796, 129.0756));
    QJsonObject s;
    QTRY_VERIFY_WITH_TIMEOUT((s = evalJson(page, kMapState), std::abs(s["lat"].toDouble() - 35.1796) < 1e-5), 5000);
    QCOMPARE(s["maps"].toInt(), 1);
    QVERIFY(s["sameMap"].toBool());
    QVERIFY(tiles.requests().filter(QStringLiteral("elsewhere")).isEmpty());
}

void TestMapView::windowOpenKeepsNoPage_data()
{
    QTest::addColumn<bool>("userClick");
    QTest::newRow("by a script") << false;
    QTest::newRow("by a script, on the user's click") << true;
}

// window.open 200 times: no page is made and kept for it, none reaches the
// browser, and the map goes on.
void TestMapView::windowOpenKeepsNoPage()
{
    QFETCH(bool, userClick);
    auto map = loadedMapView();
    QVERIFY(map);
    UrlCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    QWebEnginePage* page = map->webEngineView()->page();
    const QString openMany = QStringLiteral(
        "window.opened = 0; for (var i = 0; i < 200; ++i) { window.open(i % 2 ? '' : 'https://example.org/');"
        " ++window.opened; }");
    if (userClick) {
        page->runJavaScript(QStringLiteral("document.getElementById('OrbitMap').addEventListener('click', function () { %1 });")
                                .arg(openMany));
        evalJson(page, QStringLiteral("{}"));
        QTest::mouseClick(map->webEngineView()->focusProxy(), Qt::LeftButton, {}, QPoint(60, 60));
    } else {
        page->runJavaScript(openMany);
    }
    QTRY_COMPARE_WITH_TIMEOUT(evalJson(page, QStringLiteral("{ n: window.opened }"))["n"].toInt(), 200, 5000);
    QTest::qWait(1000); // the engine asks for the windows after the script has run
    QCOMPARE(map->findChildren<QWebEnginePage*>().size(), 1); // the map's own
    QCOMPARE(browser.opened.size(), 0);
    QVERIFY(map->moveTo(35.1796, 129.0756));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(evalJson(page, kMapState)["lat"].toDouble() - 35.1796) < 1e-5, 5000);
}

void TestMapView::pageScriptsReachNoOtherAddress_data()
{
    QTest::addColumn<QString>("script"); // %1 the address; sets window.probe when it is done
    QTest::newRow("fetch") << "fetch('%1').then(function () { window.probe = 'loaded'; },"
                              " function () { window.probe = 'refused'; })";
    QTest::newRow("XMLHttpRequest") << "var x = new XMLHttpRequest(); x.onloadend = function () { window.probe = 'done'; };"
                                       " x.open('GET', '%1'); x.send()";
    QTest::newRow("script element") << "var e = document.createElement('script'); e.src = '%1';"
                                       " e.onload = e.onerror = function () { window.probe = 'done'; };"
                                       " document.head.appendChild(e)";
    QTest::newRow("picture") << "var e = new Image(); e.onload = e.onerror = function () { window.probe = 'done'; };"
                                " e.src = '%1'";
    QTest::newRow("style sheet") << "var e = document.createElement('link'); e.rel = 'stylesheet'; e.href = '%1';"
                                    " e.onload = e.onerror = function () { window.probe = 'done'; };"
                                    " document.head.appendChild(e)";
    QTest::newRow("frame") << "var e = document.createElement('iframe'); e.src = '%1';"
                              " e.onload = function () { window.probe = 'done'; }; document.body.appendChild(e)";
    QTest::newRow("web socket") << "var w = new WebSocket('%1'.replace('http:', 'ws:'));"
                                   " w.onerror = w.onclose = function () { window.probe = 'done'; }";
}

// The page's policy lets its scripts reach only the program's resources and
// tiles: whatever a script in the page tries, no request leaves for another
// address, and the map's own scripts run (none is refused).
void TestMapView::pageScriptsReachNoOtherAddress()
{
    QFETCH(QString, script);
    static QStringList refusals;
    refusals.clear();
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("Content Security Policy")))
            refusals << text;
        previous(type, context, text);
    });
    auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
    auto map = loadedMapView();
    QVERIFY(map);
    QWebEnginePage* page = map->webEngineView()->page();
    QTRY_VERIFY_WITH_TIMEOUT(evalJson(page, kMapState)["iconLoaded"].toBool(), 5000);
    QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join('\n')));

    TileServer elsewhere(kTileColour);
    QVERIFY(elsewhere.start());
    const QString address = QStringLiteral("http://127.0.0.1:%1/elsewhere").arg(elsewhere.port());
    page->runJavaScript(script.arg(address));
    QTRY_VERIFY_WITH_TIMEOUT(!evalJson(page, QStringLiteral("{ p: window.probe || '' }"))["p"].toString().isEmpty(), 10000);
    QVERIFY2(elsewhere.requests().isEmpty(), qPrintable(elsewhere.requests().join('\n')));
    QVERIFY(!refusals.isEmpty());
}

// The largest a TCP buffer of this kind may grow to (the third field of
// /proc/sys/net/ipv4/<name>), or 4 MB where it cannot be read.
static qint64 kernelSocketBufferMax(const char* name)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return 4 << 20;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 max = fields.value(2).toLongLong(&ok);
    return ok ? max : qint64(4 << 20);
}

void TestMapView::endlessTileRepliesEnd_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("a body without end") << int(EndlessTileServer::Flood);
    QTest::newRow("a byte now and then, for ever") << int(EndlessTileServer::Trickle);
}

// A tile server whose replies never end: the program ends every transfer,
// by its size or by its time, having taken no more than the size limit (and
// what the sockets buffer) of each, and the map says no tile came.
void TestMapView::endlessTileRepliesEnd()
{
    QFETCH(int, mode);
    TileTransferLimits limits;
    limits.maxMs = 2000; // for the default's 30 s
    // What the server writes past the limit before the program's cut reaches
    // it lies in the sockets: the client's receive and the server's send
    // buffers grow up to the kernel's maxima (32 MB on some machines), plus
    // the server's own 256 KB. The server writes well past that bound, so a
    // program that never cuts is seen.
    const qint64 bound = limits.maxBytes + kernelSocketBufferMax("tcp_rmem") + kernelSocketBufferMax("tcp_wmem")
        + (256 << 10);
    EndlessTileServer server{ EndlessTileServer::Mode(mode), bound + (16 << 20) };
    QVERIFY(server.start());
    writePreference(QLatin1String(kTileUrlKey), server.urlTemplate());
    TileSchemeHandler* handler = TileSchemeHandler::of(MapWebPage::mapProfile());
    handler->setTransferLimits(limits);
    auto restore = qScopeGuard([this, handler] {
        handler->setTransferLimits(TileTransferLimits());
        writePreference(QLatin1String(kTileUrlKey), tiles.urlTemplate());
    });
    // Not waiting for the page's load: it waits for its first tiles.
    auto map = std::make_unique<MapView>();
    map->resize(320, 206);
    map->show();
    QSignalSpy loaded(map->webEngineView(), &QWebEngineView::loadFinished);
    QTRY_VERIFY_WITH_TIMEOUT(!server.connections().isEmpty(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient(), int(server.connections().size()), 15000);
    for (const EndlessTileServer::Connection& c : server.connections())
        QVERIFY2(c.sent < bound, qPrintable(QStringLiteral("%1 of at most %2").arg(c.sent).arg(bound)));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
    QVERIFY(loaded.first().first().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(evalJson(map->webEngineView()->page(), QStringLiteral("{ s: ORBITMAP.offlineShown() }"))["s"].toBool(),
                             10000);
}

// With the preference empty, the home page is a local file. An https address replaces it, while a
// javascript: address is refused and gives the local file again.
void TestMapView::homePage()
{
    const QUrl about = homePageUrl();
    QVERIFY(about.isLocalFile());
    QFile file(about.toLocalFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("<h1>QB731 Companion</h1>"));

    writePreference(QLatin1String(kHomePageKey), QStringLiteral("https://example.com/qb731"));
    QCOMPARE(homePageUrl(), QUrl(QStringLiteral("https://example.com/qb731")));
    writePreference(QLatin1String(kHomePageKey), QStringLiteral("javascript:alert(1)"));
    QCOMPARE(homePageUrl(), about);
}

// The preference still names the stopped server's port, so tile requests fail. Marker, attribution
// and the grey background must appear all the same, with no modal dialog in the way.
void TestMapView::withoutTileServerTheMapStillLoads()
{
    // Last: the tile server goes away for good.
    tiles.stop();
    auto map = loadedMapView();
    QVERIFY(map);
    QVERIFY(map->webEngineView()->isVisible());
    map->moveTo(37.5665, 126.9780);
    QJsonObject s;
    QTRY_VERIFY_WITH_TIMEOUT((s = evalJson(map->webEngineView()->page(), kMapState), s["iconLoaded"].toBool()),
                             5000);
    QVERIFY(std::abs(s["markerLat"].toDouble() - 37.5665) < 1e-9);
    QVERIFY(s["attribution"].toString().contains(QStringLiteral("OpenStreetMap")));
    QCOMPARE(s["background"].toString(), QStringLiteral("rgb(221, 221, 221)"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestMapView test;
    // qExec returns the number of failed tests, so the exit status is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_map_view.moc"
