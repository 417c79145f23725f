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
    if (it == cache.end()) {
        if (cache.size() >= maxCachedClips)
            cache.clear();
        it = cache.insert(clip, Cached{ tripSpanOf(*clip), false, {} });
    }
    return *it;
}

const QVector<TelemetrySample>& TripRoute::samplesOf(const Clip* clip)
{
    Cached& c = cached(clip);
    if (!c.samplesLoaded) {
        TelemetrySeries series;
        TelemetryLoader::load(series, clip->fileInfo().absoluteFilePath(), c.span.lengthMs.value_or(0));
        c.samples = series.samples;
        c.samplesLoaded = true;
    }
    return c.samples;
}

TripRoute::Result TripRoute::build(const QVector<const Clip*>& rows, int current,
                                   const QVector<TelemetrySample>& currentSamples, qint64 currentLengthMs,
                                   const EventThresholds& thresholds)
{
    Result result;
    if (current < 0 || current >= rows.size())
        return result;
    result.trip = tripAround(current, int(rows.size()), [&](int row) {
        if (row == current) // the player's length, not the header's
            return TripSpan{ wallClockMs(rows[row]->startTime()), currentLengthMs };
        return cached(rows[row]).span;
    });
    for (int row = result.trip.first; row <= result.trip.last; ++row) {
        const Clip* clip = rows[row];
        const QString name = clip->fileInfo().fileName();
        if (row == current) {
            result.clips.append(routeClipOf(row, true, name, currentSamples, thresholds, &result.currentMarks));
            continue;
        }
        result.clips.append(routeClipOf(row, false, name, samplesOf(clip), thresholds));
    }
    return result;
}
