/*
 * Resamples a telemetry series at shifted times and formats such a shift as signed seconds.
 */
#include "telemetry/series_shift.h"

#include <QString>

QVector<TelemetrySample> shiftedSamples(const QVector<TelemetrySample>& samples, qint64 shiftMs)
{
    if (shiftMs == 0 || samples.size() < 2)
        return samples;
    TelemetrySeries original;
    original.samples = samples;
    original.loaded = true;
    QVector<TelemetrySample> out(samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // With a shift of 2000 the step at 5000 shows the reading of 3000. Times before 0 or
        // beyond int get an empty sample.
        const qint64 at = samples[i].timeMs - shiftMs;
        TelemetrySample s = at >= 0 && at <= std::numeric_limits<int>::max() ? original.sampleAt(int(at))
                                                                              : TelemetrySample();
        s.timeMs = samples[i].timeMs;
        out[i] = s;
    }
    return out;
}

QString shiftText(qint64 shiftMs)
{
    // Rounds halves away from zero: 250 gives 3 and "+0.3", while -49 gives 0 and no sign.
    const qint64 tenths = (shiftMs >= 0 ? shiftMs + 50 : shiftMs - 50) / 100;
    const QString number = QStringLiteral("%1.%2").arg(qAbs(tenths) / 10).arg(qAbs(tenths) % 10);
    return tenths == 0 ? number : (tenths > 0 ? QLatin1Char('+') : QLatin1Char('-')) + number;
}
