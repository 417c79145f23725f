// libFuzzer entry: what export reads from a clip besides the telemetry
// reader: the sample tables of `moov` and a segment's plan over them, and
// the raw telemetry re-timed into a segment's box.
#include "export/mp4_movie.h"
#include "export/segment_plan.h"
#include "export/segment_telemetry.h"
#include "telemetry/mp4_telemetry.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // A file a thousand times its index: room for the seeds' media, while
    // tables claiming more than that stay bounded by the input.
    if (const auto movie = Mp4Movie::parseMoov(bytes, qint64(bytes.size()) * 1024))
        SegmentPlan::make(*movie, 1000000000, 3000000000, nullptr);
    Mp4Telemetry::Raw raw;
    raw.gpsText = bytes;
    raw.accRecords = bytes.left(bytes.size() / 10 * 10);
    if (size > 8)
        raw.startWallMs = qint64(data[0]) << 32 | data[1];
    if (const auto box = SegmentTelemetry::box(raw, 1000, 3000))
        Mp4Telemetry::openBytes(*box);
    return 0;
}
