#include "export/segment_plan.h"

#include "telemetry/mp4_boxes.h"

#include <algorithm>
#include <limits>

namespace {

using Mp4Boxes::fourcc;

// A media sample: an entry of the table and a sample inside it.
struct At {
    size_t entry = 0;
    quint32 index = 0;
};

qint64 ptsOf(const Mp4Sample& s, quint32 index)
{
    return s.dts + qint64(s.delta) * index + s.cts;
}

// The last sample of entry s whose presentation is before (or, with
// orEqual, at) t; -1 when none is. Presentation grows inside an entry
// (runs of several samples have no composition offsets).
qint64 lastBefore(const Mp4Track& track, const Mp4Sample& s, qint64 t, bool orEqual)
{
    const auto ok = [&](quint32 i) {
        const qint64 p = track.presentationNs(ptsOf(s, i));
        return orEqual ? p <= t : p < t;
    };
    if (!ok(0))
        return -1;
    quint32 lo = 0, hi = s.count - 1;
    while (lo < hi) {
        const quint32 mid = lo + (hi - lo + 1) / 2;
        if (ok(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// GStreamer's qtdemux (1.22) schedules a track by where its edit starts in
// its media and ends every track at the movie's end: a track whose edit
// starts seconds into its media (a rear camera's frames from a key frame
// long before the cut) would play nothing. The frames before the cut that
// only feed the decoder, up to the first one shown, get one media unit each
// (and no composition offset: they stay before the edit), so the edit
// starts a few units in; the frames from there keep their times.
void squeezeLeadIn(SegmentPlan::Track& t)
{
    std::vector<Mp4Sample>& s = t.samples;
    const qint64 first = s.front().dts;
    const qint64 cut = first + t.mediaTime; // media time of the cut
    size_t j = 0;
    while (j < s.size() && s[j].dts + s[j].cts < cut)
        ++j;
    if (j == 0 || j == s.size() || s[j].dts > cut)
        return;
    const qint64 from = s[j].dts;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i < j) {
            s[i].dts = first + qint64(i);
            s[i].delta = 1;
            s[i].cts = 0;
        } else {
            s[i].dts = first + qint64(j) + (s[i].dts - from);
        }
    }
    t.mediaTime = cut - from + qint64(j);
}

} // namespace

qint64 SegmentPlan::Track::bytes() const
{
    qint64 n = 0;
    for (const Mp4Sample& s : samples)
        n += s.bytes();
    return n;
}

qint64 SegmentPlan::Track::decodeNs(const Mp4Sample& s) const
{
    return delayNs + source->toNs(s.dts - samples.front().dts - mediaTime);
}

std::optional<SegmentPlan::Track> SegmentPlan::cut(const Mp4Track& track, qint64 fromNs, qint64 toNs)
{
    const std::vector<Mp4Sample>& all = track.samples;
    if (all.empty() || toNs <= fromNs)
        return std::nullopt;
    const bool keyFramesOnly = std::all_of(all.begin(), all.end(), [](const Mp4Sample& s) { return s.sync; });

    // Where decoding starts.
    std::optional<At> start;
    if (!keyFramesOnly) {
        std::optional<size_t> firstKey;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!all[i].sync)
                continue;
            if (!firstKey)
                firstKey = i;
            if (track.presentationNs(all[i]) <= fromNs)
                start = At{i, 0};
        }
        if (!firstKey)
            return std::nullopt; // nothing a decoder could start from
        if (!start)
            start = At{*firstKey, 0};
    } else {
        for (size_t i = 0; i < all.size(); ++i) {
            const qint64 k = lastBefore(track, all[i], fromNs, true);
            if (k >= 0)
                start = At{i, quint32(k)};
        }
        if (!start)
            start = At{0, 0};
        // Sound decoders overlap each frame with the one before.
        if (track.handler == fourcc("soun") && all[start->entry].count == 1 && start->entry > 0)
            --start->entry;
    }

    // The last sample in decode order shown before the out mark.
    std::optional<At> end;
    for (size_t i = start->entry; i < all.size(); ++i) {
        if (all[i].count == 1) {
            if (track.presentationNs(all[i]) < toNs)
                end = At{i, 0};
            continue;
        }
        const qint64 k = lastBefore(track, all[i], toNs, false);
        if (k >= 0 && (i != start->entry || k >= start->index))
            end = At{i, quint32(k)};
    }
    if (!end)
        return std::nullopt;

    Track t;
    t.source = &track;
    for (size_t i = start->entry; i <= end->entry; ++i) {
        Mp4Sample s = all[i];
        const quint32 first = i == start->entry ? start->index : 0;
        const quint32 last = i == end->entry ? end->index : s.count - 1;
        s.offset += qint64(s.size) * first;
        s.dts += qint64(s.delta) * first;
        s.count = last - first + 1;
        t.samples.push_back(s);
    }

    // What the kept samples show, and the part of it inside the piece.
    qint64 firstShown = std::numeric_limits<qint64>::max(), lastEnd = std::numeric_limits<qint64>::min();
    qint64 firstPts = 0;
    for (const Mp4Sample& s : t.samples) {
        const qint64 p = track.presentationNs(s);
        if (p < firstShown) {
            firstShown = p;
            firstPts = s.dts + s.cts;
        }
        lastEnd = qMax(lastEnd, track.presentationNs(ptsOf(s, s.count - 1) + s.delta));
    }
    const qint64 shownFrom = qMax(fromNs, firstShown);
    const qint64 shownTo = qMin(toNs, lastEnd);
    if (shownTo <= shownFrom)
        return std::nullopt;
    const qint64 firstDts = t.samples.front().dts;
    if (firstShown >= fromNs) {
        t.delayNs = firstShown - fromNs;
        t.mediaTime = firstPts - firstDts;
    } else {
        // The first media time shown at or after fromNs (presentationNs inverted).
        const __int128 target = __int128(fromNs - track.delayNs + track.toNs(track.mediaStart)) * track.timescale;
        const qint64 units = qint64((target + 999999999) / 1000000000);
        t.mediaTime = units - firstDts;
    }
    t.mediaTime = qMax<qint64>(0, t.mediaTime);
    t.durationNs = shownTo - shownFrom;
    for (const Mp4Sample& s : t.samples) {
        for (quint32 i = 0; i < s.count; ++i) {
            const qint64 p = track.presentationNs(ptsOf(s, i));
            t.shownFrames += p >= shownFrom && p < shownTo;
        }
    }
    if (!keyFramesOnly && t.delayNs == 0)
        squeezeLeadIn(t);
    return t;
}

std::optional<SegmentPlan> SegmentPlan::make(const Mp4Movie& movie, qint64 inNs, qint64 outNs, QString* error)
{
    SegmentPlan plan;
    plan.outNs = outNs;
    plan.cutNs = inNs;
    const std::vector<qint64> keys = movie.frontKeyFrames();
    const auto key = std::upper_bound(keys.begin(), keys.end(), inNs);
    if (key != keys.begin())
        plan.cutNs = *(key - 1);
    const Mp4Track* front = movie.front();
    for (const Mp4Track& track : movie.tracks) {
        if (track.handler != fourcc("vide") && track.handler != fourcc("soun"))
            continue;
        if (auto t = cut(track, plan.cutNs, outNs)) {
            t->front = &track == front;
            plan.tracks.push_back(std::move(*t));
        }
    }
    if (plan.tracks.empty()) {
        if (error)
            *error = QStringLiteral("the clip shows nothing between these marks");
        return std::nullopt;
    }
    return plan;
}
