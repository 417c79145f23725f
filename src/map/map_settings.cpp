/*
 * Reads the map settings from the preferences, checks them and turns them into values the viewer
 * can use. Addresses are trimmed and must then pass a strict URL check; one that fails is logged
 * and replaced by the default tile address or an empty home page, so callers get no error to
 * handle. mapConfigScript writes a tile source out as JavaScript for the page.
 */
#include "map_settings.h"

#include "app/preferences.h"
#include "map/map_page.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcMapSettings, "qb731.map.settings")

namespace {

bool isWebUrl(const QUrl& url)
{
    // QUrl lowercases the scheme while parsing, so HTTP in capitals passes too; the host test
    // refuses an address that has only a path.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace

MapTileSource defaultTileSource()
{
    return { QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"),
             QStringLiteral("&copy; <a href=\"https://www.openstreetmap.org/copyright\">"
                            "OpenStreetMap</a> contributors") };
}

bool isValidTileUrlTemplate(const QString& urlTemplate)
{
    if (!urlTemplate.contains(QLatin1String("{z}")) || !urlTemplate.contains(QLatin1String("{x}"))
        || !(urlTemplate.contains(QLatin1String("{y}")) || urlTemplate.contains(QLatin1String("{-y}"))))
        return false;
    // Leaflet fails on any placeholder it has no value for.
    QString probe = urlTemplate;
    // Sample values replace the known placeholders, so {z}/{x}/{-y}{r}.png becomes 1/2/3.png. An
    // unknown one such as {key} keeps its braces and is refused below.
    probe.replace(QLatin1String("{z}"), QLatin1String("1"))
        .replace(QLatin1String("{x}"), QLatin1String("2"))
        .replace(QLatin1String("{y}"), QLatin1String("3"))
        .replace(QLatin1String("{-y}"), QLatin1String("3"))
        .replace(QLatin1String("{s}"), QLatin1String("a"))
        .replace(QLatin1String("{r}"), QString());
    if (probe.contains(QLatin1Char('{')) || probe.contains(QLatin1Char('}')))
        return false;
    return isWebUrl(QUrl(probe, QUrl::StrictMode));
}

MapTileSource readTileSource()
{
    MapTileSource source = defaultTileSource();
    QString url;
    if (readPreference(QLatin1String(kTileUrlKey), url)) {
        url = url.trimmed();
        if (isValidTileUrlTemplate(url))
            source.urlTemplate = url;
        else
            qCWarning(lcMapSettings) << "ignoring invalid tile address" << url;
    }
    QString attribution;
    // Applies whether or not the address was accepted. The field holds HTML, so escaping makes
    // tags in the setting show as text.
    if (readPreference(QLatin1String(kTileAttributionKey), attribution) && !attribution.trimmed().isEmpty())
        source.attributionHtml = attribution.trimmed().toHtmlEscaped();
    return source;
}

QString mapConfigScript(const MapTileSource& source)
{
    // A single arg call with all four strings fills the markers in one pass, so percent sequences
    // in the address are not taken for markers.
    return QStringLiteral("window.ORBITMAP_CONFIG = { tileUrl: %1, attribution: %2, home: [%3, %4] };")
        .arg(jsStringLiteral(source.urlTemplate), jsStringLiteral(source.attributionHtml),
             QString::number(kMapHomeLatitude, 'f', 6), QString::number(kMapHomeLongitude, 'f', 6));
}

bool isValidHomePageAddress(const QString& address)
{
    return isWebUrl(QUrl(address, QUrl::StrictMode));
}

QString readHomePageSetting()
{
    QString address;
    if (!readPreference(QLatin1String(kHomePageKey), address))
        return QString();
    address = address.trimmed();
    if (address.isEmpty())
        return QString();
    if (!isValidHomePageAddress(address)) {
        qCWarning(lcMapSettings) << "ignoring invalid home page address" << address;
        return QString();
    }
    return address;
}
