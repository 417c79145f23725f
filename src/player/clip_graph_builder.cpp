#include "clip_graph_builder.h"

#include "player/av_audio_decoder.h"
#include "player/av_video_decoder.h"
#include "player/sound_volume.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>

#include <gst/video/video.h>

namespace {

const char* const PadsReady = "qb731-pads-ready";

bool pinNameMatches(const char* pad, const char* name)
{
    const size_t n = std::strlen(name);
    if (g_ascii_strncasecmp(pad, name, n) != 0)
        return false;
    if (pad[n] == '\0')
        return true;
    if (pad[n] != '_' || pad[n + 1] == '\0')
        return false;
    for (const char* p = pad + n + 1; *p; ++p) {
        if (!g_ascii_isdigit(*p))
            return false;
    }
    return true;
}

// The highest-ranked decoder that takes these caps, or empty. Our own
// decoders (the sound's, and H.264 / H.265 pictures') are among them from
// the first call on; pictures our element has no layout for go to the next.
ElementRef decoderFor(GstCaps* caps)
{
    if (!caps)
        return ElementRef();
    registerAvAudioDecoder();
    registerAvVideoDecoder();
    GList* all = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    GList* fitting = gst_element_factory_list_filter(all, caps, GST_PAD_SINK, FALSE);
    fitting = g_list_sort(fitting, gst_plugin_feature_rank_compare_func);
    ElementRef decoder;
    for (GList* l = fitting; l && !decoder; l = l->next) {
        auto* factory = GST_ELEMENT_FACTORY(l->data);
        if (std::strcmp(GST_OBJECT_NAME(factory), AvVideoDecoderName) == 0 && !avVideoDecoderTakes(caps))
            continue;
        decoder = ElementRef::sink(gst_element_factory_create(factory, nullptr));
    }
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(all);
    return decoder;
}

// libav's decoders start a frame thread per core by default. Handing frames
// between that many threads costs more CPU than it saves: one thread decodes
// a 1080p channel several times faster than real time, and each channel has
// its own. Larger pictures keep the default.
void limitDecoderThreads(GstElement* decoder, GstCaps* caps)
{
    constexpr int MaxSingleThreadPixels = 1920 * 1088;
    if (!decoder || !caps || gst_caps_get_size(caps) == 0
        || !g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "max-threads"))
        return;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0;
    if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height) && width > 0
        && height > 0 && qint64(width) * height <= MaxSingleThreadPixels)
        g_object_set(decoder, "max-threads", 1, nullptr);
}

// What a decoder's pictures go on as: colours the converter and our BT.601
// formulas read alike.
// - Untagged (no colorimetry): GStreamer would take BT.709 for pictures
//   taller than 576 lines; players (ffmpeg, mpv) and cameras take BT.601, and
//   so do we.
// - Full range (MJPEG): GStreamer 1.22's converter keeps the values as they
//   are when only the range differs (it would pass full-range YUV on as
//   studio range), so the pictures are brought to studio range here, before
//   the converter, and announced as such.
// Streaming thread; one state per decoder, freed with the probe.
struct DecodedColours {
    SampleGrabber* grabber = nullptr; // told the decoder's own layout
    bool fullRange = false;
    GstVideoInfo info;
    uint8_t luma[256];
    uint8_t chroma[256];
    DecodedColours()
    {
        gst_video_info_init(&info);
        for (int i = 0; i < 256; ++i) {
            luma[i] = uint8_t(16 + (i * 219 + 127) / 255);
            chroma[i] = uint8_t(128 + ((i - 128) * 224 + (i >= 128 ? 127 : -127)) / 255);
        }
    }
};

GstPadProbeReturn onDecodedEvent(GstPadProbeInfo* info, DecodedColours& state)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    if (state.grabber)
        state.grabber->setSourceCaps(caps);
    GstVideoInfo video;
    state.fullRange = false;
    if (!caps || gst_caps_get_size(caps) == 0 || !gst_video_info_from_caps(&video, caps)
        || !GST_VIDEO_INFO_IS_YUV(&video))
        return GST_PAD_PROBE_OK;
    const bool untagged = !gst_structure_has_field(gst_caps_get_structure(caps, 0), "colorimetry");
    state.fullRange = !untagged && video.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255
        && GST_VIDEO_FORMAT_INFO_DEPTH(video.finfo, 0) == 8;
    if (!untagged && !state.fullRange)
        return GST_PAD_PROBE_OK;
    GstVideoColorimetry colours = video.colorimetry;
    if (untagged)
        gst_video_colorimetry_from_string(&colours, GST_VIDEO_COLORIMETRY_BT601);
    colours.range = GST_VIDEO_COLOR_RANGE_16_235;
    gchar* text = gst_video_colorimetry_to_string(&colours);
    CapsRef changed(gst_caps_copy(caps));
    gst_caps_set_simple(changed.get(), "colorimetry", G_TYPE_STRING, text, nullptr);
    g_free(text);
    state.info = video;
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(changed.get());
    return GST_PAD_PROBE_OK;
}

void toStudioRange(GstBuffer* buffer, const DecodedColours& state)
{
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &state.info, buffer, GST_MAP_READWRITE))
        return;
    const GstVideoFormatInfo* format = state.info.finfo;
    for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format); ++c) {
        const uint8_t* table = c == 0 ? state.luma : state.chroma;
        const int width = GST_VIDEO_FRAME_COMP_WIDTH(&frame, c);
        const int height = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, c);
        const int step = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, c);
        const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
        auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
        for (int y = 0; y < height; ++y) {
            uint8_t* p = data + long(y) * stride;
            for (int x = 0; x < width; ++x, p += step)
                *p = table[*p];
        }
    }
    gst_video_frame_unmap(&frame);
}

GstPadProbeReturn normaliseColours(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& state = *static_cast<DecodedColours*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
        return onDecodedEvent(info, state);
    if (!state.fullRange)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    toStudioRange(buffer, state);
    return GST_PAD_PROBE_OK;
}

bool isRaw(GstCaps* caps)
{
    if (!caps || gst_caps_get_size(caps) == 0)
        return false;
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    return g_str_has_prefix(name, "audio/x-raw") || g_str_has_prefix(name, "video/x-raw");
}

// The audio output: QB731_AUDIO_SINK names a sink description (tests use
// "fakesink sync=true" so the clock still runs); otherwise autoaudiosink.
ElementRef makeAudioSink()
{
    const QByteArray description = qgetenv("QB731_AUDIO_SINK");
    if (description.isEmpty())
        return makeElement("autoaudiosink");
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.constData(), TRUE, &error);
    if (error) {
        g_error_free(error);
        if (bin)
            gst_object_unref(bin);
        return ElementRef();
    }
    return ElementRef::sink(bin);
}

// The bin takes a reference of its own (the element is not floating): the
// caller's stays with the caller.
bool addTo(GstPipeline* graph, const ElementRef& element)
{
    return element && gst_bin_add(GST_BIN(graph), element.get());
}

// Links a chain of elements already in the graph and brings them to the
// graph's state, last first, so no element pushes into one not yet ready.
int linkChain(std::initializer_list<GstElement*> chain)
{
    GstElement* previous = nullptr;
    for (GstElement* e : chain) {
        if (previous && !gst_element_link(previous, e))
            return ClipGraphBuilder::LinkFailed;
        previous = e;
    }
    for (auto it = std::rbegin(chain); it != std::rend(chain); ++it)
        gst_element_sync_state_with_parent(*it);
    return ClipGraphBuilder::Ok;
}

int linkPad(GstPad* from, GstElement* to)
{
    PadRef sink(gst_element_get_static_pad(to, "sink"));
    if (!sink || gst_pad_link(from, sink.get()) != GST_PAD_LINK_OK)
        return ClipGraphBuilder::LinkFailed;
    return ClipGraphBuilder::Ok;
}

// How much of the clip the queue before each decoder holds. Before its
// first picture a frame-threaded decoder takes in a packet per thread and
// the reordering, some 20 packets: the sound's queue, which the demuxer fills
// meanwhile, covers that also at low frame rates (sound is small); the
// pictures' holds GStreamer's default second.
constexpr GstClockTime SoundQueueClipTime = 3 * GST_SECOND;
constexpr GstClockTime VideoQueueClipTime = GST_SECOND;

// A queue's time limit counts running time, which at rate r passes 1/r
// times as fast as the clip: below 1x the queue would hold that much less of
// the clip (at 0.25x a quarter), too little for the decoder on the other
// branch to start, and the pipeline would never preroll. The limit follows
// each segment's rate so that the queue holds as much of the clip at every
// speed as at 1x (faster, it holds more, as before).
void holdClipTime(GstElement* queue, GstClockTime clipTime)
{
    g_object_set(queue, "max-size-time", guint64(clipTime), nullptr);
    PadRef sink(gst_element_get_static_pad(queue, "sink"));
    if (!sink)
        return;
    auto onSegment = [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
            return GST_PAD_PROBE_OK;
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        const double rate = std::fabs(segment->rate * segment->applied_rate);
        const double stretch = rate > 0.0 && rate < 1.0 ? 1.0 / rate : 1.0;
        const auto clip = *static_cast<const GstClockTime*>(data);
        // (The streaming thread, before the queue sees the segment.)
        GstObject* parent = gst_pad_get_parent(pad);
        if (parent) {
            g_object_set(parent, "max-size-time", guint64(double(clip) * stretch), nullptr);
            gst_object_unref(parent);
        }
        return GST_PAD_PROBE_OK;
    };
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onSegment, new GstClockTime(clipTime),
                      [](gpointer data) { delete static_cast<GstClockTime*>(data); });
}

FrameRate capsFrameRate(GstPad* pad)
{
    CapsRef caps(gst_pad_get_current_caps(pad));
    FrameRate rate;
    if (caps && gst_caps_get_size(caps.get()) > 0
        && !gst_structure_get_fraction(gst_caps_get_structure(caps.get(), 0), "framerate", &rate.num, &rate.den))
        rate = FrameRate();
    return rate.isValid() ? rate : FrameRate();
}

QSize capsSize(GstPad* pad)
{
    CapsRef caps(gst_pad_get_current_caps(pad));
    int width = 0, height = 0;
    if (!caps || gst_caps_get_size(caps.get()) == 0)
        return QSize(0, 0);
    const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
    if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height))
        return QSize(0, 0);
    return QSize(width, height);
}

// Moves one file's stream by `offset` ns on the clip's time line: its
// buffers and segments later by it, a seek reaching its demuxer earlier by
// it, its length told as the clip's (`clipNs`, the first file's). Nothing is
// dropped before the decoder, as pictures decode from the ones around them:
// those past the clip's end go on and fall outside the segment, which ends
// there; those before its start go on at time 0, to be decoded only (a rear
// that started first may have its key frame there).
// Streaming threads; the state is fixed at the build.
struct StreamShift {
    qint64 offset;
    qint64 clipNs; // -1: not known
};

GstPadProbeReturn onShifted(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    const auto& shift = *static_cast<const StreamShift*>(data);
    auto moved = [&shift](guint64 t) -> qint64 { return qint64(t) + shift.offset; };
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        const qint64 pts = moved(GST_BUFFER_PTS(buffer));
        buffer = gst_buffer_make_writable(buffer);
        if (pts < 0)
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DECODE_ONLY);
        GST_BUFFER_PTS(buffer) = GstClockTime(std::max<qint64>(pts, 0));
        if (GST_BUFFER_DTS_IS_VALID(buffer))
            GST_BUFFER_DTS(buffer) = GstClockTime(std::max<qint64>(moved(GST_BUFFER_DTS(buffer)), 0));
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        return GST_PAD_PROBE_OK;
    }
    if (info->type & GST_PAD_PROBE_TYPE_QUERY_UPSTREAM) {
        GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
        if (GST_QUERY_TYPE(query) != GST_QUERY_DURATION || shift.clipNs <= 0)
            return GST_PAD_PROBE_OK;
        GstFormat format;
        gst_query_parse_duration(query, &format, nullptr);
        if (format != GST_FORMAT_TIME)
            return GST_PAD_PROBE_OK;
        gst_query_set_duration(query, GST_FORMAT_TIME, shift.clipNs);
        return GST_PAD_PROBE_HANDLED;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment* in = nullptr;
        gst_event_parse_segment(event, &in);
        if (in->format != GST_FORMAT_TIME)
            return GST_PAD_PROBE_OK;
        GstSegment out = *in;
        out.start = GstClockTime(std::max<qint64>(moved(in->start), 0));
        out.time = GstClockTime(std::max<qint64>(moved(in->time), 0));
        out.position = GstClockTime(std::max<qint64>(moved(in->position), 0));
        if (GST_CLOCK_TIME_IS_VALID(in->stop))
            out.stop = GstClockTime(std::max<qint64>(moved(in->stop), 0));
        if (shift.clipNs > 0 && (!GST_CLOCK_TIME_IS_VALID(out.stop) || qint64(out.stop) > shift.clipNs))
            out.stop = GstClockTime(shift.clipNs);
        if (GST_CLOCK_TIME_IS_VALID(out.stop) && out.stop < out.start)
            out.stop = out.start;
        GstEvent* changed = gst_event_new_segment(&out);
        gst_event_set_seqnum(changed, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = changed;
        return GST_PAD_PROBE_OK;
    }
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        double rate;
        GstFormat format;
        GstSeekFlags flags;
        GstSeekType startType, stopType;
        gint64 start, stop;
        gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
        if (format != GST_FORMAT_TIME)
            return GST_PAD_PROBE_OK;
        auto back = [&shift](gint64 t) { return std::max<gint64>(t - shift.offset, 0); };
        if (startType == GST_SEEK_TYPE_SET && start >= 0)
            start = back(start);
        if (stopType == GST_SEEK_TYPE_SET && stop >= 0)
            stop = back(stop);
        GstEvent* changed = gst_event_new_seek(rate, format, flags, startType, start, stopType, stop);
        gst_event_set_seqnum(changed, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = changed;
    }
    return GST_PAD_PROBE_OK;
}

void shiftStream(GstPad* pad, qint64 offset, qint64 clipNs)
{
    gst_pad_add_probe(pad,
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM
                                      | GST_PAD_PROBE_TYPE_EVENT_UPSTREAM | GST_PAD_PROBE_TYPE_QUERY_UPSTREAM),
                      &onShifted, new StreamShift{offset, clipNs},
                      [](gpointer data) { delete static_cast<StreamShift*>(data); });
}

} // namespace

ClipGraphBuilder::ClipGraphBuilder() = default;

ClipGraphBuilder::~ClipGraphBuilder()
{
    for (const ElementRef& demuxer : splitters) {
        if (demuxer)
            g_signal_handlers_disconnect_by_data(demuxer.get(), this);
    }
    releasePads();
}

bool ClipGraphBuilder::isMp4Layout(const QString& path)
{
    return QFileInfo(path).fileName().indexOf(QLatin1String(".mp4")) > 0;
}

PadRef ClipGraphBuilder::findPin(GstElement* element, const char* name, int n)
{
    if (!element || n < 0)
        return PadRef();
    PadRef found;
    GstIterator* it = gst_element_iterate_pads(element);
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            auto* pad = GST_PAD(g_value_get_object(&item));
            gchar* padName = gst_pad_get_name(pad);
            if (pinNameMatches(padName, name) && n-- == 0) {
                found = PadRef::ref(pad);
                done = true;
            }
            g_free(padName);
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        default:
            done = true;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

int ClipGraphBuilder::countPins(GstElement* element, const char* name)
{
    int count = 0;
    while (findPin(element, name, count))
        ++count;
    return count;
}

std::unique_ptr<SampleGrabber> ClipGraphBuilder::takeGrabber(int i)
{
    return i >= 0 && i < MaxChannels ? std::move(grabbers[i]) : nullptr;
}

std::unique_ptr<VideoRenderer> ClipGraphBuilder::takeRenderer(int i)
{
    return i >= 0 && i < MaxChannels ? std::move(renderers[i]) : nullptr;
}

std::unique_ptr<ChannelGate> ClipGraphBuilder::takeGate(int i)
{
    return i >= 0 && i < MaxChannels ? std::move(gates[i]) : nullptr;
}

void ClipGraphBuilder::setChannelDecoded(int channel, bool decoded)
{
    if (channel >= 0 && channel < MaxChannels)
        decodedAtStart[channel] = decoded;
}

QSize ClipGraphBuilder::videoSize(int i) const
{
    return i >= 0 && i < MaxChannels ? sizes[i] : QSize(0, 0);
}

FrameRate ClipGraphBuilder::frameRate(int i) const
{
    return i >= 0 && i < MaxChannels ? rates[i] : FrameRate();
}

void ClipGraphBuilder::preloadComponents()
{
    QThreadPool::globalInstance()->start([] {
        // Making an element loads its plug-in; the elements are dropped.
        for (const char* factory : {"filesrc", "qtdemux", "avidemux", "queue", "videoconvert", "capsfilter", "appsink",
                                    "audioconvert", "audioresample", "volume", "identity"})
            makeElement(factory);
        for (const char* caps : {"video/x-h264, stream-format=avc, alignment=au", "image/jpeg",
                                 "audio/mpeg, mpegversion=4, stream-format=raw"}) {
            CapsRef c(gst_caps_from_string(caps));
            decoderFor(c.get());
        }
        // The audio sink finds and opens its device on the way to READY.
        if (ElementRef sink = makeAudioSink()) {
            gst_element_set_state(sink.get(), GST_STATE_READY);
            gst_element_set_state(sink.get(), GST_STATE_NULL);
        }
    });
}

qint64 ClipGraphBuilder::durationNs() const
{
    gint64 ns = -1;
    if (!splitter || !gst_element_query_duration(splitter.get(), GST_FORMAT_TIME, &ns))
        return -1;
    return ns;
}

int ClipGraphBuilder::addElement(GstPipeline* graph, ElementRef& field, const char* factory)
{
    field = makeElement(factory);
    return addTo(graph, field) ? Ok : NoComponent;
}

int ClipGraphBuilder::addDecoder(GstPipeline* graph, ElementRef& field, GstPad* from)
{
    CapsRef caps(gst_pad_get_current_caps(from));
    field = isRaw(caps.get()) ? makeElement("identity") : decoderFor(caps.get());
    limitDecoderThreads(field.get(), caps.get());
    return addTo(graph, field) ? Ok : NoComponent;
}

void ClipGraphBuilder::onPadAdded(GstElement*, GstPad* pad, gpointer self)
{
    // Streaming thread: hold the pad's data back until the build links it.
    auto* builder = static_cast<ClipGraphBuilder*>(self);
    const gulong id = gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(builder->heldMutex);
    builder->held.emplace_back(PadRef::ref(pad), id);
}

void ClipGraphBuilder::onNoMorePads(GstElement* element, gpointer)
{
    // Streaming thread: only post; the GUI thread waits for this message.
    gst_element_post_message(element, gst_message_new_application(
                                          GST_OBJECT(element), gst_structure_new_empty(PadsReady)));
}

void ClipGraphBuilder::releasePads()
{
    std::vector<std::pair<PadRef, gulong>> pads;
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        pads.swap(held);
    }
    for (auto& [pad, id] : pads)
        gst_pad_remove_probe(pad.get(), id);
}

int ClipGraphBuilder::addDemuxer(GstPipeline* graph, int file, const QString& path, const char* demuxer)
{
    if (int r = addElement(graph, sources[file], "filesrc"); r < 0)
        return r;
    g_object_set(sources[file].get(), "location", QFile::encodeName(path).constData(), nullptr);
    if (int r = addElement(graph, splitters[file], demuxer); r < 0)
        return r;
    if (!gst_element_link(sources[file].get(), splitters[file].get()))
        return LinkFailed;
    g_signal_connect(splitters[file].get(), "pad-added", G_CALLBACK(&ClipGraphBuilder::onPadAdded), this);
    g_signal_connect(splitters[file].get(), "no-more-pads", G_CALLBACK(&ClipGraphBuilder::onNoMorePads), this);
    return Ok;
}

int ClipGraphBuilder::startDemuxer(GstPipeline* graph, const QString& path, const char* demuxer)
{
    if (int r = addDemuxer(graph, 0, path, demuxer); r < 0)
        return r;
    if (gst_element_set_state(GST_ELEMENT(graph), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return LoadFailed;
    return waitForPads(graph, 1);
}

int ClipGraphBuilder::waitForPads(GstPipeline* graph, int demuxers)
{
    BusRef bus(gst_pipeline_get_bus(graph));
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qint64 left = PadTimeoutMs - timer.elapsed();
        if (left <= 0)
            return TimedOut;
        MessageRef message(gst_bus_timed_pop_filtered(
            bus.get(), GstClockTime(left) * GST_MSECOND,
            GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_APPLICATION)));
        if (!message)
            return TimedOut;
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            return LoadFailed;
        const GstStructure* s = gst_message_get_structure(message.get());
        if (s && gst_structure_has_name(s, PadsReady) && --demuxers == 0)
            return Ok;
    }
}

int ClipGraphBuilder::buildVideoChannel(GstPipeline* graph, int channel, int pin, int file, qint64 offsetNs)
{
    PadRef pad = findPin(splitters[file].get(), "video", pin);
    if (!pad)
        return NoPin;
    if (offsetNs != 0)
        shiftStream(pad.get(), offsetNs, durationNs());
    sizes[channel] = capsSize(pad.get());
    rates[channel] = capsFrameRate(pad.get());
    if (int r = addElement(graph, videoQueues[channel], "queue"); r < 0)
        return r;
    holdClipTime(videoQueues[channel].get(), VideoQueueClipTime);
    if (int r = addDecoder(graph, videoDecoders[channel], pad.get()); r < 0)
        return r;
    grabbers[channel] = std::make_unique<SampleGrabber>(planarFrames);
    PadRef decoded(gst_element_get_static_pad(videoDecoders[channel].get(), "src"));
    if (decoded) {
        // The grabber outlives the probe's calls: it goes only after the
        // pipeline has stopped.
        auto* colours = new DecodedColours;
        colours->grabber = grabbers[channel].get();
        gst_pad_add_probe(decoded.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
                          &normaliseColours, colours, [](gpointer state) { delete static_cast<DecodedColours*>(state); });
    }
    if (int r = addElement(graph, converters[channel], "videoconvert"); r < 0)
        return r;
    renderers[channel] = std::make_unique<VideoRenderer>();
    if (!addTo(graph, ElementRef::ref(grabbers[channel]->element()))
        || !addTo(graph, ElementRef::ref(renderers[channel]->element())))
        return NoComponent;
    // Between the queue and the decoder, closed before the branch pauses, so
    // its sink never waits for a frame.
    gates[channel] = std::make_unique<ChannelGate>(PadRef(gst_element_get_static_pad(videoQueues[channel].get(), "src")),
                                                   renderers[channel]->sinkElement());
    gates[channel]->setOpen(decodedAtStart[channel]);
    if (int r = linkChain({videoQueues[channel].get(), videoDecoders[channel].get(), converters[channel].get(),
                           grabbers[channel]->element(), renderers[channel]->element()});
        r < 0)
        return r;
    return linkPad(pad.get(), videoQueues[channel].get());
}

int ClipGraphBuilder::buildAudio(GstPipeline* graph)
{
    PadRef pad = findPin(splitter.get(), "audio", 0);
    if (!pad)
        return NoPin;
    for (auto [field, factory] : {std::pair{&audioQueue, "queue"}, {&audioConvert, "audioconvert"},
                                  {&audioResample, "audioresample"}, {&volume, "volume"}}) {
        if (int r = addElement(graph, *field, factory); r < 0)
            return r;
    }
    holdClipTime(audioQueue.get(), SoundQueueClipTime);
    // The level in force from the first sample on: the branch prerolls as
    // soon as it is linked, before the player takes the element, and a
    // muted viewer would otherwise let that first buffer through loud.
    g_object_set(volume.get(), "volume", SoundVolume::gain(SoundVolume::instance().value()), nullptr);
    if (int r = addDecoder(graph, audioDecoder, pad.get()); r < 0)
        return r;
    audioRenderer = makeAudioSink();
    if (!addTo(graph, audioRenderer))
        return NoComponent;
    // Keeps the pitch when the playing rate changes; without the plug-in the
    // sound changes pitch with the rate.
    audioTempo = makeElement("scaletempo");
    if (audioTempo && !addTo(graph, audioTempo))
        audioTempo = ElementRef();
    const int linked = audioTempo ? linkChain({audioQueue.get(), audioDecoder.get(), audioConvert.get(),
                                               audioTempo.get(), audioResample.get(), volume.get(),
                                               audioRenderer.get()})
                                  : linkChain({audioQueue.get(), audioDecoder.get(), audioConvert.get(),
                                               audioResample.get(), volume.get(), audioRenderer.get()});
    if (linked < 0)
        return linked;
    return linkPad(pad.get(), audioQueue.get());
}

void ClipGraphBuilder::dropAudio(GstPipeline* graph)
{
    // Nothing of a branch that failed stays: an audio sink left without data
    // would keep the whole pipeline from ever prerolling.
    for (ElementRef* field : {&audioQueue, &audioDecoder, &audioConvert, &audioTempo, &audioResample, &volume,
                              &audioRenderer}) {
        if (*field && GST_OBJECT_PARENT(field->get()) == GST_OBJECT(graph)) {
            gst_element_set_state(field->get(), GST_STATE_NULL);
            gst_bin_remove(GST_BIN(graph), field->get());
        }
        *field = ElementRef();
    }
}

int ClipGraphBuilder::buildMp4Graph(GstPipeline* graph, const QString& path)
{
    if (!graph)
        return Failed;
    if (int r = startDemuxer(graph, path, "qtdemux"); r < 0)
        return r;
    videoPins = countPins(splitter.get(), "video");
    if (videoPins == 0)
        return Failed;
    // Sound is optional: the camera records without it when told so, and a
    // track no decoder here takes leaves the pictures playing.
    if (buildAudio(graph) < 0)
        dropAudio(graph);
    for (int i = 0; i < std::min(videoPins, int(MaxChannels)); ++i) {
        if (int r = buildVideoChannel(graph, i, i); r < 0)
            return r;
    }
    return Ok;
}

int ClipGraphBuilder::buildFilesGraph(GstPipeline* graph, const std::vector<File>& files)
{
    if (!graph || files.empty())
        return Failed;
    const int count = std::min(int(files.size()), int(MaxChannels));
    for (int f = 0; f < count; ++f) {
        const char* demuxer = isMp4Layout(files[size_t(f)].path) ? "qtdemux" : "avidemux";
        if (int r = addDemuxer(graph, f, files[size_t(f)].path, demuxer); r < 0)
            return r;
    }
    if (gst_element_set_state(GST_ELEMENT(graph), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return LoadFailed;
    if (int r = waitForPads(graph, count); r < 0)
        return r;
    if (countPins(splitters[0].get(), "video") == 0)
        return Failed;
    // A missing sound is no failure here: the pictures are what a pair is for.
    buildAudio(graph);
    videoPins = 0;
    for (int f = 0; f < count && videoPins < MaxChannels; ++f) {
        const int pins = countPins(splitters[f].get(), "video");
        for (int pin = 0; pin < pins && videoPins < MaxChannels; ++pin) {
            if (int r = buildVideoChannel(graph, videoPins, pin, f, files[size_t(f)].offsetNs); r < 0)
                return r;
            ++videoPins;
        }
    }
    return Ok;
}

int ClipGraphBuilder::buildAviGraph(GstPipeline* graph, const QString& path)
{
    if (!graph)
        return Failed;
    if (int r = startDemuxer(graph, path, "avidemux"); r < 0)
        return r;
    int result = buildVideoChannel(graph, 0, 0);
    // Sound is optional in an AVI clip: its failure is reported, the video plays on.
    if (result == Ok)
        result = buildAudio(graph);
    if (result < 0)
        dropAudio(graph);
    return result;
}
