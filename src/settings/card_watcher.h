#pragma once

#include "settings/removable_drive.h"

#include <QList>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QSocketNotifier;

// Follows the removable drives as cards are put in and taken out, without a
// timer: the kernel marks an open /proc/self/mountinfo with an exceptional
// condition (POLLPRI) on every mount and unmount. A mountinfo file given in
// its place (QB731_MOUNTINFO: tests, the demo card) is a regular file, which
// poll never marks; a file watcher on it feeds the same re-check. GUI thread only.
class CardWatcher : public QObject {
    Q_OBJECT
public:
    // Watches the mountinfo the drive listing reads (QB731_MOUNTINFO or the kernel's).
    explicit CardWatcher(QObject* parent = nullptr);
    ~CardWatcher() override;

    // The drives as last seen, sorted by root.
    const QList<RemovableDrive>& drives() const { return current; }

    // True when the kernel's mount notification is in use: the kernel's
    // mountinfo is open and polled for its exceptional condition.
    bool followsKernel() const;

public slots:
    // Lists the drives again and reports a difference. Also what both
    // notifications call.
    void recheck();

signals:
    // The mount table changed, whether or not a removable drive did.
    void mountTableChanged();
    // Drives that came and went since the last report; never both empty.
    void drivesChanged(const QList<RemovableDrive>& added, const QList<RemovableDrive>& removed);

private:
    void onMountTableChanged();

    QString mountInfoPath;
    int descriptor = -1;
    QSocketNotifier* notifier = nullptr;
    QFileSystemWatcher* fileWatcher = nullptr;
    QList<RemovableDrive> current;
};
