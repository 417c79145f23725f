#pragma once

#include "export/mp4_movie.h"

#include <QString>

#include <optional>
#include <vector>

// What a segment of a clip keeps, track by track. One rule for every track:
// the piece shows what the source shows from the cut to the out mark, the
// out mark itself excluded (as ffmpeg's -t: 0-10 s of 30 fps video is 300
// frames, the sound ends at 10 s). The cut is the front track's key frame at or before the in mark.
// A track keeps its samples in decode order from its own key frame at or
// before the cut (the sound one frame more, which its decoder needs to start
// clean) to the last one shown before the out mark; frames a decoder needs
// that are shown outside the piece stay, and the track's edit hides them.
// Video and sound tracks are kept; other tracks (text, hints, time codes)
// are left out (telemetry in a text track goes into the segment's
// telemetry boxes, see SegmentTelemetry). Plain data, any thread.
struct SegmentPlan {
    struct Track {
        const Mp4Track* source = nullptr; // in the movie the plan was made from
        bool front = false;               // the first video track
        std::vector<Mp4Sample> samples;   // source offsets, decode order
        // The edit, on the piece's time line (0 = the cut): nothing for
        // delayNs, then the media from mediaTime (media units from the first
        // kept sample's decode time) for durationNs.
        qint64 delayNs = 0;
        qint64 mediaTime = 0;
        qint64 durationNs = 0;
        qint64 shownFrames = 0; // media samples the edit shows
        qint64 bytes() const;
        // The piece's time of a kept sample's decoding (for interleaving).
        qint64 decodeNs(const Mp4Sample& s) const;
    };
    qint64 cutNs = 0; // on the source's time line
    qint64 outNs = 0;
    std::vector<Track> tracks;

    // Nothing, and *error, when no track has anything to show.
    static std::optional<SegmentPlan> make(const Mp4Movie& movie, qint64 inNs, qint64 outNs, QString* error);
    // The samples of one track for [fromNs, toNs) of the source's time line.
    static std::optional<Track> cut(const Mp4Track& track, qint64 fromNs, qint64 toNs);
};
