#pragma once

#include "export/mp4_tables.h"

#include <QByteArray>
#include <vector>

// The index (`moov` box) of a rescued clip: the reference clip's boxes
// copied as they are (sample descriptions with their codec configuration,
// handlers, edit lists' start, user data) with the durations and the sample
// tables written anew for the samples found (ISO/IEC 14496-12, 8.5-8.7).
// Each sample is a chunk of its own, so offsets need no pattern.
namespace RescuedMoov {

struct NewTrack {
    std::vector<Mp4Tables::Sample> samples; // offsets in the new file, times in the track's scale
    quint32 lastDuration = 0;               // of the last sample
};

// tracks[i] belongs to reference.tracks[i]; a track without samples is left out.
QByteArray build(const Mp4Tables::Movie& reference, const std::vector<NewTrack>& tracks);

} // namespace RescuedMoov
