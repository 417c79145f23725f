#include "viewer/trip_on_map.h"

#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "map/map_view.h"
#include "map/trip_route.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "telemetry/telemetry_events.h"
#include "widgets/widget_progress_a.h"

QColor eventMarkColour(EventKind kind)
{
    switch (kind) {
    case EventKind::EventClip: return QColor(0xe0, 0x18, 0x2d);
    case EventKind::MotionClip: return QColor(0x8e, 0x44, 0xad);
    case EventKind::Acceleration: break;
    }
    return QColor(0xff, 0x8c, 0x00);
}

TripOnMap::TripOnMap(PlaybackSession* session, MyListWidget* list, WidgetProgressA* panel, MapView* map,
                     std::function<bool()> playing, QObject* parent)
    : QObject(parent)
    , session(session)
    , list(list)
    , panel(panel)
    , map(map)
    , playing(std::move(playing))
    , route(std::make_unique<TripRoute>())
{
    connect(map, &MapView::routeClicked, this, &TripOnMap::goTo);
}

TripOnMap::~TripOnMap() = default;

void TripOnMap::show()
{
    Player* own = session->player();
    const int current = list->currentRow();
    if (!own->clip() || current < 0)
        return;
    QVector<const Clip*> rows;
    rows.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->clipAt(i));
    if (rows[current] != own->clip())
        return;
    const TripRoute::Result trip
        = route->build(rows, current, panel->series().samples, own->durationMs(), readEventThresholds());
    map->setRoute(trip.clips, panel->speedUnit());
    QVector<WidgetProgressA::ProgressMark> ticks;
    for (const RouteMark& m : trip.currentMarks)
        ticks.append({ m.mark.timeMs, m.text, eventMarkColour(m.mark.kind) });
    panel->setMarks(ticks);
}

const QVector<TelemetrySample>& TripOnMap::samplesOf(const Clip* clip)
{
    return route->samplesOf(clip);
}

void TripOnMap::goTo(int row, int timeMs)
{
    if (row < 0 || row >= list->count())
        return;
    const bool wasPlaying = playing();
    if (row != list->currentRow()) {
        list->setCurrentRow(row); // opens the clip and plays it
        if (session->player()->clip() != list->clipAt(row))
            return;
        if (!wasPlaying)
            emit pauseRequested();
    }
    emit seekRequested(timeMs);
}
