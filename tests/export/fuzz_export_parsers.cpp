// libFuzzer entry: what export reads from a clip besides the telemetry
// reader: the front track's key frames from `moov`, and the raw telemetry
// re-timed into a segment's box.
#include "export/mp4_key_frames.h"
#include "export/segment_telemetry.h"
#include "telemetry/mp4_telemetry.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<qint64> keys = Mp4KeyFrames::frontTrackOfMoov(bytes, bytes.size());
    Mp4KeyFrames::atOrBefore(keys, 1000000000);
    Mp4Telemetry::Raw raw;
    raw.gpsText = bytes;
    raw.accRecords = bytes.left(bytes.size() / 10 * 10);
    if (size > 8)
        raw.startWallMs = qint64(data[0]) << 32 | data[1];
    if (const auto box = SegmentTelemetry::box(raw, 1000, 3000))
        Mp4Telemetry::openBytes(*box);
    return 0;
}
