#pragma once

#include <QByteArray>
#include <QImage>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// The map's tiles go through the program: the page asks for
// "qb731tile:/<z>/<x>/<y>", the program fetches the tile from the tile
// server and keeps it on disk, so a place seen once shows offline too.
// The rules here are pure; TileSchemeHandler does the fetching.

inline constexpr char kTileScheme[] = "qb731tile";
// What the page's tile layer asks for.
inline constexpr char kTilePageTemplate[] = "qb731tile:/{z}/{x}/{y}";

inline constexpr char kTileCacheKey[] = "map/tilecachemb";
inline constexpr int kDefaultTileCacheMb = 200;

struct TileRequest {
    int z = 0;
    int x = 0;
    int y = 0;
};

// The tile a page address asks for; nothing unless it is exactly
// qb731tile:/z/x/y with a zoom of 0 to 22 and x, y inside that zoom's grid.
std::optional<TileRequest> parseTileRequest(const QUrl& url);

// The tile server's address for a tile, by the template's placeholders
// ({s} a subdomain chosen by the tile, {r} empty, {-y} the flipped row).
QUrl tileServerUrl(const QString& urlTemplate, const TileRequest& tile);

// The size limit of the tile cache in bytes, from local.ini (megabytes,
// 1 to 10000); the default otherwise.
qint64 readTileCacheBytes();

// How long a fetched tile may be used without asking the server again, from
// its Cache-Control or Expires header; 0 for no-store/no-cache or neither.
qint64 tileFreshSeconds(const QByteArray& cacheControl, const QByteArray& expires, const QDateTime& now);

// Where the viewer's map keeps the tiles it fetched (the disk cache of its
// web profile, "map").
QString mapTileCacheFolder();

// Tiles read from that cache and nothing else: an export's map never goes
// to the network. The thread that made it uses it.
class TileCacheReader {
public:
    explicit TileCacheReader(const QString& folder, const QString& urlTemplate);
    // The tile, or a null image when the cache does not hold it.
    QImage tile(const TileRequest& tile) const;

private:
    QString folder, urlTemplate;
};
