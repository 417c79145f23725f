#include "sample_grabber.h"

#include "player/pixel_routines.h"
#include "player/sample_handler.h"

#include <cstring>

SampleGrabber::SampleGrabber()
    : capsfilter(makeElement("capsfilter"))
{
    gst_segment_init(&segment, GST_FORMAT_TIME);
    if (!capsfilter)
        return;
    // BT.601 studio range whatever the clip's own colours: the formulas of
    // the adjustment, the snapshot and the renderer are those of BT.601, so
    // the converter before the grabber brings full-range (MJPEG) and BT.709
    // pictures there.
    CapsRef caps(gst_caps_from_string("video/x-raw,format=YUY2,colorimetry=bt601"));
    g_object_set(capsfilter.get(), "caps", caps.get(), nullptr);
    PadRef src(gst_element_get_static_pad(capsfilter.get(), "src"));
    probeId = gst_pad_add_probe(src.get(),
                                GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                &SampleGrabber::probe, this, nullptr);
}

SampleGrabber::~SampleGrabber()
{
    if (capsfilter && probeId) {
        PadRef src(gst_element_get_static_pad(capsfilter.get(), "src"));
        gst_pad_remove_probe(src.get(), probeId);
    }
}

void SampleGrabber::setCallback(SampleHandler* value)
{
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

bool SampleGrabber::isConnectedYuy2() const
{
    CapsRef caps = connectedCaps();
    if (!caps || gst_caps_get_size(caps.get()) == 0)
        return false;
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    const char* format = gst_structure_get_string(s, "format");
    return gst_structure_has_name(s, "video/x-raw") && format && std::strcmp(format, "YUY2") == 0;
}

BufferRef SampleGrabber::currentBuffer() const
{
    std::lock_guard<std::mutex> lock(lastMutex);
    return last;
}

GstPadProbeReturn SampleGrabber::probe(GstPad*, GstPadProbeInfo* info, gpointer self)
{
    auto* grabber = static_cast<SampleGrabber*>(self);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
            gst_event_copy_segment(event, &grabber->segment);
        else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
            gst_segment_init(&grabber->segment, GST_FORMAT_TIME);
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
    GstClockTime stream = GST_CLOCK_TIME_NONE;
    if (const GstClockTime pts = GST_BUFFER_PTS(buffer); GST_CLOCK_TIME_IS_VALID(pts))
        stream = gst_segment_to_stream_time(&segment, GST_FORMAT_TIME, pts);
    {
        std::lock_guard<std::mutex> lock(callbackMutex);
        if (handler) {
            // In place: the renderer shows the bytes as the handler leaves them.
            buffer = gst_buffer_make_writable(buffer);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
                const double time = GST_CLOCK_TIME_IS_VALID(stream) ? double(stream) / GST_SECOND : 0.0;
                const int length = map.size > size_t(G_MAXINT) ? G_MAXINT : int(map.size);
                handler->bufferCB(time, map.data, length);
                gst_buffer_unmap(buffer, &map);
            }
        }
    }
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    BufferRef kept = BufferRef::ref(buffer);
    std::lock_guard<std::mutex> lock(lastMutex);
    std::swap(last, kept);
    lastStart = GST_CLOCK_TIME_IS_VALID(stream) ? qint64(stream / 100) : -1;
    lastDuration = GST_CLOCK_TIME_IS_VALID(duration) ? qint64(duration / 100) : -1;
    // (the lock is dropped before `kept`, the old frame, is released)
}

bool SampleGrabber::currentTiming(qint64* startUnits, qint64* durationUnits) const
{
    std::lock_guard<std::mutex> lock(lastMutex);
    if (!last || lastStart < 0)
        return false;
    *startUnits = lastStart;
    *durationUnits = lastDuration;
    return true;
}

bool grabPicture(const SampleGrabber& grabber, Frame& frame)
{
    BufferRef buffer = grabber.currentBuffer();
    if (!buffer)
        return false;
    const gsize size = gst_buffer_get_size(buffer.get());
    if (frame.isNull() || qint64(size / 2) * 3 != qint64(frame.sizeInBytes()))
        return false;
    GstMapInfo map;
    if (!gst_buffer_map(buffer.get(), &map, GST_MAP_READ))
        return false;
    yuy2ToRgb24(frame.bits(), map.data, frame.width(), frame.height(), 0, 100);
    gst_buffer_unmap(buffer.get(), &map);
    return true;
}
