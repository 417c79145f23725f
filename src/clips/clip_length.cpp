/*
 * Reads a clip's length and recording start straight from its container headers. For MP4, the file
 * walkers step from box to box by seeking, so media data is passed over unread, and they hand the
 * movie header's payload to the mvhd parsers, which touch no file. For AVI, the first bytes are
 * read in one go and parsed in memory. Payload reads are bounded by the enclosing box or list, and
 * a value that cannot be read comes back as nullopt.
 */
#include "clips/clip_length.h"

#include <QFile>
#include <QtEndian>

#include <limits>

namespace {

// The first character lands in the top byte, so a code compares equal to four file bytes read
// big-endian. The array size of 5 counts the terminating zero.
constexpr quint32 fourcc(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint8(s[3]);
}

// AVI chunk ids are little-endian four-character codes.
quint32 riffId(const char* p) { return qFromBigEndian<quint32>(p); }
quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }

// The header list of a real clip is a few KB; a larger prefix buys nothing.
constexpr qint64 aviHeadBytes = 64 * 1024;
// Top-level boxes of a clip are a handful; a file of thousands is not a clip.
constexpr int maxTopLevelBoxes = 1024;
constexpr int maxMoovChildren = 1024;

// Splits off whole seconds first: 2700 units at 600 per second give 4 whole and 300 left, so 4000
// + 500 = 4500 ms. Callers pass a 32-bit perSecond, which keeps rest * 1000 in range.
std::optional<qint64> scaledMs(quint64 units, quint64 perSecond)
{
    if (perSecond == 0)
        return std::nullopt;
    // units * 1000 / perSecond without overflow for any 64-bit units.
    const quint64 whole = units / perSecond;
    const quint64 rest = units % perSecond;
    // One second is held back from the limit because the remainder can still add up to 999 ms.
    if (whole > quint64(std::numeric_limits<qint64>::max() / 1000 - 1))
        return std::nullopt;
    return qint64(whole * 1000 + rest * 1000 / perSecond);
}

struct Box {
    qint64 size = 0;
    quint32 type = 0;
    int headerBytes = 8;
};

// The box header at pos inside [pos, end); size 0 means "to the end".
bool readBox(QFile& file, qint64 pos, qint64 end, Box& box)
{
    if (end - pos < 8 || !file.seek(pos))
        return false;
    char head[16];
    if (file.read(head, 8) != 8)
        return false;
    const quint32 size32 = qFromBigEndian<quint32>(head);
    box.type = qFromBigEndian<quint32>(head + 4);
    box.headerBytes = 8;
    // A 32-bit size of 1 means the real size follows the type as 64 bits, making the header 16
    // bytes long.
    if (size32 == 1) {
        if (end - pos < 16 || file.read(head + 8, 8) != 8)
            return false;
        const quint64 size64 = qFromBigEndian<quint64>(head + 8);
        box.headerBytes = 16;
        // Compared unsigned before the cast, since a size beyond the qint64 range would turn
        // negative.
        box.size = size64 > quint64(end - pos) ? end - pos : qint64(size64);
    } else if (size32 == 0) {
        box.size = end - pos;
    } else {
        box.size = qMin<qint64>(size32, end - pos);
    }
    // A size smaller than its own header is refused. Accepted boxes are thus at least 8 bytes, so
    // the walkers' pos moves forward at each step.
    return box.size >= box.headerBytes;
}

// The payload (up to maxBytes) of the first child of `type` in [pos, end).
std::optional<QByteArray> childPayload(QFile& file, qint64 pos, qint64 end, quint32 type, qint64 maxBytes)
{
    for (int j = 0; j < maxMoovChildren && pos < end; ++j) {
        Box inner;
        if (!readBox(file, pos, end, inner))
            return std::nullopt;
        if (inner.type == type) {
            if (!file.seek(pos + inner.headerBytes))
                return std::nullopt;
            // Can be shorter than maxBytes for a small box or a cut file, so the size has to be
            // tested before fields are read.
            return file.read(qMin<qint64>(inner.size - inner.headerBytes, maxBytes));
        }
        pos += inner.size;
    }
    return std::nullopt;
}

std::optional<qint64> mp4LengthMs(QFile& file)
{
    const qint64 fileEnd = file.size();
    qint64 pos = 0;
    for (int i = 0; i < maxTopLevelBoxes && pos < fileEnd; ++i) {
        Box box;
        if (!readBox(file, pos, fileEnd, box))
            return std::nullopt;
        if (box.type == fourcc("moov")) {
            // 32 bytes reach the end of the version 1 duration, the farthest field read. The first
            // moov settles the result, with or without a usable mvhd.
            const auto mvhd = childPayload(file, pos + box.headerBytes, pos + box.size, fourcc("mvhd"), 32);
            return mvhd ? mvhdLengthMs(*mvhd) : std::nullopt;
        }
        pos += box.size;
    }
    return std::nullopt;
}

// A usable `sttm` returns at once, while a movie header's time is only kept as fallback: the walk
// goes on past moov because the `free` box may come later. A broken box ends the walk with
// whatever was kept.
std::optional<qint64> mp4CreationWallMs(QFile& file)
{
    const qint64 fileEnd = file.size();
    std::optional<qint64> fromMovie;
    qint64 pos = 0;
    for (int i = 0; i < maxTopLevelBoxes && pos < fileEnd; ++i) {
        Box box;
        if (!readBox(file, pos, fileEnd, box))
            return fromMovie;
        if (box.type == fourcc("free")) {
            // The camera's own start, to the millisecond; `free` boxes of
            // other layouts hold no box run and simply give none.
            const auto sttm = childPayload(file, pos + box.headerBytes, pos + box.size, fourcc("sttm"), 8);
            if (sttm && sttm->size() == 8) {
                const qint64 ms = qint64(qFromBigEndian<quint64>(sttm->constData()) & 0x7FFFFFFFFFFFFFFFull);
                if (ms > 0)
                    return ms;
            }
        } else if (box.type == fourcc("moov") && !fromMovie) {
            if (const auto mvhd = childPayload(file, pos + box.headerBytes, pos + box.size, fourcc("mvhd"), 32))
                fromMovie = mvhdCreationMs(*mvhd);
        }
        pos += box.size;
    }
    return fromMovie;
}

} // namespace

std::optional<qint64> mvhdLengthMs(const QByteArray& payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    const char* p = payload.constData();
    const int version = quint8(p[0]);
    // Version 0 has 32-bit times, putting the units per second at 12 and the duration at 16;
    // version 1 widens the times to 64 bits, which moves them to 20 and 24.
    if (version == 0 && payload.size() >= 20) {
        const quint32 duration = qFromBigEndian<quint32>(p + 16);
        if (duration == 0xFFFFFFFFu) // "unknown"
            return std::nullopt;
        return scaledMs(duration, qFromBigEndian<quint32>(p + 12));
    }
    if (version == 1 && payload.size() >= 32) {
        const quint64 duration = qFromBigEndian<quint64>(p + 24);
        if (duration == std::numeric_limits<quint64>::max())
            return std::nullopt;
        return scaledMs(duration, qFromBigEndian<quint32>(p + 20));
    }
    return std::nullopt;
}

std::optional<qint64> mvhdCreationMs(const QByteArray& payload)
{
    // Seconds since 1904-01-01, 0 when the writer did not set it.
    constexpr qint64 from1904 = 2082844800;
    // A short payload or another version leaves seconds at 0, which the range check below turns
    // into nullopt.
    const char* p = payload.constData();
    quint64 seconds = 0;
    if (payload.size() >= 8 && quint8(p[0]) == 0)
        seconds = qFromBigEndian<quint32>(p + 4);
    else if (payload.size() >= 12 && quint8(p[0]) == 1)
        seconds = qFromBigEndian<quint64>(p + 4);
    // Nothing before 1970 or past the year 9999: no camera recorded then.
    if (seconds <= quint64(from1904) || seconds - quint64(from1904) > 253402300799ull)
        return std::nullopt;
    return qint64(seconds - quint64(from1904)) * 1000;
}

std::optional<qint64> aviHeaderLengthMs(const QByteArray& head)
{
    const char* d = head.constData();
    const qint64 n = head.size();
    if (n < 24 || riffId(d) != fourcc("RIFF") || riffId(d + 8) != fourcc("AVI ") || riffId(d + 12) != fourcc("LIST")
        || riffId(d + 20) != fourcc("hdrl"))
        return std::nullopt;
    // The list's size counts from its type code at byte 20, hence the 20 added here.
    const qint64 hdrlEnd = qMin<qint64>(n, 20 + qint64(le32(d + 16)));
    std::optional<qint64> fromMain;
    std::optional<qint64> fromVideo;
    // Walks the chunks of [pos, end), descending into stream lists.
    qint64 pos = 24;
    qint64 listEnd = hdrlEnd;
    while (pos + 8 <= listEnd) {
        const quint32 id = riffId(d + pos);
        const qint64 size = le32(d + pos + 4);
        const char* body = d + pos + 8;
        // Clamped to the current list, so the field offsets checked against it below stay inside
        // the buffer.
        const qint64 bodyBytes = qMin<qint64>(size, listEnd - pos - 8);
        if (id == fourcc("LIST") && bodyBytes >= 4 && riffId(body) == fourcc("strl")) {
            // Into the stream list; its end stays inside the header list.
            listEnd = pos + 8 + bodyBytes;
            // Skips the id, the size and the `strl` code, 4 bytes each, to the list's first chunk.
            pos += 12;
            continue;
        }
        if (id == fourcc("avih") && bodyBytes >= 20) {
            const quint32 usPerFrame = le32(body);
            const quint32 frames = le32(body + 16);
            // The product of two 32-bit values fits 64 bits: 33333 us times 900 frames gives 29999
            // ms.
            if (usPerFrame > 0 && frames > 0)
                fromMain = qint64(quint64(usPerFrame) * frames / 1000);
        } else if (id == fourcc("strh") && bodyBytes >= 36 && riffId(body) == fourcc("vids") && !fromVideo) {
            const quint32 scale = le32(body + 20);
            const quint32 rate = le32(body + 24);
            const quint32 length = le32(body + 32);
            if (scale > 0 && rate > 0 && length > 0)
                fromVideo = scaledMs(quint64(length) * scale, rate);
        }
        pos += 8 + size + (size & 1); // chunks are padded to even sizes
        // An oversized chunk can carry pos past the stream list, so it is set back to the list's
        // end, where the next chunk of the header list is read.
        if (pos >= listEnd && listEnd < hdrlEnd) {
            pos = listEnd; // back out of a stream list
            listEnd = hdrlEnd;
        }
    }
    return fromVideo ? fromVideo : fromMain;
}

std::optional<qint64> readClipLengthMs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Peeking leaves the position at 0, so the AVI read below still starts with the RIFF header.
    const QByteArray magic = file.peek(12);
    if (magic.size() >= 12 && magic.startsWith("RIFF") && magic.mid(8, 4) == "AVI ")
        return aviHeaderLengthMs(file.read(aviHeadBytes));
    return mp4LengthMs(file);
}

std::optional<qint64> readMp4CreationWallMs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.peek(4) == "RIFF")
        return std::nullopt;
    return mp4CreationWallMs(file);
}
