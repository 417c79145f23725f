#include "video_renderer.h"

#include "player/pixel_routines.h"
#include "player/renderer_surface.h"
#include "player/sample_grabber.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>

namespace {

// The frame in 32-bit RGB, converted by the same formulas as the snapshot
// (the renderer is handed YUY2 or I420 in BT.601 studio range, as the
// grabber fixes it), so what the screen shows and what a snapshot saves agree.
QImage convertSample(GstSample* sample)
{
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return QImage();
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_YUY2 && format != GST_VIDEO_FORMAT_I420)
        return QImage();
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return QImage();
    QImage image(GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame), QImage::Format_RGB32);
    if (!image.isNull() && format == GST_VIDEO_FORMAT_I420) {
        i420ToRgb32(image.bits(), int(image.bytesPerLine()), i420Planes(frame), image.width(), image.height());
    } else if (!image.isNull()) {
        yuy2ToRgb32(image.bits(), int(image.bytesPerLine()), static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                    GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), image.width(), image.height());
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

// The scaler keeps the layout it is given.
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
    ElementRef convert = makeElement("videoconvertscale");
    ElementRef size = makeElement("capsfilter");
    ElementRef sink = makeElement("appsink");
    appsink = sink;
    sizeFilter = size;
    if (!bin || !convert || !size || !sink)
        return;
    CapsRef caps(gst_caps_from_string(kFrameCaps));
    // The shown size is set from the GUI thread while the streaming thread
    // may be negotiating the previous one: in "delayed" mode the filter
    // still lets the caps it offered last pass until the new ones come, so a
    // resize never fails the negotiation (not-negotiated stops the clip).
    g_object_set(size.get(), "caps", caps.get(), nullptr);
    gst_util_set_object_arg(G_OBJECT(size.get()), "caps-change-mode", "delayed");
    // The converter may add borders to keep the picture's proportions, which
    // the surface's rectangle does not; it stretches instead, as painting does.
    g_object_set(convert.get(), "add-borders", FALSE, nullptr);
    // It only scales, YUY2 to YUY2 or I420 to I420: the colours are ours to
    // convert. The pair's U and V serve both its pixels, as in our own
    // conversion.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    g_object_set(sink.get(), "caps", caps.get(), "max-buffers", 2u, "drop", FALSE, "sync", TRUE,
                 "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* s, gpointer self) { return onNewSample(GST_ELEMENT(s), self); };
    callbacks.new_preroll = [](GstAppSink* s, gpointer self) { return onNewPreroll(GST_ELEMENT(s), self); };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);
    // The conversion maps frames by their video meta, so a decoder's own
    // plane layout (strides, padding) may come through uncopied when the
    // scaler passes the frames on as they are.
    PadRef sinkPad(gst_element_get_static_pad(sink.get(), "sink"));
    gst_pad_add_probe(
        sinkPad.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer) {
            GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
            if (GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION
                && !gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
                gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), convert.get(), size.get(), sink.get(), nullptr);
    gst_element_link_many(convert.get(), size.get(), sink.get(), nullptr);
    PadRef target(gst_element_get_static_pad(convert.get(), "sink"));
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", target.get()));
}

VideoRenderer::~VideoRenderer()
{
    // The pipeline is stopped before its renderers go; still, make sure no
    // callback can reach a dead object.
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

void VideoRenderer::takeSample(GstSample* sample, qint64 dueMonotonicNs)
{
    QImage image = convertSample(sample);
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
    if (size == outputSize || !sizeFilter)
        return;
    outputSize = size;
    CapsRef caps(gst_caps_from_string(kFrameCaps));
    if (!size.isEmpty()) {
        gst_caps_set_simple(caps.get(), "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                            nullptr);
    }
    g_object_set(sizeFilter.get(), "caps", caps.get(), nullptr);
    PadRef pad(gst_element_get_static_pad(sizeFilter.get(), "sink"));
    gst_pad_push_event(pad.get(), gst_event_new_reconfigure());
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
