#pragma once

#include "telemetry/mp4_telemetry.h"

#include <QByteArray>
#include <optional>

// The telemetry of a piece of a clip, re-timed so that the piece's first
// moment is time 0, in the camera's own layout (see TelemetryBoxWriter).
// GPS lines are copied as the camera wrote them: their wall-clock prefixes
// stay true, and the new `sttm` (the old start plus fromMs) moves their clip
// times. Accelerometer records are shifted by fromMs. Records from fromMs up to
// toMs (excluded, as for the pictures) are kept.
namespace SegmentTelemetry {

// Nothing when the raw telemetry has no start time and no dated GPS line
// (there is then no clock to shift).
std::optional<QByteArray> box(const Mp4Telemetry::Raw& raw, qint64 fromMs, qint64 toMs);

// The "[<wall ms>]" prefix of a GPS line, if it has one.
std::optional<qint64> linePrefixMs(QByteArrayView line);

} // namespace SegmentTelemetry
