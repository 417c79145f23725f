#pragma once

#include <QList>
#include <QMap>
#include <QString>

class Clip;

// The clips of one folder, scanned once at construction, keyed and ordered by
// file name (case-sensitive UTF-16 order: EVS_ before REC_, lower case last).
// The clips belong to ClipStore and survive the folder. GUI thread only.
class ClipFolder {
public:
    explicit ClipFolder(const QString& path);

    const QString& path() const { return folderPath; }
    bool hasClips() const { return !clips.isEmpty(); }
    // The clips in file-name order.
    QList<Clip*> values() const { return clips.values(); }

private:
    void scan();

    QString folderPath;
    QMap<QString, Clip*> clips;
};
