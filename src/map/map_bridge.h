#pragma once

#include <QObject>

// What the map page tells the program, over the web channel: a click on the
// route, a drag that stops following, the zoom, a route drawn, a click on
// any place and the area in view (the library's place search). The page calls
// these slots; they only re-emit. GUI thread.
class MapBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void clicked(int clipId, int timeMs) { emit routeClicked(clipId, timeMs); }
    void dragged() { emit userDragged(); }
    void zoomed(int zoom) { emit zoomChanged(zoom); }
    void drawn(int generation) { emit routeDrawn(generation); }
    void placeClicked(double latitude, double longitude) { emit placeChosen(latitude, longitude); }
    void areaChanged(double south, double west, double north, double east) { emit areaShown(south, west, north, east); }

signals:
    void routeClicked(int clipId, int timeMs);
    void userDragged();
    void zoomChanged(int zoom);
    void routeDrawn(int generation);
    void placeChosen(double latitude, double longitude);
    void areaShown(double south, double west, double north, double east);
};
