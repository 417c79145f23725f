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
    series.clockOffsetMs = handle->clockOffsetMs;
    unsigned char createTime[16];
    getCreateTime(handle.get(), createTime);

    // Follow the whole clip, not only its first 61 s: values would freeze
    // for the rest of a longer clip.
    const qint64 lastMs = qMin<qint64>(qMax(minLibrarySpanMs, lengthMs), std::numeric_limits<qint32>::max());
    // One sample per step while the telemetry lasts: room for them all is
    // made up front and filled in place (cheaper than an append per step).
    const qsizetype base = series.samples.size();
    qsizetype room = qsizetype(qMax<qint64>(0, qMin(lastMs, handle->endMs()) / libraryStepMs + 1));
    series.samples.resize(base + room);
    TelemetrySample* out = series.samples.data() + base;
    qsizetype count = 0;
    // The working values the calls write into. They carry over from step to
    // step: a value the library left unwritten keeps the previous one.
    qint32 speed = 0;
    qint16 accX = 0, accY = 0, accZ = 0;
    for (qint64 t = 0; t <= lastMs; t += libraryStepMs) {
        qint32 latE6 = 0, lonE6 = 0;
        char latHemisphere = 0, lonHemisphere = 0;
        const int gotPosition = getLatLonSpeed(handle.get(), ClipMs(t), &latE6, &lonE6, &latHemisphere,
                                               &lonHemisphere, &speed);
        const int gotAcc = getAccXYZ(handle.get(), ClipMs(t), &accX, &accY, &accZ);
        if (!gotPosition || !gotAcc)
            break;
        double course = 0.0, altitude = 0.0;
        qint32 satellites = -1;
        getFixDetails(handle.get(), ClipMs(t), &course, &altitude, &satellites);
        if (count == room) { // the telemetry answered longer than it said
            room += room / 2 + 16;
            series.samples.resize(base + room);
            out = series.samples.data() + base;
        }
        // Field by field: a copy of a whole sample assembled from narrower
        // writes stalls the store buffer on every step.
        TelemetrySample& s = out[count++];
        s.timeMs = qint32(t);
        s.accX = accX;
        s.accY = accY;
        s.accZ = accZ;
        s.latitude = latE6 / 1000000.0 * (latHemisphere == 'N' ? 1 : -1);
        s.longitude = lonE6 / 1000000.0 * (lonHemisphere == 'E' ? 1 : -1);
        s.speed = speed;
        s.course = course;
        s.altitude = altitude;
        s.satellites = satellites;
    }
    series.samples.resize(base + count);
    series.loaded = true;
}
