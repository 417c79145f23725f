#include "export/mp4_tables.h"

#include "telemetry/counting_file.h"
#include "telemetry/mp4_boxes.h"

#include <QtEndian>

namespace Mp4Tables {

namespace {

constexpr qint64 maxMoovBytes = 64 * 1024 * 1024;
constexpr quint64 maxSamples = 1000000; // all tracks: hours of a camera's recording

using View = BoxView;

// The AudioSpecificConfig inside an `esds` payload (ISO/IEC 14496-1
// descriptors: ES 3 > DecoderConfig 4 > DecoderSpecificInfo 5).
QByteArray audioConfig(const View& esds)
{
    qint64 at = 4;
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
        const int version = entry.has(8, 2) ? entry.u16(8) : 0;
        childrenAt = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    } else {
        return;
    }
    if (!entry.has(childrenAt, 0))
        return;
    const View children = entry.sub(childrenAt, entry.size - childrenAt);
    if (t.avc()) {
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

bool readSamples(const View& stbl, Track& t, quint64 budget)
{
    const auto stsz = stbl.child(fourcc("stsz"));
    const auto stsc = stbl.child(fourcc("stsc"));
    const auto stts = stbl.child(fourcc("stts"));
    auto stco = stbl.child(fourcc("stco"));
    const bool wide = !stco;
    if (wide)
        stco = stbl.child(fourcc("co64"));
    if (!stsz || !stsc || !stts || !stco || !stsz->has(8, 4))
        return false;
    const quint32 fixedSize = stsz->u32(4);
    const quint64 declared = stsz->u32(8);
    // No more samples than the chunk tables place: a few bytes of tables
    // must not claim memory for millions.
    const quint32 chunks = stco->entries(wide ? 8 : 4);
    const quint32 runs = stsc->entries(12);
    quint64 placeable = 0;
    for (quint32 r = 0; r < runs && placeable < maxSamples; ++r) {
        const quint64 first = stsc->u32(8 + qint64(r) * 12);
        const quint64 next = r + 1 < runs ? stsc->u32(8 + qint64(r + 1) * 12) : quint64(chunks) + 1;
        if (first == 0 || next <= first)
            break;
        const quint64 chunksInRun = qMin<quint64>(next, quint64(chunks) + 1) - qMin<quint64>(first, quint64(chunks) + 1);
        const quint64 perChunk = stsc->u32(12 + qint64(r) * 12);
        placeable += perChunk > 0 && chunksInRun > maxSamples / perChunk ? maxSamples : chunksInRun * perChunk;
    }
    const quint64 count = qMin(qMin(placeable, budget),
                               fixedSize ? declared : qMin<quint64>(declared, quint64(qMax<qint64>(0, stsz->size - 12)) / 4));
    t.samples.resize(count);
    for (quint64 i = 0; i < count; ++i)
        t.samples[i].size = fixedSize ? fixedSize : stsz->u32(12 + qint64(i) * 4);

    // Offsets: chunks from stco/co64, samples per chunk from stsc.
    quint64 sample = 0;
    for (quint32 r = 0; r < runs && sample < count; ++r) {
        const quint32 first = stsc->u32(8 + qint64(r) * 12);
        const quint32 perChunk = stsc->u32(12 + qint64(r) * 12);
        const quint32 next = r + 1 < runs ? stsc->u32(8 + qint64(r + 1) * 12) : chunks + 1;
        if (first == 0 || next <= first || perChunk == 0)
            break;
        for (quint32 c = first; c < next && c <= chunks && sample < count; ++c) {
            qint64 offset = wide ? qint64(stco->u64(8 + qint64(c - 1) * 8)) : qint64(stco->u32(8 + qint64(c - 1) * 4));
            for (quint32 k = 0; k < perChunk && sample < count; ++k) {
                t.samples[sample].offset = offset;
                offset += t.samples[sample].size;
                ++sample;
            }
        }
    }
    t.samples.resize(sample);

    // Times.
    qint64 dts = 0;
    sample = 0;
    for (quint32 r = 0, n = stts->entries(8); r < n && sample < t.samples.size(); ++r) {
        const quint32 runCount = stts->u32(8 + qint64(r) * 8);
        const quint32 delta = stts->u32(12 + qint64(r) * 8);
        for (quint32 k = 0; k < runCount && sample < t.samples.size(); ++k) {
            t.samples[sample].duration = delta;
            t.samples[sample++].dts = dts;
            dts += delta;
        }
    }
    t.samples.resize(sample);
    if (const auto ctts = stbl.child(fourcc("ctts"))) {
        t.hasCtts = true;
        sample = 0;
        for (quint32 r = 0, n = ctts->entries(8); r < n && sample < t.samples.size(); ++r) {
            const quint32 runCount = ctts->u32(8 + qint64(r) * 8);
            const qint32 offset = qint32(ctts->u32(12 + qint64(r) * 8));
            for (quint32 k = 0; k < runCount && sample < t.samples.size(); ++k)
                t.samples[sample++].cts = offset;
        }
    }
    if (const auto stss = stbl.child(fourcc("stss"))) {
        t.hasStss = true;
        for (quint32 i = 0, n = stss->entries(4); i < n; ++i) {
            const quint32 number = stss->u32(8 + qint64(i) * 4);
            if (number >= 1 && number <= t.samples.size())
                t.samples[number - 1].key = true;
        }
    } else {
        for (Sample& s : t.samples)
            s.key = true;
    }
    return true;
}

std::optional<Track> readTrack(const View& trak, quint64 budget)
{
    Track t;
    t.trak = QByteArray(reinterpret_cast<const char*>(trak.p), int(trak.size));
    if (const auto tkhd = trak.child(fourcc("tkhd")); tkhd && tkhd->has(0, 1)) {
        const qint64 at = tkhd->p[0] == 1 ? 20 : 12;
        if (tkhd->has(at, 4))
            t.id = tkhd->u32(at);
    }
    const auto mdhd = trak.path({fourcc("mdia"), fourcc("mdhd")});
    const auto hdlr = trak.path({fourcc("mdia"), fourcc("hdlr")});
    const auto stbl = trak.path({fourcc("mdia"), fourcc("minf"), fourcc("stbl")});
    if (!mdhd || !hdlr || !stbl || !mdhd->has(0, 1) || !hdlr->has(8, 4))
        return std::nullopt;
    const qint64 scaleAt = mdhd->p[0] == 1 ? 20 : 12;
    if (!mdhd->has(scaleAt, 4))
        return std::nullopt;
    t.timescale = mdhd->u32(scaleAt);
    const quint32 handler = hdlr->u32(8);
    t.kind = handler == fourcc("vide") ? Kind::Video : handler == fourcc("soun") ? Kind::Sound : Kind::Other;
    if (const auto stsd = stbl->child(fourcc("stsd")))
        readEntry(*stsd, t);
    if (t.timescale == 0 || !readSamples(*stbl, t, budget))
        return std::nullopt;
    return t;
}

} // namespace

bool child(const uchar* p, qint64 size, quint32 type, qint64* begin, qint64* end)
{
    qint64 at = 0;
    while (at <= size - 8) {
        qint64 boxSize = qFromBigEndian<quint32>(p + at);
        int header = 8;
        if (boxSize == 1) {
            if (at > size - 16)
                return false;
            const quint64 large = qFromBigEndian<quint64>(p + at + 8);
            if (large > quint64(size))
                return false;
            boxSize = qint64(large);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        if (boxSize < header || boxSize > size - at)
            return false;
        if (qFromBigEndian<quint32>(p + at + 4) == type) {
            *begin = at + header;
            *end = at + boxSize;
            return true;
        }
        at += boxSize;
    }
    return false;
}

std::optional<QByteArray> readMoov(const QString& path)
{
    CountingFile file;
    if (!file.open(path))
        return std::nullopt;
    std::optional<QByteArray> moov;
    Mp4Boxes::forEach(file, 0, file.size(), true, [&](const Mp4Boxes::Header& h) {
        if (h.type != Mp4Boxes::fourcc("moov"))
            return true;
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
    const View all{reinterpret_cast<const uchar*>(moovPayload.constData()), moovPayload.size()};
    Movie m;
    m.moov = moovPayload;
    const auto mvhd = all.child(fourcc("mvhd"));
    if (!mvhd || !mvhd->has(0, 1))
        return std::nullopt;
    const qint64 scaleAt = mvhd->p[0] == 1 ? 20 : 12;
    if (!mvhd->has(scaleAt, 4) || (m.timescale = mvhd->u32(scaleAt)) == 0)
        return std::nullopt;
    // One budget of samples for all tracks together.
    quint64 budget = maxSamples;
    qint64 at = 0;
    while (budget > 0) {
        qint64 b = 0, e = 0;
        if (!child(all.p + at, all.size - at, fourcc("trak"), &b, &e))
            break;
        if (auto t = readTrack(all.sub(at + b, e - b), budget)) {
            budget -= qMin<quint64>(budget, t->samples.size());
            m.tracks.push_back(std::move(*t));
        }
        at += e;
    }
    return m;
}

std::optional<Movie> read(const QString& path)
{
    const auto moov = readMoov(path);
    return moov ? parse(*moov) : std::nullopt;
}

} // namespace Mp4Tables
