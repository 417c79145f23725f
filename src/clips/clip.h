#pragma once

#include "clips/clip_pairing.h"

#include <QDateTime>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// Recording kind, encoded by the camera in the file name prefix.
enum ClipType : int {
    ClipOther = 0,  // any other *.mp4 / *.avi file
    ClipNormal = 1, // "REC_..."
    ClipEvent = 2,  // "EVS_..."
};

// One recording file: which file, which kind, when it started. Immutable
// after construction. Clips made through ClipStore live until the program
// ends, so list rows and players may keep plain pointers to them.
class Clip {
public:
    explicit Clip(const QFileInfo& file);
    // A clip of several files of one moment, one per camera; the first is
    // channel 0 and gives the clip its file (name, telemetry, times).
    explicit Clip(const QList<ClipFile>& files);
    // With the file's absolute path known already (a folder scan's).
    Clip(const QFileInfo& file, const QString& absolutePath);
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    const QFileInfo& fileInfo() const { return info; }
    // The absolute path, fixed at construction: safe to read from any thread
    // (QFileInfo fills caches on const calls).
    const QString& filePath() const { return path; }
    // Null when the name does not match the camera's pattern exactly.
    // Parsed on first use: the date parser costs more than the whole rest of
    // a folder scan. Safe from any thread.
    const QDateTime& startTime() const;
    ClipType type() const { return kind; }
    // The clip's files in channel order, at least its own; each played from
    // its offset against the first.
    const QList<ClipFile>& files() const { return parts; }
    bool hasSeveralFiles() const { return parts.size() > 1; }

private:
    QFileInfo info;
    QList<ClipFile> parts;
    QString path;
    ClipType kind = ClipOther;
    mutable std::once_flag parsed;
    mutable QDateTime start;
};

// The recording date shown on the instrument panel, "2013.03.25" for
// REC_2013_03_25_14_05_09.mp4. Names of other forms give whatever the same
// text steps leave; nothing is checked.
QString clipDateText(const QString& fileName);

// The start time a camera name carries (REC_ or EVS_, then
// yyyy_MM_dd_hh_mm_ss, then .mp4 or .avi, any case); null for other names.
QDateTime recordingTimeInName(const QString& fileName);

// The camera's wall clock at the recording start in a camera name (REC_ or
// EVS_, then yyyy_MM_dd_hh_mm_ss, then any extension), as ms since 1970
// read without a zone. Unlike startTime(), which is read in local time, it
// exists for names inside a daylight-saving gap. Nothing for other names.
std::optional<qint64> nameWallClockMs(const QFileInfo& file);

// Recording order: clips with a start time in their name by that time, the
// others after them by file name. Stable: equal times keep their order.
void sortByRecording(QList<Clip*>& clips);

// Owner of every clip for the rest of the process. GUI thread only.
class ClipStore {
public:
    // A new clip for `file`, owned by the store; never null.
    static Clip* make(const QFileInfo& file);
    // A new clip of several files (see Clip(const QList<ClipFile>&)).
    static Clip* makeOfFiles(const QList<ClipFile>& files);
    static Clip* make(const QFileInfo& file, const QString& absolutePath);
    // Number of clips made so far (tests and diagnostics).
    static int count();
};
