/*
 * Writes an MP4 file to a descriptor front to back, with the index at the end. begin() writes the
 * file type and an open `mdat` header, copyChunk() and addChunk() append media through one buffer
 * while noting samples and chunks per track, and finish() fills in the `mdat` size and builds
 * `moov` from those notes. So begin() comes first, addTrack() before that track's chunks, and
 * finish() last. position counts bytes as soon as they are buffered, which is why chunk offsets
 * are known before anything reaches the file. The first failure is kept, and later puts and copies
 * then refuse to work.
 */
#include "export/mp4_segment_writer.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qint64 bufferBytes = 4 * 1024 * 1024;
constexpr qint64 ioBytes = 1024 * 1024; // the most one read or write asks for

// Writes the lowest `bytes` bytes of v, highest first, and drops anything above them: 0x0102 in 2
// bytes is 01 02. Callers must pick a width that fits.
void appendBe(QByteArray& to, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        to.append(char((v >> (8 * i)) & 0xFF));
}
void u8(QByteArray& to, quint32 v) { appendBe(to, v, 1); }
void u16be(QByteArray& to, quint32 v) { appendBe(to, v, 2); }
void u32(QByteArray& to, quint64 v) { appendBe(to, v, 4); }
void u64(QByteArray& to, quint64 v) { appendBe(to, v, 8); }

// The size field counts its own 8-byte header, so an empty payload gives a box of size 8. type
// must have four characters.
QByteArray box(const char* type, const QByteArray& payload)
{
    QByteArray b;
    b.reserve(8 + payload.size());
    u32(b, quint32(8 + payload.size()));
    b.append(type, 4);
    return b + payload;
}

QByteArray fullBox(const char* type, int version, quint32 flags, const QByteArray& payload)
{
    QByteArray head;
    u8(head, quint32(version));
    appendBe(head, flags, 3);
    return box(type, head + payload);
}

// A negative number cast to quint64 is huge and so does not fit.
bool fits32(quint64 v) { return v <= 0xFFFFFFFFu; }

// The way back from ns to timescale units, cut towards zero: 1.5 s at 1000 per second is 1500. The
// product is 128 bits wide because ns times a timescale can pass 64.
qint64 scale(qint64 ns, quint32 timescale)
{
    return qint64(__int128(ns) * timescale / 1000000000);
}

// mvhd, tkhd and mdhd start alike: version and flags, creation and
// modification times, then a timescale (mvhd, mdhd) or a track id and a
// reserved word (tkhd), then the duration; the rest follows unchanged. The
// box again with a new first field and duration, in version 0 when it fits.
QByteArray timedBox(const QByteArray& whole, bool tkhd, quint32 first, quint64 duration)
{
    // A size field of 1 marks a 16-byte header with a 64-bit size.
    const qint64 header = whole.size() >= 8 && qFromBigEndian<quint32>(whole.constData()) == 1 ? 16 : 8;
    const QByteArray p = whole.mid(header);
    const bool wide = !p.isEmpty() && p[0] == 1;
    const qint64 timeBytes = wide ? 8 : 4;
    // The part that is rewritten: in version 0 it is 4 + 8 + 4 + 4 = 20 bytes for mvhd and mdhd,
    // and 24 for tkhd with its reserved word.
    const qint64 headBytes = 4 + 2 * timeBytes + 4 + (tkhd ? 4 : 0) + timeBytes;
    // A box too short to hold these fields gives an empty array, so callers that append it add
    // nothing.
    if (p.size() < headBytes)
        return QByteArray();
    const auto read = [&](qint64 at, int bytes) {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | quint8(p[at + i]);
        return v;
    };
    const quint64 created = read(4, int(timeBytes));
    const quint64 modified = read(4 + timeBytes, int(timeBytes));
    // The version applies to all three values at once, so a single one beyond 32 bits makes them
    // all 8 bytes wide.
    const bool outWide = !fits32(created) || !fits32(modified) || !fits32(duration);
    const int outTime = outWide ? 8 : 4;
    QByteArray b;
    u8(b, outWide ? 1 : 0);
    b.append(p.mid(1, 3)); // flags
    appendBe(b, created, outTime);
    appendBe(b, modified, outTime);
    u32(b, first);
    if (tkhd)
        u32(b, 0);
    appendBe(b, duration, outTime);
    b.append(p.mid(headBytes));
    QByteArray out;
    // The new box gets an 8-byte header even if the source had a 16-byte one; the type is taken
    // from bytes 4 to 7, where both forms have it.
    u32(out, quint32(8 + b.size()));
    out.append(whole.mid(4, 4));
    return out + b;
}

// Runs of equal values as (count, value) pairs.
template <typename Get>
std::vector<std::pair<quint64, qint64>> runs(const std::vector<Mp4Sample>& samples, Get get)
{
    // Counts media samples, not entries: single samples with the values 1001, 1001, 1000 give (2,
    // 1001) and (1, 1000), and a grouped entry adds its whole count.
    std::vector<std::pair<quint64, qint64>> out;
    for (const Mp4Sample& s : samples) {
        const qint64 v = get(s);
        if (!out.empty() && out.back().second == v)
            out.back().first += s.count;
        else
            out.push_back({s.count, v});
    }
    return out;
}

} // namespace

// Makes the header boxes of a text track that has no source file. dinf stays empty, and trak()
// then puts in a default one.
Mp4Track Mp4SegmentWriter::nmeaTextTrack()
{
    Mp4Track t;
    t.handler = quint32('t') << 24 | quint32('e') << 16 | quint32('x') << 8 | 't';
    t.timescale = 1000;
    // Version 0 heads; times and durations are filled in by timedBox.
    QByteArray tkhd(12, '\0');
    u32(tkhd, 0); // track id
    u32(tkhd, 0);
    u32(tkhd, 0); // duration
    tkhd += QByteArray(8, '\0');
    u32(tkhd, 0); // layer, alternate group
    u32(tkhd, 0); // volume, reserved
    // The identity matrix. The first two diagonal values are 1.0 in 16.16 fixed point, the last is
    // 1.0 in 2.30.
    for (quint32 m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        u32(tkhd, m);
    u32(tkhd, 0); // width, height
    u32(tkhd, 0);
    // The lowest flags byte, which timedBox carries over unchanged.
    tkhd[3] = 0x02; // in the movie, not enabled: players do not show it by themselves
    t.tkhd = box("tkhd", tkhd);
    QByteArray mdhd(12, '\0');
    u32(mdhd, t.timescale);
    u32(mdhd, 0);
    // Three letters of 5 bits, each less 0x60: u = 21, n = 14, d = 4, so 21 * 1024 + 14 * 32 + 4 =
    // 0x55C4.
    u16be(mdhd, 0x55C4); // language "und"
    u16be(mdhd, 0);
    t.mdhd = box("mdhd", mdhd);
    QByteArray hdlr(8, '\0');
    hdlr += "text";
    hdlr += QByteArray(12, '\0');
    // A length of 5 takes in the terminating zero, which ends the name.
    hdlr += QByteArray("NMEA", 5);
    t.hdlr = box("hdlr", hdlr);
    t.mediaHeader = fullBox("nmhd", 0, 0, {});
    // 3GPP TextSampleEntry: reserved, data reference, display flags,
    // justification, background, text box, style, font table.
    QByteArray e(6, '\0');
    // Points to the first entry of the data reference table, the only one in trak()'s default
    // `dinf`.
    u16be(e, 1);
    u32(e, 0);
    e += QByteArray::fromHex("01ff00000000");
    e += QByteArray(8, '\0');
    u16be(e, 0); // style: first and last character, font 1, plain, 18, white
    u16be(e, 0);
    u16be(e, 1);
    e += QByteArray::fromHex("0012ffffffff");
    // One font with id 1, the number the style above refers to, then the length of its name and
    // the name.
    QByteArray ftab;
    u16be(ftab, 1);
    u16be(ftab, 1);
    ftab += char(5);
    ftab += "Serif";
    e += box("ftab", ftab);
    QByteArray stsd;
    u32(stsd, 1);
    stsd += box("tx3g", e);
    t.stsd = fullBox("stsd", 0, 0, stsd);
    return t;
}

Mp4SegmentWriter::Mp4SegmentWriter(int fd)
    : fd(fd)
    , buffer(new char[bufferBytes])
{
}

// Frees the buffer but does not close the descriptor, which stays with the caller.
Mp4SegmentWriter::~Mp4SegmentWriter() = default;

bool Mp4SegmentWriter::fail(const QString& why)
{
    // Later errors often follow from the first, so only the first text is kept. The false result
    // lets callers return this call directly.
    if (failure.isEmpty())
        failure = why;
    return false;
}

bool Mp4SegmentWriter::flush()
{
    const char* p = buffer.get();
    qint64 left = buffered;
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, p, size_t(qMin(left, ioBytes)));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno and is reported as a full disk.
        if (n <= 0)
            return fail(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
        p += n;
        left -= n;
        if (progress)
            progress();
    }
    buffered = 0;
    return true;
}

bool Mp4SegmentWriter::put(const char* data, qint64 size)
{
    if (!failure.isEmpty())
        return false;
    while (size > 0) {
        // Flushes only when the buffer is full and more data is waiting, so up to 4 MiB can stay
        // in memory until finish().
        if (buffered == bufferBytes && !flush())
            return false;
        const qint64 n = qMin(size, bufferBytes - buffered);
        std::memcpy(buffer.get() + buffered, data, size_t(n));
        buffered += n;
        // Counted when buffered, not when written, so position is the place in the file where the
        // next byte will go.
        position += n;
        data += n;
        size -= n;
    }
    return true;
}

bool Mp4SegmentWriter::begin(const QByteArray& ftyp, const QByteArray& mvhd)
{
    // Kept until moov() rewrites its timescale, duration and next track id.
    movieHeader = mvhd;
    QByteArray head = ftyp;
    if (head.isEmpty()) {
        QByteArray p("isom");
        u32(p, 512);
        p += QByteArray("isomiso2mp41");
        head = box("ftyp", p);
    }
    // A `free` box the media data's header can grow into when it needs a
    // 64-bit size, as ffmpeg does.
    head += box("free", QByteArray());
    // The place of the `mdat` size field, taken before the header is added. With the default
    // 28-byte `ftyp` and the 8-byte `free` box it is 36 in a new file.
    mdatStart = position + head.size();
    // A placeholder: the size is known only in finish(), which writes over it.
    u32(head, 0);
    head += "mdat";
    return put(head.constData(), head.size());
}

int Mp4SegmentWriter::addTrack(const Track& track)
{
    Out out;
    out.meta = track;
    tracks.push_back(std::move(out));
    // This index is what copyChunk() and addChunk() take; the track's id in the file is one
    // higher.
    return int(tracks.size()) - 1;
}

void Mp4SegmentWriter::addSamples(Out& out, const Mp4Sample* samples, size_t count, qint64 offset)
{
    Chunk c;
    c.offset = offset;
    for (size_t i = 0; i < count; ++i) {
        Mp4Sample s = samples[i];
        // The source's place no longer applies. In the new file a sample is found through its
        // chunk's offset and the sizes before it.
        s.offset = 0;
        // Decode times are counted anew from the track's own total, so samples taken from
        // different places follow each other without a gap.
        s.dts = out.nextDts;
        out.nextDts += qint64(s.delta) * s.count;
        c.samples += s.count;
        // Adjacent entries of a sound run join again.
        if (s.count > 1 && !out.samples.empty() && out.samples.back().count > 1 && out.samples.back().delta == s.delta
            && out.samples.back().size == s.size && quint64(out.samples.back().count) + s.count <= 0xFFFFFFFFu)
            out.samples.back().count += s.count;
        else
            out.samples.push_back(s);
    }
    // A chunk without samples gets no entry in the chunk tables.
    if (c.samples > 0)
        out.chunks.push_back(c);
}

bool Mp4SegmentWriter::copyChunk(int track, int sourceFd, const Mp4Sample* samples, size_t count)
{
    if (!failure.isEmpty())
        return false;
    // Taken before the first byte is buffered, as position moves with the copying.
    const qint64 offset = position;
    for (size_t i = 0; i < count;) {
        // A run of samples that lie one after the other in the source.
        qint64 from = samples[i].offset, bytes = 0;
        // The loop below takes at least sample i, since bytes is still 0, so i always moves on.
        // Samples of 50 bytes at 100, 30 at 150 and one at 400 become a run of 80 bytes from 100
        // and another from 400.
        size_t j = i;
        while (j < count && samples[j].offset == from + bytes) {
            bytes += samples[j].bytes();
            ++j;
        }
        while (bytes > 0) {
            if (buffered == bufferBytes && !flush())
                return false;
            // Limited by the run, by the free room in the buffer and by the most one call may ask
            // for.
            const qint64 want = qMin(qMin(bytes, bufferBytes - buffered), ioBytes);
            // Reads straight into the output buffer, and pread leaves the source descriptor's own
            // position alone.
            const ssize_t n = ::pread(sourceFd, buffer.get() + buffered, size_t(want), from);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return fail(n < 0 ? QStringLiteral("the clip cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))
                                  : QStringLiteral("the clip ends before its samples"));
            buffered += n;
            position += n;
            from += n;
            bytes -= n;
            if (progress)
                progress();
        }
        i = j;
    }
    // Samples are noted only once all their bytes are in, so a failed copy leaves no entries
    // behind.
    addSamples(tracks[size_t(track)], samples, count, offset);
    return true;
}

// The sizes in samples should add up to size, because a player finds each sample by adding sizes
// from the chunk's start.
bool Mp4SegmentWriter::addChunk(int track, const char* data, qint64 size, const std::vector<Mp4Sample>& samples)
{
    const qint64 offset = position;
    if (!put(data, size))
        return false;
    addSamples(tracks[size_t(track)], samples.data(), samples.size(), offset);
    return true;
}

QByteArray Mp4SegmentWriter::sampleTables(const std::vector<Mp4Sample>& samples, const std::vector<Chunk>& chunks)
{
    QByteArray stbl;
    {
        QByteArray p;
        const auto r = runs(samples, [](const Mp4Sample& s) { return qint64(s.delta); });
        u32(p, r.size());
        for (const auto& [n, v] : r) {
            u32(p, n);
            u32(p, quint64(v));
        }
        stbl += fullBox("stts", 0, 0, p);
    }
    // These decide which optional tables are written: offsets for `ctts`, allSync for `stss`.
    bool offsets = false, negative = false, allSync = true;
    for (const Mp4Sample& s : samples) {
        offsets |= s.cts != 0;
        negative |= s.cts < 0;
        allSync &= s.sync;
    }
    if (offsets) {
        QByteArray p;
        const auto r = runs(samples, [](const Mp4Sample& s) { return qint64(s.cts); });
        u32(p, r.size());
        for (const auto& [n, v] : r) {
            u32(p, n);
            u32(p, quint32(qint32(v)));
        }
        // Signed offsets need version 1; version 0 is enough while none is negative.
        stbl += fullBox("ctts", negative ? 1 : 0, 0, p);
    }
    // Leaving the table out means that every sample is a key frame, which is how TableReader reads
    // it as well.
    if (!allSync) {
        QByteArray p, numbers;
        quint64 number = 1, keys = 0;
        for (const Mp4Sample& s : samples) {
            if (s.sync) {
                u32(numbers, number);
                ++keys;
            }
            // Sample numbers start at 1 and count media samples, so a grouped entry moves on by
            // its whole count.
            number += s.count;
        }
        u32(p, keys);
        stbl += fullBox("stss", 0, 0, p + numbers);
    }
    {
        QByteArray p, entries;
        quint64 n = 0;
        quint32 last = 0;
        for (size_t i = 0; i < chunks.size(); ++i) {
            // An entry is written only where the samples per chunk change: chunks of 10, 10 and 5
            // give (1, 10) and (3, 5).
            if (i == 0 || chunks[i].samples != last) {
                u32(entries, i + 1);
                u32(entries, chunks[i].samples);
                u32(entries, 1);
                last = chunks[i].samples;
                ++n;
            }
        }
        u32(p, n);
        stbl += fullBox("stsc", 0, 0, p + entries);
    }
    {
        QByteArray p;
        quint64 total = 0;
        bool constant = !samples.empty();
        for (const Mp4Sample& s : samples) {
            total += s.count;
            // One size shared by all samples is written once, in place of a list with a number for
            // each.
            constant &= s.size == samples.front().size;
        }
        if (constant) {
            u32(p, samples.front().size);
            u32(p, total);
        } else {
            u32(p, 0);
            u32(p, total);
            for (const Mp4Sample& s : samples) {
                // The list has one number per media sample, so grouped entries are spread out
                // again.
                for (quint32 i = 0; i < s.count; ++i)
                    u32(p, s.size);
            }
        }
        stbl += fullBox("stsz", 0, 0, p);
    }
    {
        // Chunks are noted in the order they are written, so the last offset is the largest and
        // decides the width for all.
        const bool wide = !chunks.empty() && !fits32(quint64(chunks.back().offset));
        QByteArray p;
        u32(p, chunks.size());
        for (const Chunk& c : chunks)
            appendBe(p, quint64(c.offset), wide ? 8 : 4);
        stbl += fullBox(wide ? "co64" : "stco", 0, 0, p);
    }

    return stbl;
}

QByteArray Mp4SegmentWriter::trak(const Out& out, quint32 id) const
{
    const Track& t = out.meta;
    // The track's own timescale wins over that of its source boxes when it is not zero.
    const quint32 timescale = t.timescale ? t.timescale : t.boxes.timescale;
    const qint64 delay = scale(t.delayNs, movieTimescale);
    const qint64 shown = scale(t.durationNs, movieTimescale);

    const QByteArray stbl = t.boxes.stsd + sampleTables(out.samples, out.chunks);
    QByteArray minf = t.boxes.mediaHeader;
    // The default data reference is a single `url ` entry with flag 1, which says that the media
    // is in this same file.
    minf += t.boxes.dinf.isEmpty() ? box("dinf", fullBox("dref", 0, 0, QByteArray::fromHex("00000001") + fullBox("url ", 0, 1, {})))
                                   : t.boxes.dinf;
    minf += box("stbl", stbl);
    // The media duration is the sum of all sample durations, in the track's timescale. The edit
    // list and tkhd below use the movie's timescale instead.
    const QByteArray mdia = timedBox(t.boxes.mdhd, false, timescale, quint64(out.nextDts)) + t.boxes.hdlr + box("minf", minf);

    QByteArray elst;
    const bool wide = !fits32(quint64(delay)) || !fits32(quint64(shown)) || !fits32(quint64(t.mediaTime));
    quint32 entries = 0;
    const auto entry = [&](qint64 duration, qint64 mediaTime) {
        appendBe(elst, quint64(duration), wide ? 8 : 4);
        appendBe(elst, quint64(mediaTime), wide ? 8 : 4);
        u32(elst, 0x00010000); // rate 1.0
        ++entries;
    };
    // A media time of -1 makes an empty edit that holds the track back. It has to come before the
    // edit that shows the media.
    if (delay > 0)
        entry(delay, -1);
    entry(shown, t.mediaTime);
    QByteArray elstPayload;
    // The count goes in front of the entries but is known only after they are built, hence the
    // separate array.
    u32(elstPayload, entries);
    const QByteArray edts = box("edts", fullBox("elst", wide ? 1 : 0, 0, elstPayload + elst));

    return box("trak", timedBox(t.boxes.tkhd, true, id, quint64(delay + shown)) + edts + box("mdia", mdia));
}

QByteArray Mp4SegmentWriter::moov(const QByteArray& extra) const
{
    QByteArray traks;
    qint64 longest = 0;
    quint32 id = 0;
    for (const Out& out : tracks) {
        traks += trak(out, ++id);
        // The same sum trak() puts in tkhd, so the movie lasts as long as its longest track.
        longest = qMax(longest, scale(out.meta.delayNs, movieTimescale) + scale(out.meta.durationNs, movieTimescale));
    }
    QByteArray mvhd = timedBox(movieHeader, false, movieTimescale, quint64(longest));
    // id is now the last one used. The field is the final four bytes of mvhd, and the test skips
    // it when timedBox gave back nothing.
    if (mvhd.size() >= 4)
        qToBigEndian(id + 1, mvhd.data() + mvhd.size() - 4); // next_track_ID
    return box("moov", mvhd + traks + extra);
}

bool Mp4SegmentWriter::finish(const QByteArray& inMoov, const QByteArray& after)
{
    if (!flush())
        return false;
    // Counts from the size field, so the 8-byte header is included. It is taken before `moov` is
    // added, which lies outside `mdat`.
    const qint64 mdatSize = position - mdatStart;
    QByteArray head;
    qint64 at = mdatStart;
    if (fits32(quint64(mdatSize))) {
        u32(head, quint64(mdatSize));
    } else {
        // Over the `free` box: a 64-bit size.
        at -= 8;
        u32(head, 1);
        head += "mdat";
        // The box now starts 8 bytes earlier and is that much longer. The 16 bytes written cover
        // the `free` box and the old header exactly, so no media data moves.
        u64(head, quint64(mdatSize + 8));
    }
    // pwrite does not move the descriptor's position, so the index that follows still goes to the
    // end of the file.
    if (::pwrite(fd, head.constData(), size_t(head.size()), at) != head.size())
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray m = moov(inMoov);
    return put(m.constData(), m.size()) && put(after.constData(), after.size()) && flush();
}
