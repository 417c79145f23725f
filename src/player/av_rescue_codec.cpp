// What the rescue of a cut clip asks of libavcodec, as plain C entry points of
// the decoder module (see rescue_codecs.h for the callers' side): where the
// raw AAC frames in a run of bytes end, and whether a picture decodes.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <vector>

namespace {

struct Splitter {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<uint8_t> bytes;
};

AVCodecContext* openContext(AVCodecID id, const uint8_t* config, int configSize)
{
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec || configSize < 0 || configSize > (1 << 20))
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    if (configSize > 0) {
        context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(configSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!context->extradata) {
            avcodec_free_context(&context);
            return nullptr;
        }
        std::memcpy(context->extradata, config, size_t(configSize));
        context->extradata_size = configSize;
    }
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) < 0)
        avcodec_free_context(&context);
    return context;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void* qb731_aac_splitter_open(const uint8_t* config, int configSize)
{
    // Wrong guesses are part of the search; the codec's complaints are noise.
    av_log_set_level(AV_LOG_FATAL);
    auto* s = new Splitter;
    s->context = openContext(AV_CODEC_ID_AAC, config, configSize);
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->context || !s->packet || !s->frame) {
        avcodec_free_context(&s->context);
        av_packet_free(&s->packet);
        av_frame_free(&s->frame);
        delete s;
        return nullptr;
    }
    return s;
}

extern "C" __attribute__((visibility("default"))) void qb731_aac_splitter_close(void* handle)
{
    auto* s = static_cast<Splitter*>(handle);
    if (!s)
        return;
    avcodec_free_context(&s->context);
    av_packet_free(&s->packet);
    av_frame_free(&s->frame);
    delete s;
}

// The sizes of the raw AAC frames that make up data[0, size) exactly, into
// sizes[0, maxSizes); their count, or -1 when the bytes are not whole frames.
// One packet holds them all: the codec takes one frame at a time from it and
// notes in each frame how much of the packet was left when it began, so the
// differences are the frames' sizes.
extern "C" __attribute__((visibility("default"))) int qb731_aac_split(void* handle, const uint8_t* data, int size,
                                                                        int* sizes, int maxSizes)
{
    auto* s = static_cast<Splitter*>(handle);
    if (!s || !data || size <= 0 || maxSizes <= 0)
        return -1;
    s->bytes.assign(data, data + size);
    s->bytes.resize(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    s->packet->data = s->bytes.data();
    s->packet->size = size;
    s->packet->pts = 0;
    std::vector<int> remaining; // bytes of the packet left as each frame began
    bool failed = avcodec_send_packet(s->context, s->packet) < 0;
    while (!failed) {
        const int r = avcodec_receive_frame(s->context, s->frame);
        if (r == AVERROR(EAGAIN))
            break;
        if (r < 0) {
            failed = true;
            break;
        }
        const int left = s->frame->pkt_size;
        av_frame_unref(s->frame);
        const int before = remaining.empty() ? size + 1 : remaining.back();
        if (left <= 0 || left >= before || (remaining.empty() && left != size) || int(remaining.size()) >= maxSizes) {
            failed = true;
            break;
        }
        remaining.push_back(left);
    }
    s->packet->data = nullptr;
    s->packet->size = 0;
    // Whatever the codec still holds belongs to no later call.
    avcodec_flush_buffers(s->context);
    if (failed || remaining.empty())
        return -1;
    const int count = int(remaining.size());
    for (int i = 0; i < count; ++i)
        sizes[i] = remaining[i] - (i + 1 < count ? remaining[i + 1] : 0);
    return count;
}

// 1 when the samples (length-prefixed NAL units, as an MP4 stores them, in
// decoding order from a key frame on) decode into pictures without a single
// error with the codec configuration (avcC / hvcC payload).
extern "C" __attribute__((visibility("default"))) int qb731_decodes_pictures(int hevc, const uint8_t* config,
                                                                               int configSize,
                                                                               const uint8_t* const* samples,
                                                                               const int* sizes, int count)
{
    if (!samples || !sizes || count <= 0)
        return 0;
    av_log_set_level(AV_LOG_FATAL);
    const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ok = context && packet && frame && configSize >= 0 && configSize < (1 << 20);
    if (ok && configSize > 0) {
        context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(configSize) + AV_INPUT_BUFFER_PADDING_SIZE));
        ok = context->extradata != nullptr;
        if (ok) {
            std::memcpy(context->extradata, config, size_t(configSize));
            context->extradata_size = configSize;
        }
    }
    if (ok) {
        // Any flaw fails: a stream coded for other parameters shows at once.
        context->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CRCCHECK;
        context->thread_count = 1;
        ok = avcodec_open2(context, codec, nullptr) >= 0;
    }
    int pictures = 0;
    std::vector<uint8_t> bytes;
    auto drain = [&]() {
        while (true) {
            const int r = avcodec_receive_frame(context, frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) || (frame->decode_error_flags != 0))
                return false;
            ++pictures;
            av_frame_unref(frame);
        }
    };
    for (int i = 0; ok && i < count; ++i) {
        if (!samples[i] || sizes[i] <= 0) {
            ok = false;
            break;
        }
        bytes.assign(samples[i], samples[i] + sizes[i]);
        bytes.resize(size_t(sizes[i]) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = bytes.data();
        packet->size = sizes[i];
        packet->pts = i;
        packet->dts = i;
        ok = avcodec_send_packet(context, packet) >= 0 && drain();
    }
    if (ok)
        ok = avcodec_send_packet(context, nullptr) >= 0 && drain();
    if (packet) {
        packet->data = nullptr;
        packet->size = 0;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return ok && pictures > 0 ? 1 : 0;
}
