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

// Whether the sample (length-prefixed NAL units) decodes into a picture
// with the track's configuration (avcC or hvcC payload).
bool decodesPicture(bool hevc, const QByteArray& config, const unsigned char* sample, qint64 size);

} // namespace RescueCodecs
