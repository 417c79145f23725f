#pragma once

#include <QColor>
#include <QObject>
#include <QThreadPool>
#include <QVector>

#include "telemetry/telemetry_sample.h"

#include <atomic>
#include <functional>
#include <memory>

class Clip;
class MapView;
class MyListWidget;
class PlaybackSession;
class TripRoute;
class WidgetProgressA;
enum class EventKind;

// The colour of a mark's tick and dot, by its kind.
QColor eventMarkColour(EventKind kind);

// The trip on the map: the route of the clip on screen and of the other
// clips of its trip, its marks on the route and as ticks on the progress
// bar, and a click on the route going to that moment, in this clip or in
// another clip of the trip (which the list then chooses). The trip's other
// clips are read on a worker thread of the room's own, so a clip change
// costs the GUI thread nothing per clip of the trip or of the list; the
// route follows when they are read. GUI thread only.
class TripOnMap : public QObject {
    Q_OBJECT
public:
    // `playing`: whether the viewer plays now; a click on the route keeps
    // playing or paused as it was.
    TripOnMap(PlaybackSession* session, MyListWidget* list, WidgetProgressA* panel, MapView* map,
              std::function<bool()> playing, QObject* parent = nullptr);
    ~TripOnMap() override;

    // Draws the trip of the clip on screen, once its telemetry is loaded:
    // its marks at once, the route when the trip is read.
    void show();
    // The moment `timeMs` of the clip in `row`, as a click on the route.
    void goTo(int row, int timeMs);
    // The telemetry of another clip of the list, read once and kept (the
    // route's own copy, shared with the worker under the route's lock).
    QVector<TelemetrySample> samplesOf(const Clip* clip);

signals:
    void pauseRequested();
    void seekRequested(int ms);

private:
    struct Built;
    void apply(const Built& built);
    void watchRows();
    void syncRows();

    PlaybackSession* session;
    MyListWidget* list;
    WidgetProgressA* panel;
    MapView* map;
    std::function<bool()> playing;
    std::unique_ptr<TripRoute> route; // built on the worker, asked for samples here
    // The list's clips in row order, kept in step with the list's model so
    // a clip change does not walk the list.
    QVector<const Clip*> rowClips;
    bool rowsStale = true;
    QVector<const Clip*> shownClips; // the clips of the route on the map
    std::atomic<quint64> latestTicket{ 0 };
    QThreadPool reader;
};
