#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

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
    // position. An unchanged position sends nothing. Always true.
    bool moveTo(double latitude, double longitude);

    double currentLatitude() const { return latitude; }
    double currentLongitude() const { return longitude; }
    QWebEngineView* webEngineView() const { return webView; }

    // The address the map document loads under (not a page it navigates to).
    static bool isMapDocument(const QUrl& url);

public slots:
    // Shows the page when it loaded, the placeholder when it did not.
    // Called for the map document's own load only.
    void loadFinished(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildPage();
    void sendPosition();

    QWebEngineView* webView = nullptr;
    QRect statusRect;
    double latitude;
    double longitude;
    QPixmap placeholder;
    // A script run before the page has loaded would go to the old document
    // and be lost: a position that arrives then is sent once the page is there.
    bool movedBeforeLoad = false;
    bool pageLoaded = false;
};
