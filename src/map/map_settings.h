#pragma once

#include <QString>

// The map's settings in local.ini (group "map"), checked before use: the
// tile server and the address the viewer's logo opens. GUI thread only,
// like every preference access.

// Keys of local.ini.
inline constexpr char kTileUrlKey[] = "map/tileurl";
inline constexpr char kTileAttributionKey[] = "map/attribution";
inline constexpr char kHomePageKey[] = "map/homepage";

// Where the tiles come from and the credit the map shows for them (HTML).
struct MapTileSource {
    QString urlTemplate;
    QString attributionHtml;
};

// The public OpenStreetMap tile server with the credit its usage policy asks for.
MapTileSource defaultTileSource();

// An http(s) address with a host and the placeholders {z}, {x} and {y}
// ({-y} may stand for {y}); {s} and {r} may appear, nothing else in braces.
bool isValidTileUrlTemplate(const QString& urlTemplate);

// The tile source of local.ini. A missing or invalid address gives the
// default source; the attribution setting is plain text.
MapTileSource readTileSource();

// The script that hands the tile source and the home position to the page
// before any of its own scripts run (window.ORBITMAP_CONFIG).
QString mapConfigScript(const MapTileSource& source);

// An http(s) address with a host.
bool isValidHomePageAddress(const QString& address);

// The home page address of local.ini, or empty when missing or invalid.
QString readHomePageSetting();
