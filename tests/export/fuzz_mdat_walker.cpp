// libFuzzer entry: the rescue's walk over the media data of a cut MP4, and
// the sample tables it learns a layout from.
//   byte 0: bit 0 H.265; bits 1-2 NAL length size - 1; bit 3 sound split by
//   libavcodec's AAC decoder (else by a 2-byte size before each frame);
//   bit 4 pictures of several slices; bit 5 the media data ends whole;
//   bits 6-7 the order of the video tracks.
//   The rest: the media data (and, for the tables, a moov payload).
#include "export/mdat_walker.h"
#include "export/mp4_tables.h"
#include "export/rescue_codecs.h"
#include "export/rescued_moov.h"

#include <QtEndian>

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    MdatWalker::Layout layout;
    MdatWalker::VideoTrack v;
    v.hevc = flags & 1;
    v.nalLengthSize = ((flags >> 1) & 3) + 1;
    v.singleSlice = !(flags & 0x10);
    v.maxSampleBytes = 1 << 20;
    layout.video = {v, v};
    static const std::vector<int> orders[] = {{0}, {0, 1}, {1, 0}, {0, 0, 1}};
    layout.order = orders[flags >> 6];
    layout.sound = true;
    layout.maxSoundRun = 64 * 1024;

    static const QByteArray aacConfig = QByteArray::fromHex("1188");
    static std::unique_ptr<RescueCodecs::AacSplitter> aac = std::make_unique<RescueCodecs::AacSplitter>(aacConfig);
    const bool real = flags & 8;
    const MdatWalker::SoundSplitter split = [real](const uchar* p, qint64 n, std::vector<int>& sizes) {
        if (real)
            return aac->split(p, n, sizes);
        for (qint64 at = 0; at < n;) {
            if (n - at < 2)
                return false;
            const int s = qFromBigEndian<quint16>(p + at);
            if (s < 2 || s > n - at)
                return false;
            sizes.push_back(s);
            at += s;
        }
        return true;
    };
    const auto* bytes = reinterpret_cast<const uchar*>(data + 1);
    const qint64 n = qint64(size - 1);
    const MdatWalker::Result r = MdatWalker::walk(bytes, 0, n, layout, split, flags & 0x20);
    qint64 last = 0;
    for (const auto& item : r.items) {
        if (item.offset < last || item.offset + item.size > n)
            __builtin_trap(); // items lie in order inside the bytes
        last = item.offset + item.size;
    }
    if (r.end > n)
        __builtin_trap();

    // The same bytes as a moov payload: tables read, and rebuilt.
    const QByteArray moov(reinterpret_cast<const char*>(bytes), int(n));
    if (const auto movie = Mp4Tables::parse(moov)) {
        std::vector<RescuedMoov::NewTrack> tracks(movie->tracks.size());
        for (std::size_t i = 0; i < movie->tracks.size(); ++i) {
            const auto& s = movie->tracks[i].samples;
            tracks[i].samples.assign(s.begin(), s.begin() + qMin<std::size_t>(s.size(), 64));
            tracks[i].lastDuration = 1;
        }
        const QByteArray rebuilt = RescuedMoov::build(*movie, tracks);
        if (rebuilt.size() >= 8)
            Mp4Tables::parse(rebuilt.mid(8));
    }
    return 0;
}
