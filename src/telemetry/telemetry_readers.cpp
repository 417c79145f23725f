/*
 * Tries the readers for data inside the clip one after another on the same open file and returns
 * the first track found; a clip that cannot be opened gets no sidecar lookup either.
 */
#include "telemetry/telemetry_readers.h"

#include "telemetry/counting_file.h"
#include "telemetry/free_gps.h"
#include "telemetry/gps_records_box.h"
#include "telemetry/mp4_telemetry.h"
#include "telemetry/nmea_text_track.h"
#include "telemetry/sidecar_telemetry.h"

#include <QFile>

std::unique_ptr<TelemetryTrack> readTelemetry(const char* localPath)
{
    if (!localPath || !*localPath)
        return nullptr;
    CountingFile file;
    if (!file.openLocal(localPath))
        return nullptr;
    if (auto t = Mp4Telemetry::read(file))
        return t;
    if (auto t = GpsRecordsBox::read(file))
        return t;
    if (auto t = FreeGps::read(file))
        return t;
    if (auto t = NmeaTextTrack::read(file))
        return t;
    return SidecarTelemetry::readFor(QFile::decodeName(localPath));
}
