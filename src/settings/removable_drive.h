#pragma once

#include "settings/mount_info.h"

#include <QList>
#include <QString>

#include <optional>

// One removable drive: a mounted file system on a removable disk (a USB stick,
// an SD card in a reader). Optical drives and eMMC system disks are not.
struct RemovableDrive {
    // Mount point, e.g. "/media/user/SDCARD"; no trailing slash unless "/".
    QString root;
    // File-system label, UTF-8 decoded; empty when there is none.
    QString volumeLabel;

    bool operator==(const RemovableDrive& o) const { return root == o.root && volumeLabel == o.volumeLabel; }
};

// The removable drives at the moment of the call, sorted by root. Never fails:
// anything unreadable just means fewer drives or an empty label. Reads
// /proc/self/mountinfo, /sys and /dev/disk, or the file and folders named by
// QB731_MOUNTINFO, QB731_SYSFS and QB731_DEVDISK when those are set.
QList<RemovableDrive> listRemovableDrives();
// The same over explicit sources: the mountinfo file, the folder standing for
// /sys and the folder standing for /dev/disk.
QList<RemovableDrive> listRemovableDrives(const QString& mountInfoFile, const QString& sysfsFolder,
                                          const QString& devDiskFolder);

// The mount of the removable drive at `root` now, or none when `root` is not
// one. A static mount point outlives its card as a plain folder, so a write
// checks that the folder it holds open is on this mount (its id).
std::optional<MountEntry> removableDriveMount(const QString& root);

// A by-label link name decoded: udev writes unsafe bytes as \xNN; the bytes are UTF-8.
QString decodeLabelLinkName(const QString& linkName);

// Paths on a card. One join, QDir style: exactly one '/' between the parts.
// An empty folder gives an empty path, never one relative to the working folder.
QString cardPath(const QString& folder, const QString& name);
inline QString cardPath(const QString& folder, const char* name) { return cardPath(folder, QLatin1String(name)); }
inline QString settingsFolder(const QString& root) { return cardPath(root, "setting"); }
inline QString updateFolder(const QString& root) { return cardPath(root, "update"); }
