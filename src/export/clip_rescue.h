#pragma once

#include <QString>

// Rescues a clip the camera stopped writing halfway (see CutClip): a new,
// playable copy of what the file holds, never touching the original.
//
// MP4: the track layout (codec configuration, time scales, frame rate, the
// order in which the camera writes its tracks, composition offsets) comes
// from a healthy clip of the same camera, the reference; the media data of
// the cut file is walked sample by sample (MdatWalker) and a new file is
// written: the media data up to the last whole sample, the camera's
// telemetry box for the rescued time, and an index rebuilt for the samples
// found (RescuedMoov). The first picture of each video track must decode,
// or nothing is claimed. AVI: the chunks of `movi` up to the last whole one,
// with a new index; its telemetry trailer, which the camera writes only when
// it closes the file, is never there to rescue.
//
// Plain functions; the work is synchronous (a worker thread is the caller's
// choice) and needs the decoder module (RescueCodecs) for MP4.
namespace ClipRescue {

struct Request {
    QString clip;
    QString target;
    // A healthy clip of the same camera, or a folder to look for one in;
    // empty: the clip's own folder. The nearest in recording time is taken.
    QString reference;
    // The GPS time shift: the copy's telemetry moved against the video by it
    // (a record of clip time t at t + shift), as a segment's is.
    qint64 telemetryShiftMs = 0;
};

struct Outcome {
    bool ok = false;
    QString error;          // one line: "<file>: <reason>"
    QString referenceUsed;  // MP4: the clip the layout came from
    qint64 rescuedMs = 0;   // the recording time of the copy (its first video track)
    qint64 fileBytes = 0;   // of the cut clip
    qint64 rescuedBytes = 0; // of the cut clip that the copy holds (up to its last whole sample)
    int pictures = 0;       // in every video track together
    int soundFrames = 0;
    bool telemetry = false; // the copy has the camera's telemetry
    QString withoutTelemetry; // why it has none, when it has none
    // Share of the cut file's bytes that went into the copy, 0 to 100.
    int percent() const { return fileBytes > 0 ? int(rescuedBytes * 100 / fileBytes) : 0; }
};

Outcome rescue(const Request& request);

// The healthy clip nearest in recording time to `clip` in `hint` (a clip or
// a folder; empty: the clip's folder), or empty.
QString findReference(const QString& clip, const QString& hint);

} // namespace ClipRescue
