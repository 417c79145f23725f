#pragma once

#include <QString>

// Whether a clip file is one the camera stopped writing halfway (power lost,
// card pulled): an MP4 without its index (`moov`), with a box (`mdat`,
// `moov`) running past the end of the file, or with sample tables that point
// past it; an AVI whose RIFF or `movi` list runs past the end, or without its
// index (`idx1`). Such a clip is "cut short", which a rescue can mend, not
// damaged. Reads box headers and, for an MP4 with an index, the index; never
// the media data. Meant for when a clip is opened or a folder indexed, not
// for the folder scan. Plain functions, any thread.
namespace CutClip {

enum class State {
    Whole,    // nothing missing that this can see
    CutShort, // a recording that was cut off
    Unknown,  // not an MP4 or AVI this can read (empty, foreign, garbage)
};

State examine(const QString& path);

} // namespace CutClip
