#include "map_web_page.h"

#include "map/user_activation.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

Q_LOGGING_CATEGORY(lcMapPage, "qb731.map.page")

MapWebPage::MapWebPage(QObject* parent)
    : QWebEnginePage(mapProfile(), parent)
    , userActivation(new UserActivation(this))
{
    // A script's window.open without the user's act does not even ask.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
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

QWebEnginePage* MapWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

bool MapWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // The page arrives as a data: address (setHtml). Nothing else may replace
    // it: not a clicked credit link, not a script, not a file dropped on the map.
    if (!isMainFrame || url.scheme() == QLatin1String("data"))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // A script's navigation counts as a clicked link too: only the user's
    // own act on the map lets a link reach the browser.
    if (type == NavigationTypeLinkClicked
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && userActivation->consume())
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
