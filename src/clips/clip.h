#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QString>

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

    const QFileInfo& fileInfo() const { return info; }
    // Null when the name does not match the camera's pattern exactly.
    const QDateTime& startTime() const { return start; }
    ClipType type() const { return kind; }

private:
    QFileInfo info;
    QDateTime start;
    ClipType kind = ClipOther;
};

// The recording date shown on the instrument panel, "2013.03.25" for
// REC_2013_03_25_14_05_09.mp4. Names of other forms give whatever the same
// text steps leave; nothing is checked.
QString clipDateText(const QString& fileName);

// Owner of every clip for the rest of the process. GUI thread only.
class ClipStore {
public:
    // A new clip for `file`, owned by the store; never null.
    static Clip* make(const QFileInfo& file);
    // Number of clips made so far (tests and diagnostics).
    static int count();
};
