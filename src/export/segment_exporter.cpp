#include "export/segment_exporter.h"

#include "clips/clip_length.h"
#include "export/clip_container.h"
#include "export/clip_track.h"
#include "export/mp4_movie.h"
#include "export/mp4_segment_writer.h"
#include "export/overlay_encoder.h"
#include "export/segment_plan.h"
#include "export/segment_telemetry.h"
#include "export/timelapse.h"
#include "map/map_settings.h"
#include "telemetry/mp4_boxes.h"
#include "player/av_video_decoder.h"
#include "player/element_packages.h"
#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_readers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <cstdio>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Chunks of the new file: each track's samples in runs of at most this long
// (or this large), interleaved by time, as cameras and muxers write them.
constexpr qint64 chunkNs = 500 * qint64(GST_MSECOND);
constexpr qint64 chunkBytes = 4 * 1024 * 1024;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString layoutName(TelemetryTrack::Layout layout)
{
    switch (layout) {
    case TelemetryTrack::Layout::CameraBoxes:
        return QStringLiteral("the camera's boxes");
    case TelemetryTrack::Layout::FreeGps:
        return QStringLiteral("freeGPS");
    case TelemetryTrack::Layout::TextTrack:
        return QStringLiteral("NMEA text track");
    case TelemetryTrack::Layout::GpsRecordsBox:
        return QStringLiteral("GPS box");
    case TelemetryTrack::Layout::GpxSidecar:
        return QStringLiteral("GPX sidecar");
    case TelemetryTrack::Layout::NmeaSidecar:
        return QStringLiteral("NMEA sidecar");
    }
    return QString();
}

} // namespace

// The work, run by its own thread; everything it needs is fixed before the
// thread starts. What it shares with the exporter: the atomics, and the
// owner pointer under `lock` (cleared by the exporter before it goes).
struct SegmentExporter::Job {
    QString source, target;
    bool overwrite = false;
    bool overlay = false;
    OverlayLayout layout;
    ViewMode composition = ViewMode::FrontOnly;
    VideoEncoderChoice encoder;
    SpeedUnit unit = SpeedUnit::Kmh;
    QString tileFolder;
    std::atomic<qint64> overlayNs{0}, overlayPictures{0};
    int keepEvery = 1; // a timelapse's n
    int keepFirst = 0;
    Mp4Movie movie;
    SegmentPlan plan;
    QByteArray telemetry; // appended after moov; may be empty
    SegmentTelemetry::TextSamples text; // an NMEA text track; may be empty
    TelemetrySeries series;
    std::optional<qint64> startWallMs;

    std::atomic<bool> cancelled{false};
    std::atomic<qint64> ticks{0};   // grows with every piece of work done
    std::atomic<int> permille{0};

    std::mutex lock;
    std::condition_variable endedSignal;
    bool ended = false;
    SegmentExporter* owner = nullptr;
    int generation = 0;

    void run();

private:
    QString work(); // empty: done (or cancelled)
    QString writeCopies(Mp4SegmentWriter& writer, const std::vector<int>& ids, int sourceFd, qint64 untilNs);
    QString writeOverlay(Mp4SegmentWriter& writer, const std::vector<int>& ids, int sourceFd);

    // The plan's track composed into the front picture (-1: none).
    int composedTrack = -1;
    QString partial;
    qint64 totalBytes = 1;
    qint64 copiedBytes = 0;
    // Per copied track: the next sample to write.
    std::vector<size_t> nextSample;
};

void SegmentExporter::Job::run()
{
    const QString why = work();
    const bool ok = why.isEmpty() && !cancelled;
    if (!ok && !partial.isEmpty())
        ::unlink(QFile::encodeName(partial).constData());
    std::lock_guard<std::mutex> l(lock);
    ended = true;
    if (owner) {
        QPointer<SegmentExporter> o(owner);
        const int g = generation;
        QMetaObject::invokeMethod(
            owner, [o, g, ok, why] {
                if (o && o->generation == g)
                    o->jobEnded(ok, why);
            },
            Qt::QueuedConnection);
    }
    endedSignal.notify_all();
}

QString SegmentExporter::Job::work()
{
    const QFileInfo info(target);
    // Made with open(2) rather than QTemporaryFile, whose 0600 would stay
    // on the finished file: the umask decides, as for any new file.
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        const QString name = info.absoluteDir().filePath(QStringLiteral(".%1.%2.part")
                                                             .arg(info.fileName())
                                                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            partial = name;
        else if (errno != EEXIST)
            break;
    }
    if (fd < 0)
        return QStringLiteral("%1: cannot write there (%2)").arg(target, systemError());
    const int sourceFd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (sourceFd < 0) {
        ::close(fd);
        return QStringLiteral("%1: cannot be read (%2)").arg(source, systemError());
    }

    Mp4SegmentWriter writer(fd);
    writer.setProgress([this] { ++ticks; });
    std::vector<int> ids;
    totalBytes = 1;
    composedTrack = -1;
    if (overlay && composition != ViewMode::FrontOnly) {
        for (size_t i = 0; i < plan.tracks.size() && composedTrack < 0; ++i)
            if (!plan.tracks[i].front && plan.tracks[i].source->handler == Mp4Boxes::fourcc("vide"))
                composedTrack = int(i);
    }
    for (const SegmentPlan::Track& t : plan.tracks) {
        if (int(ids.size()) == composedTrack) {
            ids.push_back(-1); // in the front picture, not a track of its own
            continue;
        }
        Mp4SegmentWriter::Track w;
        w.boxes = *t.source;
        w.delayNs = t.delayNs;
        w.mediaTime = t.mediaTime;
        w.durationNs = t.durationNs;
        if (overlay && t.front)
            w.timescale = Mp4SegmentWriter::movieTimescale;
        else
            totalBytes += t.bytes();
        ids.push_back(writer.addTrack(w));
    }
    nextSample.assign(plan.tracks.size(), 0);
    int textId = -1;
    if (!text.samples.empty()) {
        Mp4SegmentWriter::Track w;
        w.boxes = Mp4SegmentWriter::nmeaTextTrack();
        for (const SegmentPlan::Track& t : plan.tracks)
            w.durationNs = qMax(w.durationNs, t.delayNs + t.durationNs);
        textId = writer.addTrack(w);
    }

    QString why;
    if (!writer.begin(movie.ftyp, movie.mvhd))
        why = writer.error();
    else
        why = overlay ? writeOverlay(writer, ids, sourceFd) : writeCopies(writer, ids, sourceFd, std::numeric_limits<qint64>::max());
    ::close(sourceFd);
    if (why.isEmpty() && !cancelled && textId >= 0) {
        QByteArray bytes;
        std::vector<Mp4Sample> samples;
        for (size_t i = 0; i < text.samples.size(); ++i) {
            bytes += text.samples[i];
            Mp4Sample m;
            m.size = quint32(text.samples[i].size());
            m.delta = text.durationMs[i];
            samples.push_back(m);
        }
        if (!writer.addChunk(textId, bytes.constData(), bytes.size(), samples))
            why = writer.error();
    }
    if (why.isEmpty() && !cancelled && !writer.finish({}, telemetry))
        why = writer.error();
    if (::close(fd) != 0 && why.isEmpty())
        why = systemError();
    if (!why.isEmpty())
        return QStringLiteral("%1: %2").arg(target, why);
    if (cancelled)
        return QString();

    // Without overwrite the rename must not replace a file that appeared
    // meanwhile; QFile::rename never replaces.
    const bool moved = overwrite ? std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) == 0
                                 : QFile::rename(partial, target);
    if (!moved)
        return QStringLiteral("%1: cannot be written (does it exist?)").arg(target);
    partial.clear();
    permille = 1000;
    return QString();
}

// The copied tracks' chunks that start before untilNs (the piece's time of
// decoding), oldest first across the tracks.
QString SegmentExporter::Job::writeCopies(Mp4SegmentWriter& writer, const std::vector<int>& ids, int sourceFd, qint64 untilNs)
{
    for (;;) {
        if (cancelled)
            return QString();
        int pick = -1;
        qint64 pickNs = 0;
        for (size_t i = 0; i < plan.tracks.size(); ++i) {
            const SegmentPlan::Track& t = plan.tracks[i];
            if ((overlay && t.front) || int(i) == composedTrack || nextSample[i] >= t.samples.size())
                continue;
            const qint64 at = t.decodeNs(t.samples[nextSample[i]]);
            if (at < untilNs && (pick < 0 || at < pickNs)) {
                pick = int(i);
                pickNs = at;
            }
        }
        if (pick < 0)
            return QString();
        const SegmentPlan::Track& t = plan.tracks[size_t(pick)];
        const size_t first = nextSample[size_t(pick)];
        size_t end = first;
        qint64 bytes = 0;
        while (end < t.samples.size() && (end == first || (t.decodeNs(t.samples[end]) - pickNs < chunkNs
                                                           && bytes + t.samples[end].bytes() <= chunkBytes))) {
            bytes += t.samples[end].bytes();
            ++end;
        }
        if (!writer.copyChunk(ids[size_t(pick)], sourceFd, t.samples.data() + first, end - first))
            return writer.error();
        nextSample[size_t(pick)] = end;
        copiedBytes += bytes;
        ++ticks;
        if (!overlay)
            permille = int(copiedBytes * 999 / totalBytes);
    }
}

// The front track as the encoder hands it out, in chunks; the copied
// tracks' chunks of the same time between them.
QString SegmentExporter::Job::writeOverlay(Mp4SegmentWriter& writer, const std::vector<int>& ids, int sourceFd)
{
    size_t frontIndex = 0;
    while (!plan.tracks[frontIndex].front)
        ++frontIndex;
    const SegmentPlan::Track& front = plan.tracks[frontIndex];
    OverlayEncoder::Input input;
    input.sourceFd = sourceFd;
    input.piece = &front;
    input.cutNs = plan.cutNs;
    if (composedTrack >= 0) {
        input.rear = &plan.tracks[size_t(composedTrack)];
        input.composition = composition;
    }
    input.layout = layout;
    input.facts.series = series;
    input.facts.startWallMs = startWallMs;
    input.facts.unit = unit;
    input.facts.tileFolder = tileFolder;
    input.facts.tileUrlTemplate = readTileSource().urlTemplate;
    input.encoder = this->encoder;
    input.keepEvery = keepEvery;
    input.keepFirst = keepFirst;
    OverlayEncoder encoder(std::move(input));
    const qint64 expected = qMax<qint64>(1, Timelapse::keptCount(front.shownFrames, keepEvery, keepFirst));
    QString why;
    if (!encoder.start(&why))
        return why;

    // Encoded samples wait here until the next one gives their duration.
    std::vector<OverlayEncoder::Sample> waiting;
    std::vector<Mp4Sample> chunk;
    QByteArray bytes;
    std::optional<qint64> origin, firstDts; // the first sample's times
    qint64 written = 0, pictures = 0;
    // Writes the first `count` waiting samples as a chunk, then the copied
    // tracks' chunks up to its end.
    const auto writeChunk = [&](size_t count) -> QString {
        chunk.clear();
        bytes.clear();
        for (size_t i = 0; i < count; ++i) {
            const OverlayEncoder::Sample& s = waiting[i];
            bytes += s.data;
            Mp4Sample m;
            m.size = quint32(s.data.size());
            const qint64 nextDts = i + 1 < waiting.size() ? waiting[i + 1].dts : s.dts + encoder.frameDuration();
            m.delta = quint32(qMax<qint64>(0, nextDts - s.dts));
            m.cts = qint32(s.pts - s.dts);
            m.sync = s.sync;
            chunk.push_back(m);
        }
        if (!writer.addChunk(ids[frontIndex], bytes.constData(), bytes.size(), chunk))
            return writer.error();
        const qint64 untilTicks = (count < waiting.size() ? waiting[count].dts : waiting[count - 1].dts + encoder.frameDuration())
                                  - *origin;
        waiting.erase(waiting.begin(), waiting.begin() + qsizetype(count));
        written += qint64(count);
        ++ticks;
        permille = int(qMin<qint64>(999, written * 1000 / expected));
        const qint64 untilNs = qint64(__int128(untilTicks) * 1000000000 / OverlayEncoder::timescale);
        return writeCopies(writer, ids, sourceFd, untilNs + front.delayNs);
    };

    constexpr qint64 chunkTicks = chunkNs * OverlayEncoder::timescale / 1000000000;
    for (;;) {
        if (cancelled)
            return QString();
        OverlayEncoder::Sample s;
        const OverlayEncoder::Next n = encoder.next(s, 100);
        if (encoder.picturesIn() != pictures) {
            pictures = encoder.picturesIn();
            overlayNs = encoder.overlayNs();
            overlayPictures = pictures;
            ++ticks;
        }
        if (n == OverlayEncoder::Next::Failed)
            return encoder.errorString();
        if (n == OverlayEncoder::Next::Wait)
            continue;
        if (n == OverlayEncoder::Next::End)
            break;
        if (!origin) {
            origin = s.pts; // the first picture encoded is the first shown
            firstDts = s.dts;
        }
        waiting.push_back(std::move(s));
        // A chunk as soon as the sample after its end is known.
        if (waiting.size() > 1 && waiting.back().dts - waiting.front().dts >= chunkTicks) {
            if (const QString e = writeChunk(waiting.size() - 1); !e.isEmpty())
                return e;
        }
    }
    if (!origin)
        return QStringLiteral("the overlay made no picture");
    if (!waiting.empty()) {
        if (const QString e = writeChunk(waiting.size()); !e.isEmpty())
            return e;
    }
    if (const QString e = writeCopies(writer, ids, sourceFd, std::numeric_limits<qint64>::max()); !e.isEmpty())
        return e;
    if (cancelled)
        return QString();
    Mp4SegmentWriter::Track& t = writer.track(ids[frontIndex]);
    t.boxes.stsd = encoder.sampleDescription();
    t.mediaTime = *origin - *firstDts;
    if (keepEvery > 1) // the kept pictures, one frame each
        t.durationNs = qint64(__int128(encoder.picturesIn()) * encoder.frameDuration() * 1000000000 / OverlayEncoder::timescale);
    encoder.stop();
    return QString();
}

SegmentExporter::SegmentExporter(QObject* parent)
    : QObject(parent)
{
}

SegmentExporter::~SegmentExporter()
{
    stopWorker(true);
}

void SegmentExporter::stopWorker(bool release)
{
    if (!job)
        return;
    job->cancelled = true;
    // Normally the thread stops within a chunk or a picture and removes its
    // file; one stuck in the file system does that when it returns.
    bool ended = false;
    {
        std::unique_lock<std::mutex> l(job->lock);
        if (release)
            job->owner = nullptr;
        ended = job->endedSignal.wait_for(l, std::chrono::seconds(2), [this] { return job->ended; });
    }
    if (!worker.joinable())
        return;
    if (ended)
        worker.join();
    else if (release)
        worker.detach();
}

QRect SegmentExporter::overlayArea(QSize picture)
{
    const int top = picture.height() - picture.height() * 7 / 50;
    return QRect(0, top, picture.width(), picture.height() - top);
}

int SegmentExporter::progressPermille() const
{
    return job ? job->permille.load() : 0;
}

qint64 SegmentExporter::cutStartMs() const
{
    return cutNs >= 0 ? cutNs / 1000000 : -1;
}

bool SegmentExporter::start(const Request& request)
{
    if (running)
        return false;
    stopWorker(true); // the last run's thread, if it is still removing its file
    req = request;
    error.clear();
    note.clear();
    cutNs = -1;
    shownFront = 0;
    const QString source = req.source;
    const auto refuse = [&](const QString& why) {
        error = why;
        return false;
    };
    if (!QFileInfo(source).isFile())
        return refuse(QStringLiteral("%1: no such file").arg(source));
    if (clipContainer(source) != ClipContainer::Mp4)
        return refuse(QStringLiteral("%1: not an MP4 clip (segments are cut from MP4 clips)").arg(source));
    // The length from the movie header: the media framework would decode a
    // picture of every track just to say it. No header, no playable clip.
    const std::optional<qint64> length = readClipLengthMs(source);
    if (!length || *length <= 0)
        return refuse(QStringLiteral("%1: not a playable clip").arg(source));
    if (req.inMs < 0 || req.outMs <= req.inMs || req.inMs >= *length || req.outMs > *length + 50)
        return refuse(QStringLiteral("%1: the segment %2-%3 s lies outside the clip (0-%4 s)")
                          .arg(source)
                          .arg(req.inMs / 1000.0, 0, 'f', 3)
                          .arg(req.outMs / 1000.0, 0, 'f', 3)
                          .arg(*length / 1000.0, 0, 'f', 3));
    if (req.timelapse != 0 && !Timelapse::validFactor(req.timelapse))
        return refuse(QStringLiteral("a timelapse is %1 to %2 times as fast, not %3")
                          .arg(Timelapse::minFactor)
                          .arg(Timelapse::maxFactor)
                          .arg(req.timelapse));
    if (req.timelapse != 0)
        req.overlay = true;
    const QFileInfo target(req.target);
    if (target.exists() && !req.overwrite)
        return refuse(QStringLiteral("%1: the file exists").arg(req.target));
    if (target.exists() && target.canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return refuse(QStringLiteral("%1: the segment cannot replace its own clip").arg(req.target));
    if (!target.absoluteDir().exists())
        return refuse(QStringLiteral("%1: no such folder").arg(target.absolutePath()));
    if (::access(QFile::encodeName(target.absolutePath()).constData(), W_OK) != 0)
        return refuse(QStringLiteral("%1: cannot write there (%2)").arg(req.target, systemError()));

    // Before anything is written: a missing element is named with its
    // package. A copy needs none (our own reader and writer do it).
    if (req.overlay && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return refuse(QStringLiteral("the overlay draws text, which needs a GUI application (QGuiApplication)"));
    if (req.overlay) {
        QList<const char*> needed{"appsrc", "queue", "videoconvert", "videoscale", "appsink"};
        if (!registerAvVideoDecoder())
            needed << "avdec_h264";
        if (const QString missing = missingElements(needed); !missing.isEmpty())
            return refuse(QStringLiteral("GStreamer elements are missing: %1").arg(missing));
    }

    auto j = std::make_shared<Job>();
    QString why;
    auto movie = Mp4Movie::read(source, &why);
    if (!movie)
        return refuse(QStringLiteral("%1: %2").arg(source, why));
    j->movie = std::move(*movie);
    auto plan = SegmentPlan::make(j->movie, req.inMs * 1000000, req.outMs * 1000000, &why);
    if (!plan)
        return refuse(QStringLiteral("%1: %2").arg(source, why));
    j->plan = std::move(*plan);
    const bool hasFront = std::any_of(j->plan.tracks.begin(), j->plan.tracks.end(), [](const auto& t) { return t.front; });
    if (req.overlay && !hasFront)
        return refuse(QStringLiteral("%1: the clip has no front picture to draw on").arg(source));
    cutNs = j->plan.cutNs;
    if (req.timelapse != 0) {
        // The other cameras and the sound cannot keep up; the telemetry's
        // moments would not match the pictures'.
        auto& tracks = j->plan.tracks;
        tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [](const auto& t) { return !t.front; }), tracks.end());
        j->keepEvery = req.timelapse;
        j->keepFirst = qBound(0, req.timelapseFirst, req.timelapse - 1);
    }
    for (const auto& t : j->plan.tracks) {
        if (t.front)
            shownFront = t.shownFrames;
    }

    j->source = source;
    j->target = req.target;
    j->overwrite = req.overwrite;
    j->overlay = req.overlay;
    j->layout = req.layout;
    j->composition = req.composition;
    j->encoder = req.encoder;
    j->unit = req.speedUnit;
    j->tileFolder = req.tileFolder;
    // The piece's telemetry: the camera's own boxes as they are; fixes with
    // their own UTC in an NMEA text track, which keeps it; fixes with the
    // camera's clock only in the camera's boxes; said when it cannot be carried.
    // With a GPS shift, piece time 0 shows the telemetry of (cut - shift).
    const std::optional<ClipTrack> clipTrack = ClipTrack::load(source, *length, nullptr, req.telemetryShiftMs);
    const qint64 fromMs = cutStartMs() - req.telemetryShiftMs;
    const qint64 toMs = req.outMs - req.telemetryShiftMs;
    if (req.timelapse != 0) {
        // None: a timelapse's moments are not its clock's.
    } else if (const auto raw = Mp4Telemetry::readRaw(source)) {
        if (const auto box = SegmentTelemetry::box(*raw, fromMs, toMs))
            j->telemetry = *box;
        else
            note = QStringLiteral("%1: the telemetry is left out of the segment: it has no start time to go by").arg(source);
    } else if (const auto other = readTelemetry(QFile::encodeName(source).constData())) {
        if (SegmentTelemetry::carriesUtc(*other, fromMs, toMs)) {
            j->text = SegmentTelemetry::textSamples(*other, fromMs, toMs);
        } else if (clipTrack && clipTrack->startWallMs) {
            if (const auto box = SegmentTelemetry::convertedBox(*other, *clipTrack->startWallMs, fromMs, toMs))
                j->telemetry = *box;
        } else {
            note = QStringLiteral("%1: the telemetry (%2) is left out of the segment: neither it nor the clip's name gives "
                                  "a start time")
                       .arg(source, layoutName(other->layout));
        }
    }
    if (req.overlay && clipTrack) {
        j->series.samples = clipTrack->samples;
        j->series.loaded = true;
        j->startWallMs = clipTrack->startWallMs;
    }

    job = j;
    job->owner = this;
    job->generation = ++generation;
    running = true;
    lastPermille = -1;
    lastTicks = -1;
    sinceProgress.start();
    if (!watchTimer) {
        watchTimer = new QTimer(this);
        watchTimer->setInterval(100);
        connect(watchTimer, &QTimer::timeout, this, &SegmentExporter::watch);
    }
    watchTimer->start();
    worker = std::thread([j] { j->run(); });
    return true;
}

void SegmentExporter::watch()
{
    if (!running)
        return;
    const int p = progressPermille();
    if (p != lastPermille) {
        lastPermille = p;
        emit progressChanged(p);
    }
    const qint64 ticks = job->ticks;
    if (ticks != lastTicks) {
        lastTicks = ticks;
        sinceProgress.start();
    } else if (sinceProgress.elapsed() >= req.stallMs) {
        // The thread may be stuck in a read or write that never returns: it
        // is told to stop and left to remove its file when it can.
        job->cancelled = true;
        end(false, QStringLiteral("%1: no progress for %2 s (does the disk or card still answer?); stopped")
                       .arg(req.target)
                       .arg(req.stallMs / 1000.0, 0, 'g', 3));
    }
}

void SegmentExporter::jobEnded(bool ok, const QString& why)
{
    if (!running)
        return;
    if (worker.joinable())
        worker.join();
    if (ok)
        emit progressChanged(1000);
    overlayMs = job->overlayPictures > 0 ? job->overlayNs / 1e6 / double(job->overlayPictures) : 0;
    end(ok, why);
}

void SegmentExporter::end(bool ok, const QString& why)
{
    ++generation; // later posts of this run are dropped
    running = false;
    error = why;
    watchTimer->stop();
    emit finished(ok);
}

void SegmentExporter::cancel()
{
    if (!running)
        return;
    stopWorker(false);
    end(false, QString());
}

void SegmentExporter::waitForCleanup()
{
    if (worker.joinable())
        worker.join();
}
