#include "export/clip_rescue.h"

#include "clips/clip.h"
#include "export/avi_rescue.h"
#include "export/cut_clip.h"
#include "export/mdat_walker.h"
#include "export/mp4_tables.h"
#include "export/rescue_codecs.h"
#include "export/rescued_moov.h"
#include "export/segment_telemetry.h"
#include "export/utc_offset.h"
#include "telemetry/mp4_telemetry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace ClipRescue {

namespace {

using Mp4Tables::fourcc;

QString line(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), reason);
}

// When a clip was recorded, as an instant: its recording time read with
// this computer's offset (as the exports read it), else the file's time.
qint64 recordingMs(const QFileInfo& file)
{
    const auto wall = readClipRecording(file).wallMs;
    return wall ? UtcOffset::system().utcMs(*wall) : file.lastModified().toMSecsSinceEpoch();
}

bool usableReference(const QString& path)
{
    if (CutClip::examine(path) != CutClip::State::Whole)
        return false;
    const auto movie = Mp4Tables::read(path);
    if (!movie)
        return false;
    for (const auto& t : movie->tracks) {
        if (t.kind == Mp4Tables::Kind::Video && (t.avc() || t.hevc()) && !t.config.isEmpty() && !t.samples.empty())
            return true;
    }
    return false;
}

quint32 commonDelta(const Mp4Tables::Track& t)
{
    std::map<qint64, int> counts;
    for (std::size_t i = 1; i < t.samples.size(); ++i)
        ++counts[t.samples[i].dts - t.samples[i - 1].dts];
    qint64 best = 0;
    int most = 0;
    for (const auto& [delta, n] : counts) {
        if (n > most && delta > 0) {
            best = delta;
            most = n;
        }
    }
    return quint32(best);
}

// The composition offsets of the groups of pictures: the first group (from
// the first key frame to the next) and a later one, which an encoder with
// open groups codes differently; a camera's encoder repeats its pattern.
struct GroupPatterns {
    std::vector<qint32> first;
    std::vector<qint32> later;
};

GroupPatterns groupPatterns(const Mp4Tables::Track& t)
{
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < t.samples.size(); ++i) {
        if (t.samples[i].sync)
            keys.push_back(i);
    }
    auto group = [&](std::size_t k) {
        std::vector<qint32> p;
        if (k >= keys.size())
            return p;
        const std::size_t end = k + 1 < keys.size() ? keys[k + 1] : t.samples.size();
        for (std::size_t i = keys[k]; i < end; ++i)
            p.push_back(t.samples[i].cts);
        return p;
    };
    GroupPatterns g;
    g.first = group(0);
    // The second group, unless it is the last (an encoder ends a stream its own way).
    g.later = keys.size() > 2 ? group(1) : g.first;
    return g;
}

struct Learned {
    MdatWalker::Layout layout;
    std::vector<int> videoTrack; // reference track of each layout video track
    int soundTrack = -1;
};

std::optional<Learned> learn(const Mp4Tables::Movie& ref, const QString& refPath)
{
    Learned l;
    QFile file(refPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (std::size_t i = 0; i < ref.tracks.size(); ++i) {
        const auto& t = ref.tracks[i];
        if (t.kind == Mp4Tables::Kind::Video && (t.avc() || t.hevc()) && !t.samples.empty()) {
            MdatWalker::VideoTrack v;
            v.hevc = t.hevc();
            v.nalLengthSize = t.nalLengthSize;
            quint32 largest = 0;
            for (const auto& s : t.samples)
                largest = qMax(largest, s.size);
            v.maxSampleBytes = qMax<qint64>(qint64(largest) * 4, 1024 * 1024);
            // One slice per picture, as far as the first pictures show.
            v.singleSlice = true;
            for (std::size_t k = 0; k < t.samples.size() && k < 30; ++k) {
                file.seek(t.samples[k].offset);
                const QByteArray bytes = file.read(t.samples[k].size);
                bool key = false;
                const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
                if (MdatWalker::pictureAt(p, 0, bytes.size(), v, &key) != bytes.size()) {
                    v.singleSlice = false;
                    break;
                }
            }
            l.layout.video.push_back(v);
            l.videoTrack.push_back(int(i));
        } else if (t.kind == Mp4Tables::Kind::Sound && t.format == fourcc("mp4a") && !t.config.isEmpty() &&
                   l.soundTrack < 0) {
            l.soundTrack = int(i);
            l.layout.sound = true;
        }
    }
    if (l.layout.video.empty())
        return std::nullopt;

    // The order of the pictures in the file, and the longest run of other
    // bytes between two of them.
    struct Placed {
        qint64 offset;
        qint64 end;
        int video;
    };
    std::vector<Placed> placed;
    for (std::size_t v = 0; v < l.videoTrack.size(); ++v) {
        for (const auto& s : ref.tracks[std::size_t(l.videoTrack[v])].samples)
            placed.push_back(Placed{s.offset, s.offset + s.size, int(v)});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    qint64 longestGap = 0;
    for (std::size_t i = 1; i < placed.size(); ++i)
        longestGap = qMax(longestGap, placed[i].offset - placed[i - 1].end);
    l.layout.maxSoundRun = qMax<qint64>(longestGap * 4, 64 * 1024);
    // The shortest round that repeats to the end of what is looked at,
    // after the shortest run-in.
    const std::size_t seen = qMin<std::size_t>(placed.size(), 240);
    for (std::size_t start = 0; start <= 32 && l.layout.order.empty(); ++start) {
        for (std::size_t period = 1; period <= 8 && start + 2 * period <= seen; ++period) {
            bool repeats = true;
            for (std::size_t i = start + period; i < seen && repeats; ++i)
                repeats = placed[i].video == placed[i - period].video;
            if (repeats) {
                for (std::size_t i = 0; i < start; ++i)
                    l.layout.prologue.push_back(placed[i].video);
                for (std::size_t i = start; i < start + period; ++i)
                    l.layout.order.push_back(placed[i].video);
                break;
            }
        }
    }
    if (l.layout.order.empty() && !placed.empty())
        l.layout.order.push_back(placed.front().video);
    if (l.layout.order.empty())
        return std::nullopt;
    return l;
}

struct Mdat {
    qint64 payload = -1;
    qint64 end = 0;
    bool whole = false;
    QByteArray ftyp;
    QByteArray telemetryAfter; // whole `free` boxes after the media data
    QByteArray moov;           // the payload of a moov, as much as there is
};

Mdat findMdat(const uchar* data, qint64 size)
{
    Mdat m;
    qint64 pos = 0;
    while (pos <= size - 8) {
        qint64 boxSize = qFromBigEndian<quint32>(data + pos);
        const quint32 type = qFromBigEndian<quint32>(data + pos + 4);
        int header = 8;
        if (boxSize == 1) {
            if (pos > size - 16)
                break;
            const quint64 large = qFromBigEndian<quint64>(data + pos + 8);
            boxSize = large > quint64(std::numeric_limits<qint64>::max() / 2) ? std::numeric_limits<qint64>::max() / 2
                                                                               : qint64(large);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        if (boxSize < header)
            break;
        const bool complete = boxSize <= size - pos;
        if (type == fourcc("ftyp") && complete && pos == 0)
            m.ftyp = QByteArray(reinterpret_cast<const char*>(data), int(qMin<qint64>(boxSize, 4096)));
        if (type == fourcc("mdat") && m.payload < 0) {
            m.payload = pos + header;
            m.end = complete ? pos + boxSize : size;
            m.whole = complete;
        } else if (type == fourcc("moov") && m.moov.isEmpty()) {
            const qint64 n = qMin<qint64>(boxSize, size - pos) - header;
            if (n > 0 && n <= (64 << 20))
                m.moov = QByteArray(reinterpret_cast<const char*>(data + pos + header), int(n));
        } else if (type == fourcc("free") && complete && m.payload >= 0 && boxSize > 16) {
            m.telemetryAfter += QByteArray(reinterpret_cast<const char*>(data + pos), int(qMin<qint64>(boxSize, 64 << 20)));
        }
        if (!complete)
            break;
        pos += boxSize;
    }
    return m;
}

// The camera's telemetry for the first `ms` of the copy, from the blocks
// found in the media data or a whole telemetry box after it, moved by the
// GPS shift.
std::optional<QByteArray> telemetryFor(const QByteArray& boxes, qint64 ms, qint64 shiftMs)
{
    if (boxes.isEmpty())
        return std::nullopt;
    CountingFile source;
    if (!source.openBytes(boxes))
        return std::nullopt;
    const auto raw = Mp4Telemetry::readRaw(source);
    if (!raw)
        return std::nullopt;
    return SegmentTelemetry::box(*raw, -shiftMs, ms - shiftMs);
}

void put32(QByteArray& b, quint32 v)
{
    char c[4];
    qToBigEndian(v, c);
    b.append(c, 4);
}

bool writeAll(QSaveFile& out, const char* data, qint64 size)
{
    constexpr qint64 piece = 8 << 20;
    for (qint64 at = 0; at < size; at += piece) {
        const qint64 n = qMin(piece, size - at);
        if (out.write(data + at, n) != n)
            return false;
    }
    return true;
}

// `size` bytes of the clip from `from` on into the copy at `to`, in large
// blocks read from the file, not from its mapping: no page of them is
// faulted into this process. (copy_file_range was slower on ext4, and the
// media data's offset in the copy differs from the clip's by a few bytes,
// so no file system could share the blocks anyway.) Touches no Qt object,
// so it runs beside the walk. Empty, or why not.
QString copyMedia(int clipFd, qint64 from, int copyFd, qint64 to, qint64 size)
{
    constexpr qint64 blockBytes = 8 << 20;
    const std::unique_ptr<char[]> block(new char[blockBytes]);
    for (qint64 left = size; left > 0;) {
        const ssize_t got = ::pread(clipFd, block.get(), size_t(qMin(left, blockBytes)), from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        if (got == 0)
            return QStringLiteral("the clip ended while it was copied");
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(copyFd, block.get() + put, size_t(got - put), to + put);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
            put += n;
        }
        // The disk starts writing now, so the sync at the end finds little left.
        ::sync_file_range(copyFd, to, got, SYNC_FILE_RANGE_WRITE);
        from += got;
        to += got;
        left -= got;
    }
    return QString();
}

Outcome rescueMp4(const Request& r, int clipFd, const uchar* data, qint64 size)
{
    Outcome o;
    o.fileBytes = size;
    const QString refPath = findReference(r.clip, r.reference);
    if (refPath.isEmpty()) {
        const QString where = r.reference.isEmpty() ? QFileInfo(r.clip).absolutePath() : r.reference;
        o.error = line(r.clip, QStringLiteral("no healthy clip of the camera in %1 to learn its layout from "
                                              "(name one with --reference)")
                                   .arg(where));
        return o;
    }
    o.referenceUsed = refPath;
    const auto ref = Mp4Tables::read(refPath);
    const auto learned = ref ? learn(*ref, refPath) : std::nullopt;
    if (!learned) {
        o.error = line(refPath, QStringLiteral("its tracks cannot serve as a layout"));
        return o;
    }
    if (!RescueCodecs::available()) {
        o.error = line(r.clip, QStringLiteral("the decoder module qb731avdec is missing, so no sample can be checked"));
        return o;
    }
    const Mdat mdat = findMdat(data, size);
    if (mdat.payload < 0) {
        o.error = line(r.clip, QStringLiteral("nothing to rescue: the recording's media data is not in the file"));
        return o;
    }

    // The copy: ftyp, the media data up to the last sample kept (byte for
    // byte, so every sample keeps its place relative to the mdat), the
    // telemetry, the new index. The media data is copied on a thread of its
    // own while it is walked, all of it, and cut back to the last sample kept
    // when the walk is done; the box's size is written last. Nothing is kept
    // unless all is well.
    const QByteArray& ftyp = mdat.ftyp;
    const bool large = mdat.end - mdat.payload + 8 > 0xFFFFFFFFll;
    const qint64 newPayload = ftyp.size() + (large ? 16 : 8);
    QSaveFile out(r.target);
    std::future<QString> copying;
    QString openFailure;
    if (out.open(QIODevice::WriteOnly) && writeAll(out, ftyp.constData(), ftyp.size()) &&
        writeAll(out, QByteArray(newPayload - ftyp.size(), '\0').constData(), newPayload - ftyp.size()) && out.flush()) {
        copying = std::async(std::launch::async, copyMedia, clipFd, mdat.payload, int(out.handle()), newPayload,
                             mdat.end - mdat.payload);
    } else {
        openFailure = line(r.target, out.errorString());
    }
    // Every way out waits for the copy to stop.
    struct Wait {
        std::future<QString>& f;
        ~Wait()
        {
            if (f.valid())
                f.wait();
        }
    } waitForCopy{copying};

    // Tracks the camera had written into its moov before the cut tell
    // which track each of their pictures belongs to.
    MdatWalker::Layout layout = learned->layout;
    if (const auto partial = Mp4Tables::parse(mdat.moov)) {
        layout.knownStarts.resize(layout.video.size());
        for (std::size_t v = 0; v < learned->videoTrack.size(); ++v) {
            const quint32 id = ref->tracks[std::size_t(learned->videoTrack[v])].id;
            for (const auto& t : partial->tracks) {
                if (t.id != id || t.kind != Mp4Tables::Kind::Video)
                    continue;
                for (const auto& s : t.samples)
                    layout.knownStarts[v].push_back(s.offset);
                std::sort(layout.knownStarts[v].begin(), layout.knownStarts[v].end());
            }
        }
    }
    std::unique_ptr<RescueCodecs::AacSplitter> splitter;
    if (learned->soundTrack >= 0)
        splitter = std::make_unique<RescueCodecs::AacSplitter>(ref->tracks[std::size_t(learned->soundTrack)].config);
    const MdatWalker::Result walked = MdatWalker::walk(
        data, mdat.payload, mdat.end, layout,
        [&](const uchar* p, qint64 n, std::vector<int>& sizes) { return splitter && splitter->split(p, n, sizes); },
        mdat.whole);

    // Per reference track: the samples found, times from the reference.
    const std::size_t trackCount = ref->tracks.size();
    std::vector<RescuedMoov::NewTrack> tracks(trackCount);
    std::vector<qint64> firstKey(learned->videoTrack.size(), -1);
    std::vector<std::size_t> sinceKey(learned->videoTrack.size(), 0);
    std::vector<quint32> deltas(trackCount);
    std::vector<GroupPatterns> patterns(trackCount);
    for (std::size_t t = 0; t < trackCount; ++t) {
        deltas[t] = commonDelta(ref->tracks[t]);
        patterns[t] = groupPatterns(ref->tracks[t]);
    }
    std::vector<int> groups(learned->videoTrack.size(), 0);
    QByteArray blocks;
    qint64 lastEnd = mdat.payload; // of the last sample kept
    for (const MdatWalker::Item& item : walked.items) {
        if (item.track == MdatWalker::Telemetry) {
            blocks += QByteArray(reinterpret_cast<const char*>(data + item.offset), int(item.size));
            continue;
        }
        const bool sound = item.track == MdatWalker::Sound;
        if (sound && learned->soundTrack < 0)
            continue;
        const std::size_t t = sound ? std::size_t(learned->soundTrack) : std::size_t(learned->videoTrack[std::size_t(item.track)]);
        auto& out = tracks[t];
        Mp4Tables::Sample s;
        s.offset = item.offset;
        s.size = quint32(item.size);
        s.sync = sound || item.key;
        if (!sound) {
            const std::size_t v = std::size_t(item.track);
            if (firstKey[v] < 0 && !item.key)
                continue; // nothing before a group's start decodes
            if (firstKey[v] < 0)
                firstKey[v] = item.offset;
            sinceKey[v] = item.key ? 0 : sinceKey[v] + 1;
            groups[v] += item.key ? 1 : 0;
            const std::vector<qint32>& pattern = groups[v] <= 1 ? patterns[t].first : patterns[t].later;
            if (!pattern.empty())
                s.cts = pattern[sinceKey[v] % pattern.size()];
        }
        const quint32 delta = deltas[t];
        s.dts = out.samples.empty() ? 0 : out.samples.back().dts + delta;
        out.lastDuration = delta;
        out.samples.push_back(s);
        lastEnd = qMax(lastEnd, item.offset + item.size);
        if (sound)
            ++o.soundFrames;
        else
            ++o.pictures;
    }

    // A track the camera had written whole into its moov before the cut
    // keeps its own tables: they are the truth, the end of the stream
    // included (the last frame's length, an encoder's last group).
    if (const auto partial = Mp4Tables::parse(mdat.moov)) {
        for (std::size_t t = 0; t < trackCount; ++t) {
            for (const auto& known : partial->tracks) {
                if (known.id != ref->tracks[t].id || known.kind != ref->tracks[t].kind || known.samples.empty() ||
                    known.timescale != ref->tracks[t].timescale)
                    continue;
                const auto& last = known.samples.back();
                if (last.offset + qint64(last.size) > mdat.end || known.samples.front().offset < mdat.payload)
                    continue;
                if (ref->tracks[t].kind == Mp4Tables::Kind::Video)
                    o.pictures += int(known.samples.size()) - int(tracks[t].samples.size());
                else if (int(t) == learned->soundTrack)
                    o.soundFrames += int(known.samples.size()) - int(tracks[t].samples.size());
                tracks[t].samples = known.samples;
                tracks[t].lastDuration = last.delta;
                for (const auto& s : known.samples)
                    lastEnd = qMax(lastEnd, s.offset + qint64(s.size));
            }
        }
    }

    const std::size_t front = std::size_t(learned->videoTrack.front());
    if (tracks[front].samples.empty()) {
        o.error = line(r.clip, QStringLiteral("nothing to rescue: the recording was cut before its first whole picture"));
        return o;
    }
    // Every video track's first pictures must decode without a flaw with the
    // reference's configuration: a clip of another camera does not. A few
    // show it (the order of the tracks, the coding); each costs a decode, so
    // each track is decoded on a thread of its own while the copy is
    // written, and the copy is kept only when all of them decode.
    std::vector<std::future<bool>> decoding;
    for (std::size_t v = 0; v < learned->videoTrack.size(); ++v) {
        const auto& t = tracks[std::size_t(learned->videoTrack[v])];
        if (t.samples.empty())
            continue;
        const auto& refTrack = ref->tracks[std::size_t(learned->videoTrack[v])];
        std::vector<RescueCodecs::Span> first;
        for (std::size_t k = 0; k < t.samples.size() && k < 8; ++k)
            first.push_back(RescueCodecs::Span{data + t.samples[k].offset, int(t.samples[k].size)});
        decoding.push_back(std::async(std::launch::async, [hevc = refTrack.hevc(), config = refTrack.config, first] {
            return RescueCodecs::decodesPictures(hevc, config, first);
        }));
    }
    const auto decodes = [&decoding] {
        bool all = true;
        for (auto& d : decoding)
            all = d.get() && all;
        return all;
    };
    const QString undecodable = line(r.clip, QStringLiteral("its pictures do not decode with the layout of %1 "
                                                            "(a clip of another camera?); nothing written")
                                                 .arg(QFileInfo(refPath).fileName()));
    const auto& f = tracks[front];
    o.rescuedMs = qint64((__int128(f.samples.back().dts + f.lastDuration) * 1000) / ref->tracks[front].timescale);
    o.rescuedBytes = lastEnd;

    const qint64 payloadBytes = lastEnd - mdat.payload;
    QByteArray mdatHeader;
    if (large) {
        put32(mdatHeader, 1);
        put32(mdatHeader, fourcc("mdat"));
        const quint64 total = quint64(payloadBytes + 16);
        put32(mdatHeader, quint32(total >> 32));
        put32(mdatHeader, quint32(total));
    } else {
        put32(mdatHeader, quint32(payloadBytes + 8));
        put32(mdatHeader, fourcc("mdat"));
    }
    for (auto& t : tracks) {
        for (auto& s : t.samples)
            s.offset = s.offset - mdat.payload + newPayload;
    }
    const auto telemetry = telemetryFor(mdat.whole && !mdat.telemetryAfter.isEmpty() ? mdat.telemetryAfter : blocks,
                                        o.rescuedMs, r.telemetryShiftMs);
    o.telemetry = telemetry.has_value();
    if (!o.telemetry)
        o.withoutTelemetry = QStringLiteral("no telemetry block of the camera is whole in the file");
    const QByteArray moov = RescuedMoov::build(*ref, tracks);

    if (!decodes()) {
        out.cancelWriting();
        o.error = undecodable;
        return o;
    }
    if (!openFailure.isEmpty()) {
        o.error = openFailure;
        return o;
    }
    const QString copyFailure = copying.get();
    const qint64 mediaEnd = newPayload + payloadBytes;
    const bool written = copyFailure.isEmpty() && out.resize(mediaEnd) && out.seek(mediaEnd) &&
                         (!telemetry || writeAll(out, telemetry->constData(), telemetry->size())) &&
                         writeAll(out, moov.constData(), moov.size()) && out.seek(ftyp.size()) &&
                         writeAll(out, mdatHeader.constData(), mdatHeader.size());
    if (!written || !out.commit()) {
        o.error = line(r.target, copyFailure.isEmpty() ? out.errorString() : copyFailure);
        return o;
    }
    o.ok = true;
    return o;
}

} // namespace

QString findReference(const QString& clip, const QString& hint)
{
    const QFileInfo cut(clip);
    const QFileInfo given(hint.isEmpty() ? cut.absolutePath() : hint);
    if (given.isFile())
        return usableReference(given.absoluteFilePath()) ? given.absoluteFilePath() : QString();
    if (!given.isDir())
        return QString();
    const qint64 when = recordingMs(cut);
    QFileInfoList candidates;
    for (const QFileInfo& f : QDir(given.absoluteFilePath()).entryInfoList(QDir::Files, QDir::Name)) {
        if (f.suffix().compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0 &&
            f.canonicalFilePath() != cut.canonicalFilePath())
            candidates.append(f);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [when](const QFileInfo& a, const QFileInfo& b) {
        return qAbs(recordingMs(a) - when) < qAbs(recordingMs(b) - when);
    });
    for (const QFileInfo& f : candidates) {
        if (usableReference(f.absoluteFilePath()))
            return f.absoluteFilePath();
    }
    return QString();
}

Outcome rescue(const Request& r)
{
    Outcome o;
    const QFileInfo clip(r.clip);
    if (!clip.isFile()) {
        o.error = line(r.clip, QStringLiteral("no such file"));
        return o;
    }
    if (QFileInfo(r.target).exists() && QFileInfo(r.target).canonicalFilePath() == clip.canonicalFilePath()) {
        o.error = line(r.target, QStringLiteral("the copy cannot replace the clip itself"));
        return o;
    }
    switch (CutClip::examine(r.clip)) {
    case CutClip::State::Unknown:
        o.error = line(r.clip, QStringLiteral("not a recording this can rescue (neither a readable MP4 nor an AVI)"));
        return o;
    case CutClip::State::Whole:
        o.error = line(r.clip, QStringLiteral("the clip is whole; there is nothing to rescue"));
        return o;
    case CutClip::State::CutShort:
        break;
    }
    QFile file(r.clip);
    if (!file.open(QIODevice::ReadOnly)) {
        o.error = line(r.clip, file.errorString());
        return o;
    }
    const qint64 size = file.size();
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    if (!data) {
        o.error = line(r.clip, file.errorString());
        return o;
    }
    const QByteArrayView magic(reinterpret_cast<const char*>(data), qMin<qint64>(size, 4));
    if (magic == QByteArrayView("RIFF"))
        return AviRescue::rescue(r, data, size);
    return rescueMp4(r, int(file.handle()), data, size);
}

} // namespace ClipRescue
