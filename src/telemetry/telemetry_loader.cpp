#include "telemetry/telemetry_loader.h"

#include "telemetry/avi_trailer.h"
#include "telemetry/get_data.h"

#include <limits>

TelemetryLoader::Route TelemetryLoader::load(TelemetrySeries& series, const QString& path, qint64 lengthMs,
                                             const std::function<void()>& beforeHandleCheck)
{
    if (path.isEmpty())
        return Route::None;
    if (path.contains(QLatin1String(".avi"))) {
        if (auto records = AviTrailer::read(path)) {
            for (TelemetrySample s : *records) {
                s.timeMs = series.samples.size() + 1;
                series.samples.append(s);
            }
            if (!records->isEmpty())
                AviTrailer::retime(series.samples, path, lengthMs);
            series.loaded = true;
            return Route::Trailer;
        }
    }
    loadLibrary(series, path, lengthMs, beforeHandleCheck);
    return Route::Library;
}

void TelemetryLoader::loadLibrary(TelemetrySeries& series, const QString& path, qint64 lengthMs,
                                  const std::function<void()>& beforeHandleCheck)
{
    series.loaded = false;
    const QByteArray localPath = path.toLocal8Bit();
    const GetDataHandlePtr handle(getInformationData(localPath.constData()));
    if (beforeHandleCheck)
        beforeHandleCheck();
    if (!handle)
        return;
    unsigned char createTime[16];
    getCreateTime(handle.get(), createTime);

    // Follow the whole clip, not only its first 61 s: values would freeze
    // for the rest of a longer clip.
    const qint64 lastMs = qMin<qint64>(qMax(minLibrarySpanMs, lengthMs), std::numeric_limits<qint32>::max());
    // One sample per step while the telemetry lasts.
    series.samples.reserve(series.samples.size() + int(qMin(lastMs, handle->endMs()) / libraryStepMs + 1));
    TelemetrySample s;
    s.timeMs = 0;
    for (qint64 t = 0; t <= lastMs; t += libraryStepMs) {
        qint32 latE6 = 0, lonE6 = 0;
        char latHemisphere = 0, lonHemisphere = 0;
        const int gotPosition = getLatLonSpeed(handle.get(), ClipMs(t), &latE6, &lonE6, &latHemisphere,
                                               &lonHemisphere, &s.speed);
        const int gotAcc = getAccXYZ(handle.get(), ClipMs(t), &s.accX, &s.accY, &s.accZ);
        if (!gotPosition || !gotAcc)
            break;
        s.latitude = latE6 / 1000000.0 * (latHemisphere == 'N' ? 1 : -1);
        s.longitude = lonE6 / 1000000.0 * (lonHemisphere == 'E' ? 1 : -1);
        s.timeMs = qint32(t);
        series.samples.append(s);
    }
    series.loaded = true;
}
