#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// Which camera of a device recorded a file, where its name or folder says so.
enum class ClipCamera : int {
    Unknown = 0,
    Front = 1,
    Rear = 2,
    Inside = 3,
};

// When a clip's recording started, by the camera's clock, and which camera
// made it. The one rule every use takes: list order, trips, the DATE field,
// sidecars, exports.
struct ClipRecording {
    enum class Source : int {
        None = 0,
        Name = 1,   // the file name (or, for the camera, its folder)
        Header = 2, // the file's own MP4 header
    };

    // The camera's wall clock at the start, ms since 1970 read as if it were
    // UTC: the camera knows no zone, so an hour change is no gap.
    std::optional<qint64> wallMs;
    ClipCamera camera = ClipCamera::Unknown;
    Source timeSource = Source::None;

    // The wall time as a date-time in UTC (so nothing shifts it); null without one.
    QDateTime wallTime() const;
};

// What a file name (with its extension, without a folder) and the name of
// the folder it lies in say. The forms, letters in any case:
//   <letters>_yyyy_MM_dd_hh_mm_ss[_<suffix>]   REC_, EVS_, EVT_, MOT_, PAR_, ...
//   yyyyMMdd_hhmmss[_<suffix>]                  suffixes _F, _R, _I, _NF, _EF, ...
//   yyyyMMddhhmmss[_<suffix>]
//   yyyy_MMdd_hhmmss_NNN[<letter>]              a sequence number, then the camera
//   FILEyyMMdd-hhmmss[<letter>]                 20yy
// The camera is the suffix's last letter (F front, R rear, I inside); without
// one in the name, the folder: Front/F, Rear/R/Back, Inside/I/Interior/Cabin.
// Impossible dates and times give no time (the suffix still names the
// camera). Pure; any thread.
ClipRecording recordingInName(QStringView fileName, QStringView folderName = {});

// The rule's camera halves: a suffix letter, a folder's name.
ClipCamera cameraOfLetter(QChar letter);
ClipCamera cameraOfFolder(QStringView folderName);

// The rule for a file: recordingInName of its name and folder; where the name
// holds no time, the MP4 header's: the camera's `sttm` telemetry child of a
// top-level `free` box, else the movie header's creation time (read as the
// camera's clock, as cameras write it). The file is opened only then, and
// only box headers and a few bytes are read. `cameraName`, where given, is
// the name the camera wrote the file under when it now has another (a copy
// in the library). Any thread.
ClipRecording readClipRecording(const QFileInfo& file, const QString& cameraName = QString());
