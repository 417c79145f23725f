#pragma once

#include "export/mp4_movie.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// An MP4's tracks as the rescue of a cut clip reads them: the sample tables
// as Mp4Movie reads them (one reader for the segment export and the rescue),
// with samples allowed past the file's end (what a cut left of them) and one
// entry per sample, plus each track's kind, sample entry and codec
// configuration. Read from the `moov` payload alone; malformed tables give
// no movie, never a crash or an unbounded allocation. Plain functions, any
// thread.
namespace Mp4Tables {

constexpr quint32 fourcc(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint8(s[3]);
}

using Sample = Mp4Sample; // count is always 1 here

enum class Kind { Video, Sound, Other };

struct Track : Mp4Track {
    Kind kind = Kind::Other;
    quint32 format = 0;      // the sample entry's type: avc1, hvc1, hev1, mp4a, ...
    QByteArray config;       // avcC / hvcC payload, or the AudioSpecificConfig
    int nalLengthSize = 4;   // bytes of each NAL unit's length (video)
    bool hevc() const { return format == fourcc("hvc1") || format == fourcc("hev1"); }
    bool avc() const { return format == fourcc("avc1") || format == fourcc("avc3"); }
};

struct Movie {
    quint32 timescale = 0;
    QByteArray moov;         // the payload
    std::vector<Track> tracks;
};

// The payload of the file's top-level `moov`, when it is there whole.
std::optional<QByteArray> readMoov(const QString& path);
std::optional<Movie> parse(const QByteArray& moovPayload);
std::optional<Movie> read(const QString& path);

} // namespace Mp4Tables
