/*
 * Builds the new index by walking the reference's box tree and writing it out again, box by box.
 * For each track that has samples, the end of its media and of its presentation are computed
 * first, since the headers and edits around the sample tables need them. The tracks are built
 * before the movie box, because the movie header's duration is that of the longest one. Three
 * lengths must not be mixed up: media time in the track's scale, the same in the movie's scale,
 * and the presentation's end, which only the edits use.
 */
#include "export/rescued_moov.h"

#include "export/mp4_segment_writer.h"

#include <QtEndian>

#include <functional>

namespace RescuedMoov {

namespace {

using Mp4Tables::fourcc;

void put32(QByteArray& b, quint32 v)
{
    char c[4];
    qToBigEndian(v, c);
    b.append(c, 4);
}

// The size field counts its own 8 bytes of header: a payload of 12 bytes gives a box of size 20.
QByteArray box(quint32 type, const QByteArray& payload)
{
    QByteArray b;
    b.reserve(payload.size() + 8);
    put32(b, quint32(payload.size() + 8));
    put32(b, type);
    b.append(payload);
    return b;
}

// Each child box of a payload: its type, its payload, the box itself.
void forEachChild(const QByteArray& payload, const std::function<void(quint32, const QByteArray&, const QByteArray&)>& f)
{
    const auto* p = reinterpret_cast<const uchar*>(payload.constData());
    qint64 at = 0;
    while (at <= payload.size() - 8) {
        qint64 size = qFromBigEndian<quint32>(p + at);
        int header = 8;
        // A size of 1 means the real size follows the type as 64 bits, so the payload starts at
        // 16; a size of 0 means the box runs to the end.
        if (size == 1 && at <= payload.size() - 16) {
            size = qint64(qFromBigEndian<quint64>(p + at + 8));
            header = 16;
        } else if (size == 0) {
            size = payload.size() - at;
        }
        // A size below its header would not move the walk on properly, and one past the end would
        // read foreign bytes. The walk ends there; children already handed out stay handled.
        if (size < header || size > payload.size() - at)
            return;
        f(qFromBigEndian<quint32>(p + at + 4), payload.mid(at + header, size - header), payload.mid(at, size));
        at += size;
    }
}

// Rounds down; the product is taken in 128 bits because units times scale can exceed 64.
qint64 scaled(qint64 units, quint32 from, quint32 to)
{
    return from == 0 ? 0 : qint64((__int128(units) * to) / from);
}

// tkhd, mvhd and mdhd keep their duration at the same place: after version
// and flags, creation and modification times (and, in tkhd, the track id and
// a reserved word).
QByteArray withDuration(const QByteArray& payload, qint64 durationAt32, qint64 durationAt64, qint64 duration)
{
    QByteArray p = payload;
    if (p.isEmpty())
        return p;
    // Version 1 boxes hold 64-bit times and durations, others 32-bit ones, hence the two offsets.
    // A payload too short for the field is returned unchanged.
    if (p[0] == 1) {
        if (p.size() >= durationAt64 + 8)
            qToBigEndian(quint64(duration), p.data() + durationAt64);
    } else if (p.size() >= durationAt32 + 4) {
        qToBigEndian(quint32(qMin<qint64>(duration, 0xFFFFFFFFll)), p.data() + durationAt32);
    }
    return p;
}

// 1001 units at 30000 per second are 33.4 at 1000 per second: this gives 34, where scaled() gives
// 33.
qint64 scaledUp(qint64 units, quint32 from, quint32 to)
{
    return from == 0 ? 0 : qint64((__int128(units) * to + from - 1) / from);
}

// Each edit that shows media runs to the new end of the track's
// presentation (rounded up: a player cuts the last sample to the edit).
QByteArray withEdits(const QByteArray& elst, qint64 presentationEnd, quint32 mediaScale, quint32 movieScale)
{
    QByteArray p = elst;
    if (p.size() < 8)
        return p;
    const bool wide = p[0] == 1;
    const qint64 entry = wide ? 20 : 12;
    const quint32 count = qFromBigEndian<quint32>(p.constData() + 4);
    // The count comes from the reference, so the payload's real length bounds the loop too.
    for (quint32 i = 0; i < count && 8 + (i + 1) * entry <= p.size(); ++i) {
        char* e = p.data() + 8 + i * entry;
        const qint64 mediaTime = wide ? qint64(qFromBigEndian<quint64>(e + 8)) : qint64(qFromBigEndian<qint32>(e + 4));
        // A negative media time marks an empty edit, a pause before the media, whose length must
        // stay.
        if (mediaTime < 0)
            continue;
        const qint64 shown = scaledUp(qMax<qint64>(0, presentationEnd - mediaTime), mediaScale, movieScale);
        if (wide)
            qToBigEndian(quint64(shown), e);
        else
            qToBigEndian(quint32(qMin<qint64>(shown, 0xFFFFFFFFll)), e);
    }
    return p;
}

// The segment export's tables, each sample a chunk of its own; a sample's
// duration is the time to the next, the last one's as given.
QByteArray sampleTables(const QByteArray& stsd, const NewTrack& t)
{
    std::vector<Mp4Sample> samples = t.samples;
    std::vector<Mp4SegmentWriter::Chunk> chunks;
    chunks.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i].count = 1;
        // Decoding times 0, 3000, 6000 give durations 3000 and 3000, then lastDuration.
        samples[i].delta = i + 1 < samples.size() ? quint32(samples[i + 1].dts - samples[i].dts) : t.lastDuration;
        chunks.push_back(Mp4SegmentWriter::Chunk{samples[i].offset, 1});
    }
    return stsd + Mp4SegmentWriter::sampleTables(samples, chunks);
}

QByteArray trak(const Mp4Tables::Track& ref, const NewTrack& t, quint32 movieScale, qint64* movieDuration)
{
    const qint64 media = t.samples.empty() ? 0 : t.samples.back().dts + t.lastDuration;
    qint64 presentationEnd = 0;
    // With reordered pictures the last one decoded need not be the last one shown, so the latest
    // end over the samples counts.
    for (const auto& s : t.samples)
        presentationEnd = qMax(presentationEnd, s.dts + s.cts + t.lastDuration);
    const qint64 inMovie = scaled(media, ref.timescale, movieScale);
    *movieDuration = inMovie;

    // Rebuilds a container: the boxes the new samples change are written
    // anew, every other box is copied.
    std::function<QByteArray(const QByteArray&)> rebuild = [&](const QByteArray& payload) {
        QByteArray out;
        forEachChild(payload, [&](quint32 type, const QByteArray& body, const QByteArray& whole) {
            if (type == fourcc("mdia") || type == fourcc("minf") || type == fourcc("edts")) {
                out += box(type, rebuild(body));
            } else if (type == fourcc("stbl")) {
                QByteArray stsd;
                forEachChild(body, [&](quint32 t2, const QByteArray&, const QByteArray& w2) {
                    if (t2 == fourcc("stsd"))
                        stsd = w2;
                });
                // Only the sample description survives from the old table box; its other children
                // describe the reference's samples and would contradict the new ones.
                out += box(type, sampleTables(stsd, t));
            } else if (type == fourcc("tkhd")) {
                // In the movie's scale, at 20 = 4 + 4 + 4 + 4 + 4 bytes; version 1 has two times
                // of 8 bytes, so 28.
                out += box(type, withDuration(body, 20, 28, inMovie));
            } else if (type == fourcc("mdhd")) {
                // In the track's own scale, unlike the track header; the timescale field precedes
                // the duration here.
                out += box(type, withDuration(body, 16, 24, media));
            } else if (type == fourcc("elst")) {
                out += box(type, withEdits(body, presentationEnd, ref.timescale, movieScale));
            } else {
                out += whole;
            }
        });
        return out;
    };
    return box(fourcc("trak"), rebuild(ref.trak));
}

} // namespace

QByteArray build(const Mp4Tables::Movie& reference, const std::vector<NewTrack>& tracks)
{
    QByteArray traks;
    qint64 longest = 0;
    for (std::size_t i = 0; i < reference.tracks.size() && i < tracks.size(); ++i) {
        if (tracks[i].samples.empty())
            continue;
        qint64 d = 0;
        traks += trak(reference.tracks[i], tracks[i], reference.timescale, &d);
        longest = qMax(longest, d);
    }
    QByteArray payload;
    forEachChild(reference.moov, [&](quint32 type, const QByteArray& body, const QByteArray& whole) {
        if (type == fourcc("mvhd")) {
            payload += box(type, withDuration(body, 16, 24, longest));
            // The new tracks go in right behind the movie header, whatever place the old ones had;
            // those are dropped below.
            payload += traks;
        } else if (type != fourcc("trak") && type != fourcc("iods")) {
            payload += whole;
        }
    });
    return box(fourcc("moov"), payload);
}

} // namespace RescuedMoov
