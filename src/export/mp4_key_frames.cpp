#include "export/mp4_key_frames.h"

#include "export/mp4_tables.h"
#include "telemetry/mp4_boxes.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace {

// One 8-byte stts run can claim over 4 billion samples; this bounds the walk whatever the counts
// say.
constexpr quint64 maxSamples = 50000000;

using View = Mp4Tables::BoxView;

// The payload of the box at the end of a path of child types inside `in`.
std::optional<View> path(const View& in, std::initializer_list<const char*> types)
{
    CountingFile file;
    if (!file.openBytes(QByteArray::fromRawData(reinterpret_cast<const char*>(in.p), in.size)))
        return std::nullopt;
    qint64 begin = 0, end = in.size;
    for (const char* t : types) {
        Mp4Boxes::Header h;
        const quint32 type = qFromBigEndian<quint32>(t);
        if (!Mp4Boxes::findChild(file, begin, end, type, h))
            return std::nullopt;
        // The box just found becomes the range searched for the next type; offsets stay relative
        // to `in`.
        begin = h.payload();
        end = h.end();
    }
    return in.sub(begin, end - begin);
}

std::optional<View> child(const View& in, const char* type)
{
    return path(in, {type});
}

// The product needs 128 bits: at timescale 90000, 64 bits would overflow after about 28 hours. The
// timescale must not be 0, which keyFramesOf checks.
qint64 toNs(qint64 units, quint32 timescale)
{
    // As qtdemux scales: floor of units x 1e9 / timescale (units >= 0 here).
    return qint64((__int128(units) * 1000000000) / timescale);
}

// A run-length table (stts, ctts: entries of a u32 sample count and a u32
// value after an 8-byte head) read forward: the value of each sample, for
// sample numbers that only grow. Entries missing from the box end it.
class RunCursor {
public:
    explicit RunCursor(const std::optional<View>& table)
        : table(table && table->has(4, 4) ? *table : View{})
        , entries(table && table->has(4, 4) ? table->u32(4) : 0)
    {
    }
    // The run holding sample number `sample` (1-based), or false past the
    // table; `sum` is the sum of value x count over the runs before it.
    bool seek(quint64 sample)
    {
        while (run < entries && table.has(8 + qint64(run) * 8, 8)) {
            const quint32 count = table.u32(8 + qint64(run) * 8);
            if (sample < first + count)
                return true;
            // Only runs of samples below `sample` are passed: within the
            // bounded sample count, so the sum fits.
            sum += qint64(count) * value();
            first += count;
            ++run;
        }
        return false;
    }
    quint32 value() const { return table.u32(12 + qint64(run) * 8); }
    // The sum of values of the samples before `sample`, which seek found.
    qint64 sumBefore(quint64 sample) const { return sum + qint64(sample - first) * value(); }

private:
    View table;
    quint32 entries = 0;
    quint32 run = 0;
    quint64 first = 1; // number of the run's first sample
    qint64 sum = 0;
};

// How many samples the track has: as many as its sample size table lists,
// and no more than the file can hold (each takes at least a byte of it).
// None without a size table: the track cannot be played.
quint64 sampleCount(const View& stbl, qint64 fileBytes)
{
    quint64 count = 0;
    if (const auto stsz = child(stbl, "stsz"); stsz && stsz->has(4, 8)) {
        const quint32 size = stsz->u32(4);
        count = stsz->u32(8);
        // Sizes one by one: only those present in the box count.
        count = std::min<quint64>(count, size != 0 ? quint64(fileBytes) / size : quint64(stsz->size - 12) / 4);
    } else if (const auto stz2 = child(stbl, "stz2"); stz2 && stz2->has(4, 8)) {
        const int bits = stz2->p[7];
        if (bits != 4 && bits != 8 && bits != 16)
            return 0;
        count = std::min<quint64>(stz2->u32(8), quint64(stz2->size - 12) * 8 / bits);
    }
    return std::min({count, quint64(std::max<qint64>(fileBytes, 0)), maxSamples});
}

std::vector<qint64> keyFramesOf(const View& trak, qint64 fileBytes)
{
    const auto mdhd = path(trak, {"mdia", "mdhd"});
    const auto stbl = path(trak, {"mdia", "minf", "stbl"});
    if (!mdhd || !stbl || !mdhd->has(0, 4))
        return {};
    const int version = mdhd->p[0];
    const qint64 scaleAt = version == 1 ? 20 : 12;
    if (!mdhd->has(scaleAt, 4))
        return {};
    const quint32 timescale = mdhd->u32(scaleAt);
    const auto stts = child(*stbl, "stts");
    if (timescale == 0 || !stts || !stts->has(4, 4))
        return {};

    // Where the edit list starts the media (its first entry that is not empty).
    qint64 mediaStart = 0;
    if (const auto elst = path(trak, {"edts", "elst"}); elst && elst->has(0, 8)) {
        const bool wide = elst->p[0] == 1;
        const qint64 entry = wide ? 20 : 12;
        const quint32 count = elst->u32(4);
        for (quint32 i = 0; i < count && elst->has(8 + i * entry, entry); ++i) {
            const qint64 at = 8 + i * entry + (wide ? 8 : 4);
            const qint64 mediaTime = wide ? qint64(elst->u64(at)) : qint64(qint32(elst->u32(at)));
            if (mediaTime >= 0) {
                mediaStart = mediaTime;
                break;
            }
        }
    }

    // The tables are walked by the sync samples they list, not by the
    // counts they claim: a count of 2^32 costs nothing it does not hold.
    const quint64 samples = sampleCount(*stbl, fileBytes);
    const auto ctts = child(*stbl, "ctts");
    const bool cttsSigned = ctts && ctts->has(0, 1) && ctts->p[0] == 1;
    RunCursor decode(stts), composition(ctts);
    std::vector<qint64> keys;
    auto add = [&](quint64 sample) {
        if (!decode.seek(sample))
            return false;
        qint64 offset = 0;
        if (composition.seek(sample))
            offset = cttsSigned ? qint64(qint32(composition.value())) : qint64(composition.value());
        const qint64 pts = decode.sumBefore(sample) + offset;
        keys.push_back(qMax<qint64>(0, toNs(qMax<qint64>(0, pts), timescale) - toNs(mediaStart, timescale)));
        return true;
    };

    // Without a sync sample table every sample is a key frame.
    const auto stss = child(*stbl, "stss");
    if (!stss) {
        for (quint64 sample = 1; sample <= samples && add(sample); ++sample) {
        }
    } else if (stss->has(4, 4)) {
        // Sample numbers in rising order; the first past the track ends them.
        quint64 last = 0;
        for (quint32 i = 0, n = stss->u32(4); i < n && stss->has(8 + qint64(i) * 4, 4); ++i) {
            const quint32 sample = stss->u32(8 + qint64(i) * 4);
            if (sample <= last)
                continue;
            if (sample > samples || !add(sample))
                break;
            last = sample;
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

namespace Mp4KeyFrames {

std::vector<qint64> frontTrack(const QString& file)
{
    const auto moov = Mp4Tables::readMoov(file);
    return moov ? frontTrackOfMoov(*moov, QFileInfo(file).size()) : std::vector<qint64>();
}

std::vector<qint64> frontTrackOfMoov(const QByteArray& moovBytes, qint64 fileBytes)
{
    const QByteArray* moov = &moovBytes;
    const View all{reinterpret_cast<const uchar*>(moov->constData()), moov->size()};
    // Every trak in order; the first whose handler is "vide".
    CountingFile boxes;
    if (!boxes.openBytes(*moov))
        return {};
    std::vector<qint64> keys;
    Mp4Boxes::forEach(boxes, 0, all.size, false, [&](const Mp4Boxes::Header& h) {
        if (h.type != Mp4Boxes::fourcc("trak"))
            return true;
        const View trak = all.sub(h.payload(), h.end() - h.payload());
        const auto hdlr = path(trak, {"mdia", "hdlr"});
        if (!hdlr || !hdlr->has(8, 4) || !std::equal(hdlr->p + 8, hdlr->p + 12, "vide"))
            return true;
        keys = keyFramesOf(trak, fileBytes);
        return false;
    });
    return keys;
}

qint64 atOrBefore(const std::vector<qint64>& keyFrames, qint64 tNs)
{
    // Finds the first key frame after t and steps back one, so an exact match counts: with keys 0,
    // 10 and 20, t = 10 gives 10 and t = 19 gives 10.
    const auto it = std::upper_bound(keyFrames.begin(), keyFrames.end(), tNs);
    return it == keyFrames.begin() ? -1 : *(it - 1);
}

} // namespace Mp4KeyFrames
