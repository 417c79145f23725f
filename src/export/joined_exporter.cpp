#include "export/joined_exporter.h"

#include "export/segment_telemetry.h"
#include "export/telemetry_box_writer.h"
#include "telemetry/mp4_telemetry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSize>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using TelemetryBoxWriter::be32;
using TelemetryBoxWriter::box;

constexpr qint64 maxMoovBytes = 64 * 1024 * 1024;
constexpr quint64 maxSamples = 50000000;

QByteArray be16(quint16 v)
{
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray fullBox(const char* type, quint8 version, quint32 flags, const QByteArray& payload)
{
    return box(type, be32(quint32(version) << 24 | (flags & 0xFFFFFF)) + payload);
}

// A box in memory: its type, its payload, and the whole box as read.
struct Box {
    QByteArray type;
    QByteArrayView payload;
    QByteArrayView whole;
};

// The child boxes of a payload; a malformed size ends the list.
std::vector<Box> children(QByteArrayView in)
{
    std::vector<Box> out;
    qsizetype pos = 0;
    while (pos + 8 <= in.size()) {
        quint64 size = qFromBigEndian<quint32>(in.data() + pos);
        qsizetype header = 8;
        if (size == 1) {
            if (pos + 16 > in.size())
                break;
            size = qFromBigEndian<quint64>(in.data() + pos + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(in.size() - pos);
        }
        if (size < quint64(header) || size > quint64(in.size() - pos))
            break;
        out.push_back({QByteArray(in.data() + pos + 4, 4), in.sliced(pos + header, qsizetype(size) - header),
                       in.sliced(pos, qsizetype(size))});
        pos += qsizetype(size);
    }
    return out;
}

std::optional<Box> child(QByteArrayView in, const char* type)
{
    for (const Box& b : children(in)) {
        if (b.type == type)
            return b;
    }
    return std::nullopt;
}

std::optional<Box> path(QByteArrayView in, std::initializer_list<const char*> types)
{
    std::optional<Box> b;
    for (const char* t : types) {
        b = child(b ? b->payload : in, t);
        if (!b)
            return std::nullopt;
    }
    return b;
}

struct Reader {
    QByteArrayView v;
    qsizetype at = 0;
    bool ok = true;
    bool has(qsizetype n) const { return ok && n >= 0 && at <= v.size() - n; }
    quint32 u32()
    {
        if (!has(4))
            return ok = false, 0;
        const quint32 x = qFromBigEndian<quint32>(v.data() + at);
        at += 4;
        return x;
    }
    quint64 u64()
    {
        if (!has(8))
            return ok = false, 0;
        const quint64 x = qFromBigEndian<quint64>(v.data() + at);
        at += 8;
        return x;
    }
    void skip(qsizetype n)
    {
        if (!has(n))
            ok = false;
        else
            at += n;
    }
};

struct Run {
    quint32 count;
    quint32 value;
};

struct Chunks {
    quint32 firstChunk, samplesPerChunk, description;
};

// One track of a clip, with its sample tables read out.
struct Track {
    QByteArray handler; // "vide", "soun"
    QByteArray tkhdTail;   // from the reserved bytes after the duration to the end (layer, matrix, size)
    quint32 tkhdFlags = 0;
    quint32 timescale = 0;
    QByteArray language;   // mdhd's two bytes
    QByteArray hdlrBox, mediaHeaderBox, dinfBox, stsdBox;
    std::vector<Run> stts, ctts;
    quint8 cttsVersion = 0;
    bool hasStss = false;
    std::vector<quint32> stss;
    std::vector<quint32> sizes;
    std::vector<Chunks> stsc;
    std::vector<quint64> chunkOffsets;
    std::vector<quint64> chunkBytes;
    qint64 mediaTime = 0; // the edit list's start in the media, in track units
    std::optional<quint64> shownUnits; // that edit's length, in track units (none: to the end)
    quint64 duration = 0; // sum of the sample durations

    // For the messages: what the track carries.
    QByteArray codec() const { return stsdEntry().size() >= 8 ? stsdEntry().sliced(4, 4).toByteArray() : QByteArray(); }
    QByteArrayView stsdEntry() const
    {
        const QByteArrayView p = QByteArrayView(stsdBox).sliced(qMin<qsizetype>(16, stsdBox.size()));
        return p;
    }
    QSize pictureSize() const
    {
        const QByteArrayView e = stsdEntry();
        if (e.size() < 36)
            return {};
        return QSize(qFromBigEndian<quint16>(e.data() + 32), qFromBigEndian<quint16>(e.data() + 34));
    }
};

struct Clip {
    QString path;
    QByteArray ftyp;
    quint32 movieTimescale = 0;
    QByteArray mvhdMatrix;
    std::vector<Track> tracks;
    std::optional<Mp4Telemetry::Raw> telemetry;
    qint64 dataBegin = 0, dataEnd = 0; // the bytes every kept track's chunks lie in
};

QString trackName(const QByteArray& handler, int nth)
{
    if (handler == "vide")
        return nth == 0 ? QStringLiteral("front video") : nth == 1 ? QStringLiteral("rear video")
                                                                    : QStringLiteral("video track %1").arg(nth + 1);
    return nth == 0 ? QStringLiteral("sound") : QStringLiteral("sound track %1").arg(nth + 1);
}

QString trackList(const Clip& c)
{
    int video = 0, sound = 0;
    for (const Track& t : c.tracks)
        ++(t.handler == "vide" ? video : sound);
    return QStringLiteral("%1 video track%2 and %3 sound track%4")
        .arg(video).arg(video == 1 ? "" : "s").arg(sound).arg(sound == 1 ? "" : "s");
}

std::optional<Track> readTrack(QByteArrayView trak, quint32 movieTimescale, QString* why)
{
    Track t;
    const auto hdlr = path(trak, {"mdia", "hdlr"});
    if (!hdlr || hdlr->payload.size() < 12)
        return std::nullopt;
    t.handler = hdlr->payload.sliced(8, 4).toByteArray();
    if (t.handler != "vide" && t.handler != "soun")
        return std::nullopt; // data and text tracks are left out, as in a segment
    t.hdlrBox = hdlr->whole.toByteArray();
    const auto bad = [&](const char* what) {
        *why = QStringLiteral("its %1 table cannot be read").arg(QLatin1String(what));
        return std::nullopt;
    };

    const auto tkhd = child(trak, "tkhd");
    if (!tkhd || tkhd->payload.size() < 4)
        return bad("tkhd");
    const bool wideTkhd = quint8(tkhd->payload[0]) == 1;
    const qsizetype tail = 4 + (wideTkhd ? 32 : 20);
    if (tkhd->payload.size() < tail + 60)
        return bad("tkhd");
    t.tkhdFlags = qFromBigEndian<quint32>(tkhd->payload.data()) & 0xFFFFFF;
    t.tkhdTail = tkhd->payload.sliced(tail, 60).toByteArray();

    const auto mdhd = path(trak, {"mdia", "mdhd"});
    if (!mdhd || mdhd->payload.size() < 4)
        return bad("mdhd");
    const bool wideMdhd = quint8(mdhd->payload[0]) == 1;
    const qsizetype ts = 4 + (wideMdhd ? 16 : 8);
    if (mdhd->payload.size() < ts + 4 + (wideMdhd ? 8 : 4) + 2)
        return bad("mdhd");
    t.timescale = qFromBigEndian<quint32>(mdhd->payload.data() + ts);
    t.language = mdhd->payload.sliced(ts + 4 + (wideMdhd ? 8 : 4), 2).toByteArray();
    if (t.timescale == 0)
        return bad("mdhd");

    const auto minf = path(trak, {"mdia", "minf"});
    if (!minf)
        return bad("minf");
    for (const Box& b : children(minf->payload)) {
        if (b.type == "vmhd" || b.type == "smhd" || b.type == "nmhd" || b.type == "gmhd")
            t.mediaHeaderBox = b.whole.toByteArray();
        else if (b.type == "dinf")
            t.dinfBox = b.whole.toByteArray();
    }
    const auto stbl = child(minf->payload, "stbl");
    if (!stbl)
        return bad("stbl");
    const auto stsd = child(stbl->payload, "stsd");
    if (!stsd)
        return bad("stsd");
    t.stsdBox = stsd->whole.toByteArray();

    // Sizes first: they bound every other table.
    const auto stsz = child(stbl->payload, "stsz");
    if (!stsz)
        return bad("stsz");
    {
        Reader r{stsz->payload};
        r.skip(4);
        const quint32 fixed = r.u32();
        const quint32 count = r.u32();
        if (!r.ok || count > maxSamples)
            return bad("stsz");
        if (fixed == 0 && !r.has(qsizetype(count) * 4))
            return bad("stsz");
        t.sizes.resize(count);
        for (quint32 i = 0; i < count; ++i)
            t.sizes[i] = fixed ? fixed : r.u32();
    }
    const auto runs = [&](const char* type, std::vector<Run>& out, quint8* version) {
        const auto b = child(stbl->payload, type);
        if (!b)
            return false;
        Reader r{b->payload};
        if (version && r.has(1))
            *version = quint8(b->payload[0]);
        r.skip(4);
        const quint32 n = r.u32();
        if (!r.ok || !r.has(qsizetype(qMin<quint64>(n, maxSamples)) * 8) || n > maxSamples)
            return false;
        out.reserve(n);
        quint64 total = 0;
        for (quint32 i = 0; i < n && total < t.sizes.size(); ++i) {
            Run run{r.u32(), r.u32()};
            run.count = quint32(qMin<quint64>(run.count, t.sizes.size() - total));
            total += run.count;
            out.push_back(run);
        }
        return true;
    };
    if (!runs("stts", t.stts, nullptr))
        return bad("stts");
    quint64 timed = 0;
    for (const Run& r : t.stts) {
        timed += r.count;
        t.duration += quint64(r.count) * r.value;
    }
    if (timed != t.sizes.size())
        return bad("stts");
    if (child(stbl->payload, "ctts") && !runs("ctts", t.ctts, &t.cttsVersion))
        return bad("ctts");
    if (const auto stss = child(stbl->payload, "stss")) {
        Reader r{stss->payload};
        r.skip(4);
        const quint32 n = r.u32();
        if (!r.ok || n > maxSamples || !r.has(qsizetype(n) * 4))
            return bad("stss");
        t.hasStss = true;
        t.stss.resize(n);
        for (quint32 i = 0; i < n; ++i)
            t.stss[i] = r.u32();
    }
    const auto stsc = child(stbl->payload, "stsc");
    if (!stsc)
        return bad("stsc");
    {
        Reader r{stsc->payload};
        r.skip(4);
        const quint32 n = r.u32();
        if (!r.ok || n > maxSamples || !r.has(qsizetype(n) * 12))
            return bad("stsc");
        for (quint32 i = 0; i < n; ++i)
            t.stsc.push_back({r.u32(), r.u32(), r.u32()});
    }
    if (const auto stco = child(stbl->payload, "stco")) {
        Reader r{stco->payload};
        r.skip(4);
        const quint32 n = r.u32();
        if (!r.ok || n > maxSamples || !r.has(qsizetype(n) * 4))
            return bad("stco");
        for (quint32 i = 0; i < n; ++i)
            t.chunkOffsets.push_back(r.u32());
    } else if (const auto co64 = child(stbl->payload, "co64")) {
        Reader r{co64->payload};
        r.skip(4);
        const quint32 n = r.u32();
        if (!r.ok || n > maxSamples || !r.has(qsizetype(n) * 8))
            return bad("co64");
        for (quint32 i = 0; i < n; ++i)
            t.chunkOffsets.push_back(r.u64());
    } else {
        return bad("stco");
    }
    // The bytes of each chunk, from the samples it holds; every sample in a chunk.
    t.chunkBytes.assign(t.chunkOffsets.size(), 0);
    quint64 sample = 0;
    for (size_t i = 0; i < t.stsc.size(); ++i) {
        const quint64 first = t.stsc[i].firstChunk;
        const quint64 next = i + 1 < t.stsc.size() ? t.stsc[i + 1].firstChunk : t.chunkOffsets.size() + 1;
        if (first == 0 || next <= first)
            return bad("stsc");
        for (quint64 c = first; c < next && c <= t.chunkOffsets.size(); ++c) {
            for (quint32 k = 0; k < t.stsc[i].samplesPerChunk && sample < t.sizes.size(); ++k)
                t.chunkBytes[c - 1] += t.sizes[sample++];
        }
    }
    if (sample != t.sizes.size())
        return bad("stsc");

    if (const auto elst = path(trak, {"edts", "elst"})) {
        Reader r{elst->payload};
        const bool wide = r.has(1) && quint8(elst->payload[0]) == 1;
        r.skip(4);
        const quint32 n = r.u32();
        for (quint32 i = 0; i < n && r.ok; ++i) {
            const quint64 length = wide ? r.u64() : r.u32();
            const qint64 mt = wide ? qint64(r.u64()) : qint64(qint32(r.u32()));
            r.skip(4);
            if (r.ok && mt >= 0) { // the first edit that shows media; empty edits before it are dropped
                t.mediaTime = mt;
                t.shownUnits = quint64((__int128(length) * t.timescale) / movieTimescale);
                break;
            }
        }
    }
    return t;
}

std::optional<Clip> readClip(const QString& file, QString* why)
{
    Clip c;
    c.path = file;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot be read");
        return std::nullopt;
    }
    // Top-level boxes: only ftyp and moov are read.
    QByteArray moov;
    for (qint64 pos = 0; pos + 8 <= f.size();) {
        f.seek(pos);
        const QByteArray head = f.read(16);
        if (head.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(head.constData());
        int header = 8;
        if (size == 1 && head.size() == 16) {
            size = qFromBigEndian<quint64>(head.constData() + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(f.size() - pos);
        }
        if (size < quint64(header) || size > quint64(f.size() - pos))
            break;
        const QByteArray type = head.mid(4, 4);
        if (type == "ftyp" && size <= 4096) {
            f.seek(pos);
            c.ftyp = f.read(qint64(size));
        } else if (type == "moov") {
            if (size - header > quint64(maxMoovBytes)) {
                *why = QStringLiteral("its index is too large");
                return std::nullopt;
            }
            f.seek(pos + header);
            moov = f.read(qint64(size) - header);
        }
        pos += qint64(size);
    }
    if (moov.isEmpty()) {
        *why = QStringLiteral("not a playable MP4 clip (no index)");
        return std::nullopt;
    }
    const auto mvhd = child(moov, "mvhd");
    if (!mvhd || mvhd->payload.size() < 4) {
        *why = QStringLiteral("not a playable MP4 clip (no movie header)");
        return std::nullopt;
    }
    const bool wide = quint8(mvhd->payload[0]) == 1;
    const qsizetype ts = 4 + (wide ? 16 : 8);
    if (mvhd->payload.size() < ts + 4)
        return std::nullopt;
    c.movieTimescale = qFromBigEndian<quint32>(mvhd->payload.data() + ts);
    const qsizetype matrix = ts + 4 + (wide ? 8 : 4) + 4 + 2 + 10;
    if (c.movieTimescale == 0 || mvhd->payload.size() < matrix + 36) {
        *why = QStringLiteral("not a playable MP4 clip (bad movie header)");
        return std::nullopt;
    }
    c.mvhdMatrix = mvhd->payload.sliced(matrix, 36).toByteArray();
    for (const Box& b : children(moov)) {
        if (b.type != "trak")
            continue;
        QString trackWhy;
        if (auto t = readTrack(b.payload, c.movieTimescale, &trackWhy))
            c.tracks.push_back(std::move(*t));
        else if (!trackWhy.isEmpty()) {
            *why = QStringLiteral("a track is damaged: %1").arg(trackWhy);
            return std::nullopt;
        }
    }
    if (c.tracks.empty()) {
        *why = QStringLiteral("has no video or sound track");
        return std::nullopt;
    }
    // Video tracks first in their order, then the sound, so clips that list
    // their tracks in another order still match.
    std::stable_partition(c.tracks.begin(), c.tracks.end(), [](const Track& t) { return t.handler == "vide"; });
    c.dataBegin = f.size();
    c.dataEnd = 0;
    for (const Track& t : c.tracks) {
        for (size_t i = 0; i < t.chunkOffsets.size(); ++i) {
            if (t.chunkBytes[i] == 0)
                continue;
            if (t.chunkOffsets[i] + t.chunkBytes[i] > quint64(f.size())) {
                *why = QStringLiteral("is cut short (its media data ends early)");
                return std::nullopt;
            }
            c.dataBegin = qMin<qint64>(c.dataBegin, qint64(t.chunkOffsets[i]));
            c.dataEnd = qMax<qint64>(c.dataEnd, qint64(t.chunkOffsets[i] + t.chunkBytes[i]));
        }
    }
    if (c.dataEnd <= c.dataBegin)
        c.dataBegin = c.dataEnd = 0;
    c.telemetry = Mp4Telemetry::readRaw(file);
    return c;
}

// What differs between the same track of two clips, empty when they join.
QString difference(const Track& a, const Track& b)
{
    if (a.codec() != b.codec())
        return QStringLiteral("codec %1 against %2").arg(QString::fromLatin1(b.codec()), QString::fromLatin1(a.codec()));
    if (a.handler == "vide" && a.pictureSize() != b.pictureSize())
        return QStringLiteral("size %1x%2 against %3x%4")
            .arg(b.pictureSize().width()).arg(b.pictureSize().height())
            .arg(a.pictureSize().width()).arg(a.pictureSize().height());
    if (a.handler == "soun") {
        const QByteArrayView x = a.stsdEntry(), y = b.stsdEntry();
        if (x.size() >= 36 && y.size() >= 36) {
            const quint16 ca = qFromBigEndian<quint16>(x.data() + 24), cb = qFromBigEndian<quint16>(y.data() + 24);
            const quint32 ra = qFromBigEndian<quint32>(x.data() + 32) >> 16, rb = qFromBigEndian<quint32>(y.data() + 32) >> 16;
            if (ca != cb)
                return QStringLiteral("%1 channels against %2").arg(cb).arg(ca);
            if (ra != rb)
                return QStringLiteral("sample rate %1 Hz against %2 Hz").arg(rb).arg(ra);
        }
    }
    if (a.timescale != b.timescale)
        return QStringLiteral("time scale %1 against %2").arg(b.timescale).arg(a.timescale);
    if (a.stsdBox != b.stsdBox)
        return QStringLiteral("the codec settings differ (%1)").arg(QString::fromLatin1(a.codec()));
    return {};
}

QByteArray runTable(const char* type, quint8 version, const std::vector<Run>& runs)
{
    QByteArray p = be32(quint32(runs.size()));
    p.reserve(4 + int(runs.size()) * 8);
    for (const Run& r : runs)
        p += be32(r.count) + be32(r.value);
    return fullBox(type, version, 0, p);
}

void appendRun(std::vector<Run>& to, Run r)
{
    if (r.count == 0)
        return;
    if (!to.empty() && to.back().value == r.value)
        to.back().count += r.count;
    else
        to.push_back(r);
}

QByteArray trakBox(const std::vector<const Track*>& parts, const std::vector<quint64>& chunkShift, int trackId,
                   quint32 movieTimescale, quint64* movieDuration)
{
    const Track& first = *parts.front();
    std::vector<Run> stts, ctts;
    std::vector<quint32> stss, sizes;
    std::vector<Chunks> stsc;
    std::vector<quint64> offsets;
    const bool anyCtts = std::any_of(parts.begin(), parts.end(), [](const Track* t) { return !t->ctts.empty(); });
    const bool anyStss = std::any_of(parts.begin(), parts.end(), [](const Track* t) { return t->hasStss; });
    quint64 duration = 0;
    quint64 lastStart = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        lastStart = duration;
        const Track& t = *parts[i];
        const quint32 sampleBase = quint32(sizes.size());
        const quint32 chunkBase = quint32(offsets.size());
        for (const Run& r : t.stts)
            appendRun(stts, r);
        if (anyCtts) {
            if (t.ctts.empty())
                appendRun(ctts, {quint32(t.sizes.size()), 0});
            for (const Run& r : t.ctts)
                appendRun(ctts, r);
        }
        if (anyStss) {
            if (t.hasStss) {
                for (quint32 s : t.stss)
                    stss.push_back(s + sampleBase);
            } else {
                for (quint32 s = 1; s <= t.sizes.size(); ++s)
                    stss.push_back(s + sampleBase);
            }
        }
        sizes.insert(sizes.end(), t.sizes.begin(), t.sizes.end());
        for (const Chunks& c : t.stsc) {
            if (!stsc.empty() && stsc.back().samplesPerChunk == c.samplesPerChunk && stsc.back().description == c.description)
                continue;
            stsc.push_back({c.firstChunk + chunkBase, c.samplesPerChunk, c.description});
        }
        for (quint64 o : t.chunkOffsets)
            offsets.push_back(o + chunkShift[i]);
        duration += t.duration;
    }

    QByteArray stsdAndTables = first.stsdBox + runTable("stts", 0, stts);
    if (anyCtts)
        stsdAndTables += runTable("ctts", first.cttsVersion, ctts);
    if (anyStss) {
        QByteArray p = be32(quint32(stss.size()));
        for (quint32 s : stss)
            p += be32(s);
        stsdAndTables += fullBox("stss", 0, 0, p);
    }
    {
        QByteArray p = be32(quint32(stsc.size()));
        for (const Chunks& c : stsc)
            p += be32(c.firstChunk) + be32(c.samplesPerChunk) + be32(c.description);
        stsdAndTables += fullBox("stsc", 0, 0, p);
    }
    {
        const bool same = !sizes.empty() && std::all_of(sizes.begin(), sizes.end(), [&](quint32 s) { return s == sizes[0]; });
        QByteArray p = be32(same ? sizes[0] : 0) + be32(quint32(sizes.size()));
        if (!same) {
            QByteArray table(qsizetype(sizes.size()) * 4, '\0');
            for (size_t i = 0; i < sizes.size(); ++i)
                qToBigEndian(sizes[i], table.data() + i * 4);
            p += table;
        }
        stsdAndTables += fullBox("stsz", 0, 0, p);
    }
    {
        const bool wide = !offsets.empty() && offsets.back() > 0xFFFFFFFFull;
        QByteArray table(qsizetype(offsets.size()) * (wide ? 8 : 4), '\0');
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (wide)
                qToBigEndian(offsets[i], table.data() + i * 8);
            else
                qToBigEndian(quint32(offsets[i]), table.data() + i * 4);
        }
        stsdAndTables += fullBox(wide ? "co64" : "stco", 0, 0, be32(quint32(offsets.size())) + table);
    }

    // One edit from the first clip's start in its media to the end of the
    // last clip's own edit: the cuts inside stay gapless in decode time.
    const Track& last = *parts.back();
    const quint64 lastEnd = lastStart + quint64(last.mediaTime) + last.shownUnits.value_or(last.duration - quint64(qMin<qint64>(last.mediaTime, qint64(last.duration))));
    const quint64 shown = lastEnd > quint64(first.mediaTime) ? lastEnd - quint64(first.mediaTime) : 0;
    const quint64 movieUnits = quint64((__int128(shown) * movieTimescale) / first.timescale);
    *movieDuration = qMax(*movieDuration, movieUnits);

    const QByteArray tkhd = fullBox("tkhd", 1, first.tkhdFlags,
                                    be64(0) + be64(0) + be32(quint32(trackId)) + be32(0) + be64(movieUnits) + first.tkhdTail);
    QByteArray edts;
    if (first.mediaTime > 0) {
        const QByteArray entry = be64(movieUnits) + be64(quint64(first.mediaTime)) + be32(0x00010000);
        edts = box("edts", fullBox("elst", 1, 0, be32(1) + entry));
    }
    const QByteArray mdhd = fullBox("mdhd", 1, 0, be64(0) + be64(0) + be32(first.timescale) + be64(duration) + first.language + be16(0));
    const QByteArray dinf = first.dinfBox.isEmpty()
        ? box("dinf", fullBox("dref", 0, 0, be32(1) + fullBox("url ", 0, 1, {})))
        : first.dinfBox;
    const QByteArray minf = box("minf", first.mediaHeaderBox + dinf + box("stbl", stsdAndTables));
    return box("trak", tkhd + edts + box("mdia", mdhd + first.hdlrBox + minf));
}

// Nero chapters: start times in 100 ns units and titles, in moov/udta.
QByteArray chapterBox(const QVector<qint64>& startsMs, const QStringList& titles)
{
    QByteArray p = be32(0);
    const int n = qMin(255, int(startsMs.size()));
    p += char(n);
    for (int i = 0; i < n; ++i) {
        QByteArray title = titles[i].toUtf8().left(255);
        p += be64(quint64(startsMs[i]) * 10000) + char(title.size()) + title;
    }
    return box("udta", fullBox("chpl", 1, 0, p));
}

// One telemetry box for the joined clips: clip i's moments move by its
// start in the joined file, and all by the GPS shift (a record of clip time t
// shows at t + shiftMs; one moved before the file's start or past its end is
// left out); GPS lines keep their text, their prefixes are set to the joined
// file's clock (the first clip's start plus file time).
std::optional<QByteArray> joinedTelemetry(const std::vector<Clip>& clips, const QVector<qint64>& startsMs,
                                          const QVector<qint64>& lengthsMs, qint64 shiftMs)
{
    TelemetryBoxWriter::Content content;
    bool any = false;
    const qint64 totalMs = startsMs.isEmpty() ? 0 : startsMs.back() + lengthsMs.back();
    const auto inFile = [&](qint64 t) { return t >= 0 && t <= totalMs; };
    for (size_t i = 0; i < clips.size(); ++i) {
        const auto& raw = clips[i].telemetry;
        if (!raw)
            continue;
        std::optional<qint64> base = raw->startWallMs;
        const QByteArrayView text(raw->gpsText);
        for (qsizetype b = 0; !base && b < text.size();) {
            const qsizetype e = text.indexOf('\n', b);
            if (const auto ms = SegmentTelemetry::linePrefixMs(text.sliced(b, (e < 0 ? text.size() : e) - b)))
                base = *ms;
            b = e < 0 ? text.size() : e + 1;
        }
        const bool last = i + 1 == clips.size();
        const auto inClip = [&](qint64 t) { return t >= 0 && (last ? t <= lengthsMs[i] : t < lengthsMs[i]); };
        if (base) {
            if (!content.startWallMs)
                content.startWallMs = *base - startsMs[i];
            for (qsizetype b = 0; b < text.size();) {
                qsizetype e = text.indexOf('\n', b);
                if (e < 0)
                    e = text.size();
                const QByteArrayView line = text.sliced(b, e - b);
                b = e + 1;
                const auto ms = SegmentTelemetry::linePrefixMs(line);
                if (!ms || !inClip(*ms - *base) || !inFile(startsMs[i] + (*ms - *base) + shiftMs))
                    continue;
                const qsizetype close = line.indexOf(']');
                content.gpsText += '['
                    + QByteArray::number(*content.startWallMs + startsMs[i] + (*ms - *base) + shiftMs) + ']';
                content.gpsText.append(line.data() + close + 1, line.size() - close - 1);
                content.gpsText += '\n';
                any = true;
            }
        }
        const QByteArray& acc = raw->accRecords;
        for (qsizetype k = 0; k + 10 <= acc.size(); k += 10) {
            const qint64 ms = qFromBigEndian<quint32>(acc.constData() + k);
            const qint64 to = startsMs[i] + ms + shiftMs;
            if (!inClip(ms) || !inFile(to) || to > 0xFFFFFFF0ll)
                continue;
            TelemetryBoxWriter::AccRecord r;
            r.ms = quint32(to);
            r.x = qFromBigEndian<qint16>(acc.constData() + k + 4);
            r.y = qFromBigEndian<qint16>(acc.constData() + k + 6);
            r.z = qFromBigEndian<qint16>(acc.constData() + k + 8);
            content.acc.append(r);
            any = true;
        }
    }
    if (!any && !content.startWallMs)
        return std::nullopt;
    return TelemetryBoxWriter::telemetryBox(content);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

bool JoinedExporter::run(const Request& request, const Progress& progress)
{
    error.clear();
    starts.clear();
    const auto refuse = [&](const QString& why) {
        error = why;
        return false;
    };
    if (request.sources.isEmpty())
        return refuse(QStringLiteral("no clip to join"));
    const QFileInfo target(request.target);
    if (target.exists() && !request.overwrite)
        return refuse(QStringLiteral("%1: the file exists").arg(request.target));
    if (!target.absoluteDir().exists())
        return refuse(QStringLiteral("%1: no such folder").arg(target.absolutePath()));

    std::vector<Clip> clips;
    for (const QString& source : request.sources) {
        if (!QFileInfo(source).isFile())
            return refuse(QStringLiteral("%1: no such file").arg(source));
        if (target.exists() && target.canonicalFilePath() == QFileInfo(source).canonicalFilePath())
            return refuse(QStringLiteral("%1: the joined file cannot replace one of its clips").arg(request.target));
        QString why;
        auto c = readClip(source, &why);
        if (!c)
            return refuse(QStringLiteral("%1: %2").arg(source, why));
        clips.push_back(std::move(*c));
    }
    // Every clip must carry the first one's tracks, each the same way.
    const Clip& model = clips.front();
    for (size_t i = 1; i < clips.size(); ++i) {
        const Clip& c = clips[i];
        QStringList kinds, otherKinds;
        for (const Track& t : model.tracks)
            kinds << QString::fromLatin1(t.handler);
        for (const Track& t : c.tracks)
            otherKinds << QString::fromLatin1(t.handler);
        if (kinds != otherKinds)
            return refuse(QStringLiteral("%1: cannot be joined without re-encoding: it has %2, %3 has %4")
                              .arg(c.path, trackList(c), QFileInfo(model.path).fileName(), trackList(model)));
        int video = 0, sound = 0;
        for (size_t k = 0; k < c.tracks.size(); ++k) {
            const Track& t = c.tracks[k];
            const int nth = t.handler == "vide" ? video++ : sound++;
            if (const QString d = difference(model.tracks[k], t); !d.isEmpty())
                return refuse(QStringLiteral("%1: cannot be joined without re-encoding: its %2 differs from %3's: %4")
                                  .arg(c.path, trackName(t.handler, nth), QFileInfo(model.path).fileName(), d));
        }
    }

    // Where each clip begins in the joined file, by the front track (the
    // first video track, else the sound): its samples' durations.
    const Track& lead = model.tracks.front();
    QVector<qint64> lengthsMs;
    quint64 leadUnits = 0;
    for (const Clip& c : clips) {
        const Track& t = c.tracks.front();
        starts.append(qint64((__int128(leadUnits) * 1000) / lead.timescale));
        const quint64 end = leadUnits + t.duration;
        lengthsMs.append(qint64((__int128(end) * 1000) / lead.timescale) - starts.back());
        leadUnits = end;
    }

    // Made with open(2) rather than QTemporaryFile, whose 0600 would stay
    // on the finished file: the umask decides, as for any new file.
    QString partial;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        partial = target.absoluteDir().filePath(QStringLiteral(".%1.%2.part")
                                                    .arg(target.fileName())
                                                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return refuse(QStringLiteral("%1: cannot write there (%2)").arg(request.target, QString::fromLocal8Bit(std::strerror(errno))));
    const auto failWrite = [&](const QString& why) {
        ::close(fd);
        QFile::remove(partial);
        error = why;
        return false;
    };
    const auto writeError = [&] {
        return failWrite(QStringLiteral("%1: cannot be written (%2)").arg(request.target, QString::fromLocal8Bit(std::strerror(errno))));
    };

    const QByteArray ftyp = model.ftyp.isEmpty() ? box("ftyp", QByteArray("isom") + be32(512) + "isomiso2mp41") : model.ftyp;
    qint64 mediaBytes = 0;
    for (const Clip& c : clips)
        mediaBytes += c.dataEnd - c.dataBegin;
    // mdat with a 64-bit size: a trip may pass 4 GiB.
    QByteArray mdatHead = be32(1) + QByteArray("mdat") + be64(quint64(16 + mediaBytes));
    if (!writeAll(fd, ftyp + mdatHead))
        return writeError();
    std::vector<quint64> shift(clips.size());
    qint64 at = ftyp.size() + mdatHead.size();
    qint64 copied = 0;
    int lastPermille = -1;
    for (size_t i = 0; i < clips.size(); ++i) {
        const Clip& c = clips[i];
        shift[i] = quint64(at - c.dataBegin);
        const int in = ::open(QFile::encodeName(c.path).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return failWrite(QStringLiteral("%1: cannot be read (%2)").arg(c.path, QString::fromLocal8Bit(std::strerror(errno))));
        loff_t from = c.dataBegin;
        qint64 left = c.dataEnd - c.dataBegin;
        bool plainCopy = false;
        std::vector<char> buffer;
        while (left > 0) {
            const size_t step = size_t(qMin<qint64>(left, 8 << 20));
            ssize_t n = -1;
            if (!plainCopy) {
                n = ::copy_file_range(in, &from, fd, nullptr, step, 0);
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    plainCopy = true;
                    continue;
                }
            } else {
                buffer.resize(step);
                n = ::pread(in, buffer.data(), step, from);
                if (n > 0 && !writeAll(fd, QByteArray::fromRawData(buffer.data(), qsizetype(n))))
                    n = -1;
                else if (n > 0)
                    from += n;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int saved = n == 0 ? EIO : errno;
                ::close(in);
                errno = saved;
                return n == 0 ? failWrite(QStringLiteral("%1: ends before its media data").arg(c.path)) : writeError();
            }
            left -= n;
            copied += n;
            const int permille = mediaBytes > 0 ? int(copied * 990 / mediaBytes) : 990;
            if (progress && permille != lastPermille) {
                lastPermille = permille;
                if (!progress(permille)) {
                    ::close(in);
                    ::close(fd);
                    QFile::remove(partial);
                    return false;
                }
            }
        }
        ::close(in);
        at += c.dataEnd - c.dataBegin;
    }

    quint64 movieDuration = 0;
    QByteArray traks;
    for (size_t k = 0; k < model.tracks.size(); ++k) {
        std::vector<const Track*> parts;
        for (const Clip& c : clips)
            parts.push_back(&c.tracks[k]);
        traks += trakBox(parts, shift, int(k) + 1, model.movieTimescale, &movieDuration);
    }
    const QByteArray mvhd = fullBox("mvhd", 1, 0,
                                    be64(0) + be64(0) + be32(model.movieTimescale) + be64(movieDuration) + be32(0x00010000)
                                        + be16(0x0100) + QByteArray(10, '\0') + model.mvhdMatrix + QByteArray(24, '\0')
                                        + be32(quint32(model.tracks.size() + 1)));
    QStringList titles;
    for (const Clip& c : clips)
        titles << QFileInfo(c.path).completeBaseName();
    QByteArray tail = box("moov", mvhd + traks + chapterBox(starts, titles));
    if (const auto telemetry = joinedTelemetry(clips, starts, lengthsMs, request.telemetryShiftMs))
        tail += *telemetry;
    if (!writeAll(fd, tail) || ::fsync(fd) != 0)
        return writeError();
    if (::close(fd) != 0) {
        fd = -1;
        QFile::remove(partial);
        return refuse(QStringLiteral("%1: cannot be written (%2)").arg(request.target, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // Without overwrite the rename must not replace a file that appeared
    // meanwhile; QFile::rename never replaces.
    const bool moved = request.overwrite
        ? std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(request.target).constData()) == 0
        : QFile::rename(partial, request.target);
    if (!moved) {
        QFile::remove(partial);
        return refuse(QStringLiteral("%1: cannot be written (does it exist?)").arg(request.target));
    }
    if (progress)
        progress(1000);
    return true;
}
