/*
 * Draws the route of the trip around the clip on screen and turns clicks on that route into row
 * changes and seeks. show() puts up the clip's own marks at once, then hands a copy of the list's
 * clips to a single worker thread, whose result comes back through the event loop to apply(). A
 * ticket raised by each request ties the two ends together, so only the newest build reaches the
 * map. The cached rows follow the list's model and are read afresh when marked stale.
 */
#include "viewer/trip_on_map.h"

#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "map/map_view.h"
#include "map/trip_route.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "telemetry/telemetry_events.h"
#include "widgets/widget_progress_a.h"

#include <QAbstractItemModel>

QColor eventMarkColour(EventKind kind)
{
    switch (kind) {
    case EventKind::EventClip: return QColor(0xe0, 0x18, 0x2d);
    case EventKind::MotionClip: return QColor(0x8e, 0x44, 0xad);
    case EventKind::Acceleration: break;
    }
    // Acceleration, and a value outside the enumerators, gets this orange.
    return QColor(0xff, 0x8c, 0x00);
}

// What one build carries back to the GUI thread: rows is the list as it was when asked, and the
// ids in trip index into it.
struct TripOnMap::Built {
    quint64 ticket = 0;
    const Clip* clip = nullptr;
    QVector<const Clip*> rows;
    TripRoute::Result trip;
};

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
    reader.setMaxThreadCount(1); // one build at a time; a newer one drops the older
    watchRows();
}

TripOnMap::~TripOnMap()
{
    // Tickets given out start at 1, so 0 makes a waiting build return early. The wait matters
    // because a running build still uses this object and its route.
    latestTicket = 0;
    reader.clear();
    reader.waitForDone();
}

void TripOnMap::watchRows()
{
    QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Rows come at the end (a folder filling, a file added); anything
        // else is read again from the list when next needed.
        if (rowsStale || first != rowClips.size()) {
            rowsStale = true;
            return;
        }
        // With ten rows cached, an insert of rows 10 to 12 is appended here, while an insert at
        // row 4 marks the cache stale.
        for (int row = first; row <= last; ++row)
            rowClips.append(list->clipAt(row));
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (!rowsStale && last < rowClips.size())
            rowClips.remove(first, last - first + 1);
        else
            rowsStale = true;
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // An empty role list means that any role may have changed, so the clip is read
                // again.
                if (!roles.isEmpty() && !roles.contains(MyListWidget::ClipRole))
                    return; // a row's look, not its clip
                for (int row = from.row(); row <= to.row() && !rowsStale; ++row) {
                    if (row < rowClips.size())
                        rowClips[row] = list->clipAt(row);
                    else
                        rowsStale = true;
                }
            });
    const auto stale = [this] { rowsStale = true; };
    connect(model, &QAbstractItemModel::modelReset, this, stale);
    connect(model, &QAbstractItemModel::layoutChanged, this, stale);
    connect(model, &QAbstractItemModel::rowsMoved, this, stale);
}

void TripOnMap::syncRows()
{
    // The count is compared as well, so a cache of the wrong length is not used even when no
    // signal marked it.
    if (!rowsStale && rowClips.size() == list->count())
        return;
    rowClips.clear();
    rowClips.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        rowClips.append(list->clipAt(i));
    rowsStale = false;
}

void TripOnMap::show()
{
    Player* own = session->player();
    const int current = list->currentRow();
    if (!own->clip() || current < 0)
        return;
    syncRows();
    if (current >= rowClips.size() || rowClips[current] != own->clip())
        return;
    const EventThresholds thresholds = readEventThresholds();
    const QVector<TelemetrySample> samples = panel->series().samples;
    // The clip's own marks need only its loaded telemetry: at once.
    QVector<RouteMark> marks;
    const RouteClip alone = routeClipOf(current, true, own->clip()->fileName(), samples, thresholds, &marks);
    QVector<WidgetProgressA::ProgressMark> ticks;
    for (const RouteMark& m : marks)
        ticks.append({ m.mark.timeMs, m.text, eventMarkColour(m.mark.kind) });
    panel->setMarks(ticks);
    // A route that does not hold this clip (another drive's, or none) goes at
    // once: until the trip is read the map shows the clip alone.
    if (map->routeClipIds().isEmpty() || !shownClips.contains(own->clip())) {
        map->setRoute({ alone }, panel->speedUnit());
        shownClips = { own->clip() };
    }

    // The worker gets copies of the rows and values, so the GUI thread can change its own
    // meanwhile.
    const quint64 ticket = ++latestTicket;
    const QVector<const Clip*> rows = rowClips;
    const qint64 lengthMs = own->durationMs();
    const qint64 shiftMs = panel->telemetryShiftMs();
    reader.start([this, ticket, rows, current, samples, lengthMs, thresholds, shiftMs] {
        if (latestTicket != ticket)
            return; // a later clip change asks for its own trip
        Built built{ ticket, rows[current], rows, route->build(rows, current, samples, lengthMs, thresholds, shiftMs) };
        // Queued, so apply() runs from the GUI thread's event loop and not on the worker.
        QMetaObject::invokeMethod(this, [this, built] { apply(built); }, Qt::QueuedConnection);
    });
}

// The ticket is checked again here, since a newer show() can run while the result waits in the
// queue.
void TripOnMap::apply(const Built& built)
{
    // Only the trip of the clip still on screen.
    if (built.ticket != latestTicket || session->player()->clip() != built.clip)
        return;
    map->setRoute(built.trip.clips, panel->speedUnit());
    shownClips.clear();
    for (const RouteClip& clip : built.trip.clips)
        if (clip.id >= 0 && clip.id < built.rows.size())
            shownClips.append(built.rows[clip.id]);
}

QVector<TelemetrySample> TripOnMap::samplesOf(const Clip* clip)
{
    return route->samplesOf(clip);
}

void TripOnMap::goTo(int row, int timeMs)
{
    if (row < 0 || row >= list->count())
        return;
    // Asked before the row changes, since opening a clip starts play and would hide a paused
    // state.
    const bool wasPlaying = playing();
    if (row != list->currentRow()) {
        list->setCurrentRow(row); // opens the clip and plays it
        // When the chosen clip did not open, the time is not applied to whatever the player holds.
        if (session->player()->clip() != list->clipAt(row))
            return;
        if (!wasPlaying)
            emit pauseRequested();
    }
    emit seekRequested(timeMs);
}
