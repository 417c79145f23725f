/*
 * Loads a file's `moov` payload into memory and turns it into tracks with one entry per sample.
 * read() chains the two halves: readMoov() takes the box only when it is complete, and parse()
 * works on those bytes alone, leaving the table decoding to Mp4Movie. For each track parse() then
 * looks into the first sample entry for the codec configuration and expands the runs of samples.
 * The codec boxes are read through View, whose number readers rely on a has() made before them.
 */
#include "export/mp4_tables.h"

#include "telemetry/counting_file.h"
#include "telemetry/mp4_boxes.h"

#include <QtEndian>

namespace Mp4Tables {

namespace {

constexpr qint64 maxMoovBytes = 64 * 1024 * 1024;
constexpr quint64 maxSamples = 1000000; // all tracks: hours of a camera's recording

// Bytes of a box in memory, read big-endian at checked places.
struct View {
    // Borrowed: the bytes must outlive this view and every view cut from it.
    const uchar* p = nullptr;
    qint64 size = 0;
    // Subtracting from size keeps a huge `at` from overflowing a sum. With size 20 and n 8, at 12
    // passes and 13 fails.
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= size - n; }
    quint32 u32(qint64 at) const { return qFromBigEndian<quint32>(p + at); }
    quint16 u16(qint64 at) const { return qFromBigEndian<quint16>(p + at); }
    View sub(qint64 at, qint64 n) const { return View{p + at, n}; }
    // The payload of the first child box of `type`.
    std::optional<View> child(quint32 type) const
    {
        for (qint64 at = 0; has(at, 8);) {
            qint64 boxSize = u32(at);
            qint64 header = 8;
            if (boxSize == 1) {
                // Compared unsigned before the cast, so a 64-bit size above the qint64 range
                // cannot turn negative.
                if (!has(at + 8, 8) || qFromBigEndian<quint64>(p + at + 8) > quint64(size))
                    return std::nullopt;
                boxSize = qint64(qFromBigEndian<quint64>(p + at + 8));
                header = 16;
            } else if (boxSize == 0) {
                boxSize = size - at;
            }
            // A box shorter than its own header ends the search; with size 0 to 7 accepted here,
            // the walk could stand still.
            if (boxSize < header || !has(at, boxSize))
                return std::nullopt;
            if (u32(at + 4) == type)
                return sub(at + header, boxSize - header);
            at += boxSize;
        }
        return std::nullopt;
    }
};

// The AudioSpecificConfig inside an `esds` payload (ISO/IEC 14496-1
// descriptors: ES 3 > DecoderConfig 4 > DecoderSpecificInfo 5).
QByteArray audioConfig(const View& esds)
{
    qint64 at = 4;
    // Seven bits per byte, the top bit saying that another follows: 0x81 0x05 gives 1 << 7 | 5 =
    // 133. Returns -1 when the bytes run out or a fourth one still asks for more.
    auto length = [&](qint64& pos) -> qint64 {
        qint64 n = 0;
        for (int i = 0; i < 4 && esds.has(pos, 1); ++i) {
            const uchar b = esds.p[pos++];
            n = n << 7 | (b & 0x7f);
            if (!(b & 0x80))
                return n;
        }
        return -1;
    };
    // Tags 3 and 4 are entered, not jumped over: only their fixed fields are passed, so the next
    // turn reads the descriptor nested inside. Other tags are skipped whole.
    while (esds.has(at, 2)) {
        const uchar tag = esds.p[at++];
        const qint64 n = length(at);
        if (n < 0 || !esds.has(at, n))
            return QByteArray();
        if (tag == 3) {
            if (!esds.has(at, 3))
                return QByteArray();
            const uchar flags = esds.p[at + 2];
            at += 3 + ((flags & 0x80) ? 2 : 0) + ((flags & 0x20) ? 2 : 0);
            if (flags & 0x40) {
                if (!esds.has(at, 1))
                    return QByteArray();
                at += 1 + esds.p[at];
            }
        } else if (tag == 4) {
            at += 13;
        } else if (tag == 5) {
            return QByteArray(reinterpret_cast<const char*>(esds.p + at), int(n));
        } else {
            at += n;
        }
    }
    return QByteArray();
}

// `stsd` starts after the box header: version and flags at 0, entry count at 4, the first entry's
// size at 8, its type at 12 and its body at 16. Later entries are not read.
void readEntry(const View& stsd, Track& t)
{
    if (!stsd.has(8, 8))
        return;
    const qint64 entrySize = stsd.u32(8);
    if (entrySize < 16 || !stsd.has(8, entrySize))
        return;
    const View entry = stsd.sub(16, entrySize - 8); // after the entry's header
    t.format = stsd.u32(12);
    qint64 childrenAt = 0;
    if (t.kind == Kind::Video) {
        childrenAt = 78;
    } else if (t.kind == Kind::Sound) {
        // Version 1 and 2 sound entries carry 16 and 36 more bytes before their child boxes.
        const int version = entry.has(8, 2) ? entry.u16(8) : 0;
        childrenAt = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    } else {
        return;
    }
    // Without this a short entry would give `children` a negative size.
    if (!entry.has(childrenAt, 0))
        return;
    const View children = entry.sub(childrenAt, entry.size - childrenAt);
    if (t.avc()) {
        // The low two bits of byte 4 hold the length size minus one: 0xFF gives 4. Without the
        // box, config stays empty.
        if (const auto avcC = children.child(fourcc("avcC")); avcC && avcC->has(4, 1)) {
            t.config = QByteArray(reinterpret_cast<const char*>(avcC->p), int(avcC->size));
            t.nalLengthSize = (avcC->p[4] & 3) + 1;
        }
    } else if (t.hevc()) {
        if (const auto hvcC = children.child(fourcc("hvcC")); hvcC && hvcC->has(21, 1)) {
            t.config = QByteArray(reinterpret_cast<const char*>(hvcC->p), int(hvcC->size));
            t.nalLengthSize = (hvcC->p[21] & 3) + 1;
        }
    } else if (t.format == fourcc("mp4a")) {
        if (const auto esds = children.child(fourcc("esds")))
            t.config = audioConfig(*esds);
    }
}

} // namespace

std::optional<QByteArray> readMoov(const QString& path)
{
    CountingFile file;
    if (!file.open(path))
        return std::nullopt;
    std::optional<QByteArray> moov;
    Mp4Boxes::forEach(file, 0, file.size(), true, [&](const Mp4Boxes::Header& h) {
        if (h.type != Mp4Boxes::fourcc("moov"))
            return true;
        // The header is read again as stored, because h.size may already be cut. A box declaring
        // 5000 bytes with 3000 left in the file has h.size 3000 and is refused.
        const QByteArrayView head = file.readAt(h.pos, 16);
        const quint32 size32 = head.size() >= 4 ? qFromBigEndian<quint32>(head.data()) : 0;
        const quint64 declared = size32 == 1 && head.size() == 16 ? qFromBigEndian<quint64>(head.data() + 8)
                                 : size32 == 0                   ? quint64(file.size() - h.pos)
                                                                 : size32;
        const qint64 bytes = h.size - h.headerBytes;
        // The walk cuts a box to the file's end: a half-written moov is no moov.
        if (bytes <= maxMoovBytes && declared == quint64(h.size)) {
            const QByteArrayView v = file.readAt(h.payload(), bytes);
            if (v.size() == bytes)
                moov = QByteArray(v.data(), v.size());
        }
        return false;
    });
    return moov;
}

std::optional<Movie> parse(const QByteArray& moovPayload)
{
    const auto movie = Mp4Movie::parseMoov(moovPayload, Mp4Movie::anywhere);
    if (!movie)
        return std::nullopt;
    Movie m;
    m.timescale = movie->timescale;
    m.moov = moovPayload;
    // Shared by all tracks and checked before each entry, so a huge run count cannot grow the
    // vectors without bound.
    quint64 budget = maxSamples; // runs of PCM samples are one entry each in Mp4Movie
    for (const Mp4Track& from : movie->tracks) {
        Track t;
        static_cast<Mp4Track&>(t) = from;
        t.kind = from.handler == fourcc("vide") ? Kind::Video : from.handler == fourcc("soun") ? Kind::Sound : Kind::Other;
        t.format = from.codec();
        if (t.stsd.size() > 8)
            readEntry(View{reinterpret_cast<const uchar*>(t.stsd.constData()) + 8, t.stsd.size() - 8}, t);
        t.samples.clear();
        for (const Mp4Sample& run : from.samples) {
            // A run at offset 1000 with size 4, delta 1 and count 3 becomes samples at 1000, 1004
            // and 1008, one tick apart.
            for (quint32 k = 0; k < run.count && budget > 0; ++k, --budget) {
                Sample s = run;
                s.count = 1;
                s.offset = run.offset + qint64(k) * run.size;
                s.dts = run.dts + qint64(k) * run.delta;
                t.samples.push_back(s);
            }
        }
        m.tracks.push_back(std::move(t));
    }
    return m;
}

std::optional<Movie> read(const QString& path)
{
    const auto moov = readMoov(path);
    return moov ? parse(*moov) : std::nullopt;
}

} // namespace Mp4Tables
