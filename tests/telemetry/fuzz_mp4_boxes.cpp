// libFuzzer entry: the MP4 box walk, the telemetry children and the queries.
#include "fuzz_queries.h"
#include "telemetry/mp4_telemetry.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto t = Mp4Telemetry::openBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!t)
        return 0;
    unsigned char created[16];
    getCreateTime(t.get(), created);
    askLikeTheLoader(t.get());
    return 0;
}
