#pragma once

#include "clips/recording_time.h"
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
// ends, so list rows and players may keep plain pointers to them. A clip
// holds its absolute path and little else: a card lists tens of thousands,
// and everything else is made or read when first asked for.
class Clip {
public:
    explicit Clip(const QFileInfo& file);
    // A clip of several files of one moment, one per camera; the first is
    // channel 0 and gives the clip its file (name, telemetry, times).
    explicit Clip(const QList<ClipFile>& files);
    // With the file's absolute path known already (a folder scan's), and
    // the path as the folder's listing gives it where that is another.
    explicit Clip(const QString& absolutePath, const QString& listedPath = QString());
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;

    // The file as it was found, made anew at each call: nothing of it is
    // cached, so a file that went or changed is seen as it is now.
    QFileInfo fileInfo() const { return QFileInfo(listed.isEmpty() ? path : listed); }
    // The absolute path, fixed at construction: safe to read from any thread.
    const QString& filePath() const { return path; }
    // The name without its folder.
    QString fileName() const { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }
    // Null when the name does not match the camera's pattern exactly.
    // Parsed on first use: the date parser costs more than the whole rest of
    // a folder scan. Safe from any thread.
    const QDateTime& startTime() const;
    ClipType type() const { return kind; }
    // When the recording started and by which camera, by the one rule every
    // use beyond the two above takes (readClipRecording). Read on first use,
    // which opens the file only for a name without a time. Safe from any thread.
    const ClipRecording& recording() const;
    // The clip's files in channel order, at least its own; each played from
    // its offset against the first. Made on first use for a clip of one file.
    const QList<ClipFile>& files() const;
    bool hasSeveralFiles() const { return several; }

private:
    QString path;
    QString listed; // empty when the same as `path` (nearly always)
    ClipType kind = ClipOther;
    bool several = false;
    mutable std::once_flag parsed;
    mutable std::once_flag recorded;
    mutable std::once_flag partsMade;
    mutable QDateTime start;
    mutable ClipRecording recordingRead;
    mutable QList<ClipFile> parts;
};

// The recording date shown on the instrument panel, "2013.03.25" for
// REC_2013_03_25_14_05_09.mp4. Names of other forms give whatever the same
// text steps leave; nothing is checked.
QString clipDateText(const QString& fileName);

// Recording order: clips with a recording time by that time, the others
// after them by file name. Stable: equal times keep their order.
void sortByRecording(QList<Clip*>& clips);

// Owner of every clip for the rest of the process. Any thread: a folder is
// scanned on a worker.
class ClipStore {
public:
    // A new clip for `file`, owned by the store; never null.
    static Clip* make(const QFileInfo& file);
    // A new clip of several files (see Clip(const QList<ClipFile>&)).
    static Clip* makeOfFiles(const QList<ClipFile>& files);
    static Clip* makeOfPath(const QString& absolutePath, const QString& listedPath = QString());
    // Number of clips made so far (tests and diagnostics).
    static int count();
};
