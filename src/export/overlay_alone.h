#pragma once

#include "app/preferences.h"
#include "export/overlay_layout.h"

#include <QString>

#include <functional>

// The overlay of a segment alone, transparent outside its items, to lay
// over the original in a video editor: a MOV with an alpha channel (ProRes
// 4444, else QuickTime Animation, else PNG in MOV: whichever the installed
// GStreamer encodes) or a folder of PNG pictures (frame_00001.png, ...), at
// the front camera's frame rate, one picture for each front picture the
// segment would show (the same cut and length as a segment of the range).
// Runs in the calling thread; the callback gets progress in permille and
// says whether to go on. A MOV appears under its name only when complete.
class OverlayAlone {
public:
    struct Request {
        QString source;
        QString target;       // *.mov, or a folder for PNG pictures
        qint64 inMs = 0, outMs = 0;
        OverlayLayout layout;
        qint64 telemetryShiftMs = 0;
        SpeedUnit speedUnit = SpeedUnit::Kmh;
        QString tileFolder;
        bool overwrite = false;
    };
    bool run(const Request& request, const std::function<bool(int)>& progress);
    QString errorString() const { return error; }
    QString codecUsed() const { return codec; } // "prores 4444", "qtrle", "png", "png files"
    qint64 picturesWritten() const { return written; }

private:
    QString error, codec;
    qint64 written = 0;
};
