#pragma once

#include <QObject>

// What the map page tells the program, over the web channel: a click on the
// route, a drag that stops following, the zoom, a route drawn. The page calls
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

signals:
    void routeClicked(int clipId, int timeMs);
    void userDragged();
    void zoomChanged(int zoom);
    void routeDrawn(int generation);
};
