#pragma once

#include "map/map_route.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <optional>

class MapBridge;
class QUrl;
class QWebEngineView;

// The map beside the video: a web page with a Leaflet map that follows the
// vehicle. Until the page has loaded, and whenever it fails to load, the
// placeholder picture shows instead. The page is built once; later
// positions reach it only through its go() function. GUI thread only.
class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);
    ~MapView() override;

    // Moves the map to a position in degrees; (0, 0), no fix, means the home
    // position. An unchanged position sends nothing, nor does one that would
    // move the marker by less than a pixel at the page's zoom. Always true.
    bool moveTo(double latitude, double longitude);
    // The direction the marker points (degrees from north); none shows a dot.
    // Sent when it turns by a few degrees.
    void setHeading(std::optional<double> degrees);

    // Replaces the drawn route (once per clip) and follows the car again.
    void setRoute(const QVector<RouteClip>& clips, SpeedUnit unit);
    // No clip on screen: no route, the marker back home without a heading,
    // as at the start.
    void showNoClip();
    // The ids of the clips of the route given last, in its order.
    const QVector<int>& routeClipIds() const { return routeIds; }
    // Follows the car again after a drag stopped it.
    void resumeFollowing();
    // Takes the page's texts (the offline line) in the current language.
    void retranslate();
    bool isFollowing() const { return following; }
    // The zoom the page reported last; -1 before it did.
    int pageZoom() const { return zoom; }
    // Scripts sent to move the marker or turn it, since construction.
    int moveScriptsSent() const { return moveScripts; }
    // Off: every changed position is sent, as before the one-pixel rule
    // (bench/map measures what the rule saves). On by default.
    void setPixelRule(bool on) { pixelRule = on; }

    double currentLatitude() const { return latitude; }
    double currentLongitude() const { return longitude; }
    QWebEngineView* webEngineView() const { return webView; }

    // The area the page showed last (south, west, north, east); empty
    // before the page told one.
    struct Area {
        double south = 0, west = 0, north = 0, east = 0;
        bool isEmpty() const { return south == north || west == east; }
    };
    Area visibleArea() const { return area; }
    // Draws the circle a place search looks in and brings it into view;
    // radius 0 takes it away.
    void showSearchPlace(double latitude, double longitude, double radiusM);

    // The address the map document loads under (not a page it navigates to).
    static bool isMapDocument(const QUrl& url);

signals:
    // A click on the route (or one of its marks): the clip's id as given to
    // setRoute and the time of the nearest sample.
    void routeClicked(int clipId, int timeMs);
    void followingChanged(bool following);
    // The route given last is on screen.
    void routeDrawn();
    // A click anywhere on the map, in degrees.
    void placeClicked(double latitude, double longitude);
    // The page moved or zoomed: see visibleArea().
    void visibleAreaChanged();

public slots:
    // Shows the page when it loaded, the placeholder when it did not.
    // Called for the map document's own load only.
    void loadFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Area area;
    void buildPage();
    void sendPosition();
    void runScript(const QString& script);
    void sendRoute(const QString& script);
    void setFollowing(bool on);
    static QString textsScript();

    QWebEngineView* webView = nullptr;
    QRect statusRect;
    double latitude;
    double longitude;
    QPixmap placeholder;
    // A script run before the page has loaded would go to the old document
    // and be lost: a position that arrives then is sent once the page is there.
    bool movedBeforeLoad = false;
    bool textsChangedBeforeLoad = false;
    bool pageLoaded = false;

    MapBridge* bridge = nullptr;
    int zoom = -1;
    // What the page shows now, to hold back moves it would not show.
    double sentLatitude = 0;
    double sentLongitude = 0;
    bool positionSent = false;
    std::optional<double> heading;
    std::optional<double> sentHeading;
    bool headingSent = false;
    QString pendingRoute; // a route given before the page was there
    int routeGeneration = 0;
    QVector<int> routeIds;
    bool following = true;
    int moveScripts = 0;
    bool pixelRule = true;
};
