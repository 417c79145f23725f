#pragma once

#include "telemetry/counting_file.h"
#include "telemetry/telemetry_track.h"

#include <QByteArrayView>
#include <memory>

// A top-level `GPS ` box of fixed-size binary GPS records, one a second.
// Each record is 36 bytes, little-endian:
//
//   offset  size  field
//    0      4     1 (unused)
//    4      4     1 (unused)
//    8      4     seconds since the start of the clip
//   12      4     speed, km/h x 1000
//   16      1     'N' or 'S'
//   17      4     latitude as ddmm.mmm x 1000
//   21      1     'E' or 'W'
//   22      4     longitude as dddmm.mmm x 1000
//   26     10     unused
//
// A record of 36 zero bytes, or the end of the box, ends the records. A
// record with another hemisphere letter or an impossible angle is skipped.
namespace GpsRecordsBox {

constexpr int recordBytes = 36;
// Eight hours of records; anything larger is not read.
constexpr qint64 maxPayloadBytes = 8 * 3600 * recordBytes;

std::unique_ptr<TelemetryTrack> parse(QByteArrayView payload);
// The first top-level `GPS ` box of the file; null when there is none or it
// holds no record.
std::unique_ptr<TelemetryTrack> read(CountingFile& file);

} // namespace GpsRecordsBox
