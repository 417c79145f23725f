#include "telemetry/nmea_text_track.h"

#include "telemetry/ascii_number.h"
#include "telemetry/mp4_boxes.h"
#include "telemetry/nmea.h"

#include <QList>
#include <QtEndian>
#include <cmath>
#include <limits>
#include <vector>

namespace NmeaTextTrack {

namespace {

using Mp4Boxes::fourcc;
using Mp4Boxes::Header;

constexpr qint64 keepBytes = 1024 * 1024;

// A full box's payload past its version and flags, read whole (bounded).
QByteArray fullBoxBody(CountingFile& file, const Header& h, qint64 maxBytes)
{
    // The 4 is the version and flags. A body over the bound gives an empty array instead of a cut
    // one, so a part is not mistaken for the whole.
    const qint64 bytes = h.end() - h.payload() - 4;
    if (bytes < 0 || bytes > maxBytes)
        return QByteArray();
    return file.readAt(h.payload() + 4, bytes).toByteArray();
}

quint32 be32(const QByteArray& b, qsizetype at)
{
    // Reading past the end gives 0, so the entry count of an empty table is 0 too.
    return at + 4 <= b.size() ? qFromBigEndian<quint32>(b.constData() + at) : 0;
}

bool child(CountingFile& file, const Header& parent, const char (&type)[5], Header& out)
{
    return Mp4Boxes::findChild(file, parent.payload(), parent.end(), fourcc(type), out);
}

struct Sample {
    qint64 offset = 0;
    qint64 size = 0;
    qint64 timeMs = 0;
};

// The samples of the track from its tables; empty when they do not agree.
std::vector<Sample> samples(CountingFile& file, const Header& stbl, quint32 timescale)
{
    // 12 bytes is the largest entry among these tables, that of stsc.
    constexpr qint64 tableBytes = maxSamples * 12 + 16;
    Header stts, stsc, stsz, stco;
    // co64 is tried when stco is missing, and lands in the same header. If neither exists,
    // stco.type stays 0 and the test below gives up.
    const bool co64 = !child(file, stbl, "stco", stco) && child(file, stbl, "co64", stco);
    if (!child(file, stbl, "stts", stts) || !child(file, stbl, "stsc", stsc) || !child(file, stbl, "stsz", stsz)
        || (!co64 && stco.type != fourcc("stco")))
        return {};
    const QByteArray sizes = fullBoxBody(file, stsz, tableBytes);
    const QByteArray chunks = fullBoxBody(file, stco, tableBytes);
    const QByteArray toChunk = fullBoxBody(file, stsc, tableBytes);
    const QByteArray times = fullBoxBody(file, stts, tableBytes);

    // Sizes: one for all, or a table.
    const quint32 fixedSize = be32(sizes, 0);
    const qint64 count = qMin<qint64>(be32(sizes, 4), maxSamples);
    if (fixedSize == 0 && sizes.size() < 8 + count * 4)
        return {};
    std::vector<Sample> out;
    out.reserve(size_t(count));
    // Offsets: walk the chunks, each with the samples-per-chunk of its stsc run.
    const qint64 chunkCount = qMin<qint64>(be32(chunks, 0), (chunks.size() - 4) / (co64 ? 8 : 4));
    const qint64 runs = qMin<qint64>(be32(toChunk, 0), (toChunk.size() - 4) / 12);
    qint64 run = 0;
    for (qint64 c = 0; c < chunkCount && qint64(out.size()) < count; ++c) {
        // stsc counts chunks from 1, c from 0. With runs starting at chunks 1 and 5, c = 0 to 3
        // use the first and c = 4 moves on to the second.
        while (run + 1 < runs && be32(toChunk, 4 + (run + 1) * 12) <= quint32(c + 1))
            ++run;
        const qint64 perChunk = runs > 0 ? be32(toChunk, 4 + run * 12 + 4) : 0;
        // Past 2^48 no file has bytes; the cap keeps offset + sizes from overflowing.
        qint64 offset = co64 ? qint64(qMin<quint64>(qFromBigEndian<quint64>(chunks.constData() + 4 + c * 8), 1ull << 48))
                             : qint64(be32(chunks, 4 + c * 4));
        for (qint64 k = 0; k < perChunk && qint64(out.size()) < count; ++k) {
            const qint64 size = fixedSize ? fixedSize : be32(sizes, 8 + qint64(out.size()) * 4);
            out.push_back({offset, size, 0});
            offset += size;
        }
    }
    // Times: runs of (count, delta) in the media's timescale.
    qint64 t = 0;
    size_t i = 0;
    const qint64 timeRuns = qMin<qint64>(be32(times, 0), (times.size() - 4) / 8);
    for (qint64 r = 0; r < timeRuns && i < out.size(); ++r) {
        const quint32 n = be32(times, 4 + r * 8), delta = be32(times, 8 + r * 8);
        for (quint32 k = 0; k < n && i < out.size(); ++k, ++i) {
            // Scaled from the running total, so rounding errors do not add up. With a timescale
            // and delta of 600 the samples get 0, 1000, 2000. read() has already refused a
            // timescale of 0.
            out[i].timeMs = t * 1000 / timescale;
            t += delta;
        }
    }
    out.resize(i); // samples without a time are dropped
    return out;
}

// A number of the G-sensor prefix: optional sign, digits, optional fraction.
std::optional<double> prefixNumber(QByteArrayView s, qsizetype& i)
{
    const qsizetype from = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.'))
        ++i;
    return AsciiNumber::toDouble(s.sliced(from, i - from));
}

// A QuickTime text track (handler `text`), or a subtitle track of 3GPP timed
// text (handler `sbtl`, sample entry `tx3g`) as ffmpeg's mov_text and many
// cameras write it.
bool isTextTrack(CountingFile& file, const Header& hdlr, const Header& stbl)
{
    const QByteArray handler = fullBoxBody(file, hdlr, 256).mid(4, 4);
    if (handler == "text")
        return true;
    Header stsd;
    if (handler != "sbtl" || !child(file, stbl, "stsd", stsd))
        return false;
    // Entry count, then the first entry's size and type.
    return fullBoxBody(file, stsd, 4096).mid(8, 4) == "tx3g";
}

} // namespace

QByteArray sampleText(const QByteArray& sample)
{
    // A text sample is a 16-bit length, the text, then optional style boxes;
    // the first two characters of bare text, read as a length, run past
    // the end of a sample of a few lines.
    if (sample.size() >= 2) {
        const quint16 length = qFromBigEndian<quint16>(sample.constData());
        if (length <= sample.size() - 2)
            return sample.mid(2, length);
    }
    return sample;
}

std::optional<AccRecord> parseGsensorPrefix(QByteArrayView prefix)
{
    const QByteArrayView p = AsciiNumber::trimmed(prefix);
    double g[4] = {0, 0, 0, 0};
    qsizetype i = 0;
    int axes = 0;
    for (const char letter : {'X', 'Y', 'Z', 'G'}) {
        if (i == p.size() && axes == 3)
            break; // the G field is optional
        if (i >= p.size() || p[i] != letter)
            return std::nullopt;
        ++i;
        const auto v = prefixNumber(p, i);
        // 64 * 128 is 8192, so the counts below fit a qint16.
        if (!v || std::fabs(*v) > 64)
            return std::nullopt;
        g[axes++] = *v;
    }
    if (i != p.size())
        return std::nullopt;
    // "X0.5Y-0.25Z1" gives 64, -32 and 128. A G value is checked but not returned, and the time of
    // 0 is for the caller to replace.
    auto counts = [](double v) { return qint16(std::lround(v * 128)); };
    return AccRecord{0, counts(g[0]), counts(g[1]), counts(g[2])};
}

std::unique_ptr<TelemetryTrack> read(CountingFile& file)
{
    Header moov;
    if (!Mp4Boxes::findChild(file, 0, file.size(), fourcc("moov"), moov))
        return nullptr;
    std::unique_ptr<TelemetryTrack> track;
    Mp4Boxes::forEach(file, moov.payload(), moov.end(), false, [&](const Header& trak) {
        Header mdia, hdlr, mdhd, minf, stbl;
        if (trak.type != fourcc("trak") || !child(file, trak, "mdia", mdia) || !child(file, mdia, "hdlr", hdlr)
            || !child(file, mdia, "mdhd", mdhd) || !child(file, mdia, "minf", minf) || !child(file, minf, "stbl", stbl))
            return true;
        if (!isTextTrack(file, hdlr, stbl))
            return true;
        // mdhd version 0 has 32-bit times before the timescale, version 1 64-bit ones.
        const QByteArray header = fullBoxBody(file, mdhd, 64);
        const QByteArray version = file.readAt(mdhd.payload(), 1).toByteArray();
        const quint32 timescale = be32(header, !version.isEmpty() && version[0] == 1 ? 16 : 8);
        if (timescale == 0)
            return true;
        auto t = std::make_unique<TelemetryTrack>();
        t->layout = TelemetryTrack::Layout::TextTrack;
        Nmea::Joiner joiner;
        const std::vector<Sample> all = samples(file, stbl, timescale);
        // The samples usually lie together: one read for all of them.
        qint64 first = std::numeric_limits<qint64>::max(), last = 0;
        for (const Sample& s : all) {
            first = qMin(first, s.offset);
            last = qMax(last, s.offset + s.size);
        }
        if (!all.empty() && last - first <= keepBytes)
            file.keep(first, last - first);
        for (const Sample& s : all) {
            if (s.size <= 0 || s.size > maxSampleBytes)
                continue;
            const QByteArray text = sampleText(file.readAt(s.offset, s.size).toByteArray());
            for (const QByteArray& line : text.split('\n')) {
                QByteArrayView prefix;
                const auto sentence = Nmea::parseAfterPrefix(line, &prefix);
                if (!sentence)
                    continue;
                joiner.add(s.timeMs, *sentence);
                if (const auto a = parseGsensorPrefix(prefix); a && sentence->kind == Nmea::Sentence::Kind::Rmc) {
                    AccRecord r = *a;
                    r.timeMs = s.timeMs;
                    t->acc.push_back(r);
                }
            }
        }
        t->gps = std::move(joiner.records);
        t->finish();
        if (!t->gps.empty())
            track = std::move(t);
        return !track; // the first text track with sentences
    });
    return track;
}

} // namespace NmeaTextTrack
