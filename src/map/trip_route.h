#pragma once

#include "clips/trip.h"
#include "map/map_route.h"
#include "telemetry/telemetry_events.h"

#include <QHash>
#include <QVector>

#include <mutex>

class Clip;

// The route of the trip around the clip on screen, as the map draws it: the
// clip itself from its loaded telemetry, the other clips of its trip from
// their files (read once and kept). Clip ids are list rows. Any thread: the
// viewer builds on a worker of its own while the trip's timeline asks for
// samples on the GUI thread; the cache is locked, files are read outside it.
class TripRoute {
public:
    struct Result {
        TripRange trip;                 // rows of the list
        QVector<RouteClip> clips;       // in list order, ids = rows
        QVector<RouteMark> currentMarks; // the clip on screen's marks
    };

    // rows: the clips of the list in order; current: the row on screen with
    // its telemetry and length (from the player, which knows it exactly).
    Result build(const QVector<const Clip*>& rows, int current, const QVector<TelemetrySample>& currentSamples,
                 qint64 currentLengthMs, const EventThresholds& thresholds);

    // The telemetry of a clip of the list, read from its file once and kept.
    QVector<TelemetrySample> samplesOf(const Clip* clip);

    // Clips whose span and telemetry are kept beyond the trip just built;
    // the trip itself is always kept whole, however long, so moving on in a
    // trip reads only the clips it has not met yet.
    static constexpr int maxCachedClips = 256;
    int cachedClips() const
    {
        std::lock_guard<std::mutex> held(lock);
        return int(cache.size());
    }

private:
    struct Cached {
        TripSpan span;
        bool samplesLoaded = false;
        QVector<TelemetrySample> samples;
    };
    // With the lock held.
    Cached& cached(const Clip* clip);
    TripSpan spanOf(const Clip* clip);
    void forgetAllBut(const QVector<const Clip*>& rows, const TripRange& trip);

    mutable std::mutex lock;
    QHash<const Clip*, Cached> cache;
};

// The route of one clip with its marks placed.
RouteClip routeClipOf(int id, bool current, const QString& fileName, const QVector<TelemetrySample>& samples,
                      const EventThresholds& thresholds, QVector<RouteMark>* allMarks = nullptr);
