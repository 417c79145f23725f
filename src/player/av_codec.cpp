#include "av_codec.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstring>

namespace avcodec {

AVCodecID codecIdFor(const GstCaps* caps)
{
    static const struct {
        const char* name;
        AVCodecID id;
    } codecs[] = {
        {"video/x-h264", AV_CODEC_ID_H264},
        {"video/x-h265", AV_CODEC_ID_HEVC},
    };
    if (!caps || gst_caps_get_size(caps) == 0)
        return AV_CODEC_ID_NONE;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (gst_structure_has_name(s, "audio/mpeg")) {
        int version = 0;
        // Layer 3 stands when the caps give none, so mpegversion 1 alone yields MP3. A missing
        // version stays 0 and yields AV_CODEC_ID_NONE.
        int layer = 3;
        gst_structure_get_int(s, "mpegversion", &version);
        gst_structure_get_int(s, "layer", &layer);
        if (version == 1)
            return layer == 1 ? AV_CODEC_ID_MP1 : layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3;
        return version == 2 || version == 4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_NONE;
    }
    for (const auto& codec : codecs) {
        if (gst_structure_has_name(s, codec.name))
            return codec.id;
    }
    return AV_CODEC_ID_NONE;
}

ContextPtr openDecoder(AVCodecID id, const GstCaps* caps, const std::function<void(AVCodecContext&)>& configure)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec)
        return ContextPtr();
    ContextPtr context(avcodec_alloc_context3(codec));
    if (!context)
        return ContextPtr();
    const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const GValue* value = s ? gst_structure_get_value(s, "codec_data") : nullptr;
    if (value && G_VALUE_HOLDS(value, GST_TYPE_BUFFER)) {
        GstBuffer* data = gst_value_get_buffer(value);
        const gsize size = gst_buffer_get_size(data);
        // An empty codec_data, or one of 16777216 bytes (1 << 24) or more, is passed over and the
        // decoder opens without extradata.
        if (size > 0 && size < (1u << 24)) {
            // Freed by libavcodec with the context.
            context->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!context->extradata)
                return ContextPtr();
            gst_buffer_extract(data, 0, context->extradata, size);
            context->extradata_size = int(size);
        }
    }
    // Callbacks and thread settings must be in place before avcodec_open2, which acts on them.
    if (configure)
        configure(*context);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return ContextPtr();
    return context;
}

Packet::Packet()
    : packet(av_packet_alloc())
{
}

Packet::~Packet()
{
    av_packet_free(&packet);
}

bool Packet::fill(GstBuffer* buffer, int64_t pts)
{
    uint8_t* data = buffer ? reserve(gst_buffer_get_size(buffer), pts) : nullptr;
    if (data)
        gst_buffer_extract(buffer, 0, data, gsize(packet->size));
    return data;
}

bool Packet::fill(const uint8_t* data, size_t size, int64_t pts)
{
    uint8_t* to = reserve(size, pts);
    if (to)
        std::memcpy(to, data, size);
    return to;
}

uint8_t* Packet::reserve(size_t size, int64_t pts)
{
    // Size and padding together must fit an int, the type of packet->size.
    if (!packet || size > size_t(G_MAXINT - AV_INPUT_BUFFER_PADDING_SIZE))
        return nullptr;
    bytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memset(bytes.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // Set anew each time, as the resize may have moved the storage. The packet carries no
    // AVBufferRef, so libavcodec copies the bytes on sending, and freeing the packet leaves them
    // to the vector.
    packet->data = bytes.data();
    packet->size = int(size);
    packet->pts = pts;
    packet->dts = AV_NOPTS_VALUE;
    return bytes.data();
}

int decode(AVCodecContext* context, const AVPacket* packet, AVFrame* frame, const std::function<bool(AVFrame*)>& take)
{
    // Bounds a codec that reports errors without end; each error is one
    // frame's, and there are never this many in the codec at once.
    constexpr int MaxErrorsInARow = 64;
    int error = 0;
    // Receives until the codec wants input (or is drained); false when
    // `take` stopped. A broken frame does not end it: with frame threads,
    // and while draining, good frames still follow.
    auto receiveAll = [&] {
        for (int errors = 0; errors < MaxErrorsInARow;) {
            const int r = avcodec_receive_frame(context, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                error = error ? error : r;
                ++errors;
                continue;
            }
            errors = 0;
            const bool more = take(frame);
            av_frame_unref(frame);
            if (!more)
                return false;
        }
        return true;
    };
    int sent = avcodec_send_packet(context, packet);
    while (sent == AVERROR(EAGAIN)) {
        if (!receiveAll())
            return error;
        sent = avcodec_send_packet(context, packet);
    }
    // A refused packet may still come with a frame (the codec's error is
    // then an earlier packet's, the frame a good one): receive it too.
    if (sent < 0 && sent != AVERROR_EOF)
        error = error ? error : sent;
    receiveAll();
    return error;
}

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace avcodec
