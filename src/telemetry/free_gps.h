#pragma once

#include "telemetry/counting_file.h"
#include "telemetry/telemetry_track.h"

#include <QByteArrayView>
#include <memory>
#include <optional>

// The "freeGPS" layout of a common dash-cam chipset family: a `gps ` box in
// `moov` (u32 big-endian version, u32 count, then count pairs of u32 file
// offset and size) points at fixed-size blocks, normally `free` boxes inside
// `mdat`, that start with a size and "freeGPS ". Each block holds one fix in
// one of two binary record forms, all little-endian:
//
//   field                      at 48 ("A119S" form)  at 16 ("A119 v3" form)
//   hour, minute, second  u32  48, 52, 56           16, 20, 24
//   year (from 2000), month, day u32  60, 64, 68    28, 32, 36
//   status 'A' (or 'V')   char 72                   40
//   'N'/'S', 'E'/'W'      char 73, 74               41, 42
//   latitude  ddmm.mmmm   f32  76                   44
//   longitude dddmm.mmmm  f32  80                   48
//   speed, knots          f32  84                   52
//   course, degrees       f32  88                   56
//   accelerometer, 1/256 g i32 x3  —                60, 64, 68
//
// The 16 form is told by zero bytes 37..39 and 'A' at 40, the 48 form by 'A'
// at 72; fields out of range, other (encrypted or text) forms and void fixes
// are skipped, never guessed. Clip time: the fix's time from the first fix,
// plus a second per block before that fix.
namespace FreeGps {

struct Fix {
    qint64 utcMs = 0;
    GpsRecord record;
    std::optional<AccRecord> acc;
};
std::optional<Fix> parseBlock(QByteArrayView block);

// A block is never larger than this (the cameras use 16 or 32 KB).
constexpr qint64 maxBlockBytes = 64 * 1024;
constexpr int minBlockBytes = 92;

std::unique_ptr<TelemetryTrack> read(CountingFile& file);

} // namespace FreeGps
