#pragma once

#include <QDir>
#include <QString>

#include <dirent.h>

// Where the clips fixture put the test clips.
inline QString clipPath(const QString& name)
{
    return QDir(qEnvironmentVariable("QB731_FIXTURES")).filePath(QStringLiteral("clips/") + name);
}

// Threads of this process right now.
inline int threadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        closedir(dir);
    }
    return count;
}
