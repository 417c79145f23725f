#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>
#include <optional>

// Joins MP4 clips (a trip, or any run of clips) into one MP4 without
// re-encoding, whole or from an in mark in the first clip to an out mark in
// the last. Each clip gives one piece by the rule of a segment (SegmentPlan):
// the first from the front key frame at or before the in mark, the last up
// to the out mark (excluded), the others whole; the pieces' media data is
// copied as it is (Mp4SegmentWriter writes the boxes). Every video track
// continues at each cut in decode time: no gap and no overlap. The sound
// keeps in step with the pictures at every cut: a later clip's sound drops
// the whole frames at its head (AAC's priming, what the clip before left
// over) that would put it late, so it is off by at most half a sound frame
// at any cut, never more with more cuts. The clips' telemetry becomes one set
// of the camera's boxes (see TelemetryBoxWriter), re-timed to the joined
// file's clock (and moved by a GPS shift), and each clip gives one chapter
// (a Nero `chpl` box).
//
// Clips join only when their tracks agree: the same tracks, and in each the
// same codec, picture size and codec configuration. Otherwise the error
// names the clip and what differs (and differs() is true), unless the
// request asks to re-encode them.
//
// The target appears only when it is complete: written beside it under a
// temporary name and renamed at the end; failure and cancel remove it.
// Blocking, any thread.
class JoinedExporter {
public:
    struct Request {
        QStringList sources; // in order
        QString target;
        bool overwrite = false; // replace an existing target
        qint64 inMs = 0;                // into the first source
        std::optional<qint64> outMs;    // into the last source, excluded; none: its end
        // Where the clips' streams differ: re-encode them to the first
        // clip's format (ReencodedJoin) instead of refusing.
        bool reencode = false;
        // The GPS time shift: the telemetry moved against the video by it.
        qint64 telemetryShiftMs = 0;
    };

    // Called with the progress (0..1000) from time to time; false cancels.
    using Progress = std::function<bool(int permille)>;

    // True when the file is written; otherwise errorString() says why (empty
    // after a cancel).
    bool run(const Request& request, const Progress& progress = {});
    QString errorString() const { return error; }
    // After a failed run: the clips could be read but their streams differ
    // (only re-encoding joins them).
    bool differs() const { return mismatch; }

    // Where each clip begins in the joined file (ms), after a run.
    const QVector<qint64>& clipStartsMs() const { return starts; }

    // A moment of the clips joined whole (ms from the first clip's start, the
    // clips following each other by their front track's length) as a clip
    // and a time in it; the out mark of a range (excluded) at a cut belongs
    // to the clip before. Nothing, and *error, when a clip cannot be read
    // or the moment lies past the end.
    struct Place {
        int clip = 0;
        qint64 ms = 0;
    };
    static std::optional<Place> place(const QStringList& sources, qint64 joinedMs, bool outMark, QString* error);

private:
    // The copied join; chapters, when given, replace one per source.
    struct Chapter {
        qint64 ms = 0;
        QString title;
    };
    bool copy(const Request& request, const Progress& progress, const QVector<Chapter>* chapters);
    bool reencoded(const Request& request, const Progress& progress);

    QString error;
    bool mismatch = false;
    QVector<qint64> starts;
};
