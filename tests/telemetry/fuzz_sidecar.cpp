// libFuzzer entry: a sidecar's bytes (GPX or NMEA, by content), its timing
// against a clip start, and the queries.
#include "telemetry/get_data.h"
#include "telemetry/sidecar_telemetry.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto t = SidecarTelemetry::parse(bytes, 1364220309000ll);
    if (!t)
        return 0;
    qint32 lat, lon, speed;
    char ns, ew;
    double course, altitude;
    for (qint64 ms = 0; ms <= 3000; ms += 100) {
        if (!getLatLonSpeed(t.get(), ClipMs(ms), &lat, &lon, &ns, &ew, &speed)
            || !getFixDetails(t.get(), ClipMs(ms), &course, &altitude, &speed))
            break;
    }
    return 0;
}
