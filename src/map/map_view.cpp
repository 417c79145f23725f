/*
 * Shows a web map that the program drives with scripts and that reports back through a MapBridge
 * on a web channel. The constructor builds the page once, and loadFinished decides whether the
 * page or the painted placeholder is seen. Positions, routes and changed texts that arrive before
 * that load are held and sent when it succeeds. Afterwards a move goes from moveTo to
 * sendPosition, which also carries the heading. What the page reports about zoom, area and drags
 * updates the state that later moves and signals rely on.
 */
#include "map_view.h"

#include "app/extra_text.h"
#include "map/map_bridge.h"
#include "map/map_page.h"
#include "map/map_settings.h"
#include "map/map_web_page.h"
#include "map/tile_cache.h"
#include "map/tile_scheme_handler.h"
#include "widgets/hidpi_picture.h"

#include <QFile>
#include <QPainter>
#include <QWebChannel>
#include <QResizeEvent>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <cmath>
#include <utility>

namespace {
constexpr int kStatusHeight = 18;
// Turns smaller than this are not worth a script.
constexpr double kHeadingStepDegrees = 3.0;

QWebEngineScript documentScript(const QString& name, const QString& source)
{
    QWebEngineScript script;
    script.setName(name);
    // Runs before the page's own scripts, and in their JavaScript world, so the globals it sets
    // are visible to them.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(source);
    return script;
}

QString webChannelScript()
{
    // Qt's own client side of the web channel, read from its resources; an empty script results
    // when it cannot be opened.
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
}

MapView::MapView(QWidget* parent)
    : QWidget(parent)
    , webView(new QWebEngineView(this))
    , latitude(kMapHomeLatitude)
    , longitude(kMapHomeLongitude)
{
    QFont f;
    f.setFamilies({ QStringLiteral("Segoe UI"), QStringLiteral("Gulim"), QStringLiteral("Noto Sans"),
                    QStringLiteral("Noto Sans CJK KR") });
    f.setPointSize(8);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    setFont(f);

    placeholder = loadPicture(QStringLiteral(":/gfx_r/2012/screen.png"));
    buildPage();
}

MapView::~MapView()
{
    // The page must go before the profile it uses, which outlives every view.
    delete webView;
}

void MapView::buildPage()
{
    webView->setGeometry(0, 0, 325, 210);
    // Hidden until the first successful load: the placeholder shows meanwhile.
    webView->hide();

    auto* page = new MapWebPage(webView);
    // The tile source and the page's texts enter the page as data, before
    // the page's scripts run; the web channel carries what the page reports.
    // Tiles come through the program, which keeps them for offline use.
    MapTileSource tiles = readTileSource();
    // The handler gets the real server address, then the page is given the program's own tile
    // address in its place. Swapping these steps would hand the handler the page's address as its
    // source.
    TileSchemeHandler::of(page->profile())->setSource(tiles);
    tiles.urlTemplate = QLatin1String(kTilePageTemplate);
    page->scripts().insert(documentScript(QStringLiteral("orbitmap-config"), mapConfigScript(tiles)));
    page->scripts().insert(documentScript(QStringLiteral("orbitmap-texts"), textsScript()));
    page->scripts().insert(documentScript(QStringLiteral("qwebchannel"), webChannelScript()));
    bridge = new MapBridge(this);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("mapBridge"), bridge);
    page->setWebChannel(channel);
    connect(bridge, &MapBridge::routeClicked, this, &MapView::routeClicked);
    connect(bridge, &MapBridge::userDragged, this, [this] { setFollowing(false); });
    connect(bridge, &MapBridge::zoomChanged, this, [this](int z) { zoom = z; });
    connect(bridge, &MapBridge::placeChosen, this, &MapView::placeClicked);
    connect(bridge, &MapBridge::areaShown, this, [this](double s, double w, double n, double e) {
        area = Area{ s, w, n, e };
        emit visibleAreaChanged();
    });
    connect(bridge, &MapBridge::routeDrawn, this, [this](int generation) {
        // A report for a route that has since been replaced carries an older number and is
        // dropped, so routeDrawn speaks only for the latest one.
        if (generation == routeGeneration)
            emit routeDrawn();
    });
    webView->setPage(page);

    // The base address lets the page load its scripts from the resources; isMapDocument must
    // recognise the same address.
    webView->setHtml(mapPageHtml(latitude, longitude, kMapMoveLevel), QUrl(QStringLiteral("qrc:/")));

    QPalette palette = webView->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    webView->setPalette(palette);
    webView->setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A browser's menu (back, reload, view source) has no place on the map.
    webView->setContextMenuPolicy(Qt::NoContextMenu);

    // Only the map document's own load decides: a refused navigation (a
    // credit link, a script) ends as a failed load of another address, and
    // the map it leaves in place must stay shown.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (!isMapDocument(info.url()))
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            loadFinished(true);
        else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
            loadFinished(false);
    });
    update();
}

bool MapView::isMapDocument(const QUrl& url)
{
    // setHtml reports the page as a data: address, then as its base address.
    return url.scheme() == QLatin1String("data") || url == QUrl(QStringLiteral("qrc:/"));
}

QString MapView::textsScript()
{
    // Ends with a semicolon because callers append a further statement to it.
    return QStringLiteral("window.ORBITMAP_TEXTS = { offline: %1 };").arg(jsStringLiteral(extraText(ExtraText::MapOffline)));
}

void MapView::retranslate()
{
    // For a later load of the page, and for the page on screen.
    QWebEngineScriptCollection& scripts = webView->page()->scripts();
    // The collection can hold several scripts of one name, so the old one is removed before the
    // insert. The loop runs over the list find returned, not over the collection being changed.
    for (const QWebEngineScript& old : scripts.find(QStringLiteral("orbitmap-texts")))
        scripts.remove(old);
    scripts.insert(documentScript(QStringLiteral("orbitmap-texts"), textsScript()));
    if (pageLoaded)
        runScript(textsScript() + QStringLiteral("ORBITMAP.setTexts(window.ORBITMAP_TEXTS)"));
    else
        textsChangedBeforeLoad = true;
}

void MapView::loadFinished(bool ok)
{
    // A failed load also closes the gate again: later moves and routes wait for the next success.
    pageLoaded = ok;
    webView->setVisible(ok);
    if (!ok)
        return;
    // Each held item is cleared as it is sent, so another load does not replay it.
    if (std::exchange(textsChangedBeforeLoad, false))
        runScript(textsScript() + QStringLiteral("ORBITMAP.setTexts(window.ORBITMAP_TEXTS)"));
    if (!pendingRoute.isEmpty())
        runScript(std::exchange(pendingRoute, QString()));
    if (movedBeforeLoad) {
        movedBeforeLoad = false;
        sendPosition();
    }
}

bool MapView::moveTo(double lat, double lng)
{
    // Compared with the last requested position, whereas the pixel test below uses the last one
    // sent. Steps too small to show therefore add up until together they reach a pixel.
    if (lat == latitude && lng == longitude)
        return true;
    if (lat == 0 && lng == 0) {
        latitude = kMapHomeLatitude;
        longitude = kMapHomeLongitude;
    } else {
        latitude = lat;
        longitude = lng;
    }
    update(statusRect);
    if (!pageLoaded)
        movedBeforeLoad = true;
    else if (!pixelRule || !positionSent || zoom < 0
             || movesAPixel(sentLatitude, sentLongitude, latitude, longitude, zoom))
        sendPosition();
    return true;
}

void MapView::sendPosition()
{
    QString script = goScript(latitude, longitude);
    // The first script states the heading even when there is none; later ones mention it only if
    // it changed.
    if (!headingSent || heading != sentHeading) {
        script += QStringLiteral(";ORBITMAP.setHeading(%1)").arg(heading ? QString::number(*heading, 'f', 1) : QStringLiteral("null"));
        sentHeading = heading;
        headingSent = true;
    }
    sentLatitude = latitude;
    sentLongitude = longitude;
    positionSent = true;
    ++moveScripts;
    runScript(script);
}

void MapView::setHeading(std::optional<double> degrees)
{
    // Kept for the next move: the heading comes from positions, so it
    // changes only when the car moves.
    if (degrees && heading) {
        // The shorter way round counts: from 359 to 1 the difference is 358, the turn 2, and it is
        // ignored. The kept heading stays as it was then, so a slow curve still passes the step in
        // the end. Gaining or losing a heading skips this test.
        const double turn = std::fmod(std::abs(*degrees - *heading), 360.0);
        if (std::min(turn, 360.0 - turn) < kHeadingStepDegrees)
            return;
    }
    heading = degrees;
}

void MapView::setRoute(const QVector<RouteClip>& clips, SpeedUnit unit)
{
    routeIds.clear();
    for (const RouteClip& clip : clips)
        routeIds.append(clip.id);
    sendRoute(routeScript(clips, unit, ++routeGeneration));
}

void MapView::showNoClip()
{
    routeIds.clear();
    // An empty route takes a number too, so a late report for the previous clip's route no longer
    // matches.
    sendRoute(QStringLiteral("ORBITMAP.setRoute({clips:[]},%1);").arg(++routeGeneration));
    // Set before the move, since a heading reaches the page only along with a position.
    setHeading(std::nullopt);
    moveTo(0, 0);
}

void MapView::sendRoute(const QString& script)
{
    // Only the newest route is held; an earlier one still waiting is overwritten.
    if (pageLoaded)
        runScript(script);
    else
        pendingRoute = script;
    setFollowing(true);
}

void MapView::resumeFollowing()
{
    if (following)
        return;
    runScript(QStringLiteral("ORBITMAP.follow()"));
    setFollowing(true);
}

void MapView::setFollowing(bool on)
{
    // Signals real changes only, so repeated drag reports emit followingChanged once.
    if (following == on)
        return;
    following = on;
    emit followingChanged(on);
}

void MapView::showSearchPlace(double latitude, double longitude, double radiusM)
{
    // A NaN or infinity would end up as a bare word in the script text.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(radiusM))
        return;
    // Following stops so that the next move does not pull the map off the circle; removing the
    // circle leaves it as it was.
    if (radiusM > 0)
        setFollowing(false);
    runScript(QStringLiteral("ORBITMAP.showSearchPlace(%1, %2, %3)")
                  .arg(latitude, 0, 'f', 7)
                  .arg(longitude, 0, 'f', 7)
                  .arg(qMax(0.0, radiusM), 0, 'f', 1));
}

void MapView::runScript(const QString& script)
{
    webView->page()->runJavaScript(script);
}

void MapView::resizeEvent(QResizeEvent* event)
{
    // A strip along the bottom edge: at a height of 210 it starts at 192.
    statusRect = QRect(0, height() - kStatusHeight, width(), kStatusHeight);
    QWidget::resizeEvent(event);
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Painted first, so the placeholder covers the strip except for a one-pixel border; without a
    // picture the strip alone is drawn.
    painter.fillRect(statusRect, QColor(7, 7, 7));
    if (!placeholder.isNull())
        painter.drawPixmap(QRect(1, 1, width() - 2, height() - 2), placeholder, placeholder.rect());
}
