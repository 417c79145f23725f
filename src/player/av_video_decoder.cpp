#include "av_video_decoder.h"

#include "player/av_codec.h"
#include "player/h264_sps.h"

#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <sys/mman.h>

namespace {

// Plane starts and rows: a multiple of every SIMD width libavcodec uses.
constexpr int BlockAlign = 64;
// Past the last plane: libavcodec's own pool adds as much, as its
// optimised routines read a little beyond a plane's end.
constexpr int BlockPadding = 16 + BlockAlign;
// Untimed frames this far behind the one shown, in decoding order, never
// come out (see isPassedOver).
constexpr guint32 LostFrameDistance = 32;
// The mark of a frame whose packet went to the codec while late pictures
// were being skipped (the frame's user data): passed over, it was dropped.
gpointer const SkippedWhileLate = GINT_TO_POINTER(1);

GstVideoFormat videoFormatOf(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        return GST_VIDEO_FORMAT_I420;
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        return GST_VIDEO_FORMAT_Y42B;
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUVJ444P:
        return GST_VIDEO_FORMAT_Y444;
    case AV_PIX_FMT_NV12:
        return GST_VIDEO_FORMAT_NV12;
    case AV_PIX_FMT_GRAY8:
        return GST_VIDEO_FORMAT_GRAY8;
    // (10 bits: what gst-libav gave too, so such clips keep playing.)
    case AV_PIX_FMT_YUV420P10LE:
        return GST_VIDEO_FORMAT_I420_10LE;
    case AV_PIX_FMT_YUV422P10LE:
        return GST_VIDEO_FORMAT_I422_10LE;
    case AV_PIX_FMT_YUV444P10LE:
        return GST_VIDEO_FORMAT_Y444_10LE;
    default:
        return GST_VIDEO_FORMAT_UNKNOWN;
    }
}

// The format libavcodec's H.264 decoder gives such pictures in (monochrome
// comes as 4:2:0), or AV_PIX_FMT_NONE for a depth it does not decode.
AVPixelFormat h264PixelFormat(const H264SampleFormat& f)
{
    static const struct {
        int bits;
        AVPixelFormat yuv420, yuv422, yuv444, gbr;
    } formats[] = {
        {8, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_GBRP},
        {9, AV_PIX_FMT_YUV420P9, AV_PIX_FMT_YUV422P9, AV_PIX_FMT_YUV444P9, AV_PIX_FMT_GBRP9},
        {10, AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV444P10, AV_PIX_FMT_GBRP10},
        {12, AV_PIX_FMT_YUV420P12, AV_PIX_FMT_YUV422P12, AV_PIX_FMT_YUV444P12, AV_PIX_FMT_GBRP12},
        {14, AV_PIX_FMT_YUV420P14, AV_PIX_FMT_YUV422P14, AV_PIX_FMT_YUV444P14, AV_PIX_FMT_GBRP14},
    };
    constexpr int RgbMatrix = 0;
    for (const auto& row : formats) {
        if (row.bits != f.lumaBits)
            continue;
        switch (f.chromaFormat) {
        case 3: return f.matrix == RgbMatrix ? row.gbr : row.yuv444;
        case 2: return row.yuv422;
        default: return row.yuv420;
        }
    }
    return AV_PIX_FMT_NONE;
}

// The format the stream's pictures come in as its set-up data (the caps'
// codec_data) announces, or AV_PIX_FMT_NONE when it does not tell.
AVPixelFormat announcedFormat(const GstCaps* caps)
{
    const AVCodecID id = avcodec::codecIdFor(caps);
    if (id == AV_CODEC_ID_HEVC) {
        // libavcodec reads it off the parameter sets as it opens.
        const avcodec::ContextPtr context
            = avcodec::openDecoder(id, caps, [](AVCodecContext& c) { c.thread_count = 1; });
        return context ? context->pix_fmt : AV_PIX_FMT_NONE;
    }
    const GValue* value = gst_structure_get_value(gst_caps_get_structure(caps, 0), "codec_data");
    if (id != AV_CODEC_ID_H264 || !value || !G_VALUE_HOLDS(value, GST_TYPE_BUFFER))
        return AV_PIX_FMT_NONE;
    GstMapInfo map;
    GstBuffer* data = gst_value_get_buffer(value);
    if (!gst_buffer_map(data, &map, GST_MAP_READ))
        return AV_PIX_FMT_NONE;
    H264SampleFormat format;
    const bool read = readAvcSampleFormat(map.data, map.size, &format);
    gst_buffer_unmap(data, &map);
    return read ? h264PixelFormat(format) : AV_PIX_FMT_NONE;
}

// Blocks of one size, reused, each a mapping of its own: a clip's pictures
// are made once and given back to the system whole when the decoder goes,
// not left as holes in a thread's heap. Blocks still out (a buffer
// downstream) keep the pool they came from alive after a change of size.
class BlockPool {
    static AVBufferRef* mappedBlock(size_t size)
    {
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            return nullptr;
        AVBufferRef* block = av_buffer_create(
            static_cast<uint8_t*>(data), size, [](void* opaque, uint8_t* d) { munmap(d, reinterpret_cast<size_t>(opaque)); },
            reinterpret_cast<void*>(size), 0);
        if (!block)
            munmap(data, size);
        return block;
    }

public:
    ~BlockPool() { av_buffer_pool_uninit(&pool); }
    AVBufferRef* get(size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (size != blockSize) {
            av_buffer_pool_uninit(&pool);
            pool = av_buffer_pool_init(size, &mappedBlock);
            blockSize = pool ? size : 0;
        }
        return pool ? av_buffer_pool_get(pool) : nullptr;
    }

private:
    std::mutex mutex; // frame threads ask for blocks at the same time
    AVBufferPool* pool = nullptr;
    size_t blockSize = 0;
};

// Whether a picture is two fields (MBAFF or PAFF H.264, say), and which
// of them comes first.
struct Fields {
    bool interlaced = false;
    bool topFirst = false;
};

Fields fieldsOf(const AVFrame& f)
{
#ifdef AV_FRAME_FLAG_INTERLACED
    return {bool(f.flags & AV_FRAME_FLAG_INTERLACED), bool(f.flags & AV_FRAME_FLAG_TOP_FIELD_FIRST)};
#else
    return {f.interlaced_frame != 0, f.top_field_first != 0};
#endif
}

// What the output caps were made from; a change renegotiates.
struct PictureLayout {
    int format = AV_PIX_FMT_NONE;
    int width = 0, height = 0;
    AVRational aspect{0, 1};
    int range = 0, matrix = 0, primaries = 0, transfer = 0;
    int chromaLocation = AVCHROMA_LOC_UNSPECIFIED;
    // Once a picture was interlaced the stream is announced as of mixed
    // pictures, each buffer saying what it is; not renegotiated per picture.
    bool interlaced = false;
    bool operator==(const PictureLayout& o) const
    {
        return format == o.format && width == o.width && height == o.height && av_cmp_q(aspect, o.aspect) == 0
            && range == o.range && matrix == o.matrix && primaries == o.primaries && transfer == o.transfer
            && chromaLocation == o.chromaLocation && interlaced == o.interlaced;
    }
    static PictureLayout of(const AVFrame& f, const PictureLayout& before)
    {
        return {f.format,          f.width,      f.height,         f.sample_aspect_ratio,
                f.color_range,     f.colorspace, f.color_primaries, f.color_trc,
                f.chroma_location, before.interlaced || fieldsOf(f).interlaced};
    }
};

// The element's state, apart from the GObject (whose memory is not
// constructed). Streaming thread, but for the block pool.
struct DecoderState {
    avcodec::ContextPtr context;
    avcodec::FramePtr picture{av_frame_alloc()};
    avcodec::Packet packet;
    BlockPool blocks;
    GstVideoCodecState* input = nullptr;
    PictureLayout layout;          // of the caps in force
    GstVideoInfo outputInfo;       // the same as a GstVideoInfo
    bool downstreamReadsMeta = false; // else pictures are copied to the plain layout
    GstFlowReturn flow = GST_FLOW_OK;
    GstClockTime lastShown = GST_CLOCK_TIME_NONE; // time of the picture last finished
    int maxThreads = 0;
    std::atomic<guint64> lateSkipped{0}; // read by any thread (a property)
    ~DecoderState()
    {
        if (input)
            gst_video_codec_state_unref(input);
    }
};

} // namespace

struct AvVideoDecoder {
    GstVideoDecoder parent;
    DecoderState* state;
};

struct AvVideoDecoderClass {
    GstVideoDecoderClass parent;
};

G_DEFINE_TYPE(AvVideoDecoder, av_video_decoder, GST_TYPE_VIDEO_DECODER)

namespace {

enum { PropMaxThreads = 1, PropLateSkipped };

DecoderState& stateOf(GstVideoDecoder* decoder)
{
    return *reinterpret_cast<AvVideoDecoder*>(decoder)->state;
}

// libavcodec's picture buffers, one block per picture with every plane in
// it. Any of the codec's threads.
int getBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    auto* state = static_cast<DecoderState*>(context->opaque);
    const auto format = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (videoFormatOf(format) == GST_VIDEO_FORMAT_UNKNOWN || !desc)
        return avcodec_default_get_buffer2(context, frame, flags); // refused at negotiation
    int width = frame->width, height = frame->height;
    int strideAlign[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(context, &width, &height, strideAlign);
    int linesizes[4];
    if (av_image_fill_linesizes(linesizes, format, width) < 0)
        return AVERROR(EINVAL);
    const int planes = av_pix_fmt_count_planes(format);
    size_t offsets[4] = {};
    size_t total = 0;
    for (int i = 0; i < planes; ++i) {
        linesizes[i] = FFALIGN(linesizes[i], BlockAlign);
        const int rows = i == 0 ? height : AV_CEIL_RSHIFT(height, desc->log2_chroma_h);
        offsets[i] = total;
        total += FFALIGN(size_t(linesizes[i]) * rows, size_t(BlockAlign));
    }
    AVBufferRef* block = state->blocks.get(total + BlockPadding);
    if (!block)
        return AVERROR(ENOMEM);
    frame->buf[0] = block;
    for (int i = 0; i < planes; ++i) {
        frame->data[i] = block->data + offsets[i];
        frame->linesize[i] = linesizes[i];
    }
    frame->extended_data = frame->data;
    return 0;
}

GstVideoColorRange rangeOf(int range)
{
    switch (range) {
    case AVCOL_RANGE_JPEG:
        return GST_VIDEO_COLOR_RANGE_0_255;
    case AVCOL_RANGE_MPEG:
        return GST_VIDEO_COLOR_RANGE_16_235;
    default:
        return GST_VIDEO_COLOR_RANGE_UNKNOWN;
    }
}

// The stream's colours: the bitstream's tags where it has them, else what
// the container said (the caps' colorimetry). Untagged both ways, the caps
// carry no colorimetry at all, which the player reads as BT.601.
// Full-range formats (yuvj*) are full range even when untagged.
bool colorimetryOf(const AVFrame& f, const GstVideoCodecState* input, GstVideoColorimetry* colours)
{
    *colours = {GST_VIDEO_COLOR_RANGE_UNKNOWN, GST_VIDEO_COLOR_MATRIX_UNKNOWN, GST_VIDEO_TRANSFER_UNKNOWN,
                GST_VIDEO_COLOR_PRIMARIES_UNKNOWN};
    const GstStructure* s = input && input->caps ? gst_caps_get_structure(input->caps, 0) : nullptr;
    const char* tagged = s ? gst_structure_get_string(s, "colorimetry") : nullptr;
    if (tagged)
        gst_video_colorimetry_from_string(colours, tagged);
    if (const auto range = rangeOf(f.color_range); range != GST_VIDEO_COLOR_RANGE_UNKNOWN)
        colours->range = range;
    else if (f.format == AV_PIX_FMT_YUVJ420P || f.format == AV_PIX_FMT_YUVJ422P || f.format == AV_PIX_FMT_YUVJ444P)
        colours->range = GST_VIDEO_COLOR_RANGE_0_255;
    if (f.colorspace != AVCOL_SPC_UNSPECIFIED && f.colorspace != AVCOL_SPC_RESERVED)
        colours->matrix = gst_video_color_matrix_from_iso(guint(f.colorspace));
    if (f.color_primaries != AVCOL_PRI_UNSPECIFIED && f.color_primaries != AVCOL_PRI_RESERVED)
        colours->primaries = gst_video_color_primaries_from_iso(guint(f.color_primaries));
    if (f.color_trc != AVCOL_TRC_UNSPECIFIED && f.color_trc != AVCOL_TRC_RESERVED)
        colours->transfer = gst_video_transfer_function_from_iso(guint(f.color_trc));
    const bool known = colours->range != GST_VIDEO_COLOR_RANGE_UNKNOWN
        || colours->matrix != GST_VIDEO_COLOR_MATRIX_UNKNOWN || colours->transfer != GST_VIDEO_TRANSFER_UNKNOWN
        || colours->primaries != GST_VIDEO_COLOR_PRIMARIES_UNKNOWN;
    // Partly tagged (x265 writes the range alone): the rest as untagged
    // video is taken to be, BT.601, whole, so that a converter asked for
    // BT.601 sees its own colours and passes the pictures on uncopied.
    if (known && colours->matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN)
        colours->matrix = GST_VIDEO_COLOR_MATRIX_BT601;
    if (known && colours->matrix == GST_VIDEO_COLOR_MATRIX_BT601) {
        if (colours->transfer == GST_VIDEO_TRANSFER_UNKNOWN)
            colours->transfer = GST_VIDEO_TRANSFER_BT601;
        if (colours->primaries == GST_VIDEO_COLOR_PRIMARIES_UNKNOWN)
            colours->primaries = GST_VIDEO_COLOR_PRIMARIES_SMPTE170M;
    }
    return known;
}

// Where the chroma samples sit against the luma ones; unknown (left to the
// converter's default) where GStreamer has no name for it.
GstVideoChromaSite chromaSiteOf(int location)
{
    switch (location) {
    case AVCHROMA_LOC_LEFT: // H.264 and H.265's default for 4:2:0
        return GST_VIDEO_CHROMA_SITE_MPEG2;
    case AVCHROMA_LOC_CENTER:
        return GST_VIDEO_CHROMA_SITE_JPEG;
    case AVCHROMA_LOC_TOPLEFT:
        return GST_VIDEO_CHROMA_SITE_COSITED;
    case AVCHROMA_LOC_TOP:
        return GST_VIDEO_CHROMA_SITE_V_COSITED;
    default:
        return GST_VIDEO_CHROMA_SITE_UNKNOWN;
    }
}

// Sets and negotiates the output caps for this picture when they differ
// from those in force (or downstream asks again). False, with an element
// error, for a picture the element does not give out.
bool negotiateFor(GstVideoDecoder* decoder, const AVFrame& f)
{
    DecoderState& state = stateOf(decoder);
    const PictureLayout layout = PictureLayout::of(f, state.layout);
    const bool again = gst_pad_check_reconfigure(GST_VIDEO_DECODER_SRC_PAD(decoder));
    if (layout == state.layout && !again)
        return true;
    const GstVideoFormat format = videoFormatOf(f.format);
    if (format == GST_VIDEO_FORMAT_UNKNOWN) {
        const char* name = av_get_pix_fmt_name(AVPixelFormat(f.format));
        GST_ELEMENT_ERROR(decoder, STREAM, FORMAT, ("Pictures in %s are not supported.", name ? name : "?"),
                          (nullptr));
        return false;
    }
    GstVideoCodecState* out = gst_video_decoder_set_interlaced_output_state(
        decoder, format, layout.interlaced ? GST_VIDEO_INTERLACE_MODE_MIXED : GST_VIDEO_INTERLACE_MODE_PROGRESSIVE,
        guint(f.width), guint(f.height), state.input);
    GstVideoInfo& info = out->info;
    if (const GstVideoChromaSite site = chromaSiteOf(f.chroma_location); site != GST_VIDEO_CHROMA_SITE_UNKNOWN)
        info.chroma_site = site;
    if (f.sample_aspect_ratio.num > 0 && f.sample_aspect_ratio.den > 0) {
        GST_VIDEO_INFO_PAR_N(&info) = f.sample_aspect_ratio.num;
        GST_VIDEO_INFO_PAR_D(&info) = f.sample_aspect_ratio.den;
    }
    if (GST_VIDEO_INFO_FPS_N(&info) == 0 && state.context->framerate.num > 0 && state.context->framerate.den > 0) {
        GST_VIDEO_INFO_FPS_N(&info) = state.context->framerate.num;
        GST_VIDEO_INFO_FPS_D(&info) = state.context->framerate.den;
    }
    const bool tagged = colorimetryOf(f, state.input, &info.colorimetry);
    out->caps = gst_video_info_to_caps(&info);
    if (!tagged)
        gst_structure_remove_field(gst_caps_get_structure(out->caps, 0), "colorimetry");
    state.outputInfo = info;
    gst_video_codec_state_unref(out);
    if (!gst_video_decoder_negotiate(decoder)) {
        gst_pad_mark_reconfigure(GST_VIDEO_DECODER_SRC_PAD(decoder));
        state.layout = PictureLayout();
        return false;
    }
    state.layout = layout;
    return true;
}

// The picture as a buffer on libavcodec's block (a reference to it, dropped
// with the buffer); nullptr when its planes are not all inside the block.
GstBuffer* wrapPicture(const AVFrame& f, const GstVideoInfo& info)
{
    const AVBufferRef* block = f.buf[0];
    const int planes = int(GST_VIDEO_INFO_N_PLANES(&info));
    if (!block || f.buf[1] || planes > 4)
        return nullptr;
    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gint strides[GST_VIDEO_MAX_PLANES] = {};
    for (int i = 0; i < planes; ++i) {
        const int rows = GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(info.finfo, i, GST_VIDEO_INFO_HEIGHT(&info));
        if (!f.data[i] || f.linesize[i] <= 0 || f.data[i] < block->data
            || f.data[i] + size_t(f.linesize[i]) * rows > block->data + block->size)
            return nullptr;
        offsets[i] = gsize(f.data[i] - block->data);
        strides[i] = f.linesize[i];
    }
    AVBufferRef* held = av_buffer_ref(const_cast<AVBufferRef*>(block));
    if (!held)
        return nullptr;
    GstMemory* memory = gst_memory_new_wrapped(
        GST_MEMORY_FLAG_READONLY, held->data, held->size, 0, held->size, held,
        [](gpointer data) {
            auto* ref = static_cast<AVBufferRef*>(data);
            av_buffer_unref(&ref);
        });
    GstBuffer* buffer = gst_buffer_new();
    gst_buffer_append_memory(buffer, memory);
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&info),
                                   guint(GST_VIDEO_INFO_WIDTH(&info)), guint(GST_VIDEO_INFO_HEIGHT(&info)),
                                   guint(planes), offsets, strides);
    return buffer;
}

// Whether the buffer's planes lie as a reader without video meta takes them.
bool hasPlainLayout(GstBuffer* buffer, const GstVideoInfo& info)
{
    GstVideoInfo plain;
    const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
    if (!meta
        || !gst_video_info_set_format(&plain, GST_VIDEO_INFO_FORMAT(&info), guint(GST_VIDEO_INFO_WIDTH(&info)),
                                      guint(GST_VIDEO_INFO_HEIGHT(&info))))
        return false;
    for (guint i = 0; i < meta->n_planes; ++i) {
        if (meta->offset[i] != plain.offset[i] || meta->stride[i] != plain.stride[i])
            return false;
    }
    return true;
}

// For a downstream that reads the plain layout only (it did not take video
// meta): the picture copied into a buffer of that layout.
GstFlowReturn copyPicture(GstVideoDecoder* decoder, GstVideoCodecFrame* frame, GstBuffer* wrapped,
                          const GstVideoInfo& info)
{
    const GstFlowReturn r = gst_video_decoder_allocate_output_frame(decoder, frame);
    if (r != GST_FLOW_OK)
        return r;
    GstVideoFrame from, to;
    if (!gst_video_frame_map(&from, &info, wrapped, GST_MAP_READ))
        return GST_FLOW_ERROR;
    bool copied = false;
    if (gst_video_frame_map(&to, &info, frame->output_buffer, GST_MAP_WRITE)) {
        copied = gst_video_frame_copy(&to, &from);
        gst_video_frame_unmap(&to);
    }
    gst_video_frame_unmap(&from);
    return copied ? GST_FLOW_OK : GST_FLOW_ERROR;
}

// A picture of two fields says so, and which comes first (the caps say the
// stream mixes such pictures with whole ones).
void markFields(GstBuffer* buffer, const AVFrame& f)
{
    const Fields fields = fieldsOf(f);
    if (!fields.interlaced)
        return;
    auto flags = GST_VIDEO_FRAME_FLAG_INTERLACED;
    GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    if (fields.topFirst) {
        GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_TFF);
        flags = GstVideoFrameFlags(flags | GST_VIDEO_FRAME_FLAG_TFF);
    }
    if (GstVideoMeta* meta = gst_buffer_get_video_meta(buffer))
        meta->flags = GstVideoFrameFlags(meta->flags | flags);
}

// Whether a waiting frame will never come out now that `shown` does: the
// codec gives its pictures in presentation order, so a frame timed before it
// was lost (broken data, a picture skipped while late). Untimed, a frame
// this far behind in decoding order is lost: H.264 and H.265 keep at most
// 16 pictures for reordering.
bool isPassedOver(const GstVideoCodecFrame& frame, const GstVideoCodecFrame& shown)
{
    if (GST_CLOCK_TIME_IS_VALID(frame.pts) && GST_CLOCK_TIME_IS_VALID(shown.pts))
        return frame.pts < shown.pts;
    return shown.system_frame_number >= LostFrameDistance
        && frame.system_frame_number < shown.system_frame_number - LostFrameDistance;
}

// Lets go of the frames `shown` passes over, earliest first and before it is
// finished, so that the times the base class sees only increase (it takes a
// frame dropped out of order for the newest and stamps the next ones with
// its time). Frames skipped while late count as dropped; lost ones are
// released.
void releaseLostFrames(GstVideoDecoder* decoder, const GstVideoCodecFrame& shown)
{
    std::vector<GstVideoCodecFrame*> lost;
    GList* frames = gst_video_decoder_get_frames(decoder);
    for (GList* l = frames; l; l = l->next) {
        auto* frame = static_cast<GstVideoCodecFrame*>(l->data);
        if (frame != &shown && isPassedOver(*frame, shown))
            lost.push_back(frame);
        else
            gst_video_codec_frame_unref(frame);
    }
    g_list_free(frames);
    // (Untimed frames first: they are the oldest.)
    auto time = [](const GstVideoCodecFrame* f) { return GST_CLOCK_TIME_IS_VALID(f->pts) ? f->pts : 0; };
    std::stable_sort(lost.begin(), lost.end(),
                     [&](const GstVideoCodecFrame* a, const GstVideoCodecFrame* b) { return time(a) < time(b); });
    for (GstVideoCodecFrame* frame : lost) {
        if (gst_video_codec_frame_get_user_data(frame) == SkippedWhileLate) {
            ++stateOf(decoder).lateSkipped;
            gst_video_decoder_drop_frame(decoder, frame);
        } else {
            gst_video_decoder_release_frame(decoder, frame);
        }
    }
}

// One decoded picture: to its frame, downstream. False to stop decoding.
bool pushPicture(GstVideoDecoder* decoder, const AVFrame& f)
{
    DecoderState& state = stateOf(decoder);
    if (f.pts == AV_NOPTS_VALUE || f.pts < 0 || f.pts > G_MAXUINT32)
        return true;
    GstVideoCodecFrame* frame = gst_video_decoder_get_frame(decoder, int(guint32(f.pts)));
    if (!frame)
        return true; // from before a flush, or passed over
    if (GST_CLOCK_TIME_IS_VALID(frame->pts) && GST_CLOCK_TIME_IS_VALID(state.lastShown)
        && frame->pts <= state.lastShown) {
        // Out of order (broken data): shown, it would go back in time.
        gst_video_decoder_release_frame(decoder, frame);
        return true;
    }
    if (!negotiateFor(decoder, f)) {
        gst_video_decoder_release_frame(decoder, frame);
        state.flow = GST_FLOW_NOT_NEGOTIATED;
        return false;
    }
    releaseLostFrames(decoder, *frame);
    if (GST_CLOCK_TIME_IS_VALID(frame->pts))
        state.lastShown = frame->pts;
    GstBuffer* wrapped = wrapPicture(f, state.outputInfo);
    if (!wrapped) {
        gst_video_decoder_drop_frame(decoder, frame);
        return true;
    }
    if (state.downstreamReadsMeta || hasPlainLayout(wrapped, state.outputInfo)) {
        frame->output_buffer = wrapped;
    } else {
        const GstFlowReturn copied = copyPicture(decoder, frame, wrapped, state.outputInfo);
        gst_buffer_unref(wrapped);
        if (copied != GST_FLOW_OK) {
            gst_video_decoder_release_frame(decoder, frame);
            state.flow = copied;
            return false;
        }
    }
    markFields(frame->output_buffer, f);
    state.flow = gst_video_decoder_finish_frame(decoder, frame);
    return state.flow == GST_FLOW_OK;
}

// Decodes one packet (nullptr: drains) and pushes what comes out. The
// codec's error for this packet, or 0.
int decodePacket(GstVideoDecoder* decoder, const AVPacket* packet)
{
    DecoderState& state = stateOf(decoder);
    state.flow = GST_FLOW_OK;
    return avcodec::decode(state.context.get(), packet, state.picture.get(),
                           [decoder](AVFrame* f) { return pushPicture(decoder, *f); });
}

GstFlowReturn drainCodec(GstVideoDecoder* decoder)
{
    DecoderState& state = stateOf(decoder);
    if (!state.context)
        return GST_FLOW_OK;
    decodePacket(decoder, nullptr);
    // A drained codec takes no more packets until flushed.
    avcodec_flush_buffers(state.context.get());
    return state.flow;
}

gboolean setFormat(GstVideoDecoder* decoder, GstVideoCodecState* input)
{
    DecoderState& state = stateOf(decoder);
    if (state.context && state.input && gst_caps_is_equal(state.input->caps, input->caps))
        return TRUE;
    const AVCodecID id = avcodec::codecIdFor(input->caps);
    if (id == AV_CODEC_ID_NONE)
        return FALSE;
    drainCodec(decoder);
    state.context.reset();
    if (state.input)
        gst_video_codec_state_unref(state.input);
    state.input = gst_video_codec_state_ref(input);
    state.layout = PictureLayout();
    const int threads = state.maxThreads;
    state.context = avcodec::openDecoder(id, input->caps, [&state, threads](AVCodecContext& c) {
        c.opaque = &state;
        c.get_buffer2 = getBuffer;
        c.thread_count = threads;
        c.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
#if FF_API_THREAD_SAFE_CALLBACKS
        // getBuffer may run on any frame thread (libavcodec before 6 asks).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        c.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    });
    if (!state.context) {
        GST_ELEMENT_ERROR(decoder, LIBRARY, INIT, ("The video decoder would not start."), (nullptr));
        return FALSE;
    }
    return TRUE;
}

GstFlowReturn handleFrame(GstVideoDecoder* decoder, GstVideoCodecFrame* frame)
{
    DecoderState& state = stateOf(decoder);
    if (!state.context) {
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (!state.packet.fill(frame->input_buffer, frame->system_frame_number)) {
        // (Released: dropped out of presentation order, it would move the
        // base class's last time past the frames before it.)
        gst_video_decoder_release_frame(decoder, frame);
        return GST_FLOW_OK;
    }
    if (GST_VIDEO_CODEC_FRAME_IS_SYNC_POINT(frame))
        state.packet.get()->flags |= AV_PKT_FLAG_KEY;
    else
        state.packet.get()->flags &= ~AV_PKT_FLAG_KEY;
    // Late (downstream's QoS, which the player asks for above 1x): as
    // gst-libav does, the codec skips the pictures no other one refers to,
    // before decoding them, until the pictures are in time again.
    const GstClockTimeDiff left = gst_video_decoder_get_max_decode_time(decoder, frame);
    const bool late = left != G_MAXINT64 && left <= 0;
    state.context->skip_frame = late ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if (late)
        gst_video_codec_frame_set_user_data(frame, SkippedWhileLate, nullptr);
    // The frame is found again by its number when its picture comes out.
    gst_video_codec_frame_unref(frame);
    const int error = decodePacket(decoder, state.packet.get());
    if (error < 0 && state.flow == GST_FLOW_OK) {
        // Broken data. With frame threads the error is an earlier packet's,
        // so no frame is let go here: a frame the codec lost is released
        // when the pictures after it come out.
        GstFlowReturn r = GST_FLOW_OK;
        GST_VIDEO_DECODER_ERROR(decoder, 1, STREAM, DECODE, ("Could not decode a video frame."),
                                ("libavcodec: %s", avcodec::errorText(error).c_str()), r);
        return r;
    }
    return state.flow;
}

gboolean flush(GstVideoDecoder* decoder)
{
    DecoderState& state = stateOf(decoder);
    if (state.context)
        avcodec_flush_buffers(state.context.get());
    state.flow = GST_FLOW_OK;
    state.lastShown = GST_CLOCK_TIME_NONE;
    return TRUE;
}

gboolean stop(GstVideoDecoder* decoder)
{
    DecoderState& state = stateOf(decoder);
    state.context.reset();
    if (state.input)
        gst_video_codec_state_unref(state.input);
    state.input = nullptr;
    state.layout = PictureLayout();
    state.lastShown = GST_CLOCK_TIME_NONE;
    return TRUE;
}

gboolean decideAllocation(GstVideoDecoder* decoder, GstQuery* query)
{
    if (!GST_VIDEO_DECODER_CLASS(av_video_decoder_parent_class)->decide_allocation(decoder, query))
        return FALSE;
    stateOf(decoder).downstreamReadsMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return TRUE;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param)
{
    auto* self = reinterpret_cast<AvVideoDecoder*>(object);
    if (id == PropMaxThreads)
        self->state->maxThreads = g_value_get_int(value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param)
{
    auto* self = reinterpret_cast<AvVideoDecoder*>(object);
    if (id == PropMaxThreads)
        g_value_set_int(value, self->state->maxThreads);
    else if (id == PropLateSkipped)
        g_value_set_uint64(value, self->state->lateSkipped);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
}

void finalize(GObject* object)
{
    delete reinterpret_cast<AvVideoDecoder*>(object)->state;
    G_OBJECT_CLASS(av_video_decoder_parent_class)->finalize(object);
}

} // namespace

static void av_video_decoder_class_init(AvVideoDecoderClass* klass)
{
    static GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
        "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
        GST_STATIC_CAPS("video/x-h264, stream-format = (string) { avc, avc3, byte-stream }, alignment = (string) au; "
                        "video/x-h265, stream-format = (string) { hvc1, hev1, byte-stream }, alignment = (string) au"));
    static GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
        "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ I420, Y42B, Y444, NV12, GRAY8, I420_10LE, I422_10LE, Y444_10LE }")));
    auto* object = G_OBJECT_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    g_object_class_install_property(
        object, PropMaxThreads,
        g_param_spec_int("max-threads", "Maximum threads", "Decoding threads; 0: one per core", 0, G_MAXINT, 0,
                         GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PropLateSkipped,
        g_param_spec_uint64("late-skipped", "Late pictures skipped", "Pictures not decoded because they were late", 0,
                            G_MAXUINT64, 0, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "H.264 / H.265 video decoder", "Codec/Decoder/Video",
                                          "Decodes H.264 and H.265 with libavcodec, without copying the pictures",
                                          "QB731 Companion");
    auto* video = GST_VIDEO_DECODER_CLASS(klass);
    video->set_format = setFormat;
    video->handle_frame = handleFrame;
    video->flush = flush;
    video->drain = drainCodec;
    video->finish = drainCodec;
    video->stop = stop;
    video->decide_allocation = decideAllocation;
}

static void av_video_decoder_init(AvVideoDecoder* self)
{
    self->state = new DecoderState;
    auto* decoder = GST_VIDEO_DECODER(self);
    gst_video_decoder_set_packetized(decoder, TRUE);
    gst_video_decoder_set_needs_format(decoder, TRUE);
}

// (See avVideoDecoderTakes.)
extern "C" __attribute__((visibility("default"))) gboolean qb731_av_video_decoder_takes(const GstCaps* caps)
{
    if (avcodec::codecIdFor(caps) == AV_CODEC_ID_NONE)
        return FALSE;
    const AVPixelFormat format = announcedFormat(caps);
    return format == AV_PIX_FMT_NONE || videoFormatOf(format) != GST_VIDEO_FORMAT_UNKNOWN;
}

// The module's entry point (av_decoder_module.cpp opens the module and
// calls it once).
extern "C" __attribute__((visibility("default"))) gboolean qb731_register_av_video_decoder()
{
    return gst_element_register(nullptr, AvVideoDecoderName, GST_RANK_PRIMARY + 1, av_video_decoder_get_type());
}
