#pragma once

#include "settings/device_settings.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

// Small file helpers for the card trees the settings tests build.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry under `folder` (hidden ones too), by its path relative to the
// folder, with its bytes; a folder reads "<dir>", anything else that is not
// a regular file (a pipe, a device) "<special>" and is never opened.
using FolderContents = QMap<QString, QByteArray>;
inline FolderContents folderContents(const QString& folder)
{
    FolderContents s;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        s.insert(QDir(folder).relativeFilePath(p),
                 fi.isDir() ? QByteArray("<dir>") : fi.isFile() ? readBytes(p) : QByteArray("<special>"));
    }
    return s;
}

// The files a save writes, in its order: the value files, then settime.dat
// when the clock is asked for.
inline QStringList savedFileNames(bool clock)
{
    QStringList names;
    for (const auto& f : DeviceSettings::fields())
        names << QStringLiteral("set%1.dat").arg(QLatin1String(f.key));
    if (clock)
        names << QStringLiteral("settime.dat");
    return names;
}
