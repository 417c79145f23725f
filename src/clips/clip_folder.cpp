#include "clip_folder.h"

#include "clip.h"

#include <QDir>
#include <QFileInfo>

ClipFolder::ClipFolder(const QString& path)
    : folderPath(path)
{
    scan();
}

void ClipFolder::scan()
{
    // Without QDir::CaseSensitive the name filters ignore case, so Movie.MP4
    // is found as on the camera's own file system. Only regular files: a
    // folder named "x.mp4" has a non-zero size here and is no clip.
    // The size comes from the listing's stat data; no file is opened. The map
    // orders the clips, so the listing need not sort them first.
    QDir dir(folderPath);
    dir.setNameFilters({ QStringLiteral("*.mp4"), QStringLiteral("*.avi") });
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Unsorted);
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo& entry : entries) {
        if (entry.size() > 0)
            clips.insert(entry.fileName(), ClipStore::make(entry));
    }
}
