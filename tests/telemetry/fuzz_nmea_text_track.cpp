// libFuzzer entry: the NmeaTextTrack reader over a whole file's bytes, and the queries.
#include "fuzz_queries.h"
#include "telemetry/counting_file.h"
#include "telemetry/nmea_text_track.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountingFile file;
    file.openBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (const auto t = NmeaTextTrack::read(file))
        askLikeTheLoader(t.get());
    return 0;
}
