#pragma once

#include <QWebEnginePage>

class QWebEngineProfile;

// The map's page. It stays the map: a clicked link (the tile credit, the
// Leaflet credit) opens in the desktop's browser, any other navigation of
// the main frame is refused, and script messages go to the program's log.
// GUI thread only.
class MapWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit MapWebPage(QObject* parent);

    // The profile all map pages share: its own disk cache (tiles survive a
    // restart) and a user agent that names the program, as tile servers ask.
    // Lives until the application object goes.
    static QWebEngineProfile* mapProfile();

protected:
    // window.open and links with a target: the address goes to the browser
    // through a short-lived page that never shows.
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;
};
