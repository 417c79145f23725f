/*
 * Finds the sample for a playing position by division instead of a search: with the second sample
 * at 100 ms, position 250 gives index 2.
 */
#include "telemetry/telemetry_sample.h"

TelemetrySample TelemetrySeries::sampleAt(int positionMs) const
{
    if (!loaded || positionMs < 0 || samples.isEmpty())
        return TelemetrySample::none();
    if (samples.size() == 1)
        return samples.front();
    const qint32 interval = samples.at(1).timeMs;
    if (interval <= 0)
        return TelemetrySample::none();
    const qint64 index = positionMs / interval;
    return index < samples.size() ? samples.at(int(index)) : samples.back();
}
