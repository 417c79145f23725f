#include "map_view.h"

#include "map/map_page.h"
#include "map/map_settings.h"
#include "map/map_web_page.h"
#include "widgets/hidpi_picture.h"

#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

namespace {
constexpr int kStatusHeight = 18;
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
    // The tile source enters the page as data, before the page's scripts run.
    QWebEngineScript config;
    config.setName(QStringLiteral("orbitmap-config"));
    config.setInjectionPoint(QWebEngineScript::DocumentCreation);
    config.setWorldId(QWebEngineScript::MainWorld);
    config.setSourceCode(mapConfigScript(readTileSource()));
    page->scripts().insert(config);
    webView->setPage(page);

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

void MapView::loadFinished(bool ok)
{
    pageLoaded = ok;
    webView->setVisible(ok);
    if (ok && movedBeforeLoad) {
        movedBeforeLoad = false;
        sendPosition();
    }
}

bool MapView::moveTo(double lat, double lng)
{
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
    if (pageLoaded)
        sendPosition();
    else
        movedBeforeLoad = true;
    return true;
}

void MapView::sendPosition()
{
    webView->page()->runJavaScript(goScript(latitude, longitude));
}

void MapView::resizeEvent(QResizeEvent* event)
{
    statusRect = QRect(0, height() - kStatusHeight, width(), kStatusHeight);
    QWidget::resizeEvent(event);
}

void MapView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(statusRect, QColor(7, 7, 7));
    if (!placeholder.isNull())
        painter.drawPixmap(QRect(1, 1, width() - 2, height() - 2), placeholder, placeholder.rect());
}
