#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// One line of /proc/<pid>/mountinfo, as far as drive listing needs it.
struct MountEntry {
    unsigned mountId = 0;  // the mount's id, as statx() reports it for its files
    unsigned major = 0;
    unsigned minor = 0;
    QByteArray root;       // the mounted folder of the file system, escapes decoded
    QString mountPoint;    // escapes decoded, file-name decoding of the bytes
    QByteArray fsType;
    QByteArray source;
};

// Parses mountinfo text. Pure and total: a line that does not have the
// fields up to and including the file-system type is skipped.
QList<MountEntry> parseMountInfo(QByteArrayView text);

// The kernel's octal escapes (\040 space, \011 tab, \012 line feed, \134
// backslash) decoded; a backslash not followed by three octal digits stays.
QByteArray decodeMountEscapes(QByteArrayView field);
