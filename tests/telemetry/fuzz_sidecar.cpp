// libFuzzer entry: a sidecar's bytes (GPX or NMEA, by content), its timing
// against a clip start, and the queries.
#include "fuzz_queries.h"
#include "telemetry/sidecar_telemetry.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto t = SidecarTelemetry::parse(bytes, 1364220309000ll))
        askLikeTheLoader(t.get());
    return 0;
}
