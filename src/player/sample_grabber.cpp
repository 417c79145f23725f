/*
 * Forces decoded video into YUY2 or I420 at a capsfilter and looks at the stream through a probe
 * on that element's source pad. Caps and segment events passing the probe set the format and time
 * base by which the following buffers are read. A YUY2 buffer is lent to the handler for changes,
 * another format is only reported to it, and the buffer is then kept as the newest frame.
 * Snapshots and timing queries read that kept frame under its own mutex, apart from the mutexes
 * for the handler and for the caps choice.
 */
#include "sample_grabber.h"

#include "player/pixel_routines.h"
#include "player/sample_handler.h"

#include <vector>

namespace {

// BT.601 studio range whatever the clip's own colours: the formulas of the
// adjustment, the snapshot and the renderer are those of BT.601, so the
// converter before the grabber brings full-range (MJPEG) and BT.709
// pictures there. With I420 allowed, a decoder's I420 passes the converter
// untouched.
CapsRef grabberCaps(bool planar)
{
    // I420 is listed first so that it is preferred, while YUY2 stays as a second choice the
    // negotiation can still settle on.
    return CapsRef(gst_caps_from_string(planar ? "video/x-raw,format=I420,colorimetry=bt601;"
                                                 "video/x-raw,format=YUY2,colorimetry=bt601"
                                               : "video/x-raw,format=YUY2,colorimetry=bt601"));
}

} // namespace

SampleGrabber::SampleGrabber(bool planarAllowed)
    : capsfilter(makeElement("capsfilter"))
    , planar(planarAllowed)
{
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_video_info_init(&streamInfo);
    gst_video_info_init(&lastInfo);
    // Without the element the object stays inert: no probe is installed, and applyCaps() and
    // connectedCaps() test for it again.
    if (!capsfilter)
        return;
    planarCaps = planar && source420;
    CapsRef caps = grabberCaps(planarCaps);
    g_object_set(capsfilter.get(), "caps", caps.get(), nullptr);
    // The layout is switched from the GUI thread while the converter may be
    // negotiating the previous one: "delayed" still accepts caps offered
    // under the old filter, so the switch cannot fail the negotiation.
    gst_util_set_object_arg(G_OBJECT(capsfilter.get()), "caps-change-mode", "delayed");
    PadRef src(gst_element_get_static_pad(capsfilter.get(), "src"));
    probeId = gst_pad_add_probe(src.get(),
                                GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                &SampleGrabber::probe, this, nullptr);
}

void SampleGrabber::setPlanarAllowed(bool allowed)
{
    // Carries the result out of the locked block, so the event below is sent with capsMutex free
    // and whatever runs in answer to it can enter setSourceCaps() without a deadlock.
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(capsMutex);
        planar = allowed;
        changed = applyCaps();
    }
    if (changed) {
        // The converter upstream chooses its output again with its next frame.
        PadRef sink(gst_element_get_static_pad(capsfilter.get(), "sink"));
        gst_pad_push_event(sink.get(), gst_event_new_reconfigure());
    }
}

// Caps that are null or not raw video leave the previous choice standing.
void SampleGrabber::setSourceCaps(GstCaps* caps)
{
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps))
        return;
    const GstVideoFormatInfo* format = info.finfo;
    std::lock_guard<std::mutex> lock(capsMutex);
    // The subsampling values are shifts, so 1 means halved. I420 and NV12 both qualify, with three
    // components and chroma halved both ways; 4:2:2 has a vertical shift of 0 and keeps the YUY2
    // filter, which holds its chroma rows in full.
    source420 = GST_VIDEO_FORMAT_INFO_IS_YUV(format) && GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format) == 3
        && GST_VIDEO_FORMAT_INFO_W_SUB(format, 1) == 1 && GST_VIDEO_FORMAT_INFO_H_SUB(format, 1) == 1;
    // The new caps are negotiated when these caps reach the converter.
    applyCaps();
}

// The caller holds capsMutex. True means the filter was really changed, which spares
// setPlanarAllowed() a renegotiation when the setting makes no difference, as with a 4:2:2 source.
bool SampleGrabber::applyCaps()
{
    const bool wanted = planar && source420;
    if (wanted == planarCaps || !capsfilter)
        return false;
    planarCaps = wanted;
    CapsRef caps = grabberCaps(planarCaps);
    g_object_set(capsfilter.get(), "caps", caps.get(), nullptr);
    return true;
}

SampleGrabber::~SampleGrabber()
{
    // The probe carries a bare pointer to this object, so it must not outlive it on an element
    // that others may still reference.
    if (capsfilter && probeId) {
        PadRef src(gst_element_get_static_pad(capsfilter.get(), "src"));
        gst_pad_remove_probe(src.get(), probeId);
    }
}

void SampleGrabber::setCallback(SampleHandler* value)
{
    // onBuffer() holds the same mutex during the handler's call. Once this returns, the old
    // handler is no longer running and won't be called again, so its owner may destroy it. A
    // handler must not call this from its own callback, as that would deadlock.
    std::lock_guard<std::mutex> lock(callbackMutex);
    handler = value;
}

CapsRef SampleGrabber::connectedCaps() const
{
    if (!capsfilter)
        return CapsRef();
    PadRef src(gst_element_get_static_pad(capsfilter.get(), "src"));
    return CapsRef(gst_pad_get_current_caps(src.get()));
}

// Unknown until caps have been negotiated on the source pad.
GstVideoFormat SampleGrabber::connectedFormat() const
{
    CapsRef caps = connectedCaps();
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps.get()))
        return GST_VIDEO_FORMAT_UNKNOWN;
    return GST_VIDEO_INFO_FORMAT(&info);
}

BufferRef SampleGrabber::currentBuffer(GstVideoInfo* info) const
{
    // Frame and description are copied under one lock so that they belong together even if the
    // format changes; the returned reference keeps the frame alive after the next one replaces it.
    std::lock_guard<std::mutex> lock(lastMutex);
    if (info)
        *info = lastInfo;
    return last;
}

GstPadProbeReturn SampleGrabber::probe(GstPad*, GstPadProbeInfo* info, gpointer self)
{
    auto* grabber = static_cast<SampleGrabber*>(self);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
            gst_event_copy_segment(event, &grabber->segment);
        else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            gst_segment_init(&grabber->segment, GST_FORMAT_TIME);
            // The frame kept (for snapshots) is no longer where the stream is.
            std::lock_guard<std::mutex> lock(grabber->lastMutex);
            grabber->lastStart = -1;
        }
        else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            // After unusable caps the format is unknown: later frames are then reported to the
            // handler as skipped, and grabPicture() refuses them.
            if (!caps || !gst_video_info_from_caps(&grabber->streamInfo, caps))
                gst_video_info_init(&grabber->streamInfo);
        }
        return GST_PAD_PROBE_OK;
    }
    grabber->onBuffer(info);
    return GST_PAD_PROBE_OK;
}

void SampleGrabber::onBuffer(GstPadProbeInfo* info)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return;
    // Stream time is the position in the clip, not the raw timestamp: with a segment that starts
    // at 0 and has time 5 s, a timestamp of 1 s gives 6 s. Without a valid result the handler is
    // told 0.0, while lastStart records -1.
    GstClockTime stream = GST_CLOCK_TIME_NONE;
    if (const GstClockTime pts = GST_BUFFER_PTS(buffer); GST_CLOCK_TIME_IS_VALID(pts))
        stream = gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, pts);
    const bool yuy2 = GST_VIDEO_INFO_FORMAT(&streamInfo) == GST_VIDEO_FORMAT_YUY2;
    const double time = GST_CLOCK_TIME_IS_VALID(stream) ? double(stream) / GST_SECOND : 0.0;
    {
        std::lock_guard<std::mutex> lock(callbackMutex);
        if (handler && !yuy2) {
            handler->skippedCB(time);
        } else if (handler) {
            // In place: the renderer shows the bytes as the handler leaves them.
            buffer = gst_buffer_make_writable(buffer);
            // Making the buffer writable may replace it with a copy and give up the old reference,
            // so the probe must pass on the new pointer.
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
                const int length = map.size > size_t(G_MAXINT) ? G_MAXINT : int(map.size);
                handler->bufferCB(time, map.data, length);
                gst_buffer_unmap(buffer, &map);
            }
        }
    }
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    // Taken after the handler has run, so a snapshot includes its changes.
    BufferRef kept = BufferRef::ref(buffer);
    std::lock_guard<std::mutex> lock(lastMutex);
    std::swap(last, kept);
    lastInfo = streamInfo;
    lastStart = GST_CLOCK_TIME_IS_VALID(stream) ? qint64(stream) : -1;
    lastDuration = GST_CLOCK_TIME_IS_VALID(duration) ? qint64(duration) : -1;
    // (the lock is dropped before `kept`, the old frame, is released)
}

bool SampleGrabber::currentTiming(qint64* startNs, qint64* durationNs) const
{
    // A true result promises only the start; the duration may still be -1 when the buffer carried
    // none.
    std::lock_guard<std::mutex> lock(lastMutex);
    if (!last || lastStart < 0)
        return false;
    *startNs = lastStart;
    *durationNs = lastDuration;
    return true;
}

bool grabPicture(const SampleGrabber& grabber, Frame& frame)
{
    GstVideoInfo info;
    BufferRef buffer = grabber.currentBuffer(&info);
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    // The output is written without row padding, so the frame must be exactly three bytes per
    // pixel: 1920 x 1080 needs 6,220,800 bytes. A padded or differently sized frame is refused
    // before anything is written.
    if (!buffer || frame.isNull() || (format != GST_VIDEO_FORMAT_YUY2 && format != GST_VIDEO_FORMAT_I420)
        || GST_VIDEO_INFO_WIDTH(&info) != frame.width() || GST_VIDEO_INFO_HEIGHT(&info) != frame.height()
        || qint64(frame.width()) * 3 * frame.height() != qint64(frame.sizeInBytes()))
        return false;
    GstVideoFrame video;
    if (!gst_video_frame_map(&video, &info, buffer.get(), GST_MAP_READ))
        return false;
    const int width = frame.width(), height = frame.height();
    uint8_t* out = frame.bits();
    if (format == GST_VIDEO_FORMAT_YUY2) {
        const auto* in = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0);
        // Rows without padding can be converted in one call. Otherwise each row starts at its own
        // stride: 719 pixels fill 1438 bytes, but the stride may be 1440.
        if (stride == width * 2) {
            yuy2ToRgb24(out, in, width, height, 0, 100);
        } else {
            for (int y = 0; y < height; ++y)
                yuy2ToRgb24(out + long(y) * width * 3, in + long(y) * stride, width, 1, 0, 100);
        }
    } else {
        // Row by row through the screen's conversion, so the snapshot keeps
        // the screen's colours; the filler byte of each pixel is dropped.
        const I420Planes planes = i420Planes(video);
        std::vector<uint8_t> row(size_t(width) * 4);
        for (int y = 0; y < height; ++y) {
            // Two picture rows share one chroma row: rows 6 and 7 both read chroma row 3.
            const I420Planes line{planes.y + long(y) * planes.yStride, planes.yStride,
                                  planes.u + long(y / 2) * planes.uStride, planes.uStride,
                                  planes.v + long(y / 2) * planes.vStride, planes.vStride};
            i420ToRgb32(row.data(), 0, line, width, 1);
            uint8_t* rgb = out + long(y) * width * 3;
            for (int x = 0; x < width; ++x) {
                // Reverses the colour order while packing four bytes into three: for x = 5, bytes
                // 22, 21 and 20 of the row go to 15, 16 and 17.
                rgb[3 * x] = row[4 * x + 2];
                rgb[3 * x + 1] = row[4 * x + 1];
                rgb[3 * x + 2] = row[4 * x];
            }
        }
    }
    gst_video_frame_unmap(&video);
    return true;
}

// The planes are borrowed pointers, valid only while the frame stays mapped.
I420Planes i420Planes(const GstVideoFrame& frame)
{
    auto plane = [&frame](int i) { return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i)); };
    return {plane(0), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), plane(1), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
            plane(2), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2)};
}
