#pragma once

#include <gst/gst.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the decoder elements on libavcodec share: the codec a stream's caps
// name, its set-up data, and the exchange of packets for frames. Only
// libavcodec and libavutil: never libavformat or libavfilter, whose
// dependencies cost a player megabytes it has no use for.
namespace avcodec {

struct ContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, ContextDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The codec the first structure of caps names (pictures: H.264, H.265;
// sound: AAC and MPEG audio), or AV_CODEC_ID_NONE.
AVCodecID codecIdFor(const GstCaps* caps);

// A decoder for the codec, with the caps' codec_data (if any) as its
// extradata, set up by `configure` before it opens. Empty when libavcodec
// has no such decoder or will not open it.
ContextPtr openDecoder(AVCodecID id, const GstCaps* caps, const std::function<void(AVCodecContext&)>& configure);

// One packet at a time, copied: libavcodec reads up to
// AV_INPUT_BUFFER_PADDING_SIZE bytes past the data, which a GstBuffer does
// not promise. The storage is kept from packet to packet.
class Packet {
public:
    Packet();
    ~Packet();
    Packet(const Packet&) = delete;
    Packet& operator=(const Packet&) = delete;

    // The buffer's bytes with this pts; false when it cannot be read.
    bool fill(GstBuffer* buffer, int64_t pts);
    // The same for bytes at hand (a parser's frame).
    bool fill(const uint8_t* data, size_t size, int64_t pts);
    AVPacket* get() const { return packet; }

private:
    // Room for size bytes and the padding (zeroed); null when too large.
    uint8_t* reserve(size_t size, int64_t pts);

    std::vector<uint8_t> bytes;
    AVPacket* packet;
};

// Sends the packet (nullptr: the end, which drains the codec) and hands
// each frame the codec gives back to `take`, which returns false to stop
// (the frame is emptied after it returns). A full codec is emptied first,
// then the packet sent again. Returns 0 or the first error the codec
// reported meanwhile (the end of a drain is not one), which with frame
// threads belongs to an earlier packet; the frames after an error are still
// received.
int decode(AVCodecContext* context, const AVPacket* packet, AVFrame* frame, const std::function<bool(AVFrame*)>& take);

// libavcodec's text for an error code.
std::string errorText(int code);

} // namespace avcodec
