// libFuzzer entry: the FreeGps reader over a whole file's bytes, and the queries.
#include "fuzz_queries.h"
#include "telemetry/counting_file.h"
#include "telemetry/free_gps.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountingFile file;
    file.openBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (const auto t = FreeGps::read(file))
        askLikeTheLoader(t.get());
    return 0;
}
