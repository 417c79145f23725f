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
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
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
    quint32 type = 0;
    int width = 0, height = 0;
    QByteArray config;
};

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
    const qint64 entryEnd = qMin<qint64>(at + u32(at), stsd.size());
    e.type = u32(at + 4);
    e.width = u16(at + 8 + 24);
    e.height = u16(at + 8 + 26);
    for (qint64 i = at + 86; i + 8 <= entryEnd;) {
        const qint64 size = u32(i);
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

struct OverlayEncoder::Shared {
    // Read by the source's feeding thread only.
    int fd = -1;
    std::vector<Mp4Sample> samples;
    const Mp4Track* track = nullptr;
    size_t next = 0;
    qint64 firstDts = 0;
    // The piece on the buffers' time line: [showFrom, showTo).
    qint64 showFrom = 0, showTo = 0;
    qint64 cutNs = 0;
    int keepEvery = 1;
    int keepFirst = 0;
    qint64 shownSoFar = 0; // pictures of the piece out of the decoder
    TelemetrySeries series;
    std::optional<qint64> startWallMs;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    QString readFailure;
    QByteArray lastText;
};

namespace {

using SharedPtr = std::shared_ptr<OverlayEncoder::Shared>;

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

// appsrc asks for data in its own thread: the next sample from the clip.
void feed(GstAppSrc* src, guint, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    if (s->stopping)
        return;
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
        std::lock_guard<std::mutex> l(s->lock);
        s->readFailure = QStringLiteral("the clip cannot be read");
        gst_app_src_end_of_stream(src);
        return;
    }
    const Mp4Track& t = *s->track;
    GST_BUFFER_PTS(buffer) = GstClockTime(baseNs + t.presentationNs(m) - s->cutNs);
    GST_BUFFER_DTS(buffer) = GstClockTime(qMax<qint64>(0, baseNs + t.presentationNs(m.dts) - s->cutNs));
    GST_BUFFER_DURATION(buffer) = GstClockTime(t.toNs(m.delta));
    if (!m.sync)
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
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
    if (pts < s->showFrom || pts >= s->showTo)
        return GST_PAD_PROBE_DROP;
    // Decoders hand pictures out in presentation order: the count is the
    // picture's place in the piece.
    return Timelapse::keeps(s->shownSoFar++, s->keepEvery, s->keepFirst) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// Before the overlay element: the text for the picture about to be drawn,
// set only when it changes (a new text is laid out again).
GstPadProbeReturn updateText(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    SharedPtr& s = sharedOf(data);
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!b || !GST_BUFFER_PTS_IS_VALID(b))
        return GST_PAD_PROBE_OK;
    const qint64 clipMs = (s->cutNs + qint64(GST_BUFFER_PTS(b)) - baseNs) / qint64(GST_MSECOND);
    const QByteArray text = SegmentExporter::overlayText(s->series, s->startWallMs, clipMs).toUtf8();
    if (text == s->lastText)
        return GST_PAD_PROBE_OK;
    s->lastText = text;
    if (GstElement* overlay = gst_pad_get_parent_element(pad)) {
        g_object_set(overlay, "text", text.constData(), nullptr);
        gst_object_unref(overlay);
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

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

OverlayEncoder::~OverlayEncoder()
{
    stop();
}

bool OverlayEncoder::start(QString* error)
{
    const auto refuse = [&](const QString& why) {
        failure = why;
        if (error)
            *error = why;
        return false;
    };
    const SegmentPlan::Track& piece = *in.piece;
    const Mp4Track& track = *piece.source;
    const Entry entry = firstEntry(track.stsd);
    const char* media = nullptr;
    const char* format = nullptr;
    const char* fallback = nullptr;
    if (entry.type == fourcc("avc1") || entry.type == fourcc("avc3")) {
        media = "video/x-h264";
        format = entry.type == fourcc("avc1") ? "avc" : "avc3";
        fallback = "avdec_h264";
    } else if (entry.type == fourcc("hvc1") || entry.type == fourcc("hev1")) {
        media = "video/x-h265";
        format = entry.type == fourcc("hvc1") ? "hvc1" : "hev1";
        fallback = "avdec_h265";
    } else {
        return refuse(QStringLiteral("the overlay needs an H.264 or H.265 front picture"));
    }
    if (entry.config.isEmpty() || entry.width <= 0 || entry.height <= 0)
        return refuse(QStringLiteral("the front picture's decoder settings are missing"));

    // The frame rate the samples keep (most of them share one duration).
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
    const int rateNum = int(qMin<quint32>(track.timescale, 0x7FFFFFFF)), rateDen = int(qMax<quint32>(delta, 1));
    frameTicks = qMax<qint64>(1, qint64(__int128(rateDen) * timescale / rateNum));
    size = QSize(entry.width, entry.height);
    if (!openEncoder(size, rateNum, rateDen))
        return refuse(failure);

    shared = std::make_shared<Shared>();
    shared->fd = in.sourceFd;
    shared->samples = piece.samples;
    shared->track = &track;
    shared->cutNs = in.cutNs;
    shared->keepEvery = qMax(1, in.keepEvery);
    shared->keepFirst = qMax(0, in.keepFirst);
    shared->showFrom = baseNs + piece.delayNs;
    shared->showTo = shared->showFrom + piece.durationNs;
    shared->series = std::move(in.series);
    shared->startWallMs = in.startWallMs;

    // The program's own decoder (the player's), else gst-libav's.
    const char* decoderName = registerAvVideoDecoder() ? AvVideoDecoderName : fallback;
    pipeline = ElementRef::sink(gst_pipeline_new("segment-overlay"));
    ElementRef src = makeElement("appsrc");
    ElementRef decoder = makeElement(decoderName);
    ElementRef frames = makeElement("queue");
    ElementRef overlay = makeElement("textoverlay");
    ElementRef convert = makeElement("videoconvert");
    appsink = makeElement("appsink");
    if (!pipeline || !src || !decoder || !frames || !overlay || !convert || !appsink)
        return refuse(QStringLiteral("the overlay needs GStreamer's appsrc, %1 and textoverlay").arg(QLatin1String(decoderName)));

    GstBuffer* config = gst_buffer_new_memdup(entry.config.constData(), gsize(entry.config.size()));
    CapsRef caps(gst_caps_new_simple(media, "stream-format", G_TYPE_STRING, format, "alignment", G_TYPE_STRING, "au",
                                     "codec_data", GST_TYPE_BUFFER, config, "width", G_TYPE_INT, entry.width, "height",
                                     G_TYPE_INT, entry.height, "framerate", GST_TYPE_FRACTION, rateNum, rateDen, nullptr));
    gst_buffer_unref(config);
    g_object_set(src.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, "max-bytes", guint64(4 * 1024 * 1024), nullptr);
    GstAppSrcCallbacks feedCallbacks{};
    feedCallbacks.need_data = &feed;
    gst_app_src_set_callbacks(GST_APP_SRC(src.get()), &feedCallbacks, newRef(shared), &deleteShared);

    // Decoding and drawing in threads of their own, a few pictures apart.
    g_object_set(frames.get(), "max-size-buffers", 4u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(overlay.get()), "halignment", "left");
    gst_util_set_object_arg(G_OBJECT(overlay.get()), "valignment", "bottom");
    g_object_set(overlay.get(), "shaded-background", TRUE, "font-desc", "Sans Bold 12", "text", "", nullptr);
    CapsRef raw(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr));
    g_object_set(appsink.get(), "caps", raw.get(), "sync", FALSE, "max-buffers", 2u, "drop", FALSE, "emit-signals", FALSE,
                 nullptr);

    gst_bin_add_many(GST_BIN(pipeline.get()), src.get(), decoder.get(), frames.get(), overlay.get(), convert.get(),
                     appsink.get(), nullptr);
    if (!gst_element_link_many(src.get(), decoder.get(), frames.get(), nullptr)
        || !gst_element_link_pads(frames.get(), "src", overlay.get(), "video_sink")
        || !gst_element_link_many(overlay.get(), convert.get(), appsink.get(), nullptr))
        return refuse(QStringLiteral("the overlay's elements do not fit together"));

    PadRef decoded(gst_element_get_static_pad(decoder.get(), "src"));
    gst_pad_add_probe(decoded.get(), GST_PAD_PROBE_TYPE_BUFFER, &keepShown, newRef(shared), &deleteShared);
    PadRef textIn(gst_element_get_static_pad(overlay.get(), "video_sink"));
    gst_pad_add_probe(textIn.get(), GST_PAD_PROBE_TYPE_BUFFER, &updateText, newRef(shared), &deleteShared);

    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return refuse(QStringLiteral("the overlay cannot start"));
    return true;
}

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
    p.i_timebase_num = 1;
    p.i_timebase_den = timescale;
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
    if (sps.size() < 4 || pps.isEmpty()) {
        failure = QStringLiteral("x264 gave no parameter sets");
        return false;
    }
    return true;
}

bool OverlayEncoder::encode(GstSample* picture)
{
    x264_picture_t in, out;
    x264_picture_init(&out);
    x264_nal_t* nals = nullptr;
    int count = 0;
    int bytes = 0;
    if (picture) {
        GstBuffer* b = gst_sample_get_buffer(picture);
        GstVideoInfo info;
        GstVideoFrame frame;
        if (!b || !GST_BUFFER_PTS_IS_VALID(b) || !gst_video_info_from_caps(&info, gst_sample_get_caps(picture))
            || !gst_video_frame_map(&frame, &info, b, GST_MAP_READ)) {
            failure = QStringLiteral("a decoded picture cannot be read");
            return false;
        }
        if (GST_VIDEO_FRAME_WIDTH(&frame) != size.width() || GST_VIDEO_FRAME_HEIGHT(&frame) != size.height()) {
            gst_video_frame_unmap(&frame);
            failure = QStringLiteral("the front picture changes its size");
            return false;
        }
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        for (int i = 0; i < 3; ++i) {
            in.img.plane[i] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i));
            in.img.i_stride[i] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i);
        }
        // A timelapse's kept pictures follow each other at the source's rate.
        in.i_pts = this->in.keepEvery > 1 ? pictures * frameTicks
                                          : qint64(__int128(qint64(GST_BUFFER_PTS(b)) - baseNs) * timescale / 1000000000);
        // x264 copies the picture; the buffer goes back at once.
        bytes = x264_encoder_encode(x264->encoder, &nals, &count, &in, &out);
        gst_video_frame_unmap(&frame);
        ++pictures;
    } else {
        bytes = x264_encoder_encode(x264->encoder, &nals, &count, nullptr, &out);
    }
    if (bytes < 0) {
        failure = QStringLiteral("x264 failed");
        return false;
    }
    if (bytes > 0 && count > 0) {
        Sample s;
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

OverlayEncoder::Next OverlayEncoder::next(Sample& out, int timeoutMs)
{
    for (;;) {
        if (!ready.empty()) {
            out = std::move(ready.front());
            ready.pop_front();
            return Next::Sample;
        }
        if (!pipeline || !x264)
            return Next::Failed;
        if (flushed) {
            // The pictures x264 still holds.
            if (x264_encoder_delayed_frames(x264->encoder) <= 0)
                return Next::End;
            if (!encode(nullptr))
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
        SampleRef picture(gst_app_sink_try_pull_sample(GST_APP_SINK(appsink.get()), GstClockTime(timeoutMs) * GST_MSECOND));
        if (!picture) {
            if (!gst_app_sink_is_eos(GST_APP_SINK(appsink.get())))
                return Next::Wait;
            std::lock_guard<std::mutex> l(shared->lock);
            if (!shared->readFailure.isEmpty()) {
                failure = shared->readFailure;
                return Next::Failed;
            }
            flushed = true;
            continue;
        }
        if (!encode(picture.get()))
            return Next::Failed;
        if (ready.empty())
            return Next::Wait; // x264 is filling its look-ahead: progress all the same
    }
}

QByteArray OverlayEncoder::sampleDescription() const
{
    const auto be = [](QByteArray& to, quint32 v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            to.append(char((v >> (8 * i)) & 0xFF));
    };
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
    e += box("avcC", avcC);
    QByteArray stsd(4, '\0'); // version and flags
    be(stsd, 1, 4);
    stsd += box("avc1", e);
    return box("stsd", stsd);
}

void OverlayEncoder::stop()
{
    if (shared)
        shared->stopping = true;
    if (pipeline)
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    pipeline.reset();
    appsink.reset();
    x264.reset();
}
