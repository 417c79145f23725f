// libFuzzer entry: the GpsRecordsBox reader over a whole file's bytes, and the queries.
#include "fuzz_queries.h"
#include "telemetry/counting_file.h"
#include "telemetry/gps_records_box.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountingFile file;
    file.openBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (const auto t = GpsRecordsBox::read(file))
        askLikeTheLoader(t.get());
    return 0;
}
