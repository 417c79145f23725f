/*
 * Builds the map's route for the trip around the current clip. build() finds the trip's rows from
 * the clips' time spans, turns each row's telemetry into stretches and marks, then trims the
 * cache. Spans and samples sit in one hash under a mutex that is not recursive, so the public
 * methods and spanOf take the lock themselves and must not be called with it held.
 */
#include "map/trip_route.h"

#include "clips/clip.h"
#include "clips/clip_length.h"
#include "telemetry/telemetry_loader.h"

RouteClip routeClipOf(int id, bool current, const QString& fileName, const QVector<TelemetrySample>& samples,
                      const EventThresholds& thresholds, QVector<RouteMark>* allMarks)
{
    RouteClip clip;
    clip.id = id;
    clip.current = current;
    clip.stretches = routeStretches(samples);
    for (const EventMark& m : detectEventMarks(fileName, samples, thresholds)) {
        RouteMark mark{ m, 0, 0, eventMarkText(m) };
        // An event without a position keeps latitude and longitude 0 and stays off the map; it
        // goes to allMarks only.
        if (const auto at = positionAt(samples, m.timeMs)) {
            mark.latitude = at->latitude;
            mark.longitude = at->longitude;
            clip.marks.append(mark);
        }
        if (allMarks)
            allMarks->append(mark); // the progress bar shows it even without a position
    }
    return clip;
}

TripRoute::Cached& TripRoute::cached(const Clip* clip)
{
    auto it = cache.find(clip);
    // A new entry gets its span at once but no samples. The returned reference is good only while
    // the lock is held, as another insertion may move the entries.
    if (it == cache.end())
        it = cache.insert(clip, Cached{ tripSpanOf(*clip), false, {} });
    return *it;
}

TripSpan TripRoute::spanOf(const Clip* clip)
{
    std::lock_guard<std::mutex> held(lock);
    return cached(clip).span;
}

QVector<TelemetrySample> TripRoute::samplesOf(const Clip* clip)
{
    qint64 lengthMs = 0;
    {
        std::lock_guard<std::mutex> held(lock);
        const Cached& c = cached(clip);
        if (c.samplesLoaded)
            return c.samples;
        // The length is copied out because the entry may change or go once the lock is released
        // for the file read.
        lengthMs = c.span.lengthMs.value_or(0);
    }
    TelemetrySeries series;
    TelemetryLoader::load(series, clip->filePath(), lengthMs);
    std::lock_guard<std::mutex> held(lock);
    Cached& c = cached(clip);
    // Two threads may have read the same file meanwhile; the first result stays. The entry is
    // looked up again, since forgetAllBut may have dropped it. An empty result is marked as loaded
    // too, so the file is not read again while the entry lasts.
    if (!c.samplesLoaded) {
        c.samples = series.samples;
        c.samplesLoaded = true;
    }
    return c.samples;
}

void TripRoute::forgetAllBut(const QVector<const Clip*>& rows, const TripRange& trip)
{
    // The caller holds the lock. For a trip of 10 clips nothing is dropped until the cache exceeds
    // 266 entries.
    if (cache.size() <= maxCachedClips + trip.count())
        return;
    QHash<const Clip*, Cached> kept;
    kept.reserve(trip.count() + 2);
    // The trip and the clip on each side of it, whose spans end the walk.
    for (int row = qMax(0, trip.first - 1); row <= qMin(int(rows.size()) - 1, trip.last + 1); ++row) {
        const auto it = cache.constFind(rows[row]);
        if (it != cache.constEnd())
            kept.insert(it.key(), it.value());
    }
    cache.swap(kept);
}

TripRoute::Result TripRoute::build(const QVector<const Clip*>& rows, int current,
                                   const QVector<TelemetrySample>& currentSamples, qint64 currentLengthMs,
                                   const EventThresholds& thresholds)
{
    Result result;
    if (current < 0 || current >= rows.size())
        return result;
    // Runs without the lock, because spanOf takes it for each row asked about.
    result.trip = tripAround(current, int(rows.size()), [&](int row) {
        if (row == current) // the player's length, not the header's
            return TripSpan{ wallClockMs(rows[row]->startTime()), currentLengthMs };
        return spanOf(rows[row]);
    });
    for (int row = result.trip.first; row <= result.trip.last; ++row) {
        const Clip* clip = rows[row];
        const QString& path = clip->filePath();
        // Without a slash lastIndexOf gives -1, so the name starts at 0 and is the whole path.
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (row == current) {
            result.clips.append(routeClipOf(row, true, name, currentSamples, thresholds, &result.currentMarks));
            // Kept as the player knows it: the next clip change needs no read of it.
            std::lock_guard<std::mutex> held(lock);
            // Replaces an entry made earlier from the file, so span and samples agree with the
            // player.
            cache.insert(clip, Cached{ TripSpan{ wallClockMs(clip->startTime()), currentLengthMs }, true, currentSamples });
            continue;
        }
        result.clips.append(routeClipOf(row, false, name, samplesOf(clip), thresholds));
    }
    std::lock_guard<std::mutex> held(lock);
    forgetAllBut(rows, result.trip);
    return result;
}
