#pragma once

#include "telemetry/telemetry_sample.h"

#include <QString>
#include <functional>

// Fills a telemetry series from a clip file: the AVI trailer when the path
// names an ".avi" file (exact case) that has one, otherwise the MP4 telemetry
// calls. Appends; clearing between clips is the caller's business.
// GUI thread; synchronous.
class TelemetryLoader {
public:
    enum class Route { None, Trailer, Library };

    // Library route: queried every 100 ms up to the larger of this and the clip length.
    static constexpr qint64 minLibrarySpanMs = 61000;
    static constexpr qint64 libraryStepMs = 100;

    // beforeHandleCheck runs on the library route once the clip has been
    // opened and before its result is looked at (the panel clears its readouts there).
    static Route load(TelemetrySeries& series, const QString& path, qint64 lengthMs,
                      const std::function<void()>& beforeHandleCheck = {});

private:
    static void loadLibrary(TelemetrySeries& series, const QString& path, qint64 lengthMs,
                            const std::function<void()>& beforeHandleCheck);
};
