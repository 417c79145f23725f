#include "export/avi_rescue.h"

#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QtEndian>

#include <vector>

namespace AviRescue {

namespace {

quint32 le32(const uchar* p)
{
    return qFromLittleEndian<quint32>(p);
}

void putLe32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

QString line(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), reason);
}

// "00dc", "01wb", ...: two digits of the stream, two letters of the kind.
int streamOf(quint32 id)
{
    const char c0 = char(id & 0xff), c1 = char(id >> 8 & 0xff);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9')
        return -1;
    return (c0 - '0') * 10 + (c1 - '0');
}

struct Chunk {
    qint64 at;   // of its header
    quint32 id;
    quint32 size;
};

} // namespace

ClipRescue::Outcome rescue(const ClipRescue::Request& r, const uchar* data, qint64 size)
{
    ClipRescue::Outcome o;
    o.fileBytes = size;
    // RIFF AVI, then LIST hdrl whole, then the LIST movi.
    qint64 hdrlAt = -1, hdrlSize = 0, moviAt = -1;
    for (qint64 pos = 12; pos + 12 <= size;) {
        const quint32 id = qFromBigEndian<quint32>(data + pos);
        const qint64 n = le32(data + pos + 4);
        const quint32 kind = qFromBigEndian<quint32>(data + pos + 8);
        if (id == 0x4c495354 /* LIST */ && kind == 0x6864726c /* hdrl */ && pos + 8 + n <= size) {
            hdrlAt = pos;
            hdrlSize = 8 + n;
        } else if (id == 0x4c495354 && kind == 0x6d6f7669 /* movi */) {
            moviAt = pos;
            break;
        }
        pos += 8 + n + (n & 1);
    }
    if (hdrlAt < 0 || moviAt < 0) {
        o.error = line(r.clip, QStringLiteral("nothing to rescue: the AVI's header or its media list is not whole"));
        return o;
    }

    // Whole chunks from the start of movi on.
    std::vector<Chunk> chunks;
    const qint64 moviEnd = qMin<qint64>(size, moviAt + 8 + qint64(le32(data + moviAt + 4)));
    qint64 pos = moviAt + 12;
    while (pos + 8 <= moviEnd) {
        const quint32 id = le32(data + pos);
        const quint32 n = le32(data + pos + 4);
        if (pos + 8 + qint64(n) > size)
            break;
        if (qFromBigEndian<quint32>(data + pos) == 0x4c495354) { // a rec list: its chunks follow
            pos += 12;
            continue;
        }
        if (streamOf(id) < 0 && qFromBigEndian<quint32>(data + pos) != 0x4a554e4b /* JUNK */)
            break;
        if (streamOf(id) >= 0)
            chunks.push_back(Chunk{pos, id, n});
        pos += 8 + qint64(n) + (n & 1);
    }
    const qint64 keptEnd = qMin(pos, size);
    int firstPicture = -1;
    std::vector<quint32> perStream(100, 0), bytesPerStream(100, 0);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const int s = streamOf(chunks[i].id);
        ++perStream[std::size_t(s)];
        bytesPerStream[std::size_t(s)] += chunks[i].size;
        if (firstPicture < 0 && s == 0 && chunks[i].size > 0)
            firstPicture = int(i);
    }
    if (firstPicture < 0) {
        o.error = line(r.clip, QStringLiteral("nothing to rescue: the recording was cut before its first whole picture"));
        return o;
    }
    const Chunk& first = chunks[std::size_t(firstPicture)];
    QImage picture;
    if (!picture.loadFromData(data + first.at + 8, int(first.size))) {
        o.error = line(r.clip, QStringLiteral("its first picture does not decode; nothing written"));
        return o;
    }

    // The header list with its counts set to the chunks kept.
    QByteArray hdrl(reinterpret_cast<const char*>(data + hdrlAt), int(hdrlSize));
    int stream = 0;
    qint64 microPerFrame = 0;
    for (qint64 at = 12; at + 8 <= hdrl.size();) {
        const quint32 id = qFromBigEndian<quint32>(hdrl.constData() + at);
        const qint64 n = qFromLittleEndian<quint32>(hdrl.constData() + at + 4);
        if (id == 0x61766968 /* avih */ && n >= 20) {
            microPerFrame = qFromLittleEndian<quint32>(hdrl.constData() + at + 8);
            qToLittleEndian(perStream[0], hdrl.data() + at + 8 + 16);
        } else if (id == 0x4c495354) { // LIST strl: look inside
            at += 12;
            continue;
        } else if (id == 0x73747268 /* strh */ && n >= 48 && stream < 100) {
            const quint32 sampleSize = qFromLittleEndian<quint32>(hdrl.constData() + at + 8 + 44);
            const quint32 length = sampleSize > 0 ? bytesPerStream[std::size_t(stream)] / sampleSize
                                                  : perStream[std::size_t(stream)];
            qToLittleEndian(length, hdrl.data() + at + 8 + 32);
            ++stream;
        }
        at += 8 + n + (n & 1);
    }

    QByteArray index;
    for (const Chunk& c : chunks) {
        putLe32(index, c.id);
        putLe32(index, 0x10); // every chunk of the camera's streams starts a frame
        putLe32(index, quint32(c.at - (moviAt + 8)));
        putLe32(index, c.size);
    }
    const qint64 moviBytes = keptEnd - (moviAt + 8);
    QByteArray head;
    head += "RIFF";
    putLe32(head, quint32(4 + hdrl.size() + (moviAt - hdrlAt - hdrlSize) + 8 + moviBytes + 8 + index.size()));
    head += "AVI ";
    QSaveFile out(r.target);
    bool ok = out.open(QIODevice::WriteOnly);
    ok = ok && out.write(head) == head.size() && out.write(hdrl) == hdrl.size();
    // Anything between the header list and movi (JUNK padding) as it was.
    const qint64 between = moviAt - hdrlAt - hdrlSize;
    ok = ok && out.write(reinterpret_cast<const char*>(data + hdrlAt + hdrlSize), between) == between;
    QByteArray moviHead = "LIST";
    putLe32(moviHead, quint32(moviBytes));
    ok = ok && out.write(moviHead) == moviHead.size();
    ok = ok && out.write(reinterpret_cast<const char*>(data + moviAt + 8), moviBytes) == moviBytes;
    QByteArray indexHead = "idx1";
    putLe32(indexHead, quint32(index.size()));
    ok = ok && out.write(indexHead) == indexHead.size() && out.write(index) == index.size();
    if (!ok || !out.commit()) {
        o.error = line(r.target, out.errorString());
        return o;
    }
    o.ok = true;
    // The camera puts nothing of the drive into movi: its records come in
    // the trailer it writes after the index when it closes the file, and
    // they carry no time, so even a part of them could not be placed.
    o.withoutTelemetry = QStringLiteral("the camera writes an AVI's telemetry only when it closes the file");
    o.pictures = int(perStream[0]);
    o.soundFrames = int(perStream[1]);
    o.rescuedMs = microPerFrame * perStream[0] / 1000;
    o.rescuedBytes = keptEnd;
    return o;
}

} // namespace AviRescue
