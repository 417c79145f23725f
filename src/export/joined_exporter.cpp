#include "export/joined_exporter.h"

#include "export/mp4_movie.h"
#include "export/mp4_segment_writer.h"
#include "export/reencoded_join.h"
#include "export/segment_plan.h"
#include "export/segment_telemetry.h"
#include "export/telemetry_box_writer.h"
#include "telemetry/mp4_boxes.h"
#include "telemetry/mp4_telemetry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSize>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

using Mp4Boxes::fourcc;
using TelemetryBoxWriter::be32;
using TelemetryBoxWriter::box;

// As a segment interleaves its tracks.
constexpr qint64 chunkNs = 500000000;
constexpr qint64 chunkBytes = 4 * 1024 * 1024;
// An out mark past any clip's end.
constexpr qint64 wholeNs = std::numeric_limits<qint64>::max() / 4;

QByteArray be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A clip as it joins: its movie and the tracks that join, the video tracks
// in their order, then the sound (clips that list them in another order
// still match).
struct Clip {
    QString path;
    Mp4Movie movie;
    std::vector<size_t> tracks; // into movie.tracks
    const Mp4Track& track(size_t k) const { return movie.tracks[tracks[k]]; }
};

bool isVideo(const Mp4Track& t) { return t.handler == fourcc("vide"); }

QString fourccText(quint32 c)
{
    QByteArray b(4, '\0');
    qToBigEndian(c, b.data());
    return QString::fromLatin1(b);
}

QString trackName(bool video, int nth)
{
    if (video)
        return nth == 0 ? QStringLiteral("front video") : nth == 1 ? QStringLiteral("rear video")
                                                                    : QStringLiteral("video track %1").arg(nth + 1);
    return nth == 0 ? QStringLiteral("sound") : QStringLiteral("sound track %1").arg(nth + 1);
}

QString trackList(const Clip& c)
{
    int video = 0, sound = 0;
    for (size_t k = 0; k < c.tracks.size(); ++k)
        ++(isVideo(c.track(k)) ? video : sound);
    return QStringLiteral("%1 video track%2 and %3 sound track%4")
        .arg(video).arg(video == 1 ? "" : "s").arg(sound).arg(sound == 1 ? "" : "s");
}

// What differs between the same track of two clips, empty when they join.
QString difference(const Mp4Track& a, const Mp4Track& b)
{
    if (a.codec() != b.codec())
        return QStringLiteral("codec %1 against %2").arg(fourccText(b.codec()), fourccText(a.codec()));
    if (isVideo(a) && a.pictureSize() != b.pictureSize())
        return QStringLiteral("size %1x%2 against %3x%4")
            .arg(b.pictureSize().width()).arg(b.pictureSize().height())
            .arg(a.pictureSize().width()).arg(a.pictureSize().height());
    if (!isVideo(a)) {
        if (a.soundChannels() != b.soundChannels())
            return QStringLiteral("%1 channels against %2").arg(b.soundChannels()).arg(a.soundChannels());
        if (a.soundRate() != b.soundRate())
            return QStringLiteral("sample rate %1 Hz against %2 Hz").arg(b.soundRate()).arg(a.soundRate());
    }
    if (a.timescale != b.timescale)
        return QStringLiteral("time scale %1 against %2").arg(b.timescale).arg(a.timescale);
    if (a.stsd != b.stsd)
        return QStringLiteral("the codec settings differ (%1)").arg(fourccText(a.codec()));
    return {};
}

std::optional<Clip> readClip(const QString& path, QString* why)
{
    Clip c;
    c.path = path;
    auto movie = Mp4Movie::read(path, why);
    if (!movie)
        return std::nullopt;
    c.movie = std::move(*movie);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < c.movie.tracks.size(); ++i) {
            const Mp4Track& t = c.movie.tracks[i];
            if (pass == 0 ? isVideo(t) : t.handler == fourcc("soun"))
                c.tracks.push_back(i); // data and text tracks are left out, as in a segment
        }
    }
    if (c.tracks.empty()) {
        *why = QStringLiteral("has no video or sound track");
        return std::nullopt;
    }
    return c;
}

// What one clip gives: its tracks' samples from the cut (the front key
// frame at or before fromNs) up to toNs, in the clip's join order.
struct Piece {
    std::vector<SegmentPlan::Track> tracks;
    qint64 cutNs = 0;
    qint64 lengthNs = 0; // what its front track shows
};

std::optional<Piece> cutPiece(const Clip& c, qint64 fromNs, qint64 toNs, QString* why)
{
    auto plan = SegmentPlan::make(c.movie, fromNs, toNs, why);
    if (!plan)
        return std::nullopt;
    Piece p;
    p.cutNs = plan->cutNs;
    int video = 0, sound = 0;
    for (size_t k = 0; k < c.tracks.size(); ++k) {
        const Mp4Track* source = &c.track(k);
        const int nth = isVideo(*source) ? video++ : sound++;
        const auto t = std::find_if(plan->tracks.begin(), plan->tracks.end(),
                                    [&](const SegmentPlan::Track& x) { return x.source == source; });
        if (t == plan->tracks.end()) {
            *why = QStringLiteral("its %1 shows nothing there").arg(trackName(isVideo(*source), nth));
            return std::nullopt;
        }
        p.tracks.push_back(std::move(*t));
    }
    p.lengthNs = p.tracks.front().delayNs + p.tracks.front().durationNs;
    return p;
}

// Drops media samples from the head whose durations come closest to
// `units` (at least one sample stays); the units dropped.
qint64 dropHead(std::vector<Mp4Sample>& samples, qint64 units)
{
    qint64 dropped = 0;
    while (!samples.empty() && 2 * (units - dropped) > qint64(samples.front().delta)) {
        Mp4Sample& s = samples.front();
        if (samples.size() == 1 && s.count == 1)
            break;
        dropped += s.delta;
        if (s.count > 1) {
            --s.count;
            s.offset += s.size;
            s.dts += s.delta;
        } else {
            samples.erase(samples.begin());
        }
    }
    return dropped;
}

qint64 durationUnits(const std::vector<Mp4Sample>& samples)
{
    qint64 n = 0;
    for (const Mp4Sample& s : samples)
        n += qint64(s.delta) * s.count;
    return n;
}

// Lines the pieces up track by track on the joined file's time line. The
// front track sets where each piece begins (startsNs); every other track's
// piece should show its cut there too. A later piece's media follows the one
// before in decode time, so a sound piece whose media would be shown late
// (priming, frames left over at the end of the clip before) drops whole
// frames from its head, as near as frames allow. Returns each track's edit.
std::vector<Mp4SegmentWriter::Track> lineUp(std::vector<Piece>& pieces, std::vector<qint64>* startsNs)
{
    std::vector<Mp4SegmentWriter::Track> edits;
    startsNs->assign(pieces.size(), 0);
    for (size_t k = 0; k < pieces.front().tracks.size(); ++k) {
        const SegmentPlan::Track& first = pieces.front().tracks[k];
        const Mp4Track& media = *first.source;
        const auto units = [&](qint64 ns) { return qint64((__int128(ns) * media.timescale + 500000000) / 1000000000); };
        const qint64 a0 = first.mediaTime;
        const qint64 delay0 = first.delayNs;
        const bool sound = media.handler == fourcc("soun");
        qint64 at = 0;      // the joined media's units so far
        qint64 endNs = 0;   // where the track's last piece ends on the joined time line
        for (size_t i = 0; i < pieces.size(); ++i) {
            SegmentPlan::Track& t = pieces[i].tracks[k];
            qint64 mediaTime = t.mediaTime; // may go below the first kept sample when frames are dropped
            // A clip's last sound frame is often timed short (the encoder's
            // padding after the end), but a decoder gives it whole, and
            // inside the joined sound it is heard whole: it counts whole.
            if (sound && i + 1 < pieces.size() && t.samples.size() >= 2 && t.samples.back().count == 1)
                t.samples.back().delta = qMax(t.samples.back().delta, t.samples[t.samples.size() - 2].delta);
            if (i > 0 && k > 0 && sound) {
                const qint64 want = at + mediaTime - a0 - units((*startsNs)[i] + t.delayNs - delay0);
                mediaTime -= dropHead(t.samples, want);
            }
            const qint64 shownAt = delay0 + media.toNs(at + mediaTime - a0); // the piece's first moment shown
            if (k == 0 && i > 0)
                (*startsNs)[i] = shownAt - t.delayNs;
            endNs = shownAt + t.durationNs;
            at += durationUnits(t.samples);
        }
        Mp4SegmentWriter::Track w;
        w.boxes = media;
        w.boxes.samples.clear();
        w.delayNs = delay0;
        w.mediaTime = a0;
        w.durationNs = qMax<qint64>(0, endNs - delay0);
        edits.push_back(std::move(w));
    }
    return edits;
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
    QByteArray chpl(4, '\0');
    chpl[0] = 1; // version
    return box("udta", box("chpl", chpl + p));
}

// What one clip's telemetry gives: its moments from fromMs to toMs (clip
// time; toMs itself too where the clip ends the file whole), placed at atMs
// of the joined file.
struct Window {
    qint64 fromMs = 0, toMs = 0, atMs = 0;
    bool closed = false;
};

// One telemetry box for the joined pieces: each moment moves to its place in
// the joined file, and all by the GPS shift (a record of clip time t shows at
// t + shiftMs; one moved before the file's start or past its end is left
// out); GPS lines keep their text, their prefixes are set to the joined
// file's clock (the first piece's wall clock at its cut, plus file time).
std::optional<QByteArray> joinedTelemetry(const std::vector<Clip>& clips, const std::vector<Window>& windows,
                                          qint64 shiftMs)
{
    TelemetryBoxWriter::Content content;
    bool any = false;
    const qint64 endMs = windows.empty() ? 0 : windows.back().atMs + windows.back().toMs - windows.back().fromMs;
    const auto inFile = [&](qint64 t) { return t >= 0 && t <= endMs; };
    for (size_t i = 0; i < clips.size(); ++i) {
        const auto raw = Mp4Telemetry::readRaw(clips[i].path);
        if (!raw)
            continue;
        const Window& w = windows[i];
        std::optional<qint64> base = raw->startWallMs;
        const QByteArrayView text(raw->gpsText);
        for (qsizetype b = 0; !base && b < text.size();) {
            const qsizetype e = text.indexOf('\n', b);
            if (const auto ms = SegmentTelemetry::linePrefixMs(text.sliced(b, (e < 0 ? text.size() : e) - b)))
                base = *ms;
            b = e < 0 ? text.size() : e + 1;
        }
        const auto inside = [&](qint64 t) { return t >= w.fromMs && (w.closed ? t <= w.toMs : t < w.toMs); };
        if (base) {
            if (!content.startWallMs)
                content.startWallMs = *base + w.fromMs - w.atMs;
            for (qsizetype b = 0; b < text.size();) {
                qsizetype e = text.indexOf('\n', b);
                if (e < 0)
                    e = text.size();
                const QByteArrayView line = text.sliced(b, e - b);
                b = e + 1;
                const auto ms = SegmentTelemetry::linePrefixMs(line);
                const qint64 to = w.atMs + (ms ? *ms - *base - w.fromMs : 0) + shiftMs;
                if (!ms || !inside(*ms - *base) || !inFile(to))
                    continue;
                const qsizetype close = line.indexOf(']');
                content.gpsText += '[' + QByteArray::number(*content.startWallMs + to) + ']';
                content.gpsText.append(line.data() + close + 1, line.size() - close - 1);
                content.gpsText += '\n';
                any = true;
            }
        }
        const QByteArray& acc = raw->accRecords;
        for (qsizetype k = 0; k + 10 <= acc.size(); k += 10) {
            const qint64 ms = qFromBigEndian<quint32>(acc.constData() + k);
            const qint64 to = w.atMs + ms - w.fromMs + shiftMs;
            if (!inside(ms) || !inFile(to) || to > 0xFFFFFFF0ll)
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

} // namespace

std::optional<JoinedExporter::Place> JoinedExporter::place(const QStringList& sources, qint64 joinedMs, bool outMark,
                                                           QString* error)
{
    qint64 begin = 0;
    for (int i = 0; i < sources.size(); ++i) {
        QString why;
        const auto clip = readClip(sources[i], &why);
        const auto piece = clip ? cutPiece(*clip, 0, wholeNs, &why) : std::nullopt;
        if (!piece) {
            *error = QStringLiteral("%1: %2").arg(sources[i], why);
            return std::nullopt;
        }
        const qint64 end = begin + piece->lengthNs / 1000000;
        if (outMark ? joinedMs <= end : joinedMs < end)
            return Place{i, qMax<qint64>(0, joinedMs - begin)};
        begin = end;
    }
    *error = QStringLiteral("the clips end at %1 s").arg(double(begin) / 1000, 0, 'f', 3);
    return std::nullopt;
}

bool JoinedExporter::run(const Request& request, const Progress& progress)
{
    return copy(request, progress, nullptr);
}

bool JoinedExporter::reencoded(const Request& request, const Progress& progress)
{
    mismatch = false;
    const QFileInfo target(request.target);
    const QString encoded = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.encoded.mp4").arg(target.fileName()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    QVector<qint64> startsMs;
    QString why;
    // Most of the time goes into the encoding; the copy after it is quick.
    const bool ok = ReencodedJoin::encode(request.sources, encoded,
                                          [&](int permille) { return !progress || progress(permille * 9 / 10); },
                                          &startsMs, &why);
    if (!ok) {
        error = why;
        return false;
    }
    // The clips' telemetry, then the cut to the marks, as for copied clips.
    std::vector<Clip> clips;
    std::vector<Window> windows;
    QVector<Chapter> chapters;
    for (int i = 0; i < request.sources.size(); ++i) {
        Clip c;
        c.path = request.sources[i];
        clips.push_back(c);
        Window w;
        w.fromMs = 0;
        w.toMs = (i + 1 < startsMs.size() ? startsMs[i + 1] : std::numeric_limits<qint64>::max() / 2) - startsMs[i];
        w.atMs = startsMs[i];
        w.closed = i + 1 == request.sources.size();
        windows.push_back(w);
        chapters.append(Chapter{startsMs[i], QFileInfo(c.path).completeBaseName()});
    }
    // The shift comes with the cut, once.
    if (const auto telemetry = joinedTelemetry(clips, windows, 0)) {
        QFile f(encoded);
        if (!f.open(QIODevice::Append) || f.write(*telemetry) != telemetry->size()) {
            f.close();
            QFile::remove(encoded);
            error = QStringLiteral("%1: cannot be written (%2)").arg(request.target, f.errorString());
            return false;
        }
    }
    Request cut = request;
    cut.sources = QStringList{encoded};
    cut.reencode = false;
    if (request.outMs)
        cut.outMs = startsMs.back() + *request.outMs;
    const bool done = copy(cut, [&](int permille) { return !progress || progress(900 + permille / 10); }, &chapters);
    QFile::remove(encoded);
    return done;
}

bool JoinedExporter::copy(const Request& request, const Progress& progress, const QVector<Chapter>* chapters)
{
    error.clear();
    mismatch = false;
    starts.clear();
    const auto refuse = [&](const QString& why) {
        error = why;
        return false;
    };
    if (request.sources.isEmpty())
        return refuse(QStringLiteral("no clip to join"));
    if (request.inMs < 0 || (request.outMs && request.sources.size() == 1 && *request.outMs <= request.inMs))
        return refuse(QStringLiteral("the end must come after the start"));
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
        mismatch = true;
        QStringList kinds, otherKinds;
        for (size_t k = 0; k < model.tracks.size(); ++k)
            kinds << fourccText(model.track(k).handler);
        for (size_t k = 0; k < c.tracks.size(); ++k)
            otherKinds << fourccText(c.track(k).handler);
        if (kinds != otherKinds && request.reencode)
            return reencoded(request, progress);
        if (kinds != otherKinds)
            return refuse(QStringLiteral("%1: cannot be joined without re-encoding: it has %2, %3 has %4")
                              .arg(c.path, trackList(c), QFileInfo(model.path).fileName(), trackList(model)));
        int video = 0, sound = 0;
        for (size_t k = 0; k < c.tracks.size(); ++k) {
            const bool v = isVideo(c.track(k));
            const int nth = v ? video++ : sound++;
            const QString d = difference(model.track(k), c.track(k));
            if (!d.isEmpty() && request.reencode)
                return reencoded(request, progress);
            if (!d.isEmpty())
                return refuse(QStringLiteral("%1: cannot be joined without re-encoding: its %2 differs from %3's: %4")
                                  .arg(c.path, trackName(v, nth), QFileInfo(model.path).fileName(), d));
        }
        mismatch = false;
    }

    std::vector<Piece> pieces;
    for (size_t i = 0; i < clips.size(); ++i) {
        const bool last = i + 1 == clips.size();
        const qint64 from = i == 0 ? request.inMs * 1000000 : 0;
        const qint64 to = last && request.outMs ? *request.outMs * 1000000 : wholeNs;
        QString why;
        auto p = cutPiece(clips[i], from, to, &why);
        if (!p)
            return refuse(QStringLiteral("%1: %2").arg(clips[i].path, why));
        pieces.push_back(std::move(*p));
    }
    std::vector<qint64> startsNs;
    const std::vector<Mp4SegmentWriter::Track> edits = lineUp(pieces, &startsNs);
    std::vector<Window> windows;
    for (size_t i = 0; i < pieces.size(); ++i) {
        starts.append(startsNs[i] / 1000000);
        Window w;
        w.fromMs = pieces[i].cutNs / 1000000;
        w.toMs = (pieces[i].cutNs + pieces[i].lengthNs) / 1000000;
        w.atMs = starts.back();
        w.closed = i + 1 == pieces.size() && !request.outMs;
        windows.push_back(w);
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
        return refuse(QStringLiteral("%1: cannot write there (%2)").arg(request.target, systemError()));
    const auto fail = [&](const QString& why) {
        ::close(fd);
        QFile::remove(partial);
        error = why;
        return false;
    };

    Mp4SegmentWriter writer(fd);
    std::vector<int> ids;
    for (const Mp4SegmentWriter::Track& w : edits)
        ids.push_back(writer.addTrack(w));
    if (!writer.begin(model.movie.ftyp, model.movie.mvhd))
        return fail(QStringLiteral("%1: cannot be written (%2)").arg(request.target, writer.error()));
    qint64 total = 1, copied = 0;
    for (const Piece& p : pieces) {
        for (const SegmentPlan::Track& t : p.tracks)
            total += t.bytes();
    }
    int lastPermille = -1;
    // Each piece's tracks interleaved by decode time, in chunks of half a
    // second at most.
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const int in = ::open(QFile::encodeName(clips[i].path).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return fail(QStringLiteral("%1: cannot be read (%2)").arg(clips[i].path, systemError()));
        std::vector<size_t> next(p.tracks.size(), 0);
        for (;;) {
            int pick = -1;
            qint64 pickNs = 0;
            for (size_t k = 0; k < p.tracks.size(); ++k) {
                const SegmentPlan::Track& t = p.tracks[k];
                if (next[k] >= t.samples.size())
                    continue;
                const qint64 ns = t.decodeNs(t.samples[next[k]]);
                if (pick < 0 || ns < pickNs) {
                    pick = int(k);
                    pickNs = ns;
                }
            }
            if (pick < 0)
                break;
            const SegmentPlan::Track& t = p.tracks[size_t(pick)];
            const size_t first = next[size_t(pick)];
            size_t end = first;
            qint64 bytes = 0;
            while (end < t.samples.size()
                   && (end == first || (t.decodeNs(t.samples[end]) - pickNs < chunkNs && bytes + t.samples[end].bytes() <= chunkBytes))) {
                bytes += t.samples[end].bytes();
                ++end;
            }
            if (!writer.copyChunk(ids[size_t(pick)], in, t.samples.data() + first, end - first)) {
                ::close(in);
                return fail(QStringLiteral("%1: %2").arg(request.target, writer.error()));
            }
            next[size_t(pick)] = end;
            copied += bytes;
            const int permille = int(copied * 990 / total);
            if (progress && permille != lastPermille) {
                lastPermille = permille;
                if (!progress(permille)) {
                    ::close(in);
                    return fail(QString());
                }
            }
        }
        ::close(in);
    }

    QStringList titles;
    QVector<qint64> chapterMs;
    if (chapters) {
        // Moved by the cut; those the piece does not reach are left out.
        const qint64 cutMs = pieces.front().cutNs / 1000000;
        const qint64 endMs = starts.back() + pieces.back().lengthNs / 1000000;
        for (const Chapter& c : *chapters) {
            const qint64 at = qMax<qint64>(0, c.ms - cutMs);
            if (at >= endMs)
                continue;
            if (!chapterMs.isEmpty() && at == 0)
                chapterMs.clear(), titles.clear(); // the later chapter the cut falls in
            chapterMs << at;
            titles << c.title;
        }
    } else {
        chapterMs = starts;
        for (const Clip& c : clips)
            titles << QFileInfo(c.path).completeBaseName();
    }
    const QByteArray telemetry = joinedTelemetry(clips, windows, request.telemetryShiftMs).value_or(QByteArray());
    if (!writer.finish(chapterBox(chapterMs, titles), telemetry) || ::fsync(fd) != 0)
        return fail(QStringLiteral("%1: cannot be written (%2)").arg(request.target, writer.error().isEmpty() ? systemError() : writer.error()));
    if (::close(fd) != 0) {
        QFile::remove(partial);
        return refuse(QStringLiteral("%1: cannot be written (%2)").arg(request.target, systemError()));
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
