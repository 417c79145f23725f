#pragma once

#include <QString>
#include <vector>

// The key frames of an MP4 clip's first video track (the front camera), as
// presentation times from the start of the clip in nanoseconds, the way
// qtdemux reports positions: (decode time + composition offset - edit list
// start) of each sync sample, each scaled down to ns on its own. Read from
// the track's sample tables in `moov`; the media data is never read.
// Empty when the file has no readable table. A track without a sync sample
// table has only key frames. A track has as many samples as its size table
// lists and the file can hold, whatever its other tables claim.
namespace Mp4KeyFrames {

std::vector<qint64> frontTrack(const QString& path);
// The same over the payload of a `moov` box from a file of fileBytes.
std::vector<qint64> frontTrackOfMoov(const QByteArray& moov, qint64 fileBytes);

// The newest key frame at or before t, or -1 when there is none.
qint64 atOrBefore(const std::vector<qint64>& keyFrames, qint64 tNs);

} // namespace Mp4KeyFrames
