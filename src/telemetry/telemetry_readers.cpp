#include "telemetry/telemetry_readers.h"

#include "telemetry/counting_file.h"
#include "telemetry/mp4_telemetry.h"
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
    return SidecarTelemetry::readFor(QFile::decodeName(localPath));
}
