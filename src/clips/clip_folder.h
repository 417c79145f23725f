#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class Clip;

// The clips of one folder, scanned once at construction, keyed and ordered by
// file name (case-sensitive UTF-16 order: EVS_ before REC_, lower case last).
// With a subfolder depth the clips of the subfolders down to that depth are
// taken too (a card's root holds its clips in folders of their own), keyed by
// their path below the folder. Files of one moment from different cameras
// of one device (by name, or in sibling camera folders) are one clip. The clips belong to ClipStore and survive the
// folder. One thread at a time: made on a worker, then handed to the GUI.
class ClipFolder {
public:
    // Folders below this many levels are not looked into; symbolic links to
    // folders are not followed, so a link cannot make the scan go round.
    static constexpr int CardDepth = 2;

    explicit ClipFolder(const QString& path, int subfolderDepth = 0);

    // True when the folder holds an entry named *.mp4 or *.avi (any case),
    // of any kind and size, hidden ones too; the listing stops at the first.
    static bool hasClipNamedEntry(const QString& path);

    // `path` as the viewer opens a folder: its own clips, or, when it holds
    // none, the clips of its folders down to CardDepth (a card's root).
    static std::unique_ptr<ClipFolder> forViewer(const QString& path);

    const QString& path() const { return folderPath; }
    bool hasClips() const { return !clips.isEmpty(); }
    // The clips in file-name order.
    const QList<Clip*>& values() const { return clips; }

private:
    // A clip under its key: its path below the folder.
    using Keyed = std::vector<std::pair<QString, Clip*>>;

    // Files of one moment from different cameras become one clip, under
    // the key of its first file (see pairFiles).
    void pair();
    void scan(const QString& folder, const QString& prefix, int depthLeft, Keyed& keyed);

    QString folderPath;
    // In key order; the keys themselves are not kept (a card holds tens of
    // thousands of clips).
    QList<Clip*> clips;
};
