#include "settings/removable_drive.h"

#include "settings/mount_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

// mountinfo of a busy container host is a few hundred kilobytes.
constexpr qint64 maxMountInfoBytes = 16 * 1024 * 1024;

QString envOr(const char* name, const char* fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

QByteArray readSmallFile(const QString& path, qint64 limit)
{
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(limit);
}

// The sysfs folder of a block device ("/sys/devices/.../block/sdb/sdb1"), or
// empty when the numbers name no block device (tmpfs, proc and the like).
QString deviceFolder(const QString& sysfs, unsigned major, unsigned minor)
{
    return QFileInfo(sysfs + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor)).canonicalFilePath();
}

// The sysfs folder of the whole disk a device folder belongs to.
QString diskFolder(const QString& dev)
{
    // A partition sits in its disk's folder and has a "partition" file.
    if (QFileInfo::exists(dev + QLatin1String("/partition")))
        return QFileInfo(dev).absolutePath();
    return dev;
}

bool isRemovableDisk(const QString& disk)
{
    // Optical drives say removable = 1 but carry no camera card.
    if (QFileInfo(disk).fileName().startsWith(QLatin1String("sr")))
        return false;
    if (readSmallFile(disk + QLatin1String("/removable"), 16).trimmed() == "1")
        return true;
    // Cards in a built-in reader report removable = 0; they sit on the mmc
    // bus, where a soldered eMMC system disk does too: only type SD is a card.
    const QString subsystem = QFileInfo(disk + QLatin1String("/device/subsystem")).canonicalFilePath();
    const bool onMmcBus = QFileInfo(disk).fileName().startsWith(QLatin1String("mmcblk")) ||
                          (!subsystem.isEmpty() && QFileInfo(subsystem).fileName() == QLatin1String("mmc"));
    return onMmcBus && readSmallFile(disk + QLatin1String("/device/type"), 16).trimmed() == "SD";
}

// The sysfs folder of a mount's block device. File systems with an anonymous
// device number (0:N: FUSE's exfat and ntfs-3g, btrfs) name their device only
// in the mount source.
QString mountDeviceFolder(const QString& sysfs, const MountEntry& m)
{
    if (m.major != 0)
        return deviceFolder(sysfs, m.major, m.minor);
    const QString source = QFile::decodeName(m.source);
    if (!source.startsWith(QLatin1String("/dev/")))
        return QString();
    const QString resolved = QFileInfo(source).canonicalFilePath();
    const QString name = QFileInfo(resolved.isEmpty() ? source : resolved).fileName();
    if (name.isEmpty())
        return QString();
    return QFileInfo(sysfs + QLatin1String("/class/block/") + name).canonicalFilePath();
}

// Device name ("sdb1") -> label, from the by-label links.
QHash<QString, QString> labelsByDevice(const QString& devDisk)
{
    QHash<QString, QString> labels;
    const QDir dir(devDisk + QLatin1String("/by-label"));
    const QFileInfoList links = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (!link.isSymLink())
            continue;
        const QString target = QFileInfo(link.symLinkTarget()).fileName();
        if (!target.isEmpty())
            labels.insert(target, decodeLabelLinkName(link.fileName()));
    }
    return labels;
}

int hexDigit(QChar c)
{
    const char l = c.toLatin1();
    if (l >= '0' && l <= '9')
        return l - '0';
    if (l >= 'a' && l <= 'f')
        return l - 'a' + 10;
    if (l >= 'A' && l <= 'F')
        return l - 'A' + 10;
    return -1;
}

// A removable drive with the mount it was found in.
struct Listed {
    RemovableDrive drive;
    MountEntry mount;
};

QList<Listed> listDrives(const QString& mountInfoFile, const QString& sysfsFolder, const QString& devDiskFolder)
{
    QList<Listed> drives;
    QHash<QString, QString> labels;
    bool labelsRead = false;
    for (const MountEntry& m : parseMountInfo(readSmallFile(mountInfoFile, maxMountInfoBytes))) {
        // A bind mount of a folder inside a card is not the card's root, and
        // a removable disk mounted at "/" is the running system (a live USB).
        if (m.root != "/" || m.mountPoint.isEmpty() || m.mountPoint == QLatin1String("/"))
            continue;
        const QString device = mountDeviceFolder(sysfsFolder, m);
        if (device.isEmpty() || !isRemovableDisk(diskFolder(device)))
            continue;
        if (!labelsRead) {
            labels = labelsByDevice(devDiskFolder);
            labelsRead = true;
        }
        drives.append({{m.mountPoint, labels.value(QFileInfo(device).fileName())}, m});
    }
    std::stable_sort(drives.begin(), drives.end(),
                     [](const Listed& a, const Listed& b) { return a.drive.root < b.drive.root; });
    return drives;
}

// The drives of this system, or of the stand-ins the environment names.
QList<Listed> listDrivesHere()
{
    return listDrives(envOr("QB731_MOUNTINFO", "/proc/self/mountinfo"), envOr("QB731_SYSFS", "/sys"),
                      envOr("QB731_DEVDISK", "/dev/disk"));
}

} // namespace

QString cardPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return QString();
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString decodeLabelLinkName(const QString& linkName)
{
    // The link name came from the file system as UTF-8; its escapes are bytes.
    const QByteArray in = linkName.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            const int hi = hexDigit(QLatin1Char(in[i + 2]));
            const int lo = hexDigit(QLatin1Char(in[i + 3]));
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.append(in[i]);
    }
    return QString::fromUtf8(out);
}

QList<RemovableDrive> listRemovableDrives()
{
    QList<RemovableDrive> drives;
    for (const Listed& d : listDrivesHere())
        drives.append(d.drive);
    return drives;
}

std::optional<MountEntry> removableDriveMount(const QString& root)
{
    if (root.isEmpty())
        return std::nullopt;
    for (const Listed& d : listDrivesHere()) {
        if (d.drive.root == root)
            return d.mount;
    }
    return std::nullopt;
}

QList<RemovableDrive> listRemovableDrives(const QString& mountInfoFile, const QString& sysfsFolder,
                                          const QString& devDiskFolder)
{
    QList<RemovableDrive> drives;
    for (const Listed& d : listDrives(mountInfoFile, sysfsFolder, devDiskFolder))
        drives.append(d.drive);
    return drives;
}
