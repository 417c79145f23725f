#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

// The two codec questions of a rescue, answered by libavcodec in the
// program's decoder module (loaded on first use, see av_decoder_module.h):
// which raw AAC frames a run of bytes holds, and whether a picture decodes.
// Without the module neither can be answered and both say no.
namespace RescueCodecs {

bool available();

// Splits runs of raw AAC bytes into frames for one AudioSpecificConfig.
// One owner, one thread at a time.
class AacSplitter {
public:
    explicit AacSplitter(const QByteArray& config);
    ~AacSplitter();
    AacSplitter(const AacSplitter&) = delete;
    AacSplitter& operator=(const AacSplitter&) = delete;
    bool isOpen() const { return handle != nullptr; }
    // The frames' sizes when [data, data + size) is whole frames.
    bool split(const unsigned char* data, qint64 size, std::vector<int>& sizes);

private:
    void* handle = nullptr;
};

// Whether the samples (length-prefixed NAL units, in decoding order from a
// key frame) decode into pictures without an error with the track's
// configuration (avcC or hvcC payload).
struct Span {
    const unsigned char* data;
    int size;
};
bool decodesPictures(bool hevc, const QByteArray& config, const std::vector<Span>& samples);

} // namespace RescueCodecs
