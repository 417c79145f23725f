#include "export/rescued_moov.h"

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

void put64(QByteArray& b, quint64 v)
{
    char c[8];
    qToBigEndian(v, c);
    b.append(c, 8);
}

QByteArray box(quint32 type, const QByteArray& payload)
{
    QByteArray b;
    b.reserve(payload.size() + 8);
    put32(b, quint32(payload.size() + 8));
    put32(b, type);
    b.append(payload);
    return b;
}

QByteArray fullBox(quint32 type, quint8 version, const QByteArray& rest)
{
    QByteArray p;
    put32(p, quint32(version) << 24);
    p.append(rest);
    return box(type, p);
}

// Each child box of a payload: its type, its payload, the box itself.
void forEachChild(const QByteArray& payload, const std::function<void(quint32, const QByteArray&, const QByteArray&)>& f)
{
    const auto* p = reinterpret_cast<const uchar*>(payload.constData());
    qint64 at = 0;
    while (at <= payload.size() - 8) {
        qint64 size = qFromBigEndian<quint32>(p + at);
        int header = 8;
        if (size == 1 && at <= payload.size() - 16) {
            size = qint64(qFromBigEndian<quint64>(p + at + 8));
            header = 16;
        } else if (size == 0) {
            size = payload.size() - at;
        }
        if (size < header || size > payload.size() - at)
            return;
        f(qFromBigEndian<quint32>(p + at + 4), payload.mid(at + header, size - header), payload.mid(at, size));
        at += size;
    }
}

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
    if (p[0] == 1) {
        if (p.size() >= durationAt64 + 8)
            qToBigEndian(quint64(duration), p.data() + durationAt64);
    } else if (p.size() >= durationAt32 + 4) {
        qToBigEndian(quint32(qMin<qint64>(duration, 0xFFFFFFFFll)), p.data() + durationAt32);
    }
    return p;
}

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
    for (quint32 i = 0; i < count && 8 + (i + 1) * entry <= p.size(); ++i) {
        char* e = p.data() + 8 + i * entry;
        const qint64 mediaTime = wide ? qint64(qFromBigEndian<quint64>(e + 8)) : qint64(qFromBigEndian<qint32>(e + 4));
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

QByteArray sampleTables(const QByteArray& stsd, const Mp4Tables::Track& ref, const NewTrack& t)
{
    const auto& s = t.samples;
    QByteArray out = stsd;

    QByteArray stts;
    quint32 runs = 0;
    QByteArray entries;
    for (std::size_t i = 0; i < s.size();) {
        const auto duration = [&](std::size_t k) {
            return k + 1 < s.size() ? quint32(s[k + 1].dts - s[k].dts) : t.lastDuration;
        };
        const quint32 d = duration(i);
        std::size_t j = i + 1;
        while (j < s.size() && duration(j) == d)
            ++j;
        put32(entries, quint32(j - i));
        put32(entries, d);
        ++runs;
        i = j;
    }
    put32(stts, runs);
    out += fullBox(fourcc("stts"), 0, stts + entries);

    if (ref.hasCtts) {
        QByteArray ctts, list;
        quint32 n = 0;
        bool negative = false;
        for (std::size_t i = 0; i < s.size();) {
            std::size_t j = i + 1;
            while (j < s.size() && s[j].cts == s[i].cts)
                ++j;
            put32(list, quint32(j - i));
            put32(list, quint32(s[i].cts));
            negative = negative || s[i].cts < 0;
            ++n;
            i = j;
        }
        put32(ctts, n);
        out += fullBox(fourcc("ctts"), negative ? 1 : 0, ctts + list);
    }

    bool allKey = true;
    for (const auto& x : s)
        allKey = allKey && x.key;
    if (ref.hasStss && !allKey) {
        QByteArray list;
        quint32 n = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i].key) {
                put32(list, quint32(i + 1));
                ++n;
            }
        }
        QByteArray stss;
        put32(stss, n);
        out += fullBox(fourcc("stss"), 0, stss + list);
    }

    QByteArray stsc;
    put32(stsc, 1);
    put32(stsc, 1); // from the first chunk on
    put32(stsc, 1); // one sample each
    put32(stsc, 1); // the first sample description
    out += fullBox(fourcc("stsc"), 0, stsc);

    QByteArray stsz;
    put32(stsz, 0);
    put32(stsz, quint32(s.size()));
    for (const auto& x : s)
        put32(stsz, x.size);
    out += fullBox(fourcc("stsz"), 0, stsz);

    const bool wide = !s.empty() && s.back().offset + s.back().size > 0xFFFFFFFFll;
    QByteArray stco;
    put32(stco, quint32(s.size()));
    for (const auto& x : s) {
        if (wide)
            put64(stco, quint64(x.offset));
        else
            put32(stco, quint32(x.offset));
    }
    out += fullBox(fourcc(wide ? "co64" : "stco"), 0, stco);
    return out;
}

QByteArray trak(const Mp4Tables::Track& ref, const NewTrack& t, quint32 movieScale, qint64* movieDuration)
{
    const qint64 media = t.samples.empty() ? 0 : t.samples.back().dts + t.lastDuration;
    qint64 presentationEnd = 0;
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
                out += box(type, sampleTables(stsd, ref, t));
            } else if (type == fourcc("tkhd")) {
                out += box(type, withDuration(body, 20, 28, inMovie));
            } else if (type == fourcc("mdhd")) {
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
            payload += traks;
        } else if (type != fourcc("trak") && type != fourcc("iods")) {
            payload += whole;
        }
    });
    return box(fourcc("moov"), payload);
}

} // namespace RescuedMoov
