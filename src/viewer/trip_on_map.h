#pragma once

#include <QColor>
#include <QObject>
#include <QVector>

#include "telemetry/telemetry_sample.h"

#include <functional>
#include <memory>

class MapView;
class MyListWidget;
class PlaybackSession;
class TripRoute;
class Clip;
class WidgetProgressA;
enum class EventKind;

// The colour of a mark's tick and dot, by its kind.
QColor eventMarkColour(EventKind kind);

// The trip on the map: the route of the clip on screen and of the other
// clips of its trip, its marks on the route and as ticks on the progress
// bar, and a click on the route going to that moment, in this clip or in
// another clip of the trip (which the list then chooses). GUI thread only.
class TripOnMap : public QObject {
    Q_OBJECT
public:
    // `playing`: whether the viewer plays now; a click on the route keeps
    // playing or paused as it was.
    TripOnMap(PlaybackSession* session, MyListWidget* list, WidgetProgressA* panel, MapView* map,
              std::function<bool()> playing, QObject* parent = nullptr);
    ~TripOnMap() override;

    // Draws the trip of the clip on screen, once its telemetry is loaded.
    void show();
    // The moment `timeMs` of the clip in `row`, as a click on the route.
    void goTo(int row, int timeMs);
    // The telemetry of another clip of the list, read once and kept (the
    // route's own copy).
    const QVector<TelemetrySample>& samplesOf(const Clip* clip);

signals:
    void pauseRequested();
    void seekRequested(int ms);

private:
    PlaybackSession* session;
    MyListWidget* list;
    WidgetProgressA* panel;
    MapView* map;
    std::function<bool()> playing;
    std::unique_ptr<TripRoute> route;
};
