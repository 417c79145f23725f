#pragma once

#include "map/map_settings.h"

#include <QWebEngineUrlSchemeHandler>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QWebEngineProfile;

// How much of a tile server's reply is taken. A tile is a few tens of KB: a
// reply longer than maxBytes is no tile and is dropped as it arrives, and a
// transfer still running after maxMs will not end (a reply that trickles
// never trips the network's inactivity timeout).
struct TileTransferLimits {
    qint64 maxBytes = 4 * 1024 * 1024;
    int maxMs = 30000;
};

// Answers the page's tile requests (see tile_cache.h): a tile still fresh
// by its server's headers comes from the disk cache, others from the tile
// server, and when the server cannot be reached, from the disk cache
// whatever its age. Lives in the map's profile. GUI thread only.
class TileSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // The handler of the profile, installed on first use; the cache lives in
    // the profile's cache folder, its size from local.ini.
    static TileSchemeHandler* of(QWebEngineProfile* profile);
    // Where tiles come from; the map sets it when it builds its page.
    void setSource(const MapTileSource& tiles) { source = tiles; }
    void setTransferLimits(const TileTransferLimits& to) { limits = to; }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // Registers the scheme; before the application object exists.
    static void registerScheme();

private:
    explicit TileSchemeHandler(QWebEngineProfile* profile);
    bool answerFromCache(QWebEngineUrlRequestJob* job, const QUrl& url, bool freshOnly);
    void store(const QUrl& url, const QByteArray& type, const QByteArray& bytes, qint64 freshSeconds);

    QNetworkAccessManager* network;
    QNetworkDiskCache* cache;
    MapTileSource source;
    TileTransferLimits limits;
    QByteArray userAgent;
};
