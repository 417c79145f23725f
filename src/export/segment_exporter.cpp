#include "export/segment_exporter.h"

#include "clips/clip_length.h"
#include "export/clip_container.h"
#include "export/mp4_key_frames.h"
#include "export/segment_telemetry.h"
#include "player/element_packages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// State the streaming threads touch, shared so that a late callback never
// sees a freed object. Plain GStreamer calls and atomics only: nothing here
// touches a Qt object outside its own thread (results are posted).
struct SegmentExporter::Shared {
    std::mutex lock;
    GstElement* pipeline = nullptr; // borrowed from the exporter, valid while it runs
    GstElement* mux = nullptr;
    bool overlay = false;
    TelemetrySeries series;         // for the overlay text
    std::optional<qint64> startWallMs;
    int linked = 0;
    bool noMorePads = false;
    bool blocked = false;
    QString failure;
    std::atomic<bool> released{false};
    std::atomic<qint64> segmentStartNs{-1}; // in buffer times
    std::atomic<qint64> segmentTimeNs{-1};  // the same moment in clip time
    std::atomic<qint64> lastPtsNs{-1};
    QPointer<SegmentExporter> owner;
    int generation = 0;

    // Runs f on the owner's thread, unless the owner is gone or has moved on.
    template <typename F>
    void post(F f)
    {
        const QPointer<SegmentExporter> o = owner;
        const int g = generation;
        if (!o)
            return;
        QMetaObject::invokeMethod(
            o.data(), [o, g, f] {
                if (o && o->generation == g)
                    f(o.data());
            },
            Qt::QueuedConnection);
    }
    void postPadsReady()
    {
        post([](SegmentExporter* e) { e->padsReady(); });
    }
};

namespace {

using SharedPtr = std::shared_ptr<SegmentExporter::Shared>;

SharedPtr& sharedOf(gpointer data)
{
    return *static_cast<SharedPtr*>(data);
}

void deleteShared(gpointer data)
{
    delete static_cast<SharedPtr*>(data);
}

gpointer newRef(const SharedPtr& s)
{
    return new SharedPtr(s);
}

// Buffers wait here until the seek to the in mark: nothing before it may
// reach the muxer, which cannot take a flush once it has written.
GstPadProbeReturn holdBuffers(GstPad*, GstPadProbeInfo*, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    if (s->released)
        return GST_PAD_PROBE_REMOVE;
    bool first = false;
    {
        std::lock_guard<std::mutex> l(s->lock);
        first = !s->blocked;
        s->blocked = true;
    }
    if (first)
        s->postPadsReady();
    return GST_PAD_PROBE_OK;
}

// On the front track: where the cut begins and how far it has come.
GstPadProbeReturn watchFront(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    if (!s->released)
        return GST_PAD_PROBE_OK;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
        if (GST_BUFFER_PTS_IS_VALID(b))
            s->lastPtsNs = qint64(GST_BUFFER_PTS(b));
    } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); e && GST_EVENT_TYPE(e) == GST_EVENT_SEGMENT) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(e, &segment);
        if (segment->format == GST_FORMAT_TIME && s->segmentStartNs < 0) {
            s->segmentTimeNs = qint64(segment->time);
            s->segmentStartNs = qint64(segment->start);
        }
    }
    return GST_PAD_PROBE_OK;
}

// Before the overlay element: the text for the frame about to be drawn.
GstPadProbeReturn updateOverlay(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!b || !GST_BUFFER_PTS_IS_VALID(b))
        return GST_PAD_PROBE_OK;
    const qint64 ms = qint64(GST_BUFFER_PTS(b) / GST_MSECOND);
    const QByteArray text = SegmentExporter::overlayText(s->series, s->startWallMs, ms).toUtf8();
    GstElement* overlay = gst_pad_get_parent_element(pad);
    if (overlay) {
        g_object_set(overlay, "text", text.constData(), nullptr);
        gst_object_unref(overlay);
    }
    return GST_PAD_PROBE_OK;
}

// Builds and links a chain of elements inside the pipeline; the first
// element's sink pad is returned to link the demuxer to.
bool addChain(GstElement* pipeline, const std::vector<GstElement*>& chain)
{
    for (GstElement* e : chain) {
        if (!e)
            return false;
    }
    for (GstElement* e : chain)
        gst_bin_add(GST_BIN(pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1]))
            return false;
    }
    for (GstElement* e : chain)
        gst_element_sync_state_with_parent(e);
    return true;
}

GstElement* make(const char* factory)
{
    return gst_element_factory_make(factory, nullptr);
}

} // namespace

SegmentExporter::SegmentExporter(QObject* parent)
    : QObject(parent)
{
}

SegmentExporter::~SegmentExporter()
{
    if (running) {
        stopPipeline();
        removePartial();
    }
}

QString SegmentExporter::overlayText(const TelemetrySeries& series, std::optional<qint64> startWallMs, qint64 clipMs)
{
    QStringList parts;
    if (startWallMs)
        parts << QDateTime::fromMSecsSinceEpoch(*startWallMs + clipMs, Qt::UTC)
                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!series.samples.isEmpty()) {
        const TelemetrySample s = series.sampleAt(int(clipMs));
        parts << QStringLiteral("%1 km/h").arg(s.speed);
        if (s.hasFix())
            parts << QStringLiteral("%1 %2  %3 %4")
                         .arg(qAbs(s.latitude), 0, 'f', 5)
                         .arg(s.latitude < 0 ? QLatin1Char('S') : QLatin1Char('N'))
                         .arg(qAbs(s.longitude), 0, 'f', 5)
                         .arg(s.longitude < 0 ? QLatin1Char('W') : QLatin1Char('E'));
    }
    return parts.join(QLatin1String("   "));
}

QRect SegmentExporter::overlayArea(QSize picture)
{
    const int top = picture.height() - picture.height() * 7 / 50;
    return QRect(0, top, picture.width(), picture.height() - top);
}

int SegmentExporter::progressPermille() const
{
    if (!shared)
        return 0;
    const qint64 start = shared->segmentStartNs;
    const qint64 pts = shared->lastPtsNs;
    const qint64 out = req.outMs * qint64(GST_MSECOND) + (start - shared->segmentTimeNs);
    if (start < 0 || pts < 0 || out <= start)
        return 0;
    return int(qBound(qint64(0), (pts - start) * 1000 / (out - start), qint64(1000)));
}

qint64 SegmentExporter::cutStartMs() const
{
    return shared && shared->segmentStartNs >= 0 ? shared->segmentTimeNs / qint64(GST_MSECOND) : -1;
}

bool SegmentExporter::start(const Request& request)
{
    if (running)
        return false;
    req = request;
    error.clear();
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
    const QFileInfo target(req.target);
    if (target.exists() && !req.overwrite)
        return refuse(QStringLiteral("%1: the file exists").arg(req.target));
    if (target.exists() && target.canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return refuse(QStringLiteral("%1: the segment cannot replace its own clip").arg(req.target));
    if (!target.absoluteDir().exists())
        return refuse(QStringLiteral("%1: no such folder").arg(target.absolutePath()));

    // Before anything is written: a missing element is named with its package.
    QList<const char*> needed{"filesrc", "qtdemux", "mp4mux", "filesink", "queue"};
    if (req.overlay)
        needed << "avdec_h264" << "videoconvert" << "textoverlay" << "x264enc";
    if (const QString missing = missingElements(needed); !missing.isEmpty())
        return refuse(QStringLiteral("GStreamer elements are missing: %1").arg(missing));

    // Made with open(2) rather than QTemporaryFile, whose 0600 would stay
    // on the finished file: the umask decides, as for any new file.
    for (int attempt = 0; attempt < 16 && partial.isEmpty(); ++attempt) {
        const QString name = target.absoluteDir().filePath(
            QStringLiteral(".%1.%2.part").arg(target.fileName()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            partial = name;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (partial.isEmpty())
        return refuse(QStringLiteral("%1: cannot write there").arg(req.target));

    telemetry = Mp4Telemetry::readRaw(source);
    shared = std::make_shared<Shared>();
    shared->owner = this;
    shared->generation = ++generation;
    shared->overlay = req.overlay;
    if (req.overlay) {
        if (auto track = ClipTrack::load(source, *length, nullptr)) {
            shared->series.samples = track->samples;
            shared->series.loaded = true;
            shared->startWallMs = track->startWallMs;
        }
    }

    pipeline = ElementRef::sink(gst_pipeline_new("segment-export"));
    ElementRef src = makeElement("filesrc");
    demux = makeElement("qtdemux");
    ElementRef mux = makeElement("mp4mux");
    ElementRef sink = makeElement("filesink");
    if (!pipeline || !src || !demux || !mux || !sink) {
        removePartial();
        return refuse(QStringLiteral("a GStreamer element is missing (qtdemux, mp4mux, filesink)"));
    }
    const QByteArray sourcePath = QFile::encodeName(source);
    const QByteArray partialPath = QFile::encodeName(partial);
    g_object_set(src.get(), "location", sourcePath.constData(), nullptr);
    g_object_set(sink.get(), "location", partialPath.constData(), "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), src.get(), demux.get(), mux.get(), sink.get(), nullptr);
    gst_element_link(src.get(), demux.get());
    gst_element_link(mux.get(), sink.get());
    shared->pipeline = pipeline.get();
    shared->mux = mux.get();

    g_signal_connect_data(demux.get(), "pad-added", G_CALLBACK(&SegmentExporter::onPadAdded), newRef(shared),
                          [](gpointer d, GClosure*) { deleteShared(d); }, GConnectFlags(0));
    g_signal_connect_data(demux.get(), "no-more-pads", G_CALLBACK(&SegmentExporter::onNoMorePads), newRef(shared),
                          [](gpointer d, GClosure*) { deleteShared(d); }, GConnectFlags(0));
    BusRef bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &SegmentExporter::busSync, newRef(shared), &deleteShared);

    running = true;
    lastPermille = -1;
    if (!progressTimer) {
        progressTimer = new QTimer(this);
        progressTimer->setInterval(100);
        connect(progressTimer, &QTimer::timeout, this, [this] {
            const int p = progressPermille();
            if (p != lastPermille) {
                lastPermille = p;
                emit progressChanged(p);
            }
        });
    }
    progressTimer->start();
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        fail(QStringLiteral("%1: cannot be read").arg(source));
        return false;
    }
    return true;
}

void SegmentExporter::onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    gchar* rawName = gst_pad_get_name(pad);
    const QByteArray name(rawName);
    g_free(rawName);
    const bool video = name.startsWith("video_");
    if (!video && !name.startsWith("audio_"))
        return; // subtitles, data tracks: left out
    const bool front = name == "video_0";

    std::vector<GstElement*> chain;
    GstElement* queue = make("queue");
    if (queue) // the demuxer feeds every track from one thread: room to interleave
        g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(5 * GST_SECOND),
                     nullptr);
    chain.push_back(queue);
    GstElement* overlay = nullptr;
    if (front && s->overlay) {
        overlay = make("textoverlay");
        GstElement* encoder = make("x264enc");
        if (overlay) {
            gst_util_set_object_arg(G_OBJECT(overlay), "halignment", "left");
            gst_util_set_object_arg(G_OBJECT(overlay), "valignment", "bottom");
            g_object_set(overlay, "shaded-background", TRUE, "font-desc", "Sans Bold 12", "text", "", nullptr);
        }
        if (encoder) // pass=qual: constant quality (x264's CRF) at the quantizer value
            gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
        // x264's own "medium" choices, which the element's defaults leave
        // out: it writes no B-frames unless told, and in quality mode it
        // still caps the rate at its `bitrate` (2 Mbit/s by default), which
        // took 5 dB PSNR off 1080p at quality 20. Uncapped it matches
        // ffmpeg's libx264 -crf 20 in size and PSNR.
        if (encoder)
            g_object_set(encoder, "quantizer", 20u, "bframes", 3u, "b-pyramid", TRUE, "bitrate", 2048000u, nullptr);
        chain.push_back(make("avdec_h264"));
        chain.push_back(make("videoconvert"));
        chain.push_back(overlay);
        chain.push_back(encoder);
    }
    std::lock_guard<std::mutex> l(s->lock);
    if (!addChain(s->pipeline, chain)) {
        for (GstElement* e : chain) {
            if (e && !GST_OBJECT_PARENT(e))
                gst_object_unref(gst_object_ref_sink(e));
        }
        s->failure = overlay ? QStringLiteral("the overlay needs GStreamer's textoverlay, avdec_h264 and x264enc")
                             : QStringLiteral("a GStreamer element is missing");
        return;
    }
    GstPad* muxPad = gst_element_request_pad_simple(s->mux, video ? "video_%u" : "audio_%u");
    GstPad* last = gst_element_get_static_pad(chain.back(), "src");
    GstPad* first = gst_element_get_static_pad(chain.front(), "sink");
    const bool linked = muxPad && gst_pad_link(last, muxPad) == GST_PAD_LINK_OK && gst_pad_link(pad, first) == GST_PAD_LINK_OK;
    if (muxPad)
        gst_object_unref(muxPad);
    gst_object_unref(last);
    gst_object_unref(first);
    if (!linked) {
        s->failure = QStringLiteral("track %1 cannot be written to MP4").arg(QString::fromLatin1(name));
        return;
    }
    ++s->linked;
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER), &holdBuffers,
                      newRef(s), &deleteShared);
    if (front)
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &watchFront, newRef(s), &deleteShared);
    if (overlay) {
        GstPad* textIn = gst_element_get_static_pad(overlay, "video_sink");
        gst_pad_add_probe(textIn, GST_PAD_PROBE_TYPE_BUFFER, &updateOverlay, newRef(s), &deleteShared);
        gst_object_unref(textIn);
    }
}

void SegmentExporter::onNoMorePads(GstElement*, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    {
        std::lock_guard<std::mutex> l(s->lock);
        s->noMorePads = true;
    }
    s->postPadsReady();
}

GstBusSyncReply SegmentExporter::busSync(GstBus*, GstMessage* message, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        s->post([](SegmentExporter* e) { e->streamEnded(); });
        break;
    case GST_MESSAGE_ERROR: {
        GError* err = nullptr;
        gst_message_parse_error(message, &err, nullptr);
        const QString text = err ? QString::fromUtf8(err->message) : QStringLiteral("unknown error");
        g_clear_error(&err);
        s->post([text](SegmentExporter* e) { e->fail(text); });
        break;
    }
    default:
        break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void SegmentExporter::padsReady()
{
    if (!running || shared->released)
        return;
    QString failure;
    bool ready = false;
    {
        std::lock_guard<std::mutex> l(shared->lock);
        failure = shared->failure;
        // One streaming thread feeds every track: once it waits at the first
        // buffer of any of them, nothing has passed and the seek can go.
        ready = shared->noMorePads && shared->blocked;
        if (shared->noMorePads && shared->linked == 0 && failure.isEmpty())
            failure = QStringLiteral("%1: the clip has no track to copy").arg(req.source);
    }
    if (!failure.isEmpty()) {
        fail(failure);
        return;
    }
    if (!ready)
        return;
    shared->released = true;
    // The flush of this seek wakes the held buffers and drops them; the
    // demuxer then starts again at the front track's key frame at or before
    // the in mark. The demuxer's own key-unit snap would also snap to the
    // sound's frames, so it is used only when the key frames are unknown.
    const qint64 key = Mp4KeyFrames::atOrBefore(Mp4KeyFrames::frontTrack(req.source), req.inMs * qint64(GST_MSECOND));
    const auto flags = key >= 0 ? GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE)
                                : GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE);
    const qint64 from = key >= 0 ? key : req.inMs * qint64(GST_MSECOND);
    if (!gst_element_send_event(demux.get(), gst_event_new_seek(1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, from,
                                                                 GST_SEEK_TYPE_SET, req.outMs * GST_MSECOND))) {
        fail(QStringLiteral("%1: cannot seek in the clip").arg(req.source));
        return;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
}

void SegmentExporter::streamEnded()
{
    if (!running)
        return;
    const qint64 cutStart = cutStartMs();
    stopPipeline();
    if (telemetry && cutStart >= 0) {
        if (const auto box = SegmentTelemetry::box(*telemetry, cutStart, req.outMs)) {
            QFile f(partial);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(*box) != box->size()) {
                fail(QStringLiteral("%1: cannot write the telemetry").arg(req.target));
                return;
            }
        }
    }
    // Without overwrite the rename must not replace a file that appeared
    // meanwhile; QFile::rename never replaces.
    bool moved = false;
    if (req.overwrite)
        moved = std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(req.target).constData()) == 0;
    else
        moved = QFile::rename(partial, req.target);
    if (!moved) {
        fail(QStringLiteral("%1: cannot be written (does it exist?)").arg(req.target));
        return;
    }
    partial.clear();
    running = false;
    progressTimer->stop();
    emit progressChanged(1000);
    emit finished(true);
}

void SegmentExporter::fail(const QString& why)
{
    if (!running)
        return;
    error = why;
    stopPipeline();
    removePartial();
    running = false;
    progressTimer->stop();
    emit finished(false);
}

void SegmentExporter::cancel()
{
    if (!running)
        return;
    stopPipeline();
    removePartial();
    running = false;
    error.clear();
    progressTimer->stop();
    emit finished(false);
}

void SegmentExporter::stopPipeline()
{
    ++generation; // later posts of this run are dropped
    if (pipeline) {
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        BusRef bus(gst_element_get_bus(pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    demux.reset();
    pipeline.reset();
}

void SegmentExporter::removePartial()
{
    if (!partial.isEmpty())
        QFile::remove(partial);
    partial.clear();
}
