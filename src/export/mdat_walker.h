#pragma once

#include <QtGlobal>

#include <functional>
#include <vector>

// Finds the samples in the media data of an MP4 whose index was never
// written. A camera writes its samples one after another: a picture of each
// video track in turn, the sound frames that fell due in between, and now and
// then a block of its telemetry. Pictures are recognised by their structure
// (ISO/IEC 14496-15: NAL units of H.264 / H.265, each behind its length);
// the bytes between two pictures are the sound's, split into frames by the
// `SoundSplitter`, which also proves them whole; telemetry blocks are `free`
// boxes holding `sttm`, `gps ` or `3gf ` boxes. The walk stops at the first
// bytes it cannot place: what follows is the part the cut left unfinished.
// Plain functions over bytes in memory, any thread.
namespace MdatWalker {

struct VideoTrack {
    bool hevc = false;
    int nalLengthSize = 4;
    qint64 maxSampleBytes = 4 * 1024 * 1024; // larger is no picture of this camera
    bool singleSlice = true;                 // the camera codes each picture as one slice
};

struct Layout {
    std::vector<VideoTrack> video;
    // The video tracks (indices into `video`) in the order the camera
    // writes their pictures: `prologue` once at the start (an encoder that
    // holds pictures back starts with a run of one track), then `order`, one
    // round, again and again.
    std::vector<int> prologue;
    std::vector<int> order;
    // Where pictures of a track are known to start (from a moov the camera
    // had begun to write), sorted; a picture found there is that track's.
    std::vector<std::vector<qint64>> knownStarts;
    bool sound = false;
    qint64 maxSoundRun = 256 * 1024; // the most sound bytes between two pictures
};

enum : int { Sound = -1, Telemetry = -2 };

struct Item {
    int track = Sound; // a video track's index, Sound or Telemetry
    qint64 offset = 0;
    qint64 size = 0;
    bool key = false;  // a picture that starts a group (IDR / IRAP)
};

// The sizes of the sound frames that make up [data, data + size) exactly;
// false when the bytes are not whole frames.
using SoundSplitter = std::function<bool(const uchar* data, qint64 size, std::vector<int>& sizes)>;

struct Result {
    std::vector<Item> items; // in file order
    qint64 end = 0;          // just past the last item (`begin` when none)
};

// Walks [begin, end) of data. endIsWhole: `end` is where a complete mdat
// ends, so sound bytes running up to it are a run of their own.
Result walk(const uchar* data, qint64 begin, qint64 end, const Layout& layout, const SoundSplitter& splitSound,
            bool endIsWhole = false);

// The size of the picture of `track` that starts at data[at], 0 when none
// whole starts there; *key tells whether it starts a group.
qint64 pictureAt(const uchar* data, qint64 at, qint64 end, const VideoTrack& track, bool* key);

// The size of the telemetry block at data[at], 0 when none whole starts there.
qint64 telemetryBlockAt(const uchar* data, qint64 at, qint64 end);

} // namespace MdatWalker
