// Main window: the trip on the map, its marks on the progress bar, and going
// to a place of the route.

#include "viewer/main_window.h"

#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "map/map_view.h"
#include "map/trip_route.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "telemetry/telemetry_events.h"
#include "telemetry/widget_progress_a.h"

namespace {

QColor markColour(EventKind kind)
{
    switch (kind) {
    case EventKind::EventClip: return QColor(0xe0, 0x18, 0x2d);
    case EventKind::MotionClip: return QColor(0x8e, 0x44, 0xad);
    case EventKind::Acceleration: break;
    }
    return QColor(0xff, 0x8c, 0x00);
}

} // namespace

void MainWindow::setUpTripMap()
{
    tripRoute = std::make_unique<TripRoute>();
    connect(mapView, &MapView::routeClicked, this, &MainWindow::goToRoutePoint);
}

void MainWindow::showTripOnMap()
{
    Player* own = session->player();
    const int current = clipList->currentRow();
    if (!own->clip() || current < 0)
        return;
    QVector<const Clip*> rows;
    rows.reserve(clipList->count());
    for (int i = 0; i < clipList->count(); ++i)
        rows.append(reinterpret_cast<const Clip*>(clipList->item(i)->data(MyListWidget::ClipRole).value<quintptr>()));
    if (rows[current] != own->clip())
        return;
    const TripRoute::Result trip
        = tripRoute->build(rows, current, panel->series().samples, own->durationMs(), readEventThresholds());
    mapView->setRoute(trip.clips, panel->speedUnit());
    QVector<WidgetProgressA::ProgressMark> ticks;
    for (const RouteMark& m : trip.currentMarks)
        ticks.append({ m.mark.timeMs, m.text, markColour(m.mark.kind) });
    panel->setMarks(ticks);
}

// A click on the route: the moment of that sample, in this clip or another
// clip of the trip, playing or paused as before.
void MainWindow::goToRoutePoint(int row, int timeMs)
{
    if (row < 0 || row >= clipList->count())
        return;
    const bool wasPlaying = playingFlag;
    if (row != clipList->currentRow()) {
        clipList->setCurrentRow(row); // opens the clip and plays it
        const Clip* wanted = reinterpret_cast<const Clip*>(clipList->item(row)->data(MyListWidget::ClipRole).value<quintptr>());
        if (session->player()->clip() != wanted)
            return;
        if (!wasPlaying)
            OnSlotspause();
    }
    OnSlotsProgress(timeMs);
}
