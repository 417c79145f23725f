/*
 * Looks up C functions of the decoder module by name at each use and turns a missing one into a
 * refusal, so nothing here needs the module to be present. The splitter keeps one opaque handle
 * from its constructor to its destructor. The picture check holds no state between calls.
 */
#include "export/rescue_codecs.h"

#include "player/av_decoder_module.h"

namespace RescueCodecs {

namespace {

using Open = void* (*)(const unsigned char*, int);
using Close = void (*)(void*);
using Split = int (*)(void*, const unsigned char*, int, int*, int);
using Decodes = int (*)(int, const unsigned char*, int, const unsigned char* const*, const int*, int);

template <typename F>
F entry(const char* name)
{
    return reinterpret_cast<F>(avDecoderModuleSymbol(name));
}

constexpr int maxFramesPerRun = 4096;

} // namespace

bool available()
{
    return entry<Split>("qb731_aac_split") && entry<Decodes>("qb731_decodes_pictures");
}

AacSplitter::AacSplitter(const QByteArray& config)
{
    if (const auto open = entry<Open>("qb731_aac_splitter_open"))
        handle = open(reinterpret_cast<const unsigned char*>(config.constData()), int(config.size()));
}

AacSplitter::~AacSplitter()
{
    if (const auto close = entry<Close>("qb731_aac_splitter_close"); close && handle)
        close(handle);
}

bool AacSplitter::split(const unsigned char* data, qint64 size, std::vector<int>& sizes)
{
    const auto run = entry<Split>("qb731_aac_split");
    // The module takes the length as an int: runs above 1 << 26 (67108864) bytes are refused
    // before the narrowing cast.
    if (!run || !handle || size <= 0 || size > (1 << 26))
        return false;
    sizes.resize(maxFramesPerRun);
    const int n = run(handle, data, int(size), sizes.data(), maxFramesPerRun);
    if (n <= 0) {
        sizes.clear();
        return false;
    }
    sizes.resize(std::size_t(n));
    return true;
}

bool decodesPictures(bool hevc, const QByteArray& config, const std::vector<Span>& samples)
{
    const auto decodes = entry<Decodes>("qb731_decodes_pictures");
    if (!decodes || samples.empty())
        return false;
    // The module wants parallel arrays of pointers and sizes; the sample bytes stay the caller's
    // and must live through the call.
    std::vector<const unsigned char*> data;
    std::vector<int> sizes;
    for (const Span& s : samples) {
        data.push_back(s.data);
        sizes.push_back(s.size);
    }
    return decodes(hevc ? 1 : 0, reinterpret_cast<const unsigned char*>(config.constData()), int(config.size()),
                   data.data(), sizes.data(), int(samples.size())) == 1;
}

} // namespace RescueCodecs
