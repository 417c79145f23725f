// libFuzzer entry: the trailer window parser and the re-timing after it.
#include "telemetry/avi_trailer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray window(reinterpret_cast<const char*>(data), qsizetype(size));
    auto records = AviTrailer::parseWindow(window);
    if (!records)
        return 0;
    // Let the input choose the clip length and the event naming too.
    const qint64 lengthMs = size >= 4 ? qint64(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3] : 0;
    AviTrailer::retime(*records, (size & 1) ? QStringLiteral("/c/EVT_a.avi") : QStringLiteral("/c/REC_a.avi"),
                       lengthMs - 1000);
    TelemetrySeries series;
    series.samples = *records;
    series.loaded = true;
    series.sampleAt(int(size) * 37);
    return 0;
}
