/*
 * Turns the `moov` box of an MP4 file into an Mp4Movie in memory. Mp4Movie::read finds the box
 * among the file's top-level boxes and hands its payload to parseMoov, which copies each track's
 * header boxes, reads the edit list and lets TableReader merge the separate sample tables into one
 * list of entries. Until something is copied out, Views and Boxes only point into the caller's
 * bytes, so they must not outlive them. A track that lacks a header box is skipped, but a sample
 * table that does not hold fails the whole movie. The entry budget is shared by the tracks of one
 * file.
 */
#include "export/mp4_movie.h"

#include "telemetry/counting_file.h"
#include "telemetry/mp4_boxes.h"

#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

using Mp4Boxes::fourcc;

// A bounded window on bytes in memory.
struct View {
    const uchar* p = nullptr;
    qint64 size = 0;
    // Written as a subtraction so that at + n cannot overflow. With size 10 and n 8, at may be 0
    // to 2; with n larger than size the right side is negative and fails.
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= size - n; }
    // Neither u32 nor u64 checks bounds, so callers must have asked has() for the range first.
    quint32 u32(qint64 at) const { return qFromBigEndian<quint32>(p + at); }
    quint64 u64(qint64 at) const { return qFromBigEndian<quint64>(p + at); }
    View sub(qint64 at, qint64 n) const { return View{p + at, n}; }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char*>(p), qsizetype(size)); }
};

// Owns nothing: both windows point into the bytes of the parent they were cut from.
struct Box {
    quint32 type = 0;
    View whole;   // header included
    View payload;
};

// The child boxes of a payload, in order; stops at the first broken header.
std::vector<Box> children(const View& in)
{
    std::vector<Box> out;
    // Fewer than 8 bytes left cannot hold a size and a type, so the walk ends there.
    for (qint64 at = 0; in.has(at, 8);) {
        qint64 size = in.u32(at);
        qint64 header = 8;
        // Size 1 means the real size is a 64-bit number after the type, which makes the header 16
        // bytes long.
        if (size == 1) {
            if (!in.has(at + 8, 8))
                break;
            // Cut down to the window's size while still unsigned, as a value with the top bit set
            // would turn negative in qint64.
            size = qint64(qMin<quint64>(in.u64(at + 8), quint64(in.size)));
            header = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of its parent, so it is the last one.
            size = in.size - at;
        }
        // A size below the header's would make the payload negative. Refusing it also means each
        // turn moves on by at least 8 bytes, so the loop ends.
        if (size < header || !in.has(at, size))
            break;
        out.push_back({in.u32(at + 4), in.sub(at, size), in.sub(at + header, size - header)});
        at += size;
    }
    return out;
}

// Gives the first match and ignores later boxes of the same type. Each call walks the children
// again.
std::optional<Box> child(const View& in, quint32 type)
{
    for (const Box& b : children(in)) {
        if (b.type == type)
            return b;
    }
    return std::nullopt;
}

// Goes down one level per type, through the first match at each level; an empty list of types
// gives nothing.
std::optional<Box> path(const View& in, std::initializer_list<quint32> types)
{
    std::optional<Box> b;
    View at = in;
    for (quint32 t : types) {
        b = child(at, t);
        if (!b)
            return std::nullopt;
        at = b->payload;
    }
    return b;
}

// Samples as the tables describe them; false and *why when they do not hold.
class TableReader {
public:
    // fileSize: Mp4Movie::anywhere lets samples lie anywhere a 63-bit offset reaches.
    TableReader(const View& stbl, qint64 fileSize, size_t& budget)
        : stbl(stbl), fileSize(fileSize >= 0 ? fileSize : qint64(1) << 62), budget(budget)
    {
    }

    // Checks that every table is as long as its own count claims, then walks the chunks once with
    // a cursor in each table. Since stscRun is a member and is not reset, a reader serves for one
    // call. On failure, out may already hold some entries.
    bool read(std::vector<Mp4Sample>& out, QString& why)
    {
        const auto stsz = child(stbl, fourcc("stsz"));
        const auto stsc = child(stbl, fourcc("stsc"));
        const auto stco = child(stbl, fourcc("stco"));
        const auto co64 = child(stbl, fourcc("co64"));
        const auto stts = child(stbl, fourcc("stts"));
        if (!stsz || !stsc || (!stco && !co64) || !stts)
            return fail(why, QStringLiteral("a sample table is missing"));
        // The size table needs its constant size and its count after the 4 bytes of version and
        // flags; the other two need only their count.
        if (!stsz->payload.has(4, 8) || !stsc->payload.has(4, 4) || !stts->payload.has(4, 4))
            return fail(why, QStringLiteral("a sample table is cut short"));

        const View sz = stsz->payload;
        const quint32 constantSize = sz.u32(4);
        const quint64 count = sz.u32(8);
        if (constantSize == 0 && !sz.has(12, qint64(count) * 4))
            return fail(why, QStringLiteral("the sample size table is cut short"));
        // Constant sizes come without a per-sample list that could bound the count, so the file
        // does: 1000 bytes hold at most 250 samples of 4 bytes. Dividing avoids a product that
        // could pass 64 bits.
        if (constantSize != 0 && count > quint64(fileSize) / constantSize)
            return fail(why, QStringLiteral("the sample tables point outside the file"));

        // When a track has both chunk tables, the 64-bit one is used.
        const View co = co64 ? co64->payload : stco->payload;
        const int offsetBytes = co64 ? 8 : 4;
        if (!co.has(4, 4))
            return fail(why, QStringLiteral("the chunk table is cut short"));
        const quint64 chunks = co.u32(4);
        if (!co.has(8, qint64(chunks) * offsetBytes))
            return fail(why, QStringLiteral("the chunk table is cut short"));

        const View sc = stsc->payload;
        const quint64 runs = sc.u32(4);
        // An entry is three 32-bit fields: first chunk, samples per chunk, and a description index
        // that is not read here.
        if (!sc.has(8, qint64(runs) * 12))
            return fail(why, QStringLiteral("the sample-to-chunk table is cut short"));

        const View tt = stts->payload;
        const quint64 timeRuns = tt.u32(4);
        if (!tt.has(8, qint64(timeRuns) * 8))
            return fail(why, QStringLiteral("the time table is cut short"));

        std::optional<View> ct;
        bool ctSigned = false;
        quint64 ctRuns = 0;
        // A table too short for its own count field is treated as absent, while one shorter than
        // its count claims is an error.
        if (const auto ctts = child(stbl, fourcc("ctts")); ctts && ctts->payload.has(0, 8)) {
            ctRuns = ctts->payload.u32(4);
            if (!ctts->payload.has(8, qint64(ctRuns) * 8))
                return fail(why, QStringLiteral("the composition table is cut short"));
            ct = ctts->payload;
            // Version 1 stores the offsets as signed numbers, version 0 as unsigned ones.
            ctSigned = ctts->payload.p[0] == 1;
        }
        std::optional<View> ss;
        quint64 syncCount = 0;
        // Without this table Mp4Sample::sync keeps its default of true, so each sample is a key
        // frame.
        if (const auto stss = child(stbl, fourcc("stss")); stss && stss->payload.has(4, 4)) {
            syncCount = stss->payload.u32(4);
            if (!stss->payload.has(8, qint64(syncCount) * 4))
                return fail(why, QStringLiteral("the key frame table is cut short"));
            ss = stss->payload;
        }
        // Runs of constant-size samples without offsets or key frame table
        // (PCM) are kept as one entry per chunk and time run.
        const bool grouped = constantSize != 0 && !ct && !ss;

        quint64 sample = 0; // 0-based number of the next sample
        qint64 dts = 0;
        quint64 timeRun = 0, timeLeft = timeRuns > 0 ? tt.u32(8) : 0;
        quint32 delta = timeRuns > 0 ? tt.u32(12) : 0;
        quint64 ctRun = 0, ctLeft = ctRuns > 0 ? ct->u32(8) : 0;
        quint64 syncIndex = 0;
        // Steps over runs with a count of zero. After the last run delta stays as it is, so
        // samples beyond the table's total get the last duration.
        const auto nextDelta = [&] {
            while (timeLeft == 0 && timeRun + 1 < timeRuns) {
                ++timeRun;
                timeLeft = tt.u32(8 + timeRun * 8);
                delta = tt.u32(12 + timeRun * 8);
            }
        };
        for (quint64 chunk = 0; chunk < chunks && sample < count; ++chunk) {
            // The run of the sample-to-chunk table this chunk is in (1-based first chunks).
            while (stscRun + 1 < runs && sc.u32(8 + (stscRun + 1) * 12) <= chunk + 1)
                ++stscRun;
            // Chunk numbers in the table start at 1. With runs (1, 10) and (3, 5), chunk index 2
            // is number 3, so it falls in the second run and holds 5 samples.
            if (runs == 0 || sc.u32(8 + stscRun * 12) > chunk + 1)
                return fail(why, QStringLiteral("the sample-to-chunk table does not start at the first chunk"));
            // The size table's count decides how many samples there are, so the last chunk is cut
            // to what is left of it.
            const quint64 inChunk = qMin<quint64>(sc.u32(12 + stscRun * 12), count - sample);
            qint64 offset = offsetBytes == 8 ? qint64(co.u64(8 + chunk * 8)) : qint64(co.u32(8 + chunk * 4));
            // A 64-bit offset with its top bit set arrives here as a negative number.
            if (offset < 0)
                return fail(why, QStringLiteral("the sample tables point outside the file"));
            for (quint64 i = 0; i < inChunk;) {
                nextDelta();
                Mp4Sample s;
                s.offset = offset;
                s.dts = dts;
                s.delta = delta;
                if (grouped) {
                    // A grouped entry ends with its chunk or its time run, whichever comes first:
                    // 1000 samples left in the run and 1024 in the chunk give entries of 1000 and
                    // 24. With the time table used up, the rest of the chunk is one entry.
                    const quint64 n = timeLeft > 0 ? qMin(timeLeft, inChunk - i) : inChunk - i;
                    s.size = constantSize;
                    s.count = quint32(qMin<quint64>(n, 0xFFFFFFFFu));
                } else {
                    s.size = constantSize != 0 ? constantSize : sz.u32(12 + qint64(sample) * 4);
                    if (ct) {
                        // Moves on as nextDelta does, but samples past the end of this table keep
                        // an offset of 0 instead of the last value.
                        while (ctLeft == 0 && ctRun + 1 < ctRuns)
                            ctLeft = ct->u32(8 + ++ctRun * 8);
                        if (ctLeft > 0) {
                            const quint32 raw = ct->u32(12 + ctRun * 8);
                            // An unsigned offset too large for the signed field is held at its
                            // maximum rather than turning negative.
                            s.cts = ctSigned ? qint32(raw) : qint32(qMin<quint32>(raw, 0x7FFFFFFF));
                            --ctLeft;
                        }
                    }
                    if (ss) {
                        // The table holds 1-based sample numbers in ascending order, so one
                        // forward cursor is enough. With entries 1 and 31, the samples with index
                        // 0 and 30 are key frames.
                        while (syncIndex < syncCount && ss->u32(8 + syncIndex * 4) < sample + 1)
                            ++syncIndex;
                        s.sync = syncIndex < syncCount && ss->u32(8 + syncIndex * 4) == sample + 1;
                    }
                }
                // The first test keeps the subtraction in the second from going below zero.
                if (s.bytes() > fileSize || offset > fileSize - s.bytes())
                    return fail(why, QStringLiteral("the sample tables point outside the file"));
                // The budget is what earlier tracks left over, and out holds only this track's
                // entries.
                if (out.size() >= budget)
                    return fail(why, QStringLiteral("the sample tables are too large"));
                // A run of 2^32 samples of 2^32 units each passes every table's bounds.
                if (quint64(s.delta) * s.count > quint64(std::numeric_limits<qint64>::max() - dts))
                    return fail(why, QStringLiteral("the time table runs past any length"));
                out.push_back(s);
                offset += s.bytes();
                dts += qint64(s.delta) * s.count;
                // Stays at 0 when the time table has run out, where a plain subtraction would wrap
                // around.
                timeLeft = timeLeft >= s.count ? timeLeft - s.count : 0;
                sample += s.count;
                i += s.count;
            }
        }
        // The chunks ran out before the samples the size table promised were placed.
        if (sample < count)
            return fail(why, QStringLiteral("the chunk table is cut short"));
        budget -= out.size();
        return true;
    }

private:
    static bool fail(QString& why, const QString& text)
    {
        why = text;
        return false;
    }

    View stbl;
    qint64 fileSize;
    // Belongs to parseMoov: the entries that this track and the ones after it may still use.
    size_t& budget;
    // The sample-to-chunk run in use. It only moves forward, as chunk numbers rise.
    quint64 stscRun = 0;
};

} // namespace

qint64 Mp4Track::toNs(qint64 units) const
{
    if (timescale == 0)
        return 0;
    // Units times 10^9 leave 64 bits above about 9.2 * 10^9 units, hence the wider type.
    const __int128 scaled = __int128(units) * 1000000000;
    qint64 ns = qint64(scaled / timescale);
    // Division cuts towards zero, so a negative result with a remainder goes one lower: -1 unit at
    // 30000 per second is -33333.3 ns and becomes -33334.
    if (scaled < 0 && scaled % timescale != 0)
        --ns; // floor, also below zero
    return ns;
}

qint64 Mp4Track::presentationNs(qint64 mediaPts) const
{
    // Two separate floors can differ by 1 ns from the floor of the difference: at 3 units per
    // second, 4 minus 2 gives 1333333333 - 666666666 = 666666667, not 666666666. The result is
    // negative for a sample well before mediaStart when there is no delay.
    return delayNs + toNs(mediaPts) - toNs(mediaStart);
}

quint32 Mp4Track::codec() const
{
    // stsd: full box header, entry count, then the first entry's size and type.
    if (stsd.size() < 24)
        return 0;
    // 8 bytes of box header, 4 of version and flags, 4 of entry count and 4 of entry size come
    // before the type.
    return qFromBigEndian<quint32>(stsd.constData() + 20);
}

// stsd's first entry starts 16 bytes in; a visual entry has its width and
// height 32 bytes into it, a sound entry its channels at 24 and its rate
// (16.16) at 32.
QSize Mp4Track::pictureSize() const
{
    if (stsd.size() < 52)
        return {};
    return QSize(qFromBigEndian<quint16>(stsd.constData() + 48), qFromBigEndian<quint16>(stsd.constData() + 50));
}

int Mp4Track::soundChannels() const
{
    return stsd.size() < 52 ? 0 : qFromBigEndian<quint16>(stsd.constData() + 40);
}

int Mp4Track::soundRate() const
{
    // The whole part of the rate is in the upper 16 bits: 0xBB800000 gives 48000.
    return stsd.size() < 52 ? 0 : int(qFromBigEndian<quint32>(stsd.constData() + 48) >> 16);
}

std::optional<Mp4Movie> Mp4Movie::read(const QString& path, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    CountingFile file;
    if (!file.open(path))
        return fail(QStringLiteral("cannot be read"));
    QByteArray ftyp, moov;
    bool tooLarge = false;
    Mp4Boxes::forEach(file, 0, file.size(), true, [&](const Mp4Boxes::Header& h) {
        // The size limit keeps a wrongly sized `ftyp` from being loaded; such a box is left out
        // and the movie's ftyp stays empty.
        if (h.type == fourcc("ftyp") && ftyp.isEmpty() && h.size <= 4096) {
            const QByteArrayView v = file.readAt(h.pos, h.size);
            ftyp = QByteArray(v.data(), v.size());
        } else if (h.type == fourcc("moov")) {
            const qint64 bytes = h.size - h.headerBytes;
            if (bytes > maxMoovBytes) {
                tooLarge = true;
                return false;
            }
            const QByteArrayView v = file.readAt(h.payload(), bytes);
            // After a short read moov stays empty, which ends in the "no index" error below.
            if (v.size() == bytes)
                moov = QByteArray(v.data(), v.size());
            return false;
        }
        return true;
    });
    // Must come before the empty check, because moov is empty in this case too.
    if (tooLarge)
        return fail(QStringLiteral("its index is too large"));
    if (moov.isEmpty())
        return fail(QStringLiteral("not a playable clip (no index)"));
    auto movie = parseMoov(moov, file.size(), error);
    // parseMoov sees only the `moov` payload, so the `ftyp` box is added here.
    if (movie)
        movie->ftyp = ftyp;
    return movie;
}

std::optional<Mp4Movie> Mp4Movie::parseMoov(const QByteArray& moovBytes, qint64 fileSize, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // All Views below point into moovBytes; whatever the movie keeps is copied with bytes().
    const View moov{reinterpret_cast<const uchar*>(moovBytes.constData()), moovBytes.size()};
    Mp4Movie movie;
    const auto mvhd = child(moov, fourcc("mvhd"));
    if (!mvhd || !mvhd->payload.has(0, 4))
        return fail(QStringLiteral("the movie header is missing"));
    // Whole headers only: a segment copies them with new durations.
    const bool wideMovie = mvhd->payload.p[0] == 1;
    // Version 1 has 8-byte creation and modification times before the timescale (4 + 8 + 8 = 20),
    // version 0 has 4-byte ones (4 + 4 + 4 = 12).
    const qint64 scaleAt = wideMovie ? 20 : 12;
    // A zero timescale is refused because the edit list durations are divided by it further down.
    if (!mvhd->payload.has(0, wideMovie ? 112 : 100) || mvhd->payload.u32(scaleAt) == 0)
        return fail(QStringLiteral("the movie header is broken"));
    movie.timescale = mvhd->payload.u32(scaleAt);
    movie.mvhd = mvhd->whole.bytes();

    size_t budget = maxEntries;
    for (const Box& trak : children(moov)) {
        if (trak.type != fourcc("trak"))
            continue;
        const View t = trak.payload;
        const auto tkhd = child(t, fourcc("tkhd"));
        const auto mdia = child(t, fourcc("mdia"));
        if (!tkhd || !mdia)
            continue;
        const auto mdhd = child(mdia->payload, fourcc("mdhd"));
        const auto hdlr = child(mdia->payload, fourcc("hdlr"));
        const auto minf = child(mdia->payload, fourcc("minf"));
        // The 4 bytes asked of mdhd and tkhd make it valid to read their version byte, which
        // decides the full length checked next.
        if (!mdhd || !hdlr || !minf || !hdlr->payload.has(8, 4) || !mdhd->payload.has(0, 4) || !tkhd->payload.has(0, 4))
            continue;
        Mp4Track track;
        track.handler = hdlr->payload.u32(8);
        const bool wideMedia = mdhd->payload.p[0] == 1;
        const qint64 at = wideMedia ? 20 : 12;
        if (!mdhd->payload.has(0, wideMedia ? 36 : 24) || mdhd->payload.u32(at) == 0
            || !tkhd->payload.has(0, tkhd->payload.p[0] == 1 ? 96 : 84))
            continue;
        track.timescale = mdhd->payload.u32(at);
        track.tkhd = tkhd->whole.bytes();
        // The track id sits behind the same two times as the timescale in mdhd, hence the same
        // offsets.
        track.id = tkhd->payload.u32(tkhd->payload.p[0] == 1 ? 20 : 12);
        track.trak = t.bytes();
        track.mdhd = mdhd->whole.bytes();
        track.hdlr = hdlr->whole.bytes();
        const auto stbl = child(minf->payload, fourcc("stbl"));
        if (!stbl)
            continue;
        for (const Box& b : children(minf->payload)) {
            if (b.type == fourcc("dinf"))
                track.dinf = b.whole.bytes();
            else if (b.type != fourcc("stbl") && track.mediaHeader.isEmpty())
                track.mediaHeader = b.whole.bytes(); // vmhd, smhd, nmhd, sthd, gmhd
        }
        const auto stsd = child(stbl->payload, fourcc("stsd"));
        if (!stsd)
            continue;
        track.stsd = stsd->whole.bytes();

        if (const auto elst = path(t, {fourcc("edts"), fourcc("elst")}); elst && elst->payload.has(0, 8)) {
            const View e = elst->payload;
            const bool wide = e.p[0] == 1;
            // Duration and media time take 8 bytes each in version 1 and 4 each in version 0,
            // followed by a 4-byte rate.
            const qint64 entry = wide ? 20 : 12;
            const quint32 n = e.u32(4);
            // Ends with the box even if the count claims more entries.
            for (quint32 i = 0; i < n && e.has(8 + i * entry, entry); ++i) {
                const qint64 base = 8 + i * entry;
                const qint64 duration = wide ? qint64(qMin<quint64>(e.u64(base), quint64(1) << 62)) : qint64(e.u32(base));
                // The 32-bit value goes through qint32 so that 0xFFFFFFFF, the mark of an empty
                // edit, becomes -1 and not 4294967295.
                const qint64 mediaTime = wide ? qint64(e.u64(base + 8)) : qint64(qint32(e.u32(base + 4)));
                // The first edit that shows media sets the start, and any edits after it are
                // ignored.
                if (mediaTime >= 0) {
                    track.mediaStart = mediaTime;
                    break;
                }
                // Empty edits add up. Their durations are in the movie's timescale, not the
                // track's: 500 at 1000 per second is 500000000 ns.
                track.delayNs += qint64(__int128(duration) * 1000000000 / movie.timescale);
            }
        }

        QString why;
        TableReader tables(stbl->payload, fileSize, budget);
        // Unlike the missing boxes above, this ends the whole parse, so no movie comes back with a
        // track silently left out.
        if (!tables.read(track.samples, why))
            return fail(why);
        movie.tracks.push_back(std::move(track));
    }
    return movie;
}

// The pointer goes into tracks and is valid only while that vector lives unchanged.
const Mp4Track* Mp4Movie::front() const
{
    for (const Mp4Track& t : tracks) {
        if (t.handler == fourcc("vide"))
            return &t;
    }
    return nullptr;
}

std::vector<qint64> Mp4Movie::frontKeyFrames() const
{
    std::vector<qint64> keys;
    if (const Mp4Track* t = front()) {
        for (const Mp4Sample& s : t->samples) {
            // A key frame before the edit list's start counts as time 0, so 0 can occur more than
            // once.
            if (s.sync)
                keys.push_back(qMax<qint64>(0, t->presentationNs(s)));
        }
    }
    // Samples are in decode order, and composition offsets may put them in another order for
    // showing.
    std::sort(keys.begin(), keys.end());
    return keys;
}
