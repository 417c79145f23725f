#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// An MP4's tracks as their sample tables describe them (ISO/IEC 14496-12):
// per sample where it lies, its size, decode time, composition offset and
// whether it is a sync sample, with each track's sample description and codec
// configuration. Read from the `moov` payload alone; malformed tables give
// fewer samples or no track, never a crash or an unbounded allocation.
// Plain functions, any thread.
namespace Mp4Tables {

constexpr quint32 fourcc(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint8(s[3]);
}

struct Sample {
    qint64 offset = 0;
    quint32 size = 0;
    qint64 dts = 0;      // in the track's time scale
    qint32 cts = 0;      // composition offset
    quint32 duration = 0;
    bool key = false;
};

enum class Kind { Video, Sound, Other };

struct Track {
    quint32 id = 0;
    Kind kind = Kind::Other;
    quint32 timescale = 0;
    quint32 format = 0;      // the sample entry's type: avc1, hvc1, hev1, mp4a, ...
    QByteArray trak;         // the trak box's payload, for copying its boxes
    QByteArray config;       // avcC / hvcC payload, or the AudioSpecificConfig
    int nalLengthSize = 4;   // bytes of each NAL unit's length (video)
    bool hasCtts = false;
    bool hasStss = false;
    std::vector<Sample> samples;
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

// The payload of the first child of `type` in box payload [p, p + size);
// begin and end within p on success.
bool child(const uchar* p, qint64 size, quint32 type, qint64* begin, qint64* end);

} // namespace Mp4Tables
