#include "video_renderer.h"

#include "player/pixel_routines.h"
#include "player/renderer_surface.h"
#include "player/sample_grabber.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>

namespace {

// The frame in 32-bit RGB at `size` (its own size when empty), scaled and
// converted in one pass by the same formulas as the snapshot (the renderer
// is handed YUY2 or I420 in BT.601 studio range, as the grabber fixes it),
// so what the screen shows and what a snapshot saves agree. The frame is
// only read: a decoder's buffer may be read-only memory with its own
// strides and offsets.
QImage convertFrame(GstCaps* caps, GstBuffer* buffer, QSize size)
{
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return QImage();
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_YUY2 && format != GST_VIDEO_FORMAT_I420)
        return QImage();
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return QImage();
    const QSize native(GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame));
    const bool scaled = !size.isEmpty() && size != native;
    QImage image(scaled ? size : native, QImage::Format_RGB32);
    uint8_t* out = image.bits();
    const int outStride = int(image.bytesPerLine());
    const auto* packed = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int packedStride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    if (image.isNull()) {
        // no memory for the picture: the frame is skipped
    } else if (format == GST_VIDEO_FORMAT_I420 && scaled) {
        scaleI420ToRgb32(out, outStride, size.width(), size.height(), i420Planes(frame), native.width(),
                         native.height());
    } else if (format == GST_VIDEO_FORMAT_I420) {
        i420ToRgb32(out, outStride, i420Planes(frame), native.width(), native.height());
    } else if (scaled) {
        scaleYuy2ToRgb32(out, outStride, size.width(), size.height(), packed, packedStride, native.width(),
                         native.height());
    } else {
        yuy2ToRgb32(out, outStride, packed, packedStride, native.width(), native.height());
    }
    gst_video_frame_unmap(&frame);
    return image;
}

// The clock time a new sample is due at and the time it is now, by the
// sink's clock; -1 when the sink has no clock (not playing).
qint64 dueTime(GstElement* sink, GstSample* sample, qint64* now)
{
    GstClock* clock = gst_element_get_clock(sink);
    if (!clock)
        return -1;
    *now = qint64(gst_clock_get_time(clock));
    gst_object_unref(clock);
    const GstSegment* segment = gst_sample_get_segment(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!segment || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return -1;
    const guint64 running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (running == GST_CLOCK_TIME_NONE)
        return -1;
    return qint64(gst_element_get_base_time(sink) + running);
}

std::atomic<quint64> serials{1};
std::atomic<FrameObserver*> observer{nullptr};

// The layouts the grabber hands on, at the decoder's size.
const char* const kFrameCaps = "video/x-raw,format=(string){ I420, YUY2 }";

} // namespace

quint64 VideoRenderer::nextSerial()
{
    return serials.load();
}

void VideoRenderer::setFrameObserver(FrameObserver* value)
{
    observer = value;
}

VideoRenderer::VideoRenderer()
    : serialNumber(serials++)
{
    bin = ElementRef::sink(gst_bin_new(nullptr));
    ElementRef sink = makeElement("appsink");
    appsink = sink;
    if (!bin || !sink)
        return;
    CapsRef caps(gst_caps_from_string(kFrameCaps));
    // The sink takes the decoder's full frames and holds at most two: each
    // is converted to the shown size and released as soon as it arrives.
    g_object_set(sink.get(), "caps", caps.get(), "max-buffers", 2u, "drop", FALSE, "sync", TRUE,
                 "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* s, gpointer self) { return onNewSample(GST_ELEMENT(s), self); };
    callbacks.new_preroll = [](GstAppSink* s, gpointer self) { return onNewPreroll(GST_ELEMENT(s), self); };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
    gst_bin_add(GST_BIN(bin.get()), sink.get());
    PadRef target(gst_element_get_static_pad(sink.get(), "sink"));
    // The conversion maps frames by their video meta, so a decoder's own
    // plane layout (strides, padding) comes through uncopied.
    gst_pad_add_probe(
        target.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer) {
            GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
            if (GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION
                && !gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
                gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", target.get()));
    // Each frame is converted as it arrives, while the decoder's fresh
    // pixels are still in the cache, not after the sink has waited for its
    // time (by then it is read back from memory).
    arrivalProbe = gst_pad_add_probe(
        target.get(), GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* pad, GstPadProbeInfo* info, gpointer self) {
            static_cast<VideoRenderer*>(self)->convertOnArrival(pad, GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        },
        this, nullptr);
}

VideoRenderer::~VideoRenderer()
{
    // The pipeline is stopped before its renderers go; still, make sure no
    // callback can reach a dead object.
    if (appsink && arrivalProbe) {
        PadRef pad(gst_element_get_static_pad(appsink.get(), "sink"));
        gst_pad_remove_probe(pad.get(), arrivalProbe);
    }
    if (bin) {
        GstIterator* it = gst_bin_iterate_sinks(GST_BIN(bin.get()));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            GstAppSinkCallbacks none{};
            gst_app_sink_set_callbacks(GST_APP_SINK(g_value_get_object(&item)), &none, nullptr, nullptr);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    }
    attach(nullptr);
}

GstFlowReturn VideoRenderer::onNewSample(GstElement* sink, gpointer self)
{
    SampleRef sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
    if (sample) {
        // The frame's time in the monotonic clock of this process, so the
        // GUI thread can tell how late it shows the frame.
        qint64 now = 0;
        const qint64 due = observer.load() ? dueTime(sink, sample.get(), &now) : -1;
        const qint64 dueMonotonic = due < 0 ? -1 : g_get_monotonic_time() * 1000 - (now - due);
        static_cast<VideoRenderer*>(self)->takeSample(sample.get(), dueMonotonic);
    }
    return GST_FLOW_OK;
}

GstFlowReturn VideoRenderer::onNewPreroll(GstElement* sink, gpointer self)
{
    SampleRef sample(gst_app_sink_pull_preroll(GST_APP_SINK(sink)));
    if (sample)
        static_cast<VideoRenderer*>(self)->takeSample(sample.get(), -1);
    return GST_FLOW_OK;
}

QSize VideoRenderer::shownSize()
{
    std::lock_guard<std::mutex> lock(slotMutex);
    return outputSize;
}

void VideoRenderer::convertOnArrival(GstPad* pad, GstBuffer* buffer)
{
    CapsRef caps(gst_pad_get_current_caps(pad));
    QImage image = convertFrame(caps.get(), buffer, shownSize());
    std::lock_guard<std::mutex> lock(arrivalMutex);
    arrived = {buffer, buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE, std::move(image)};
}

void VideoRenderer::takeSample(GstSample* sample, qint64 dueMonotonicNs)
{
    // The sink hands on the frame that arrived last (or one it prerolled
    // and now plays); anything else is converted now.
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    QImage image;
    {
        std::lock_guard<std::mutex> lock(arrivalMutex);
        if (buffer && arrived.buffer == buffer && arrived.pts == GST_BUFFER_PTS(buffer))
            image = arrived.image;
    }
    if (image.isNull())
        image = convertFrame(gst_sample_get_caps(sample), buffer, shownSize());
    if (image.isNull())
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        if (!slot.isNull())
            ++slotDropped;
        std::swap(slot, image);
        slotDueNs = dueMonotonicNs;
        post = !posted;
        posted = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, &VideoRenderer::deliver, Qt::QueuedConnection);
    // `image` now holds the frame the GUI never took; it is released here.
}

void VideoRenderer::deliver()
{
    QImage frame;
    qint64 due = -1;
    int dropped = 0;
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        std::swap(frame, slot);
        posted = false;
        due = slotDueNs;
        std::swap(dropped, slotDropped);
    }
    if (frame.isNull())
        return;
    shown = frame;
    ++presented;
    if (RendererSurface* s = surface())
        s->presentFrame(shown);
    if (FrameObserver* o = observer.load())
        o->framePresented(*this, due < 0 ? 0 : std::max<qint64>(0, g_get_monotonic_time() * 1000 - due), dropped);
    emit framePresented();
}

void VideoRenderer::setOutputSize(QSize size)
{
    // Read by the streaming thread at its next frame; the pipeline's caps
    // never depend on it, so a resize cannot disturb a negotiation.
    std::lock_guard<std::mutex> lock(slotMutex);
    outputSize = size;
}

void VideoRenderer::setLateFramesDropped(bool dropped)
{
    if (!appsink)
        return;
    constexpr gint64 MaxLatenessNs = 40 * GST_MSECOND;
    g_object_set(appsink.get(), "max-lateness", dropped ? MaxLatenessNs : gint64(-1), "qos", gboolean(dropped),
                 nullptr);
}

void VideoRenderer::attach(RendererSurface* value)
{
    if (RendererSurface* old = surface(); old && old != value)
        old->presentFrame(QImage());
    attached = value;
    surfaceGuard = value ? value->surfaceObject() : nullptr;
    if (value && !shown.isNull())
        value->presentFrame(shown);
}

RendererSurface* VideoRenderer::surface() const
{
    return surfaceGuard ? attached : nullptr;
}
