// libFuzzer entry: the GpsRecordsBox reader over a whole file's bytes, and the queries.
#include "telemetry/counting_file.h"
#include "telemetry/get_data.h"
#include "telemetry/gps_records_box.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountingFile file;
    file.openBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const auto t = GpsRecordsBox::read(file);
    if (!t)
        return 0;
    qint32 lat, lon, speed;
    char ns, ew;
    qint16 x, y, z;
    for (qint64 ms = 0; ms <= 3000; ms += 100) {
        if (!getLatLonSpeed(t.get(), ClipMs(ms), &lat, &lon, &ns, &ew, &speed) || !getAccXYZ(t.get(), ClipMs(ms), &x, &y, &z))
            break;
    }
    return 0;
}
