/*
 * Tells from a clip's container structure whether its recording was finished. examine() looks at
 * the first 12 bytes: a RIFF file of the AVI form goes to a walk over RIFF chunks, anything else
 * to a walk over top-level MP4 boxes. Each walk stops at the first structure that settles the
 * answer. An MP4 that passes then has its sample tables compared with the file size, since
 * complete boxes can still describe data that is not there.
 */
#include "export/cut_clip.h"

#include "export/mp4_tables.h"
#include "telemetry/counting_file.h"

#include <QtEndian>

namespace CutClip {

namespace {

using Mp4Tables::fourcc;

// A top-level box header as written, its size not cut to the file.
struct Box {
    quint32 type = 0;
    quint64 size = 0; // 0: runs to the end
    int header = 8;
};

// A size field of 1 means the real size follows in 64 bits, which makes the header 16 bytes long.
// A non-zero size smaller than its own header is refused, so a walk that adds b.size always moves
// forward.
bool boxAt(CountingFile& file, qint64 pos, Box& b)
{
    const QByteArrayView head = file.readAt(pos, 16);
    if (head.size() < 8)
        return false;
    const quint32 size32 = qFromBigEndian<quint32>(head.data());
    b.type = qFromBigEndian<quint32>(head.data() + 4);
    b.header = 8;
    b.size = size32;
    if (size32 == 1) {
        if (head.size() < 16)
            return false;
        b.size = qFromBigEndian<quint64>(head.data() + 8);
        b.header = 16;
    }
    return b.size == 0 || b.size >= quint64(b.header);
}

bool knownTopLevel(quint32 type)
{
    for (quint32 t : {fourcc("ftyp"), fourcc("free"), fourcc("skip"), fourcc("mdat"), fourcc("moov"), fourcc("wide"),
                      fourcc("uuid"), fourcc("udta"), fourcc("meta"), fourcc("pdin"), fourcc("moof"), fourcc("mfra"),
                      fourcc("sidx"), fourcc("styp"), fourcc("GPS ")}) {
        if (type == t)
            return true;
    }
    return false;
}

State examineMp4(CountingFile& file)
{
    const qint64 end = file.size();
    Box b;
    if (!boxAt(file, 0, b) || b.type != fourcc("ftyp"))
        return State::Unknown;
    bool moov = false, mdat = false;
    qint64 pos = 0;
    while (pos < end) {
        if (end - pos < 8)
            return mdat ? State::CutShort : State::Unknown; // a header half written
        // Garbage after an mdat is taken for the ragged end of a recording; without one it says
        // nothing about the format.
        if (!boxAt(file, pos, b) || !knownTopLevel(b.type))
            return mdat ? State::CutShort : State::Unknown;
        if (b.type == fourcc("mdat"))
            mdat = true;
        if (b.type == fourcc("moov"))
            moov = true;
        // A camera sets mdat's size when it closes the file; until then it
        // may stand at 0 ("to the end") as well as past the end.
        if (b.size == 0) {
            if (b.type == fourcc("mdat") && !moov)
                return State::CutShort;
            break;
        }
        // Compared unsigned, so a 64-bit size beyond the qint64 range ends here and cannot turn
        // negative in the cast below.
        if (b.size > quint64(end - pos))
            return State::CutShort;
        pos += qint64(b.size);
    }
    if (!mdat)
        return moov ? State::Whole : State::Unknown;
    if (!moov)
        return State::CutShort;
    return State::Whole;
}

bool tablesPastEnd(const QString& path, qint64 fileSize)
{
    const auto movie = Mp4Tables::read(path);
    if (!movie)
        return false;
    for (const Mp4Tables::Track& t : movie->tracks) {
        for (const Mp4Tables::Sample& s : t.samples) {
            // A sample may end exactly at the end of the file: offset 900 and size 100 fit 1000
            // bytes, size 101 does not.
            if (s.offset + qint64(s.size) > fileSize)
                return true;
        }
    }
    return false;
}

State examineAvi(CountingFile& file)
{
    const qint64 end = file.size();
    const QByteArrayView head = file.readAt(0, 12);
    if (head.size() < 12)
        return State::Unknown;
    const quint32 riffSize = qFromLittleEndian<quint32>(head.data() + 4);
    // The RIFF size leaves out its own 8 header bytes: a size of 992 needs a file of 1000.
    if (qint64(riffSize) + 8 > end)
        return State::CutShort;
    // The chunks of the RIFF list: hdrl, movi, idx1 (and anything after).
    bool movi = false, index = false;
    for (qint64 pos = 12; pos + 8 <= qint64(riffSize) + 8;) {
        const QByteArrayView h = file.readAt(pos, 12);
        if (h.size() < 8)
            break;
        const quint32 id = qFromBigEndian<quint32>(h.data());
        const quint32 size = qFromLittleEndian<quint32>(h.data() + 4);
        if (pos + 8 + qint64(size) > end)
            return State::CutShort;
        if (id == fourcc("LIST") && h.size() == 12 && qFromBigEndian<quint32>(h.data() + 8) == fourcc("movi"))
            movi = true;
        if (id == fourcc("idx1"))
            index = true;
        // Chunks are padded to even length and the size omits the pad byte: a size of 5 moves pos
        // by 8 + 5 + 1 = 14.
        pos += 8 + qint64(size) + (size & 1);
    }
    if (!movi)
        return State::Unknown;
    return index ? State::Whole : State::CutShort;
}

} // namespace

State examine(const QString& path)
{
    CountingFile file;
    if (!file.open(path))
        return State::Unknown;
    const QByteArrayView magic = file.readAt(0, 12);
    if (magic.size() == 12 && magic.first(4) == QByteArrayView("RIFF") && magic.sliced(8, 4) == QByteArrayView("AVI "))
        return examineAvi(file);
    const State mp4 = examineMp4(file);
    if (mp4 == State::Whole && tablesPastEnd(path, file.size()))
        return State::CutShort;
    return mp4;
}

} // namespace CutClip
