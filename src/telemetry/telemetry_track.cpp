#include "telemetry/telemetry_track.h"

#include <algorithm>
#include <cmath>

namespace {

// Index of the newest record at or before t, or -1.
template <typename Record>
qsizetype newestAtOrBefore(const std::vector<Record>& records, qint64 t)
{
    const auto it = std::upper_bound(records.begin(), records.end(), t,
                                     [](qint64 v, const Record& r) { return v < r.timeMs; });
    return qsizetype(it - records.begin()) - 1;
}

template <typename Record>
bool answer(const std::vector<Record>& records, qint64 t, qint64 end, Record& out)
{
    if (t < 0 || t > end)
        return false;
    const qsizetype i = newestAtOrBefore(records, t);
    out = i < 0 ? Record() : records[size_t(i)]; // before the first record: zeros
    return true;
}

// Keeps records from time 0 on in rising order (clip time fits 32 bits) and
// returns the smallest step between them, -1 with fewer than two.
template <typename Record>
qint64 keepOrdered(std::vector<Record>& records)
{
    qint64 smallest = -1;
    size_t kept = 0;
    for (const Record& r : records) {
        if (r.timeMs < 0 || r.timeMs > std::numeric_limits<qint32>::max())
            continue;
        if (kept > 0) {
            const qint64 step = r.timeMs - records[kept - 1].timeMs;
            if (step < 0)
                continue;
            if (step > 0 && (smallest < 0 || step < smallest))
                smallest = step;
        }
        if (&records[kept] != &r)
            records[kept] = r;
        ++kept;
    }
    records.resize(std::min(kept, TelemetryTrack::maxRecords));
    return smallest;
}

// A dropped record must not stretch the interval, so the smallest step counts.
qint64 streamEnd(qint64 lastMs, qint64 smallestStep, qint64 defaultInterval)
{
    return lastMs + (smallestStep > 0 ? smallestStep : defaultInterval);
}

} // namespace

void GpsRecord::setPosition(double latitude, double longitude)
{
    latHemisphere = latitude < 0 ? 'S' : 'N';
    lonHemisphere = longitude < 0 ? 'W' : 'E';
    latE6 = qint32(std::llround(std::min(std::fabs(latitude), 90.0) * 1e6));
    lonE6 = qint32(std::llround(std::min(std::fabs(longitude), 180.0) * 1e6));
}

bool TelemetryTrack::gpsAt(ClipMs t, GpsRecord& out) const
{
    return answer(gps, t.value, queryEndMs, out);
}

bool TelemetryTrack::accAt(ClipMs t, AccRecord& out) const
{
    return answer(acc, t.value, queryEndMs, out);
}

void TelemetryTrack::finish(qint64 defaultGpsIntervalMs, qint64 defaultAccIntervalMs)
{
    const qint64 gpsStep = keepOrdered(gps);
    const qint64 accStep = keepOrdered(acc);
    queryEndMs = std::max(gps.empty() ? -1 : streamEnd(gps.back().timeMs, gpsStep, defaultGpsIntervalMs),
                          acc.empty() ? -1 : streamEnd(acc.back().timeMs, accStep, defaultAccIntervalMs));
}
