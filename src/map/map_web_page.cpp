#include "map_web_page.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEngineProfile>

Q_LOGGING_CATEGORY(lcMapPage, "qb731.map.page")

MapWebPage::MapWebPage(QObject* parent)
    : QWebEnginePage(mapProfile(), parent)
{
}

QWebEngineProfile* MapWebPage::mapProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("map"), QCoreApplication::instance());
        QString agent = profile->httpUserAgent() + QStringLiteral(" QB731Companion");
        if (!QCoreApplication::applicationVersion().isEmpty())
            agent += QLatin1Char('/') + QCoreApplication::applicationVersion();
        profile->setHttpUserAgent(agent);
    }
    return profile;
}

namespace {
// Stands for the new window a page script asked for: its first navigation
// is the address the script meant, which goes to the desktop's browser.
class BrowserHandoffPage : public QWebEnginePage {
public:
    explicit BrowserHandoffPage(QObject* parent)
        : QWebEnginePage(MapWebPage::mapProfile(), parent)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame) {
            if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
                QDesktopServices::openUrl(url);
            deleteLater();
        }
        return false;
    }
};
}

QWebEnginePage* MapWebPage::createWindow(WebWindowType)
{
    return new BrowserHandoffPage(this);
}

bool MapWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // The page arrives as a data: address (setHtml). Nothing else may replace
    // it: not a clicked credit link, not a script, not a file dropped on the map.
    if (!isMainFrame || url.scheme() == QLatin1String("data"))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    if (type == NavigationTypeLinkClicked
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        QDesktopServices::openUrl(url);
    return false;
}

void MapWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                          int lineNumber, const QString& sourceId)
{
    if (level == ErrorMessageLevel)
        qCWarning(lcMapPage).noquote() << sourceId << lineNumber << message;
    else
        qCDebug(lcMapPage).noquote() << sourceId << lineNumber << message;
}
