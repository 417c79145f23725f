#pragma once

#include <QWebEnginePage>

class QWebEngineProfile;
class UserActivation;

// The map's page. It stays the map: a link the user clicks (the tile credit,
// the Leaflet credit) opens in the desktop's browser, any other navigation
// of the main frame is refused, a script opens no window, and script
// messages go to the program's log. GUI thread only.
class MapWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit MapWebPage(QObject* parent);

    // The profile all map pages share: its own disk cache (tiles survive a
    // restart) and a user agent that names the program, as tile servers ask.
    // Lives until the application object goes.
    static QWebEngineProfile* mapProfile();

protected:
    // None: the map has no use for another page, and one kept per
    // window.open would pile up.
    QWebEnginePage* createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceId) override;

private:
    UserActivation* userActivation;
};
