#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A timelapse of whole clips one after the other (a trip): each clip's
// front picture every n-th with its own overlay, the count going on across
// the cuts (the first kept picture of a clip is the n-th after the last one
// kept before it), joined into one MP4 with a chapter per clip. The pieces
// are made in a hidden folder beside the target, which goes at the end;
// the target appears only when complete (JoinedExporter).
// Blocking; the calling thread needs an event loop (the segment export
// reports through it).
class TripTimelapse {
public:
    struct Request {
        QStringList clips; // in recording order
        int factor = 10;
        QString target;
        bool overwrite = false;
        qint64 telemetryShiftMs = 0;
    };
    // Called with the progress (0..1000); false cancels.
    using Progress = std::function<bool(int permille)>;

    // True when the file is written; otherwise errorString() says why (empty
    // after a cancel).
    bool run(const Request& request, const Progress& progress = {});
    QString errorString() const { return error; }

private:
    QString error;
};
