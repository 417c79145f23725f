#include "clip_folder.h"

#include "clip.h"

#include <QDir>
#include <QFileInfo>

ClipFolder::ClipFolder(const QString& path, int subfolderDepth)
    : folderPath(path)
{
    scan(path, QString(), subfolderDepth);
}

void ClipFolder::scan(const QString& folder, const QString& prefix, int depthLeft)
{
    // Without QDir::CaseSensitive the name filters ignore case, so Movie.MP4
    // is found as on the camera's own file system. Only regular files: a
    // folder named "x.mp4" has a non-zero size here and is no clip.
    // The size comes from the listing's stat data; no file is opened. The map
    // orders the clips, so the listing need not sort them first.
    QDir dir(folder);
    dir.setNameFilters({ QStringLiteral("*.mp4"), QStringLiteral("*.avi") });
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Unsorted);
    const QFileInfoList entries = dir.entryInfoList();
    for (const QFileInfo& entry : entries) {
        if (entry.size() > 0)
            clips.insert(prefix + entry.fileName(), ClipStore::make(entry));
    }
    if (depthLeft <= 0)
        return;
    const QFileInfoList subfolders = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& sub : subfolders)
        scan(sub.filePath(), prefix + sub.fileName() + QLatin1Char('/'), depthLeft - 1);
}
