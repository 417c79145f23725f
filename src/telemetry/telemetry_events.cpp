/*
 * Turns a clip's file name and G-sensor samples into marks. detectEventMarks first asks
 * clipKindOfName for a mark at time 0, then takes the median of each horizontal axis as the rest
 * position and groups samples whose distance from it exceeds the threshold into jolts.
 * readEventThresholds supplies the stored limits.
 */
#include "telemetry/telemetry_events.h"

#include "app/preferences.h"
#include "telemetry/telemetry_units.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Reorders the vector it is given. nth_element leaves the smaller half in front, so for an even
// count the largest of that half is the other middle value: {1, 9, 3, 5} gives (3 + 5) / 2 = 4.
double median(std::vector<qint16>& values)
{
    if (values.empty())
        return 0;
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    const double upper = values[mid];
    if (values.size() % 2)
        return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + mid);
    return (lower + upper) / 2;
}

template <typename T>
void readBounded(const char* key, T& value, double low, double high)
{
    QString text;
    if (!readPreference(QLatin1String(key), text))
        return;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok && std::isfinite(v) && v >= low && v <= high)
        value = T(v);
}

} // namespace

EventThresholds readEventThresholds()
{
    EventThresholds t;
    readBounded(kEventAccelerationKey, t.accelerationG, 0.05, 8.0);
    readBounded(kEventJoinKey, t.joinMs, 0, 60000);
    return t;
}

// EVS_ counts only at the start, in either case; EVT_ and MOT_ anywhere, in capitals. On false,
// kind is left untouched.
bool clipKindOfName(const QString& fileName, EventKind& kind)
{
    if (fileName.startsWith(QLatin1String("EVS_"), Qt::CaseInsensitive) || fileName.contains(QLatin1String("EVT_"))) {
        kind = EventKind::EventClip;
        return true;
    }
    if (fileName.contains(QLatin1String("MOT_"))) {
        kind = EventKind::MotionClip;
        return true;
    }
    return false;
}

double horizontalG(const TelemetrySample& s, double medianX, double medianY)
{
    // AccCounts' scale, applied to a difference that may not fit 16 bits.
    const double gPerCount = AccCounts(qint16(1)).toG();
    // Differences of 48 and 64 counts are 0.375 g and 0.5 g, together 0.625 g.
    return std::hypot((s.accX - medianX) * gPerCount, (s.accY - medianY) * gPerCount);
}

QVector<EventMark> detectEventMarks(const QString& fileName, const QVector<TelemetrySample>& samples,
                                    const EventThresholds& thresholds)
{
    QVector<EventMark> marks;
    EventKind kind;
    if (clipKindOfName(fileName, kind))
        marks.append(EventMark{ kind, 0, 0 });
    if (samples.isEmpty())
        return marks;

    std::vector<qint16> xs, ys;
    xs.reserve(samples.size());
    ys.reserve(samples.size());
    for (const TelemetrySample& s : samples) {
        xs.push_back(s.accX);
        ys.push_back(s.accY);
    }
    const double mx = median(xs);
    const double my = median(ys);

    // A jolt runs while samples above the threshold follow each other within
    // joinMs; it is marked once, at its strongest sample.
    bool inJolt = false;
    EventMark peak;
    qint32 lastAboveMs = 0;
    for (const TelemetrySample& s : samples) {
        const double g = horizontalG(s, mx, my);
        if (g <= thresholds.accelerationG)
            continue;
        // The gap runs from the last sample above the threshold, not from the jolt's start: with
        // joinMs 1000, hits at 0, 900 and 1800 ms are one jolt, and one at 2900 ms starts another.
        if (inJolt && qint64(s.timeMs) - lastAboveMs > thresholds.joinMs) {
            marks.append(peak);
            inJolt = false;
        }
        if (!inJolt || g > peak.magnitudeG)
            peak = EventMark{ EventKind::Acceleration, s.timeMs, g };
        inJolt = true;
        lastAboveMs = s.timeMs;
    }
    // A jolt still open after the last sample has had no later hit to close it.
    if (inJolt)
        marks.append(peak);
    return marks;
}
