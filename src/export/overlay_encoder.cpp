/*
 * Turns the stored H.264 or H.265 samples of a front clip, and of a rear clip where one is
 * composed in, into new H.264 samples with the overlay drawn on. start() lays out the picture,
 * opens x264 or a GStreamer encoder and sets the decoding pipeline playing; feed() then supplies
 * samples and keepShown() drops pictures outside the piece, both on GStreamer's threads. The
 * caller drives the rest through next(), which pulls a picture, has compose() draw into the one
 * reused buffer and encode() compress it, and hands out the queue `ready`. The parameter sets
 * gathered on the way serve sampleDescription(), and stop() ends the threads before anything is
 * released.
 */
#include "export/overlay_encoder.h"

#include "export/segment_exporter.h"
#include "export/timelapse.h"
#include "player/av_video_decoder.h"
#include "telemetry/mp4_boxes.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

#include <gst/video/video.h>

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <ctime>
#include <unistd.h>

extern "C" {
#include <x264.h>
}

namespace {

using Mp4Boxes::fourcc;

// Buffers go in an hour after zero: frames a decoder needs before the cut
// are timed before the piece's start without going below zero.
constexpr qint64 baseNs = 3600 * qint64(GST_SECOND);

// The sample entry of a stsd box and one child box of it (avcC, hvcC).
struct Entry {
    // Stays 0, like the sizes, when the box is too short to hold an entry; callers test these
    // fields instead of a separate result.
    quint32 type = 0;
    int width = 0, height = 0;
    // The payload of the avcC or hvcC box without its 8-byte header, the form GStreamer takes as
    // codec_data.
    QByteArray config;
};

// Reads at fixed offsets from the entry's start at byte 16: the width lies at 16 + 8 + 24 = 48,
// the height at 50, and the child boxes begin at 16 + 86 = 102. Only the first entry is looked at,
// whatever the count says.
Entry firstEntry(const QByteArray& stsd)
{
    Entry e;
    // stsd: 8 header, 4 version and flags, 4 count; the entry: 8 header,
    // 78 bytes of visual sample entry fields, then its child boxes.
    constexpr int at = 16;
    if (stsd.size() < at + 86)
        return e;
    const auto u32 = [&](qsizetype i) { return qFromBigEndian<quint32>(stsd.constData() + i); };
    const auto u16 = [&](qsizetype i) { return qFromBigEndian<quint16>(stsd.constData() + i); };
    // The entry's own size field is capped by the bytes really present, so the walk below stays
    // inside the array.
    const qint64 entryEnd = qMin<qint64>(at + u32(at), stsd.size());
    e.type = u32(at + 4);
    e.width = u16(at + 8 + 24);
    e.height = u16(at + 8 + 26);
    for (qint64 i = at + 86; i + 8 <= entryEnd;) {
        const qint64 size = u32(i);
        // A size under 8 cannot cover the box's own header, and a size of 0 would keep the loop in
        // place for ever. Either that or a box running past the entry ends the walk with what was
        // found so far.
        if (size < 8 || i + size > entryEnd)
            break;
        const quint32 type = u32(i + 4);
        if (type == fourcc("avcC") || type == fourcc("hvcC"))
            e.config = stsd.mid(i + 8, size - 8);
        i += size;
    }
    return e;
}

} // namespace

// What one decoding branch shares between the encoder and GStreamer's threads; front and rear have
// one each. The appsrc callback and the pad probe hold owning references of their own, so it lives
// until the last of them lets go. Plain fields are set before the pipeline plays; after that only
// `stopping` and, under `lock`, `readFailure` cross threads.
struct OverlayEncoder::Shared {
    // Read by the source's feeding thread only.
    int fd = -1;
    std::vector<Mp4Sample> samples;
    // Borrowed from the piece's source, not copied as the samples are: the track must outlive the
    // running pipeline, since feed() converts times with it.
    const Mp4Track* track = nullptr;
    size_t next = 0;
    // The piece on the buffers' time line: [showFrom, showTo).
    qint64 showFrom = 0, showTo = 0;
    // The moment of the clip that lands on baseNs on the buffers' time line.
    qint64 cutNs = 0;
    // Set by start() for the front branch alone; the rear keeps these defaults so that compose()
    // can choose among all its pictures.
    int keepEvery = 1;
    int keepFirst = 0;
    qint64 shownSoFar = 0; // pictures of the piece out of the decoder
    std::atomic<bool> stopping{false};
    std::mutex lock;
    // Written by feed() just before it ends the stream, and read by next() once the stream has
    // ended.
    QString readFailure;
};

namespace {

using SharedPtr = std::shared_ptr<OverlayEncoder::Shared>;

// The pointer GStreamer carries is a shared_ptr on the heap, made by newRef(), and not the Shared
// itself. Casting it straight to Shared would read the wrong object.
SharedPtr& sharedOf(gpointer data)
{
    return *static_cast<SharedPtr*>(data);
}

// Given to GStreamer as the destroy notification that pairs with newRef(): it drops that one
// reference, and the Shared goes with the last.
void deleteShared(gpointer data)
{
    delete static_cast<SharedPtr*>(data);
}

gpointer newRef(const SharedPtr& s)
{
    return new SharedPtr(s);
}

// appsrc asks for data in its own thread: the next sample from the clip.
void feed(GstAppSrc* src, guint, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    if (s->stopping)
        return;
    // Each call pushes one sample, and the call after the last one ends the stream; that end
    // travels through the decoder to the appsink, where next() sees it.
    if (s->next >= s->samples.size()) {
        gst_app_src_end_of_stream(src);
        return;
    }
    const Mp4Sample& m = s->samples[s->next++];
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(m.size), nullptr);
    GstMapInfo map;
    bool ok = buffer && gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    if (ok) {
        qint64 done = 0;
        // pread may return fewer bytes than asked, so the loop goes on from `done`; a signal only
        // means trying again, while 0 (end of file) or an error leaves the sample short and `ok`
        // false. As pread takes its own offset, the front and rear threads can read one descriptor
        // without moving each other's position.
        while (done < qint64(m.size)) {
            const ssize_t n = ::pread(s->fd, map.data + done, size_t(m.size - done), m.offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        gst_buffer_unmap(buffer, &map);
        ok = done == qint64(m.size);
    }
    if (!ok) {
        if (buffer)
            gst_buffer_unref(buffer);
        // A failed read ends the stream like a normal finish, so the reason has to be stored
        // before the end is signalled: next() reads it on seeing the end and reports a failure
        // instead of a shortened piece.
        std::lock_guard<std::mutex> l(s->lock);
        s->readFailure = QStringLiteral("the clip cannot be read");
        gst_app_src_end_of_stream(src);
        return;
    }
    const Mp4Track& t = *s->track;
    // With the cut at 10 s, a sample shown at 9.96 s is timed 3600 + 9.96 - 10 = 3599.96 s: still
    // a valid unsigned time, and before the window's start, so keepShown() drops its picture after
    // the decoder has used it as a reference.
    GST_BUFFER_PTS(buffer) = GstClockTime(baseNs + t.presentationNs(m) - s->cutNs);
    GST_BUFFER_DTS(buffer) = GstClockTime(qMax<qint64>(0, baseNs + t.presentationNs(m.dts) - s->cutNs));
    GST_BUFFER_DURATION(buffer) = GstClockTime(t.toNs(m.delta));
    // Marks samples that cannot be decoded on their own, so elements downstream do not take them
    // for key frames.
    if (!m.sync)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    // The push takes over the buffer's reference, which is why only the failure path above unrefs
    // it.
    gst_app_src_push_buffer(src, buffer);
}

// After the decoder: only the pictures the piece shows.
GstPadProbeReturn keepShown(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!b || !GST_BUFFER_PTS_IS_VALID(b))
        return GST_PAD_PROBE_DROP;
    const qint64 pts = qint64(GST_BUFFER_PTS(b));
    // The end is exclusive, so a picture starting exactly at showTo is left out. This test comes
    // before the counter moves: keepFirst and keepEvery therefore count from the first picture of
    // the piece and not from the key frame that decoding began with.
    if (pts < s->showFrom || pts >= s->showTo)
        return GST_PAD_PROBE_DROP;
    // Decoders hand pictures out in presentation order: the count is the
    // picture's place in the piece.
    return Timelapse::keeps(s->shownSoFar++, s->keepEvery, s->keepFirst) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// Moves the left and top edges up to even numbers and the right and bottom ones down, since a
// chroma sample covers 2x2 pixels and fill() and place() halve these coordinates. For x = 5 and w
// = 10 the left becomes 6 and the width (15 - 6) & ~1 = 8. The width and height are at least 2, so
// a very narrow input can yield a rectangle reaching past it.
QRect evenRect(int x, int y, int w, int h)
{
    const auto up = [](int v) { return (v + 1) & ~1; };
    const int left = up(x), top = up(y);
    return QRect(left, top, qMax(2, (x + w - left) & ~1), qMax(2, (y + h - top) & ~1));
}

// A picture of `size` fitted into `area`, keeping its shape, centred.
QRect fitted(QSize size, const QRect& area)
{
    // Without a known size there is no shape to keep, so the whole area is used.
    if (size.isEmpty())
        return evenRect(area.x(), area.y(), area.width(), area.height());
    // A 1920x1080 picture in a 960x1080 half becomes 960x540 and is placed 270 lines down; the
    // bands above and below are for compose() to paint.
    const QSize s = size.scaled(area.size(), Qt::KeepAspectRatio);
    return evenRect(area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2, s.width(),
                    s.height());
}

// The processor time this thread has used: the overlay's own cost, whatever
// else the machine runs meanwhile.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A 4:2:0 picture's planes as pointers and strides.
struct Planes {
    // Pointers into a buffer owned elsewhere, valid only while that vector is neither resized nor
    // destroyed.
    uint8_t* data[3];
    int stride[3];
};

// The planes lie back to back without padding. For 1920x1080 the luma takes 2073600 bytes, each
// chroma plane 960 x 540 = 518400, so the third plane begins at 2592000 and the whole is 3110400
// bytes. start() sizes the buffer with the same rounding; the two must change together.
Planes planesOf(std::vector<uint8_t>& picture, QSize size)
{
    Planes p;
    const int w = size.width(), h = size.height();
    p.stride[0] = w;
    p.stride[1] = p.stride[2] = (w + 1) / 2;
    p.data[0] = picture.data();
    p.data[1] = p.data[0] + size_t(w) * h;
    p.data[2] = p.data[1] + size_t(p.stride[1]) * ((h + 1) / 2);
    return p;
}

// Paints without clipping, so the rectangle must lie inside the picture and have even edges, as
// those from evenRect() do. QRect's bottom() is the last row itself, hence the inclusive loops:
// rows 0 to 1079 give chroma rows 0 to 539.
void fill(const Planes& p, const QRect& r, uint8_t yv, uint8_t uv, uint8_t vv)
{
    for (int row = r.top(); row <= r.bottom(); ++row)
        memset(p.data[0] + size_t(row) * p.stride[0] + r.left(), yv, size_t(r.width()));
    for (int row = r.top() / 2; row <= r.bottom() / 2; ++row) {
        memset(p.data[1] + size_t(row) * p.stride[1] + r.left() / 2, uv, size_t(r.width() / 2));
        memset(p.data[2] + size_t(row) * p.stride[2] + r.left() / 2, vv, size_t(r.width() / 2));
    }
}

// A decoded (and scaled) picture copied into `at` of the composed one.
bool place(const Planes& p, GstSample* sample, const QRect& at)
{
    GstBuffer* b = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    GstVideoFrame frame;
    if (!b || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || !gst_video_frame_map(&frame, &info, b, GST_MAP_READ))
        return false;
    // The smaller of the two sizes is copied, so a picture that came out smaller than its place is
    // not read past its end; the rest of the place keeps what it held.
    const int w = qMin(at.width(), GST_VIDEO_FRAME_WIDTH(&frame)), h = qMin(at.height(), GST_VIDEO_FRAME_HEIGHT(&frame));
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        const uint8_t* from = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        // Copied row by row because the decoded picture's stride may include padding that the
        // composed one lacks. The three-plane layout is relied on here; the appsink's I420 caps
        // provide it.
        for (int row = 0; row < (h >> shift); ++row)
            memcpy(p.data[plane] + size_t((at.top() >> shift) + row) * p.stride[plane] + (at.left() >> shift),
                   from + size_t(row) * stride, size_t(w >> shift));
    }
    gst_video_frame_unmap(&frame);
    return true;
}

} // namespace

// Takes the sample duration that occurs most, weighted by each entry's count, so a few odd frames
// do not shift the rate. A timescale of 30000 with mostly 1001-tick samples gives 30000/1001,
// about 29.97 a second. Zero durations are passed over, a tie goes to the shorter duration since
// the map is sorted, and with none left the denominator is 1.
std::pair<int, int> OverlayEncoder::frameRate(const SegmentPlan::Track& piece)
{
    std::map<quint32, qint64> deltas;
    for (const Mp4Sample& s : piece.samples)
        deltas[s.delta] += s.count;
    quint32 delta = 0;
    qint64 most = 0;
    for (const auto& [d, n] : deltas) {
        if (n > most && d > 0) {
            most = n;
            delta = d;
        }
    }
    return {int(qMin<quint32>(piece.source->timescale, 0x7FFFFFFF)), int(qMax<quint32>(delta, 1))};
}

OverlayEncoder::Placement OverlayEncoder::placement(ViewMode mode, QSize picture, QSize front, QSize rear)
{
    Placement out;
    const QRect area(QPoint(0, 0), picture);
    // Indexed by channel, front 0 and rear 1, the same numbers that ViewPlace::channel holds and
    // that index `out.channel` below.
    const QSize pictures[ViewCount] = {front, rear, QSize(), QSize()};
    const ViewLayout l = viewLayout(mode, area, 2, pictures);
    const ViewPlace& large = l.views[0];
    const ViewPlace& small = l.views[1];
    // With only one view laid out, the front takes the whole picture, whichever view it was.
    if (small.channel < 0 || large.channel < 0) {
        out.channel[0] = area;
        return out;
    }
    // Views beside each other leave `border` empty, which is how compose() later knows that there
    // are bands to clear and no inset to frame.
    if (!small.inset) {
        out.channel[large.channel] = fitted(pictures[large.channel], large.rect);
        out.channel[small.channel] = fitted(pictures[small.channel], small.rect);
        return out;
    }
    out.channel[large.channel] = area;
    // The viewer's inset has a 1-pixel border; here it is 2 so the picture
    // in it keeps to the chroma's grid.
    out.border = evenRect(small.rect.x(), small.rect.y(), small.rect.width(), small.rect.height());
    // Two pixels on each side keep the edges even: a border at x = 10 and 200 wide holds a picture
    // at x = 12 and 196 wide.
    out.channel[small.channel] = out.border.adjusted(2, 2, -2, -2);
    return out;
}

// Picks the first level, from the lowest up, whose limits hold both the picture and the rate.
// 1920x1080 is 120 x 68 = 8160 macroblocks, 244800 a second at 30 pictures: level 4.0 with 25000
// kbit/s, a buffer of 31250 kbit and a key frame at least every 60 pictures. At 60 a second it is
// 489600, which needs level 4.2.
OverlayEncoder::Limits OverlayEncoder::limits(QSize picture, double framesPerSecond)
{
    // H.264 levels (Table A-1): macroblocks a second and a picture, and the
    // bit rate and buffer in kbit/s, which the High profile may exceed by 1.25.
    struct Level {
        int idc;
        qint64 mbPerSecond;
        qint64 mbPerFrame;
        int kbit;
        int bufferKbit;
    };
    static const Level levels[] = {
        {30, 40500, 1620, 10000, 10000},       {31, 108000, 3600, 14000, 14000},
        {32, 216000, 5120, 20000, 20000},      {40, 245760, 8192, 20000, 25000},
        {41, 245760, 8192, 50000, 62500},      {42, 522240, 8704, 50000, 62500},
        {50, 589824, 22080, 135000, 135000},   {51, 983040, 36864, 240000, 240000},
        {52, 2073600, 36864, 240000, 240000},
    };
    const double fps = framesPerSecond > 0 ? framesPerSecond : 30.0;
    const qint64 mbs = qint64((picture.width() + 15) / 16) * ((picture.height() + 15) / 16);
    // The highest level stands when the picture or the rate exceeds all of them, so the function
    // has a result for every size.
    const Level* pick = &levels[std::size(levels) - 1];
    for (const Level& l : levels) {
        if (mbs <= l.mbPerFrame && mbs * fps <= double(l.mbPerSecond)) {
            pick = &l;
            break;
        }
    }
    Limits out;
    out.levelIdc = pick->idc;
    out.maxRateKbit = pick->kbit * 5 / 4;
    out.bufferKbit = pick->bufferKbit * 5 / 4;
    out.keyInterval = qMax(1, int(std::lround(2 * fps)));
    return out;
}

// Owns the x264 handle, so an encoder opened in a start() that fails later is still closed.
struct OverlayEncoder::X264 {
    x264_t* encoder = nullptr;
    ~X264()
    {
        if (encoder)
            x264_encoder_close(encoder);
    }
};

OverlayEncoder::OverlayEncoder(Input input)
    : in(std::move(input))
{
}

// The streaming threads must have ended before the members they work with are destroyed.
OverlayEncoder::~OverlayEncoder()
{
    stop();
}

// Builds appsrc, decoder, queue, converter, scaler and appsink as one chain inside `pipeline`,
// which must exist already. An empty `scaled` keeps the decoder's picture size. It hands back the
// branch's Shared and its appsink, and sets `failure` when it returns false.
bool OverlayEncoder::addBranch(const SegmentPlan::Track& piece, QSize scaled, std::shared_ptr<Shared>& feedState,
                               ElementRef& sink)
{
    const Mp4Track& track = *piece.source;
    const Entry entry = firstEntry(track.stsd);
    const char* media = nullptr;
    const char* format = nullptr;
    const char* fallback = nullptr;
    // The format names where parameter sets may be: avc1 and hvc1 keep them in the sample entry,
    // avc3 and hev1 allow them among the samples as well. The decoder needs the right name to look
    // for them.
    if (entry.type == fourcc("avc1") || entry.type == fourcc("avc3")) {
        media = "video/x-h264";
        format = entry.type == fourcc("avc1") ? "avc" : "avc3";
        fallback = "avdec_h264";
    } else if (entry.type == fourcc("hvc1") || entry.type == fourcc("hev1")) {
        media = "video/x-h265";
        format = entry.type == fourcc("hvc1") ? "hvc1" : "hev1";
        fallback = "avdec_h265";
    } else {
        failure = QStringLiteral("the overlay needs H.264 or H.265 pictures");
        return false;
    }
    if (entry.config.isEmpty() || entry.width <= 0 || entry.height <= 0) {
        failure = QStringLiteral("the picture's decoder settings are missing");
        return false;
    }
    const auto [rateNum, rateDen] = frameRate(piece);

    feedState = std::make_shared<Shared>();
    // Both branches borrow the same descriptor, and no method here closes it, so it has to stay
    // open until stop() has run.
    feedState->fd = in.sourceFd;
    feedState->samples = piece.samples;
    feedState->track = &track;
    feedState->cutNs = in.cutNs;
    // A piece that starts 20 ms late and lasts 5 s is shown over [3600.02 s, 3605.02 s).
    feedState->showFrom = baseNs + piece.delayNs;
    feedState->showTo = feedState->showFrom + piece.durationNs;

    // The program's own decoder (the player's), else gst-libav's.
    const char* decoderName = registerAvVideoDecoder() ? AvVideoDecoderName : fallback;
    ElementRef src = makeElement("appsrc");
    ElementRef decoder = makeElement(decoderName);
    ElementRef frames = makeElement("queue");
    ElementRef convert = makeElement("videoconvert");
    ElementRef scale = makeElement("videoscale");
    sink = makeElement("appsink");
    if (!src || !decoder || !frames || !convert || !scale || !sink) {
        failure = QStringLiteral("the overlay needs GStreamer's appsrc, %1, videoconvert and videoscale").arg(QLatin1String(decoderName));
        return false;
    }
    GstBuffer* config = gst_buffer_new_memdup(entry.config.constData(), gsize(entry.config.size()));
    CapsRef caps(gst_caps_new_simple(media, "stream-format", G_TYPE_STRING, format, "alignment", G_TYPE_STRING, "au",
                                     "codec_data", GST_TYPE_BUFFER, config, "width", G_TYPE_INT, entry.width, "height",
                                     G_TYPE_INT, entry.height, "framerate", GST_TYPE_FRACTION, rateNum, rateDen, nullptr));
    // The caps hold a reference of their own, so the local one is given up here.
    gst_buffer_unref(config);
    g_object_set(src.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, "max-bytes", guint64(4 * 1024 * 1024), nullptr);
    GstAppSrcCallbacks feedCallbacks{};
    feedCallbacks.need_data = &feed;
    gst_app_src_set_callbacks(GST_APP_SRC(src.get()), &feedCallbacks, newRef(feedState), &deleteShared);

    // Decoding in a thread of its own, a few pictures ahead.
    g_object_set(frames.get(), "max-size-buffers", 4u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    CapsRef raw(scaled.isEmpty() ? gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr)
                                 : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                                       scaled.width(), "height", G_TYPE_INT, scaled.height(),
                                                       "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    // Without clock sync, pictures come as fast as they are decoded. Two may wait and none is
    // dropped: a full sink holds up the whole branch until next() or compose() pulls, which bounds
    // memory without losing pictures.
    g_object_set(sink.get(), "caps", raw.get(), "sync", FALSE, "max-buffers", 2u, "drop", FALSE, "emit-signals", FALSE, nullptr);

    // The elements must share a bin before they can be linked.
    gst_bin_add_many(GST_BIN(pipeline.get()), src.get(), decoder.get(), frames.get(), convert.get(), scale.get(), sink.get(),
                     nullptr);
    if (!gst_element_link_many(src.get(), decoder.get(), frames.get(), convert.get(), scale.get(), sink.get(), nullptr)) {
        failure = QStringLiteral("the overlay's elements do not fit together");
        return false;
    }
    // The probe sits right behind the decoder, so dropped pictures cost neither conversion nor
    // scaling, while the decoder still sees every sample it needs as a reference.
    PadRef decoded(gst_element_get_static_pad(decoder.get(), "src"));
    gst_pad_add_probe(decoded.get(), GST_PAD_PROBE_TYPE_BUFFER, &keepShown, newRef(feedState), &deleteShared);
    return true;
}

// Goes from the sizes to the placement, the encoder, the branches, the buffer and the painter, and
// starts playing last. From then on feed() and keepShown() run on other threads, so everything
// they read must be set by that point. A refusal leaves the reason in `failure` as well as in the
// caller's string.
bool OverlayEncoder::start(QString* error)
{
    const auto refuse = [&](const QString& why) {
        failure = why;
        if (error)
            *error = why;
        return false;
    };
    const SegmentPlan::Track& piece = *in.piece;
    const Entry entry = firstEntry(piece.source->stsd);
    if (entry.width <= 0 || entry.height <= 0)
        return refuse(QStringLiteral("the front picture's decoder settings are missing"));
    const auto [rateNum, rateDen] = frameRate(piece);
    // The length of one picture in output ticks, rounded down but at least 1: at 30000/1001 it is
    // 1001 * timescale / 30000.
    frameTicks = qMax<qint64>(1, qint64(__int128(rateDen) * timescale / rateNum));
    // An odd last column or row is cut off, as 4:2:0 chroma needs even sizes: 1921 becomes 1920.
    size = QSize(entry.width & ~1, entry.height & ~1);
    const bool composed = in.rear && in.composition != ViewMode::FrontOnly;
    QSize rearSize;
    if (composed) {
        rearSize = in.rear->source->pictureSize();
        placed = placement(in.composition, size, QSize(entry.width, entry.height), rearSize);
    } else {
        placed = Placement();
        placed.channel[0] = QRect(QPoint(0, 0), size);
    }
    if (in.encoder.kind == VideoEncoderChoice::Kind::Gstreamer ? !openGstEncoder(size, rateNum, rateDen)
                                                               : !openEncoder(size, rateNum, rateDen))
        return refuse(failure);

    pipeline = ElementRef::sink(gst_pipeline_new("segment-overlay"));
    // The scaler is given a size only where the place differs from the clip's own, which includes
    // an odd-sized clip trimmed by one pixel.
    const QSize frontScaled = placed.channel[0].size() == QSize(entry.width, entry.height) ? QSize() : placed.channel[0].size();
    if (!addBranch(piece, frontScaled, shared, appsink))
        return refuse(failure);
    // A timelapse keeps some of the front's pictures; the rear's stay all
    // there, for the one of each kept moment.
    shared->keepEvery = qMax(1, in.keepEvery);
    shared->keepFirst = qMax(0, in.keepFirst);
    if (composed && !addBranch(*in.rear, placed.channel[1].size(), rearShared, rearSink))
        return refuse(failure);

    picture.assign(size_t(size.width()) * size.height() + 2 * size_t((size.width() + 1) / 2) * ((size.height() + 1) / 2), 0);
    // Video-range black: luma 16 and neutral chroma.
    fill(planesOf(picture, size), QRect(QPoint(0, 0), size), 16, 128, 128);
    if (!in.layout.items.isEmpty()) {
        painter = std::make_unique<OverlayPainter>(in.layout, size, in.facts);
        blender = std::make_unique<OverlayBlender>(size, size.height() > 576);
    }

    // Only an immediate refusal shows here; the change may finish later, and errors from then on
    // reach next() through the bus.
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return refuse(QStringLiteral("the overlay cannot start"));
    return true;
}

// Opens x264 and takes its headers at once, so with this encoder sampleDescription() can be used
// as soon as start() has succeeded.
bool OverlayEncoder::openEncoder(QSize picture, int rateNum, int rateDen)
{
    x264_param_t p;
    if (x264_param_default_preset(&p, "medium", nullptr) < 0) {
        failure = QStringLiteral("x264 cannot be set up");
        return false;
    }
    const Limits l = limits(picture, double(rateNum) / rateDen);
    p.i_csp = X264_CSP_I420;
    p.i_width = picture.width();
    p.i_height = picture.height();
    p.i_fps_num = uint32_t(rateNum);
    p.i_fps_den = uint32_t(rateDen);
    // One tick is 1/timescale of a second, so picturePts goes in, and times come out, without
    // conversion.
    p.i_timebase_num = 1;
    p.i_timebase_den = timescale;
    // Constant quality decides the size, and the rate and buffer limits below only cap it where
    // the level would be exceeded.
    p.rc.i_rc_method = X264_RC_CRF;
    p.rc.f_rf_constant = 20;
    p.rc.i_vbv_max_bitrate = l.maxRateKbit;
    p.rc.i_vbv_buffer_size = l.bufferKbit;
    p.i_keyint_max = l.keyInterval;
    p.i_level_idc = l.levelIdc;
    // MP4 wants length-prefixed units and the parameter sets in its sample
    // description, not before every key frame.
    p.b_annexb = 0;
    p.b_repeat_headers = 0;
    p.i_log_level = X264_LOG_ERROR;
    if (x264_param_apply_profile(&p, "high") < 0) {
        failure = QStringLiteral("x264 cannot encode this picture in the High profile");
        return false;
    }
    x264 = std::make_unique<X264>();
    x264->encoder = x264_encoder_open(&p);
    if (!x264->encoder) {
        failure = QStringLiteral("x264 cannot encode %1x%2").arg(picture.width()).arg(picture.height());
        return false;
    }
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(x264->encoder, &nals, &count) < 0) {
        failure = QStringLiteral("x264 gave no parameter sets");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // Each unit behind its 4-byte length.
        const QByteArray unit(reinterpret_cast<const char*>(nals[i].p_payload), nals[i].i_payload);
        if (nals[i].i_type == NAL_SPS)
            sps = unit.mid(4);
        else if (nals[i].i_type == NAL_PPS)
            pps = unit.mid(4);
        else if (nals[i].i_type == NAL_SEI)
            sei = unit; // goes before the first picture, as ffmpeg puts it
    }
    // sampleDescription() reads bytes 1 to 3 of the SPS, hence the minimum of 4.
    if (sps.size() < 4 || pps.isEmpty()) {
        failure = QStringLiteral("x264 gave no parameter sets");
        return false;
    }
    return true;
}

// A pipeline separate from the decoding one; the composed buffer is all that passes between them.
// Its destructor sets the state to NULL before the members drop their references, as elements must
// not be disposed of while running.
struct OverlayEncoder::GstEncoder {
    ElementRef pipeline;
    ElementRef src;
    ElementRef sink;
    ~GstEncoder()
    {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }
};

// Unlike openEncoder(), this leaves `sps` and `pps` empty: they are known only from the caps of
// the first encoded sample, where pullEncoded() picks them up.
bool OverlayEncoder::openGstEncoder(QSize picture, int rateNum, int rateDen)
{
    const Limits l = limits(picture, double(rateNum) / rateDen);
    gstEncoder = std::make_unique<GstEncoder>();
    GstEncoder& g = *gstEncoder;
    g.pipeline = ElementRef::sink(gst_pipeline_new("overlay-encoder"));
    g.src = makeElement("appsrc");
    ElementRef encoder = makeElement(in.encoder.element.toUtf8().constData());
    // h264parse where installed; an encoder that writes avc itself without.
    ElementRef parse = makeElement("h264parse");
    // identity passes data on unchanged, so the chain then works only if the encoder itself offers
    // the avc format that the sink asks for.
    if (!parse)
        parse = makeElement("identity");
    g.sink = makeElement("appsink");
    if (!g.pipeline || !g.src || !encoder || !parse || !g.sink) {
        failure = QStringLiteral("%1 cannot be set up").arg(in.encoder.element);
        return false;
    }
    CapsRef raw(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, picture.width(),
                                    "height", G_TYPE_INT, picture.height(), "framerate", GST_TYPE_FRACTION, rateNum, rateDen,
                                    nullptr));
    // At most four pictures wait, and a push blocks while the queue is full, so encode() slows to
    // the encoder's speed instead of piling up raw pictures.
    g_object_set(g.src.get(), "caps", raw.get(), "format", GST_FORMAT_TIME, "max-buffers", guint64(4), "block", TRUE, nullptr);
    // The same key frame interval as x264's here; the rest is the
    // element's own default (a hardware encoder's rate control differs).
    GObjectClass* klass = G_OBJECT_GET_CLASS(encoder.get());
    // The property's name differs between elements, and setting one that does not exist would only
    // raise a GLib warning.
    if (g_object_class_find_property(klass, "key-int-max"))
        g_object_set(encoder.get(), "key-int-max", guint(l.keyInterval), nullptr);
    if (in.encoder.element == QLatin1String("x264enc")) {
        gst_util_set_object_arg(G_OBJECT(encoder.get()), "pass", "quant");
        gst_util_set_object_arg(G_OBJECT(encoder.get()), "speed-preset", "medium");
        // Without B pictures the samples come out in presentation order.
        g_object_set(encoder.get(), "quantizer", 20u, "bframes", 0u, nullptr);
    }
    CapsRef avc(gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment", G_TYPE_STRING, "au",
                                    nullptr));
    // No limit on waiting samples here: the thread that pulls them is the one that may be blocked
    // in a push, so a full sink could bring both to a halt.
    g_object_set(g.sink.get(), "caps", avc.get(), "sync", FALSE, "emit-signals", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(g.pipeline.get()), g.src.get(), encoder.get(), parse.get(), g.sink.get(), nullptr);
    if (!gst_element_link_many(g.src.get(), encoder.get(), parse.get(), g.sink.get(), nullptr)
        || gst_element_set_state(g.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        failure = QStringLiteral("%1 cannot start").arg(in.encoder.element);
        return false;
    }
    return true;
}

// Redraws the whole of `picture` for one front picture: the cameras first, the overlay over them,
// then the time that encode() will use. The buffer still holds the previous result, so each part
// has to be painted over before the overlay is blended again.
bool OverlayEncoder::compose(GstSample* frame)
{
    GstBuffer* b = gst_sample_get_buffer(frame);
    if (!b || !GST_BUFFER_PTS_IS_VALID(b)) {
        failure = QStringLiteral("a decoded picture cannot be read");
        return false;
    }
    const qint64 began = threadCpuNs();
    const qint64 pts = qint64(GST_BUFFER_PTS(b));
    const Planes p = planesOf(picture, size);
    if (rearSink) {
        // The rear picture shown at this moment: the last one that began
        // by then (the cameras' rates may differ).
        const qint64 halfFrame = qint64(__int128(frameTicks) * 1000000000 / timescale / 2);
        // `rearNext` is a look-ahead of one: pictures move to `rearNow` until the next begins more
        // than half a front frame after this moment, and that one waits for a later call. At 30
        // pictures a second the margin is about 16.7 ms, so small offsets between the cameras do
        // not show the older picture. In a timelapse the loop passes over the rear pictures
        // between kept moments.
        while (!rearEnded) {
            if (!rearNext) {
                rearNext = SampleRef(gst_app_sink_try_pull_sample(GST_APP_SINK(rearSink.get()), 5 * GST_SECOND));
                if (!rearNext) {
                    // Five seconds with neither a picture nor the end counts as a failure. After a
                    // real end the last rear picture stays on show for the rest of the piece.
                    if (!gst_app_sink_is_eos(GST_APP_SINK(rearSink.get()))) {
                        failure = QStringLiteral("the rear picture stopped coming");
                        return false;
                    }
                    rearEnded = true;
                    break;
                }
            }
            GstBuffer* rb = gst_sample_get_buffer(rearNext.get());
            if (!rb || qint64(GST_BUFFER_PTS(rb)) > pts + halfFrame)
                break;
            rearNow = std::move(rearNext);
        }
        // Otherwise overlay items lying on the bands would be blended onto their own earlier
        // pixels. In the inset layout the large picture covers everything, so no clearing is
        // needed.
        if (placed.border.isEmpty())
            fill(p, QRect(QPoint(0, 0), size), 16, 128, 128); // the bands beside the pictures
        // The large picture first, then the inset's frame and the inset.
        const auto inset = [&](int channel) { return !placed.border.isEmpty() && placed.border.contains(placed.channel[channel]); };
        // The first pass draws what is not an inset, the second the inset. With the rear inset,
        // that is the front, then the grey frame, then the rear over it; side by side, both are
        // drawn in the first pass.
        for (int pass = 0; pass < 2; ++pass) {
            for (int channel = 0; channel < 2; ++channel) {
                if (inset(channel) != (pass == 1))
                    continue;
                if (pass == 1)
                    fill(p, placed.border, 200, 128, 128);
                // No rear picture has begun yet when the rear piece starts later than the front;
                // its place is then black.
                GstSample* shown = channel == 0 ? frame : rearNow.get();
                if (!shown)
                    fill(p, placed.channel[channel], 16, 128, 128);
                else if (!place(p, shown, placed.channel[channel]))
                    return false;
            }
        }
    } else if (!place(p, frame, placed.channel[0])) {
        failure = QStringLiteral("a decoded picture cannot be read");
        return false;
    }
    if (painter) {
        // Back to the clip's own time: a picture at 3605 s with the cut at 10 s is 15000 ms into
        // the clip. This holds in a timelapse too, where the output time runs differently.
        const qint64 clipMs = (in.cutNs + pts - baseNs) / qint64(GST_MSECOND);
        const QVector<QRect> changed = painter->update(clipMs);
        // Only the changed areas are converted again, but the blend below runs for every picture
        // because the camera pictures have just overwritten the last one.
        if (!changed.isEmpty())
            blender->refresh(painter->image(), changed);
        blender->blend(p.data, p.stride, painter->boxes());
    }
    // A timelapse's kept pictures follow each other at the source's rate.
    picturePts = in.keepEvery > 1 ? pictures * frameTicks : qint64(__int128(pts - baseNs) * timescale / 1000000000);
    // Counts composing alone, not encoding; waiting for a rear picture adds next to nothing, since
    // a sleeping thread uses no processor time.
    ownNs += threadCpuNs() - began;
    return true;
}

// Hands over what compose() left in `picture` and `picturePts`, so it must follow a successful
// compose(). With `flush` no picture goes in and only held ones come out. Finished samples are
// added to `ready`; one call may add none or several.
bool OverlayEncoder::encode(bool flush)
{
    if (gstEncoder) {
        GstEncoder& g = *gstEncoder;
        if (flush) {
            gst_app_src_end_of_stream(GST_APP_SRC(g.src.get()));
            return pullEncoded(true);
        }
        // A copy, because the encoder reads the picture on its own thread while the next compose()
        // already draws into the buffer.
        GstBuffer* buffer = gst_buffer_new_memdup(picture.data(), picture.size());
        GST_BUFFER_PTS(buffer) = GstClockTime(qint64(__int128(picturePts) * 1000000000 / timescale));
        GST_BUFFER_DURATION(buffer) = GstClockTime(qint64(__int128(frameTicks) * 1000000000 / timescale));
        if (gst_app_src_push_buffer(GST_APP_SRC(g.src.get()), buffer) != GST_FLOW_OK) {
            failure = QStringLiteral("%1 failed").arg(in.encoder.element);
            return false;
        }
        // Raised only after the picture's time was computed, so a timelapse starts at 0: its third
        // kept picture is at 2 * frameTicks.
        ++pictures;
        return pullEncoded(false);
    }
    x264_picture_t pic, out;
    x264_picture_init(&out);
    x264_nal_t* nals = nullptr;
    int count = 0;
    int bytes = 0;
    if (!flush) {
        x264_picture_init(&pic);
        pic.img.i_csp = X264_CSP_I420;
        pic.img.i_plane = 3;
        const Planes p = planesOf(picture, size);
        for (int i = 0; i < 3; ++i) {
            pic.img.plane[i] = p.data[i];
            pic.img.i_stride[i] = p.stride[i];
        }
        pic.i_pts = picturePts;
        // x264 copies the picture.
        bytes = x264_encoder_encode(x264->encoder, &nals, &count, &pic, &out);
        ++pictures;
    } else {
        bytes = x264_encoder_encode(x264->encoder, &nals, &count, nullptr, &out);
    }
    // Zero bytes are no error: x264 is holding the picture back for its look-ahead or for
    // reordering.
    if (bytes < 0) {
        failure = QStringLiteral("x264 failed");
        return false;
    }
    if (bytes > 0 && count > 0) {
        Sample s;
        // The exchange empties `sei`, so it goes before the first sample only. It still has its
        // length prefix, unlike `sps` and `pps`, as it becomes part of the sample data.
        if (!sei.isEmpty())
            s.data = std::exchange(sei, QByteArray());
        // The units of one picture lie one after the other.
        s.data.append(reinterpret_cast<const char*>(nals[0].p_payload), bytes);
        s.pts = out.i_pts;
        s.dts = out.i_dts;
        s.sync = out.b_keyframe;
        ready.push_back(std::move(s));
    }
    return true;
}

// Without `wait` it takes what is ready and returns; with it, it goes on until the encoder's end
// of stream, allowing 5 s for each sample. The bus is looked at in every round, as an encoder that
// has failed delivers nothing more.
bool OverlayEncoder::pullEncoded(bool wait)
{
    GstEncoder& g = *gstEncoder;
    for (;;) {
        BusRef bus(gst_element_get_bus(g.pipeline.get()));
        if (MessageRef m{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)}) {
            GError* err = nullptr;
            gst_message_parse_error(m.get(), &err, nullptr);
            failure = QStringLiteral("%1: %2").arg(in.encoder.element, err ? QString::fromUtf8(err->message) : QString());
            g_clear_error(&err);
            return false;
        }
        SampleRef encoded(gst_app_sink_try_pull_sample(GST_APP_SINK(g.sink.get()), wait ? 5 * GST_SECOND : 0));
        if (!encoded)
            return !wait || gst_app_sink_is_eos(GST_APP_SINK(g.sink.get()));
        GstBuffer* b = gst_sample_get_buffer(encoded.get());
        if (sps.isEmpty()) {
            // The parameter sets from the stream's avcC.
            const GstStructure* st = gst_caps_get_structure(gst_sample_get_caps(encoded.get()), 0);
            const GValue* v = gst_structure_get_value(st, "codec_data");
            GstBuffer* config = v ? gst_value_get_buffer(v) : nullptr;
            GstMapInfo map;
            if (config && gst_buffer_map(config, &map, GST_MAP_READ)) {
                const QByteArray avcC(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
                gst_buffer_unmap(config, &map);
                // Byte 5 holds the SPS count in its low five bits, bytes 6 and 7 the first one's
                // length. A 25-byte SPS fills bytes 8 to 32, byte 33 counts the PPS, 34 and 35
                // give the length and the PPS starts at 36. Only the first of each is taken,
                // matching the single pair that sampleDescription() writes.
                if (avcC.size() > 8 && (avcC[5] & 0x1F) >= 1) {
                    const int spsLength = (quint8(avcC[6]) << 8) | quint8(avcC[7]);
                    sps = avcC.mid(8, spsLength);
                    const int at = 8 + spsLength;
                    if (avcC.size() > at + 3 && avcC[at] >= 1)
                        pps = avcC.mid(at + 3, (quint8(avcC[at + 1]) << 8) | quint8(avcC[at + 2]));
                }
            }
            if (sps.size() < 4 || pps.isEmpty()) {
                failure = QStringLiteral("%1 gave no parameter sets").arg(in.encoder.element);
                return false;
            }
        }
        GstMapInfo map;
        if (!b || !gst_buffer_map(b, &map, GST_MAP_READ))
            continue;
        Sample s;
        s.data = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
        gst_buffer_unmap(b, &map);
        const auto ticks = [](GstClockTime t) { return qint64(__int128(t) * timescale / 1000000000); };
        s.pts = ticks(GST_BUFFER_PTS(b));
        // A decoding time later than the presentation time is pulled back to it, and an absent one
        // is taken as equal.
        s.dts = GST_BUFFER_DTS_IS_VALID(b) ? qMin(s.pts, ticks(GST_BUFFER_DTS(b))) : s.pts;
        s.sync = !GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DELTA_UNIT);
        ready.push_back(std::move(s));
    }
}

// Each call returns at the first sample, at an end or failure, or with Wait, which means call
// again. Samples already queued go out before anything else is looked at, so those finished ahead
// of an error are still delivered.
OverlayEncoder::Next OverlayEncoder::next(Sample& out, int timeoutMs)
{
    for (;;) {
        if (!ready.empty()) {
            out = std::move(ready.front());
            ready.pop_front();
            return Next::Sample;
        }
        if (!pipeline || (!x264 && !gstEncoder))
            return Next::Failed;
        // x264 gives up its held pictures over repeated flush calls, and the loop comes back here
        // until none is delayed.
        if (flushed) {
            if (gstEncoder)
                return Next::End; // everything came with its end of stream
            // The pictures x264 still holds.
            if (x264_encoder_delayed_frames(x264->encoder) <= 0)
                return Next::End;
            if (!encode(true))
                return Next::Failed;
            continue;
        }
        BusRef bus(gst_element_get_bus(pipeline.get()));
        if (MessageRef m{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)}) {
            GError* err = nullptr;
            gst_message_parse_error(m.get(), &err, nullptr);
            failure = err ? QString::fromUtf8(err->message) : QStringLiteral("the overlay failed");
            g_clear_error(&err);
            return Next::Failed;
        }
        SampleRef frame(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink.get()), GstClockTime(timeoutMs) * GST_MSECOND));
        if (!frame) {
            if (!gst_app_sink_is_eos(GST_APP_SINK(appsink.get())))
                return Next::Wait;
            // The end of the stream alone does not prove that the clip was read to its end, so
            // both branches are asked for a read failure before the encoder is flushed.
            for (const auto& s : {shared, rearShared}) {
                if (!s)
                    continue;
                std::lock_guard<std::mutex> l(s->lock);
                if (!s->readFailure.isEmpty()) {
                    failure = s->readFailure;
                    return Next::Failed;
                }
            }
            flushed = true;
            // The GStreamer encoder is drained in one go into `ready`; x264 is left to the branch
            // above.
            if (gstEncoder && !encode(true))
                return Next::Failed;
            continue;
        }
        if (!compose(frame.get()) || !encode(false))
            return Next::Failed;
        if (ready.empty())
            return Next::Wait; // the encoder is filling its look-ahead: progress all the same
    }
}

// Needs the parameter sets: with x264 they are there after start(), with a GStreamer encoder only
// after next() has delivered a first sample.
QByteArray OverlayEncoder::sampleDescription() const
{
    // Appends the lowest `bytes` bytes of the value, highest first: 0x0018 in two bytes becomes 00
    // 18.
    const auto be = [](QByteArray& to, quint32 v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            to.append(char((v >> (8 * i)) & 0xFF));
    };
    // A box's size counts its own 8-byte header, so a 100-byte payload is written as 108.
    const auto box = [&](const char* type, const QByteArray& payload) {
        QByteArray b;
        be(b, quint32(8 + payload.size()), 4);
        return b + QByteArray(type, 4) + payload;
    };
    // ISO/IEC 14496-15 decoder configuration: one SPS, one PPS, 4-byte
    // lengths, and for the High profiles the chroma format and bit depths.
    QByteArray avcC;
    be(avcC, 1, 1);
    avcC += sps.mid(1, 3); // profile, compatibility, level
    be(avcC, 0xFF, 1);
    be(avcC, 0xE1, 1);
    be(avcC, quint32(sps.size()), 2);
    avcC += sps;
    be(avcC, 1, 1);
    be(avcC, quint32(pps.size()), 2);
    avcC += pps;
    // Byte 1 of the SPS is the profile, 100 being High; Baseline (66) and Main (77) do without
    // these four bytes.
    if (quint8(sps[1]) >= 100) {
        be(avcC, 0xFC | 1, 1); // 4:2:0
        be(avcC, 0xF8, 1);     // 8 bits
        be(avcC, 0xF8, 1);
        be(avcC, 0, 1);
    }
    // ISO/IEC 14496-12 VisualSampleEntry, then the decoder configuration.
    QByteArray e(6, '\0');
    be(e, 1, 2);               // data reference
    e += QByteArray(16, '\0'); // pre-defined and reserved
    be(e, quint32(size.width()), 2);
    be(e, quint32(size.height()), 2);
    be(e, 0x00480000, 4); // 72 dpi
    be(e, 0x00480000, 4);
    be(e, 0, 4);
    be(e, 1, 2);               // frames per sample
    e += QByteArray(32, '\0'); // compressor name
    be(e, 0x0018, 2);          // depth
    be(e, 0xFFFF, 2);
    // 78 bytes of fixed fields come before this child box, the same count that firstEntry() skips
    // when reading.
    e += box("avcC", avcC);
    QByteArray stsd(4, '\0'); // version and flags
    be(stsd, 1, 4);
    stsd += box("avc1", e);
    return box("stsd", stsd);
}

// The flags go up first so that feed() pushes nothing more; the NULL state then ends the streaming
// threads, and only after that are the samples, elements and encoders released. A second call
// finds nothing left to do, so the destructor may follow an explicit stop(). The parameter sets
// are kept, while next() reports Failed once `ready` is empty.
void OverlayEncoder::stop()
{
    for (const auto& s : {shared, rearShared})
        if (s)
            s->stopping = true;
    if (pipeline)
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    rearNow.reset();
    rearNext.reset();
    pipeline.reset();
    appsink.reset();
    rearSink.reset();
    x264.reset();
    gstEncoder.reset();
}
