#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Presents plain folders as removable disks to listRemovableDrives(): a
// mountinfo file, a sysfs tree whose disks say removable = 1 and by-label
// links, all in a temporary folder, named through the drive listing's
// environment overrides.
class FakeDrives {
public:
    FakeDrives() { QDir().mkpath(path("media")); }

    // A removable disk mounted at <tmp>/media/<name>, labelled `label`; the
    // mount point is made and returned.
    QString add(const QString& name, const QString& label)
    {
        const int n = count++;
        const QString disk = QStringLiteral("sd%1").arg(QChar('b' + n));
        const QString part = disk + QLatin1Char('1');
        const QString diskFolder = path("sys/devices/usb/block/") + disk;
        const QString partFolder = diskFolder + QLatin1Char('/') + part;
        QDir().mkpath(partFolder);
        QDir().mkpath(path("sys/dev/block"));
        QDir().mkpath(path("dev/by-label"));
        write(diskFolder + QLatin1String("/removable"), "1\n");
        write(partFolder + QLatin1String("/partition"), "1\n");
        const int minor = 16 * (n + 1) + 1;
        QFile::link(partFolder, path("sys/dev/block/8:") + QString::number(minor));
        QFile::link(QStringLiteral("../../") + part, path("dev/by-label/") + label);

        const QString root = path("media/") + name;
        QDir().mkpath(root);
        mountInfo += QStringLiteral("%1 20 8:%2 / %3 rw,relatime shared:%1 - vfat /dev/%4 rw\n")
                         .arg(40 + n)
                         .arg(minor)
                         .arg(root, part)
                         .toUtf8();
        write(path("mountinfo"), mountInfo);
        return root;
    }

    // Points the drive listing of this process at the fake system.
    void install()
    {
        write(path("mountinfo"), mountInfo);
        qputenv("QB731_MOUNTINFO", path("mountinfo").toUtf8());
        qputenv("QB731_SYSFS", path("sys").toUtf8());
        qputenv("QB731_DEVDISK", path("dev").toUtf8());
    }

    QString path(const QString& rel) const { return tmp.filePath(rel); }

private:
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }

    QTemporaryDir tmp;
    QByteArray mountInfo;
    int count = 0;
};
