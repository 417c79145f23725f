/*
 * Turns the sample tables of an MP4's moov box into an ascending list of key frame times and looks
 * times up in it. The moov payload is read into memory, the first video trak is picked, and its
 * timing, composition and sync tables are walked together, one sample at a time. The views used on
 * the way only point into the moov bytes, so those bytes must outlive them. Missing tables give an
 * empty list, not an error.
 */
#include "export/mp4_key_frames.h"

#include "telemetry/mp4_boxes.h"

#include <QtEndian>

#include <algorithm>
#include <optional>

namespace {

// A larger moov is treated like a missing one, so the list stays empty.
constexpr qint64 maxMoovBytes = 64 * 1024 * 1024;
// One 8-byte stts run can claim over 4 billion samples; this bounds the walk whatever the counts
// say.
constexpr quint64 maxSamples = 50000000;

// A window on bytes it does not own. The readers and sub() check nothing, so call has() first; it
// compares with size - n because at + n could overflow.
struct View {
    const uchar* p = nullptr;
    qint64 size = 0;
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= size - n; }
    quint32 u32(qint64 at) const { return qFromBigEndian<quint32>(p + at); }
    quint64 u64(qint64 at) const { return qFromBigEndian<quint64>(p + at); }
    View sub(qint64 at, qint64 n) const { return View{p + at, n}; }
};

// The moov box's payload, read whole (its sample tables are wanted).
std::optional<QByteArray> readMoov(const QString& path)
{
    CountingFile file;
    if (!file.open(path))
        return std::nullopt;
    std::optional<QByteArray> moov;
    Mp4Boxes::forEach(file, 0, file.size(), true, [&](const Mp4Boxes::Header& h) {
        if (h.type != Mp4Boxes::fourcc("moov"))
            return true;
        const qint64 bytes = h.size - h.headerBytes;
        if (bytes <= maxMoovBytes) {
            const QByteArrayView v = file.readAt(h.payload(), bytes);
            // A short read leaves the result empty. The bytes are copied so that they do not
            // depend on `file`, which ends with this function.
            if (v.size() == bytes)
                moov = QByteArray(v.data(), v.size());
        }
        return false;
    });
    return moov;
}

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

std::vector<qint64> keyFramesOf(const View& trak)
{
    const auto mdhd = path(trak, {"mdia", "mdhd"});
    const auto stbl = path(trak, {"mdia", "minf", "stbl"});
    if (!mdhd || !stbl || !mdhd->has(0, 4))
        return {};
    const int version = mdhd->p[0];
    // Version and flags take 4 bytes, then come two dates of 4 bytes each, or 8 in version 1: 4 +
    // 2 x 8 = 20.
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
            // An entry starts with its duration, 4 or 8 bytes, and the media time follows. A media
            // time of -1 marks an empty edit and is passed over.
            const qint64 at = 8 + i * entry + (wide ? 8 : 4);
            const qint64 mediaTime = wide ? qint64(elst->u64(at)) : qint64(qint32(elst->u32(at)));
            if (mediaTime >= 0) {
                mediaStart = mediaTime;
                break;
            }
        }
    }

    const auto stss = child(*stbl, "stss");
    const auto ctts = child(*stbl, "ctts");
    const quint32 sttsCount = stts->u32(4);
    const quint32 stssCount = stss && stss->has(4, 4) ? stss->u32(4) : 0;
    const quint32 cttsCount = ctts && ctts->has(4, 4) ? ctts->u32(4) : 0;
    const bool cttsSigned = ctts && ctts->p[0] == 1;

    std::vector<qint64> keys;
    quint64 sample = 0;   // 1-based number of the current sample
    qint64 dts = 0;
    quint32 stssIndex = 0;
    quint32 cttsRun = 0;
    quint32 cttsLeft = cttsCount > 0 && ctts->has(8, 8) ? ctts->u32(8) : 0;
    for (quint32 run = 0; run < sttsCount && stts->has(8 + run * 8, 8); ++run) {
        const quint32 count = stts->u32(8 + run * 8);
        const quint32 delta = stts->u32(12 + run * 8);
        for (quint32 i = 0; i < count; ++i) {
            if (++sample > maxSamples)
                return keys;
            qint64 offset = 0;
            if (cttsCount > 0) {
                // Moves to the next composition run when the current one is used up, skipping runs
                // of length 0. Samples past the last run get offset 0.
                while (cttsLeft == 0 && ++cttsRun < cttsCount && ctts->has(8 + cttsRun * 8, 8))
                    cttsLeft = ctts->u32(8 + cttsRun * 8);
                if (cttsLeft > 0) {
                    const quint32 raw = ctts->u32(12 + cttsRun * 8);
                    offset = cttsSigned ? qint64(qint32(raw)) : qint64(raw);
                    --cttsLeft;
                }
            }
            bool key = stss == std::nullopt;
            if (!key) {
                // Sync numbers ascend, so the index only moves forward and the tables are walked
                // once. With entries 1 and 31, sample 2 moves the index to 31, where it waits
                // until that sample.
                while (stssIndex < stssCount && stss->has(8 + stssIndex * 4, 4) && stss->u32(8 + stssIndex * 4) < sample)
                    ++stssIndex;
                key = stssIndex < stssCount && stss->has(8 + stssIndex * 4, 4) && stss->u32(8 + stssIndex * 4) == sample;
            }
            if (key) {
                const qint64 pts = dts + offset;
                // Scaling each term alone can differ by 1 ns from scaling the difference: at
                // timescale 3, pts 4 and start 2 give 1333333333 - 666666666 = 666666667, not
                // 666666666. Frames before the edit start become 0.
                keys.push_back(qMax<qint64>(0, toNs(qMax<qint64>(0, pts), timescale) - toNs(mediaStart, timescale)));
            }
            dts += delta;
        }
        // Past the last sync sample no later run can add a key frame.
        if (stss && stssIndex >= stssCount)
            break;
    }
    // Composition offsets can put presentation order out of decode order, and atOrBefore needs
    // ascending times.
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

namespace Mp4KeyFrames {

std::vector<qint64> frontTrack(const QString& file)
{
    const auto moov = readMoov(file);
    return moov ? frontTrackOfMoov(*moov) : std::vector<qint64>();
}

std::vector<qint64> frontTrackOfMoov(const QByteArray& moovBytes)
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
        // The handler type follows 4 bytes of version and flags and 4 more bytes.
        if (!hdlr || !hdlr->has(8, 4) || !std::equal("vide", "vide" + 4, hdlr->p + 8))
            return true;
        // The search ends here even when this track yields no key frames; a later video track is
        // not tried.
        keys = keyFramesOf(trak);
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
