#pragma once

#include "telemetry/counting_file.h"
#include "telemetry/telemetry_track.h"

#include <QByteArrayView>
#include <memory>
#include <optional>

// NMEA sentences in a text track of the MP4 (handler `text`, or `sbtl` with
// `tx3g` samples: a subtitle track), about one sample a second: each sample
// is a 2-byte big-endian length, the text and perhaps style boxes (or the
// bare text), holding RMC and optionally GGA, each sentence perhaps
// behind a G-sensor prefix "X<g>Y<g>Z<g>G<g>" (signed decimals in g).
// Clip time: the sample's time in the track; the sentences' UTC is not used.
// Sample positions come from the track's sample tables (stts, stsc, stsz or
// stz2 is not used by these cameras, stco or co64).
namespace NmeaTextTrack {

// The prefix's three axes in raw counts (128 = 1 g); nothing when the text is
// not such a prefix.
std::optional<AccRecord> parseGsensorPrefix(QByteArrayView prefix);

// The text of one sample: past its length prefix and up to that length, or
// the whole sample when it has no prefix.
QByteArray sampleText(const QByteArray& sample);

// Samples of a text track are small; larger ones are not telemetry.
constexpr qint64 maxSampleBytes = 4096;
constexpr qint64 maxSamples = 24 * 3600;

std::unique_ptr<TelemetryTrack> read(CountingFile& file);

} // namespace NmeaTextTrack
