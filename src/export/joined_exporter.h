#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <functional>

// Joins whole MP4 clips (a trip, or any run of clips) into one MP4 without
// re-encoding: the boxes are written here, the media data is copied as it
// is. Every video track and the sound continue at each cut: the samples of
// a clip follow the last sample of the one before in decode time, so there
// is no gap and no overlap. The clips' telemetry becomes one set of the
// camera's boxes (see TelemetryBoxWriter), re-timed to the joined file's
// clock (and moved by a GPS shift), and each clip gives one chapter (a Nero `chpl` box).
//
// Clips join only when their tracks agree: the same tracks, and in each the
// same codec, picture size and codec configuration. Otherwise the error
// names the clip and what differs.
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
        // The GPS time shift: the telemetry moved against the video by it.
        qint64 telemetryShiftMs = 0;
    };

    // Called with the progress (0..1000) from time to time; false cancels.
    using Progress = std::function<bool(int permille)>;

    // True when the file is written; otherwise errorString() says why (empty
    // after a cancel).
    bool run(const Request& request, const Progress& progress = {});
    QString errorString() const { return error; }

    // Where each clip begins in the joined file (ms), after a run.
    const QVector<qint64>& clipStartsMs() const { return starts; }

private:
    QString error;
    QVector<qint64> starts;
};
