#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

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

// Bytes of a box in memory, read big-endian at checked places.
struct BoxView {
    const uchar* p = nullptr;
    qint64 size = 0;
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= size - n; }
    quint32 u32(qint64 at) const { return qFromBigEndian<quint32>(p + at); }
    quint64 u64(qint64 at) const { return qFromBigEndian<quint64>(p + at); }
    quint16 u16(qint64 at) const { return qFromBigEndian<quint16>(p + at); }
    BoxView sub(qint64 at, qint64 n) const { return BoxView{p + at, n}; }
    std::optional<BoxView> child(quint32 type) const
    {
        qint64 b = 0, e = 0;
        if (!Mp4Tables::child(p, size, type, &b, &e))
            return std::nullopt;
        return sub(b, e - b);
    }
    std::optional<BoxView> path(std::initializer_list<quint32> types) const
    {
        std::optional<BoxView> v = *this;
        for (quint32 t : types) {
            v = v->child(t);
            if (!v)
                return v;
        }
        return v;
    }
    // The count field after version and flags, bounded by what the box can hold.
    quint32 entries(qint64 entryBytes, qint64 first = 8) const
    {
        if (!has(4, 4))
            return 0;
        const quint64 count = u32(4);
        const quint64 room = quint64(qMax<qint64>(0, size - first)) / quint64(entryBytes);
        return quint32(qMin(count, room));
    }
};

} // namespace Mp4Tables
