#include "player/av_audio_decoder.h"

#include "player/av_codec.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiodecoder.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <utility>

GST_DEBUG_CATEGORY_STATIC(avAudioDebug);
#define GST_CAT_DEFAULT avAudioDebug

namespace {

constexpr int MaxChannels = 64; // GStreamer's limit

struct ParserDeleter {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserDeleter>;

// The element's state, apart from the GObject (whose memory is not
// constructed). Streaming thread.
struct DecoderState {
    avcodec::ContextPtr context;
    // MP3 and ADTS come in chunks that need not end on a frame (AVI);
    // raw AAC from MP4 is one frame a buffer and goes to the codec as it is.
    ParserPtr parser;
    avcodec::FramePtr frame{av_frame_alloc()};
    avcodec::Packet packet;
    std::vector<uint8_t> input; // for the parser, followed by the zeroed padding it may read
    // Decoded from the current input, not handed on yet.
    GstBuffer* pending = nullptr;
    // The output as announced, and where each of libavcodec's channels goes
    // in GStreamer's channel order.
    int outFormat = AV_SAMPLE_FMT_NONE;
    int outRate = 0;
    AVChannelLayout outLayout{};
    int reorder[MaxChannels] = {};
    bool reordered = false;

    ~DecoderState() { close(); }
    void close()
    {
        context.reset();
        parser.reset();
        av_channel_layout_uninit(&outLayout);
        outFormat = AV_SAMPLE_FMT_NONE;
        outRate = 0;
        gst_clear_buffer(&pending);
    }
};

} // namespace

struct AvAudioDecoder {
    GstAudioDecoder parent;
    DecoderState* state;
};

struct AvAudioDecoderClass {
    GstAudioDecoderClass parent;
};

G_DEFINE_TYPE(AvAudioDecoder, av_audio_decoder, GST_TYPE_AUDIO_DECODER)

namespace {

DecoderState& stateOf(GstAudioDecoder* decoder)
{
    return *reinterpret_cast<AvAudioDecoder*>(decoder)->state;
}

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/mpeg, mpegversion = (int) { 2, 4 }, stream-format = (string) { raw, adts }; "
                    "audio/mpeg, mpegversion = (int) 1, layer = (int) [ 1, 3 ]"));

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { " GST_AUDIO_NE(F32) ", " GST_AUDIO_NE(S16) ", " GST_AUDIO_NE(
        S32) ", " GST_AUDIO_NE(F64) ", U8 }, layout = (string) interleaved, "
                    "rate = (int) [ 1, MAX ], channels = (int) [ 1, 64 ]"));

GstAudioFormat gstFormat(int avFormat)
{
    switch (av_get_packed_sample_fmt(AVSampleFormat(avFormat))) {
    case AV_SAMPLE_FMT_U8: return GST_AUDIO_FORMAT_U8;
    case AV_SAMPLE_FMT_S16: return GST_AUDIO_FORMAT_S16;
    case AV_SAMPLE_FMT_S32: return GST_AUDIO_FORMAT_S32;
    case AV_SAMPLE_FMT_FLT: return GST_AUDIO_FORMAT_F32;
    case AV_SAMPLE_FMT_DBL: return GST_AUDIO_FORMAT_F64;
    default: return GST_AUDIO_FORMAT_UNKNOWN;
    }
}

GstAudioChannelPosition gstPosition(AVChannel channel)
{
    switch (channel) {
    case AV_CHAN_FRONT_LEFT: case AV_CHAN_STEREO_LEFT: return GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
    case AV_CHAN_FRONT_RIGHT: case AV_CHAN_STEREO_RIGHT: return GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
    case AV_CHAN_FRONT_CENTER: return GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
    case AV_CHAN_LOW_FREQUENCY: return GST_AUDIO_CHANNEL_POSITION_LFE1;
    case AV_CHAN_BACK_LEFT: return GST_AUDIO_CHANNEL_POSITION_REAR_LEFT;
    case AV_CHAN_BACK_RIGHT: return GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
    case AV_CHAN_FRONT_LEFT_OF_CENTER: return GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
    case AV_CHAN_FRONT_RIGHT_OF_CENTER: return GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
    case AV_CHAN_BACK_CENTER: return GST_AUDIO_CHANNEL_POSITION_REAR_CENTER;
    case AV_CHAN_SIDE_LEFT: return GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
    case AV_CHAN_SIDE_RIGHT: return GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
    case AV_CHAN_TOP_CENTER: return GST_AUDIO_CHANNEL_POSITION_TOP_CENTER;
    case AV_CHAN_TOP_FRONT_LEFT: return GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT;
    case AV_CHAN_TOP_FRONT_CENTER: return GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER;
    case AV_CHAN_TOP_FRONT_RIGHT: return GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT;
    case AV_CHAN_TOP_BACK_LEFT: return GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT;
    case AV_CHAN_TOP_BACK_CENTER: return GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER;
    case AV_CHAN_TOP_BACK_RIGHT: return GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT;
    case AV_CHAN_WIDE_LEFT: return GST_AUDIO_CHANNEL_POSITION_WIDE_LEFT;
    case AV_CHAN_WIDE_RIGHT: return GST_AUDIO_CHANNEL_POSITION_WIDE_RIGHT;
    case AV_CHAN_SURROUND_DIRECT_LEFT: return GST_AUDIO_CHANNEL_POSITION_SURROUND_LEFT;
    case AV_CHAN_SURROUND_DIRECT_RIGHT: return GST_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT;
    case AV_CHAN_LOW_FREQUENCY_2: return GST_AUDIO_CHANNEL_POSITION_LFE2;
    case AV_CHAN_TOP_SIDE_LEFT: return GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_LEFT;
    case AV_CHAN_TOP_SIDE_RIGHT: return GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_RIGHT;
    case AV_CHAN_BOTTOM_FRONT_CENTER: return GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_CENTER;
    case AV_CHAN_BOTTOM_FRONT_LEFT: return GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_LEFT;
    case AV_CHAN_BOTTOM_FRONT_RIGHT: return GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT;
    default: return GST_AUDIO_CHANNEL_POSITION_INVALID;
    }
}

// GStreamer's positions of libavcodec's channels, in libavcodec's order;
// false when they cannot be told (the output is then unpositioned).
bool positionsOf(const AVChannelLayout& layout, GstAudioChannelPosition* positions)
{
    const int channels = layout.nb_channels;
    if (channels == 1) {
        positions[0] = GST_AUDIO_CHANNEL_POSITION_MONO;
        return true;
    }
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        positions[0] = GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
        positions[1] = GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
        return channels == 2;
    }
    for (int c = 0; c < channels; ++c) {
        positions[c] = gstPosition(av_channel_layout_channel_from_index(&layout, c));
        if (positions[c] == GST_AUDIO_CHANNEL_POSITION_INVALID)
            return false;
    }
    return gst_audio_check_valid_channel_positions(positions, channels, FALSE);
}

// Interleaves (and reorders) one decoded frame into out.
template <typename T>
void interleave(const AVFrame* frame, bool planar, const int* reorder, uint8_t* outBytes)
{
    T* out = reinterpret_cast<T*>(outBytes);
    const int channels = frame->ch_layout.nb_channels;
    const size_t samples = size_t(frame->nb_samples);
    for (int c = 0; c < channels; ++c) {
        const T* in = planar ? reinterpret_cast<const T*>(frame->extended_data[c])
                             : reinterpret_cast<const T*>(frame->extended_data[0]) + c;
        const size_t step = planar ? 1 : size_t(channels);
        T* to = out + reorder[c];
        for (size_t s = 0; s < samples; ++s)
            to[s * channels] = in[s * step];
    }
}

// Announces the output of a frame that differs from the last one.
bool announceFormat(GstAudioDecoder* decoder, DecoderState& d, const AVFrame* frame)
{
    const GstAudioFormat format = gstFormat(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    if (format == GST_AUDIO_FORMAT_UNKNOWN || channels < 1 || channels > MaxChannels || frame->sample_rate <= 0)
        return false;
    // What was decoded before the change goes on in the old format.
    if (d.pending)
        gst_audio_decoder_finish_subframe(decoder, std::exchange(d.pending, nullptr));

    GstAudioChannelPosition from[MaxChannels];
    GstAudioChannelPosition to[MaxChannels];
    const bool positioned = positionsOf(frame->ch_layout, from);
    d.reordered = false;
    for (int c = 0; c < channels; ++c)
        d.reorder[c] = c;
    if (positioned) {
        std::memcpy(to, from, sizeof(from[0]) * channels);
        gst_audio_channel_positions_to_valid_order(to, channels);
        gst_audio_get_channel_reorder_map(channels, from, to, d.reorder);
        for (int c = 0; c < channels; ++c)
            d.reordered = d.reordered || d.reorder[c] != c;
    }
    GstAudioInfo info;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, format, frame->sample_rate, channels, positioned ? to : nullptr);
    if (!gst_audio_decoder_set_output_format(decoder, &info))
        return false;
    d.outFormat = frame->format;
    d.outRate = frame->sample_rate;
    av_channel_layout_uninit(&d.outLayout);
    av_channel_layout_copy(&d.outLayout, &frame->ch_layout);
    return true;
}

// Adds a decoded frame to what goes on for the current input.
int appendFrame(GstAudioDecoder* decoder, DecoderState& d, const AVFrame* frame)
{
    if (frame->nb_samples <= 0)
        return 0;
    if ((frame->format != d.outFormat || frame->sample_rate != d.outRate
         || av_channel_layout_compare(&frame->ch_layout, &d.outLayout) != 0)
        && !announceFormat(decoder, d, frame))
        return AVERROR(EINVAL);
    const int channels = frame->ch_layout.nb_channels;
    const int width = av_get_bytes_per_sample(AVSampleFormat(frame->format));
    // One plane of one channel is laid out as interleaved.
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format)) && channels > 1;
    const size_t size = size_t(frame->nb_samples) * channels * width;
    GstBuffer* out = gst_audio_decoder_allocate_output_buffer(decoder, size);
    GstMapInfo map;
    if (!out || !gst_buffer_map(out, &map, GST_MAP_WRITE)) {
        gst_clear_buffer(&out);
        return AVERROR(ENOMEM);
    }
    if (!planar && !d.reordered) {
        std::memcpy(map.data, frame->extended_data[0], size);
    } else {
        switch (width) {
        case 1: interleave<uint8_t>(frame, planar, d.reorder, map.data); break;
        case 2: interleave<uint16_t>(frame, planar, d.reorder, map.data); break;
        case 4: interleave<uint32_t>(frame, planar, d.reorder, map.data); break;
        default: interleave<uint64_t>(frame, planar, d.reorder, map.data); break;
        }
    }
    gst_buffer_unmap(out, &map);
    d.pending = d.pending ? gst_buffer_append(d.pending, out) : out;
    return 0;
}

// Decodes one packet (null: the end of the stream) into pending.
int decodePacket(GstAudioDecoder* decoder, DecoderState& d, const AVPacket* packet)
{
    int appendError = 0;
    const int r = avcodec::decode(d.context.get(), packet, d.frame.get(), [&](AVFrame* frame) {
        appendError = appendFrame(decoder, d, frame);
        return appendError == 0;
    });
    return r < 0 ? r : appendError;
}

// Runs the input (null: what the parser still holds) through the parser
// and the codec. The first error, or 0.
int parseAndDecode(GstAudioDecoder* decoder, DecoderState& d, GstBuffer* buffer)
{
    const uint8_t* in = nullptr;
    int left = 0;
    if (buffer) {
        const gsize size = gst_buffer_get_size(buffer);
        if (size > gsize(G_MAXINT - AV_INPUT_BUFFER_PADDING_SIZE))
            return AVERROR(EINVAL);
        d.input.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
        gst_buffer_extract(buffer, 0, d.input.data(), size);
        std::memset(d.input.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        in = d.input.data();
        left = int(size);
    }
    int firstError = 0;
    // The parser takes some of the input each call, and hands out a frame once
    // it has one whole; with no input it hands out what it holds.
    for (;;) {
        uint8_t* frame = nullptr;
        int frameSize = 0;
        const int used = av_parser_parse2(d.parser.get(), d.context.get(), &frame, &frameSize, in, left,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (used < 0)
            return firstError ? firstError : used;
        in += used;
        left -= used;
        if (frameSize > 0) {
            int r = d.packet.fill(frame, size_t(frameSize), AV_NOPTS_VALUE) ? 0 : AVERROR(ENOMEM);
            if (r == 0)
                r = decodePacket(decoder, d, d.packet.get());
            if (r < 0 && !firstError)
                firstError = r;
        }
        // No input left must not reach the parser while the stream goes on:
        // it would take that for the end and hand out a partial frame.
        if (buffer ? left <= 0 || (used == 0 && frameSize == 0) : frameSize == 0)
            break;
    }
    return firstError;
}

// Whether the caps' stream needs a parser: raw AAC frames carry no header
// to find them by, ADTS and MPEG audio do.
bool needsParser(AVCodecID id, const GstStructure* s)
{
    if (id != AV_CODEC_ID_AAC)
        return true;
    const char* format = gst_structure_get_string(s, "stream-format");
    return format ? std::strcmp(format, "adts") == 0 : !gst_structure_has_field(s, "codec_data");
}

gboolean setFormat(GstAudioDecoder* decoder, GstCaps* caps)
{
    DecoderState& d = stateOf(decoder);
    d.close();
    const AVCodecID id = avcodec::codecIdFor(caps);
    if (id == AV_CODEC_ID_NONE)
        return FALSE;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    d.context = avcodec::openDecoder(id, caps, [s](AVCodecContext& c) {
        int rate = 0, channels = 0;
        if (gst_structure_get_int(s, "rate", &rate) && rate > 0)
            c.sample_rate = rate;
        if (gst_structure_get_int(s, "channels", &channels) && channels > 0 && channels <= MaxChannels)
            av_channel_layout_default(&c.ch_layout, channels);
        c.thread_count = 1;
    });
    if (!d.context) {
        GST_WARNING_OBJECT(decoder, "libavcodec does not open a decoder for %" GST_PTR_FORMAT, caps);
        return FALSE;
    }
    if (needsParser(id, s))
        d.parser.reset(av_parser_init(id));
    GST_DEBUG_OBJECT(decoder, "decoding with %s%s", d.context->codec->name, d.parser ? " after its parser" : "");
    return TRUE;
}

// After a drain or a seek: the codec and the parser start afresh.
void resetCodec(DecoderState& d)
{
    avcodec_flush_buffers(d.context.get());
    if (d.parser)
        d.parser.reset(av_parser_init(d.context->codec_id));
    gst_clear_buffer(&d.pending);
}

GstFlowReturn handleFrame(GstAudioDecoder* decoder, GstBuffer* buffer)
{
    DecoderState& d = stateOf(decoder);
    if (!d.context)
        return GST_FLOW_NOT_NEGOTIATED;
    if (!buffer) {
        // The end of the stream or a discontinuity: out with what is held.
        if (d.parser)
            parseAndDecode(decoder, d, nullptr);
        decodePacket(decoder, d, nullptr);
        GstBuffer* rest = std::exchange(d.pending, nullptr);
        resetCodec(d);
        return rest ? gst_audio_decoder_finish_frame(decoder, rest, 1) : GST_FLOW_OK;
    }
    int r = 0;
    if (d.parser)
        r = parseAndDecode(decoder, d, buffer);
    else if (!d.packet.fill(buffer, AV_NOPTS_VALUE))
        r = AVERROR(EINVAL);
    else
        r = decodePacket(decoder, d, d.packet.get());
    if (r < 0) {
        // Damaged data is dropped; whether that ends the stream is the
        // base class's "max-errors".
        GstFlowReturn ret = GST_FLOW_OK;
        GST_AUDIO_DECODER_ERROR(decoder, 1, STREAM, DECODE, (nullptr),
                                ("libavcodec: %s", avcodec::errorText(r).c_str()), ret);
        if (ret != GST_FLOW_OK) {
            gst_clear_buffer(&d.pending);
            return ret;
        }
    }
    return gst_audio_decoder_finish_frame(decoder, std::exchange(d.pending, nullptr), 1);
}

void flush(GstAudioDecoder* decoder, gboolean)
{
    DecoderState& d = stateOf(decoder);
    if (d.context)
        resetCodec(d);
}

gboolean stop(GstAudioDecoder* decoder)
{
    stateOf(decoder).close();
    return TRUE;
}

void finalize(GObject* object)
{
    delete reinterpret_cast<AvAudioDecoder*>(object)->state;
    G_OBJECT_CLASS(av_audio_decoder_parent_class)->finalize(object);
}

} // namespace

static void av_audio_decoder_init(AvAudioDecoder* self)
{
    self->state = new DecoderState;
    gst_audio_decoder_set_needs_format(&self->parent, TRUE);
    gst_audio_decoder_set_drainable(&self->parent, TRUE);
}

static void av_audio_decoder_class_init(AvAudioDecoderClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "QB731 audio decoder", "Codec/Decoder/Audio",
                                          "Decodes AAC and MPEG audio with libavcodec", "QB731 Companion");
    GstAudioDecoderClass* decoder = GST_AUDIO_DECODER_CLASS(klass);
    decoder->stop = stop;
    decoder->set_format = setFormat;
    decoder->handle_frame = handleFrame;
    decoder->flush = flush;
}

// The module's entry, called once by registerAvAudioDecoder().
extern "C" __attribute__((visibility("default"))) gboolean qb731_register_av_audio_decoder()
{
    GST_DEBUG_CATEGORY_INIT(avAudioDebug, AvAudioDecoderName, 0, "libavcodec audio decoder");
    return gst_element_register(nullptr, AvAudioDecoderName, GST_RANK_PRIMARY + 1, av_audio_decoder_get_type());
}
