#pragma once

#include "export/clip_rescue.h"

#include <QtGlobal>

// The rescue of a cut AVI (RIFF, hdrl, a `movi` list the camera was still
// writing, no `idx1`): the header list copied with its frame counts set to
// what is there, the whole chunks of `movi` up to the first one the cut
// broke, and an index for them. The first picture must decode.
namespace AviRescue {

ClipRescue::Outcome rescue(const ClipRescue::Request& request, const uchar* data, qint64 size);

} // namespace AviRescue
