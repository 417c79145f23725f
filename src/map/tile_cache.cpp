/*
 * Turns a page's tile address into a checked tile, a tile into its server address, and cache
 * headers into seconds of freshness. The server address doubles as the key of the disk cache:
 * TileCacheReader finds a tile only under the address it was stored with, so reader and writer
 * need the same template and folder.
 */
#include "map/tile_cache.h"

#include "app/preferences.h"

#include <QFileInfo>
#include <QLocale>
#include <QNetworkDiskCache>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTimeZone>

#include <memory>

std::optional<TileRequest> parseTileRequest(const QUrl& url)
{
    if (url.scheme() != QLatin1String(kTileScheme) || !url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^/(\\d{1,2})/(\\d{1,7})/(\\d{1,7})$"));
    const QRegularExpressionMatch m = form.match(url.path());
    if (!m.hasMatch())
        return std::nullopt;
    TileRequest t{ m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt() };
    // The zoom is tested first, so the shifts stay within an int even for a zoom of 99. At zoom 3,
    // x and y run from 0 to 7.
    if (t.z > 22 || t.x >= (1 << t.z) || t.y >= (1 << t.z))
        return std::nullopt;
    return t;
}

QUrl tileServerUrl(const QString& urlTemplate, const TileRequest& tile)
{
    static const char subdomains[] = "abc";
    QString url = urlTemplate;
    // For zoom 3, x 5, y 2, {-y} becomes 8 - 1 - 2 = 5 and {s} becomes b, as 7 % 3 is 1. The
    // subdomain depends on the tile alone, which keeps its cache key stable.
    url.replace(QLatin1String("{z}"), QString::number(tile.z))
        .replace(QLatin1String("{x}"), QString::number(tile.x))
        .replace(QLatin1String("{-y}"), QString::number((1 << tile.z) - 1 - tile.y))
        .replace(QLatin1String("{y}"), QString::number(tile.y))
        .replace(QLatin1String("{s}"), QString(QLatin1Char(subdomains[(tile.x + tile.y) % 3])))
        .replace(QLatin1String("{r}"), QString());
    return QUrl(url);
}

qint64 readTileCacheBytes()
{
    QString text;
    if (readPreference(QLatin1String(kTileCacheKey), text)) {
        bool ok = false;
        const int mb = text.trimmed().toInt(&ok);
        if (ok && mb >= 1 && mb <= 10000)
            return qint64(mb) * 1024 * 1024;
    }
    // Reached when the preference is missing, not a number or out of range. Both results widen to
    // 64 bits before multiplying: 10000 MB is 10485760000 bytes, more than a 32-bit int holds.
    return qint64(kDefaultTileCacheMb) * 1024 * 1024;
}

qint64 tileFreshSeconds(const QByteArray& cacheControl, const QByteArray& expires, const QDateTime& now)
{
    const QByteArray cc = cacheControl.toLower();
    if (cc.contains("no-store") || cc.contains("no-cache"))
        return 0;
    static const QRegularExpression maxAge(QStringLiteral("(?:^|[,\\s])max-age\\s*=\\s*(\\d{1,10})"));
    const QRegularExpressionMatch m = maxAge.match(QString::fromLatin1(cc));
    // max-age goes before Expires: "public, max-age=3600" gives 3600 whatever the date says.
    if (m.hasMatch())
        return m.captured(1).toLongLong();
    if (!expires.isEmpty()) {
        // RFC 7231 date: "Sun, 06 Nov 1994 08:49:37 GMT"
        const QDateTime at = QLocale::c().toDateTime(QString::fromLatin1(expires.trimmed()).left(25),
                                                     QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        // The 25 characters kept end before " GMT", so the parsed date and time are taken anew as
        // UTC. A date already past gives 0, not a negative time.
        if (at.isValid())
            return qMax<qint64>(0, now.secsTo(QDateTime(at.date(), at.time(), QTimeZone::utc())));
    }
    return 0;
}

QString mapTileCacheFolder()
{
    // The viewer's profile cache: its cache location (~/.cache/qb731),
    // QtWebEngine's folder for named profiles, and the tiles' folder in it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/qb731/QtWebEngine/map/tiles");
}

TileCacheReader::TileCacheReader(const QString& folder, const QString& urlTemplate)
    : folder(folder)
    , urlTemplate(urlTemplate)
{
}

QImage TileCacheReader::tile(const TileRequest& t) const
{
    if (!QFileInfo(folder).isDir())
        return QImage();
    QNetworkDiskCache cache;
    cache.setCacheDirectory(folder);
    // The expiry date is not looked at, so a tile long out of date still counts as held.
    std::unique_ptr<QIODevice> data(cache.data(tileServerUrl(urlTemplate, t)));
    if (!data)
        return QImage();
    // A tile is a few tens of kilobytes; a larger entry is not one.
    const QByteArray bytes = data->read(2 * 1024 * 1024);
    return QImage::fromData(bytes);
}
