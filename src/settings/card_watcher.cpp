#include "settings/card_watcher.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

CardWatcher::CardWatcher(QObject* parent)
    : QObject(parent)
    , mountInfoPath(qEnvironmentVariable("QB731_MOUNTINFO"))
    , current(listRemovableDrives())
{
    if (mountInfoPath.isEmpty())
        mountInfoPath = QStringLiteral("/proc/self/mountinfo");

    // The kernel's file is readable at any time, so only the exceptional
    // condition means something; poll never reports one for a regular file.
    descriptor = ::open(QFile::encodeName(mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        notifier = new QSocketNotifier(descriptor, QSocketNotifier::Exception, this);
        connect(notifier, &QSocketNotifier::activated, this, &CardWatcher::onMountTableChanged);
    }
    // A stand-in file is rewritten by whoever plays the kernel. Inotify never
    // fires on the kernel's own files, so only a stand-in is watched that way.
    if (!followsKernel()) {
        fileWatcher = new QFileSystemWatcher(QStringList{mountInfoPath}, this);
        connect(fileWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
            // A file replaced by a rename drops out of the watch: take it again.
            if (!fileWatcher->files().contains(mountInfoPath))
                fileWatcher->addPath(mountInfoPath);
            onMountTableChanged();
        });
    }
}

bool CardWatcher::followsKernel() const
{
    return notifier && mountInfoPath.startsWith(QLatin1String("/proc/"));
}

void CardWatcher::onMountTableChanged()
{
    emit mountTableChanged();
    recheck();
}

CardWatcher::~CardWatcher()
{
    delete notifier;
    if (descriptor >= 0)
        ::close(descriptor);
}

void CardWatcher::recheck()
{
    const QList<RemovableDrive> now = listRemovableDrives();
    QList<RemovableDrive> added;
    QList<RemovableDrive> removed;
    for (const RemovableDrive& d : now) {
        if (!current.contains(d))
            added << d;
    }
    for (const RemovableDrive& d : current) {
        if (!now.contains(d))
            removed << d;
    }
    current = now;
    if (!added.isEmpty() || !removed.isEmpty())
        emit drivesChanged(added, removed);
}
