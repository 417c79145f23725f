/*
 * Picks the configured address, or else a local copy of the built-in about page, refreshed on
 * request.
 */
#include "home_page.h"

#include "map/map_settings.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcHomePage, "qb731.map.homepage")

namespace {

QUrl installedAboutPage()
{
    QFile resource(QStringLiteral(":/map/about.html"));
    if (!resource.open(QIODevice::ReadOnly))
        return QUrl();
    const QByteArray page = resource.readAll();

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return QUrl();
    const QString folder = base + QStringLiteral("/QB731");
    const QString path = folder + QStringLiteral("/about.html");

    QFile current(path);
    // Comparing the contents avoids needless writes, yet replaces a copy left with different text.
    if (current.open(QIODevice::ReadOnly) && current.readAll() == page)
        return QUrl::fromLocalFile(path);
    // Closed first, since some systems refuse to replace an open file.
    current.close();

    QDir().mkpath(folder);
    QSaveFile out(path);
    // A short write counts as failure. QSaveFile replaces the old page only on commit, so a failed
    // attempt leaves it intact.
    if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size() || !out.commit()) {
        qCWarning(lcHomePage) << "cannot write the about page" << path << out.errorString();
        return QUrl();
    }
    return QUrl::fromLocalFile(path);
}

} // namespace

QUrl homePageUrl()
{
    const QString address = readHomePageSetting();
    if (!address.isEmpty())
        return QUrl(address);
    return installedAboutPage();
}
