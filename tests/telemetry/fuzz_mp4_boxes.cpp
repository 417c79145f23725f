// libFuzzer entry: the MP4 box walk, the telemetry children and the queries.
#include "telemetry/get_data.h"
#include "telemetry/mp4_telemetry.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto t = Mp4Telemetry::openBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!t)
        return 0;
    unsigned char created[16];
    getCreateTime(t.get(), created);
    qint32 lat, lon, speed;
    char ns, ew;
    qint16 x, y, z;
    for (qint64 ms = 0; ms <= 3000; ms += 100) {
        if (!getLatLonSpeed(t.get(), ClipMs(ms), &lat, &lon, &ns, &ew, &speed) || !getAccXYZ(t.get(), ClipMs(ms), &x, &y, &z))
            break;
    }
    return 0;
}
