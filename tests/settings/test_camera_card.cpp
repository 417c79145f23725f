// Finding the camera's card among the drives, one rule per use, and following
// cards as they come and go: through a stand-in mountinfo file, and through
// the kernel's own notification on a real mount in a private namespace.

#include "fixtures/drives/fake_drives.h"
#include "settings/camera_card.h"
#include "settings/card_files.h"
#include "settings/card_watcher.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

class TestCameraCard : public QObject {
    Q_OBJECT
private slots:
    void findCameraCard_data();
    void findCameraCard();
    void modelAndClipFolder();
    void watcherFollowsStandInFile();
    void watcherFollowsKernelMounts();
};

void TestCameraCard::findCameraCard_data()
{
    // Each drive: "v" has update/version.txt, "s" a setting folder, "-" neither.
    QTest::addColumn<QStringList>("drives");
    QTest::addColumn<int>("settingsEditor");
    QTest::addColumn<int>("videoAdjustment");
    QTest::addColumn<int>("modelText");
    QTest::newRow("no drive") << QStringList{} << -1 << -1 << -1;
    QTest::newRow("stick only") << QStringList{"-"} << 0 << -1 << -1;
    QTest::newRow("stick then card") << QStringList{"-", "vs"} << 1 << 1 << 1;
    QTest::newRow("two cards: last for version, first for settings")
        << QStringList{"vs", "-", "vs"} << 2 << 0 << 2;
    QTest::newRow("setting folder without version")
        << QStringList{"s", "v", "-"} << 1 << 0 << 1;
    QTest::newRow("no card among sticks") << QStringList{"-", "-"} << 0 << -1 << -1;
}

void TestCameraCard::findCameraCard()
{
    QFETCH(QStringList, drives);
    QTemporaryDir tmp;
    QList<RemovableDrive> list;
    for (int i = 0; i < drives.size(); ++i) {
        const QString root = tmp.filePath(QStringLiteral("d%1").arg(i));
        QVERIFY(QDir().mkpath(root));
        if (drives[i].contains('v'))
            QVERIFY(writeBytes(root + "/update/version.txt", "QB731 1.0 0.1 12V"));
        if (drives[i].contains('s'))
            QVERIFY(QDir().mkpath(root + "/setting"));
        list.append({root, QString()});
    }
    QTEST(::findCameraCard(list, CardUse::SettingsEditor), "settingsEditor");
    QTEST(::findCameraCard(list, CardUse::VideoAdjustment), "videoAdjustment");
    QTEST(::findCameraCard(list, CardUse::ModelText), "modelText");
}

void TestCameraCard::modelAndClipFolder()
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QCOMPARE(cameraModelText(root), QString());
    QCOMPARE(cameraClipFolder(root), QString());
    QVERIFY(writeBytes(root + "/update/version.txt", "QB7X2E FW2.1 MC3 24V\r\n"));
    QCOMPARE(cameraModelText(root), QStringLiteral("QB7X2"));

    // Three levels down is past the search; two levels are found, the
    // shallower and then the first by name winning.
    QVERIFY(writeBytes(root + "/a/b/c/deep.mp4", "x"));
    QCOMPARE(cameraClipFolder(root), QString());
    QVERIFY(writeBytes(root + "/z/event/EVS_1.avi", "x"));
    QCOMPARE(cameraClipFolder(root), root + "/z/event");
    QVERIFY(writeBytes(root + "/y/normal/REC_1.mp4", "x"));
    QCOMPARE(cameraClipFolder(root), root + "/y/normal");
    QVERIFY(writeBytes(root + "/video/REC_2.mp4", "x"));
    QCOMPARE(cameraClipFolder(root), root + "/video");
    // A folder named like a clip is no clip.
    QVERIFY(QDir().mkpath(root + "/b/x.mp4"));
    QCOMPARE(cameraClipFolder(root), root + "/video");
}

void TestCameraCard::watcherFollowsStandInFile()
{
    // The stand-in covers everything after the kernel's mark: the re-check,
    // the comparison and the report.
    FakeDrives drives;
    const QString a = drives.add("a", "A");
    drives.install();
    CardWatcher watcher;
    QVERIFY(!watcher.followsKernel());
    QCOMPARE(watcher.drives(), (QList<RemovableDrive>{{a, "A"}}));
    QSignalSpy changed(&watcher, &CardWatcher::drivesChanged);

    const QString b = drives.add("b", "B");
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.takeFirst(), (QVariantList{QVariant::fromValue(QList<RemovableDrive>{{b, "B"}}),
                                                QVariant::fromValue(QList<RemovableDrive>{})}));
    QCOMPARE(watcher.drives().size(), 2);

    QVERIFY(drives.unmount(a));
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.takeFirst(), (QVariantList{QVariant::fromValue(QList<RemovableDrive>{}),
                                                QVariant::fromValue(QList<RemovableDrive>{{a, "A"}})}));
    QCOMPARE(watcher.drives(), (QList<RemovableDrive>{{b, "B"}}));

    // A rewrite that changes no drive reports nothing.
    QSignalSpy table(&watcher, &CardWatcher::mountTableChanged);
    QVERIFY(drives.unmount(a));
    QVERIFY(table.wait(5000));
    QCOMPARE(changed.count(), 0);
}

void TestCameraCard::watcherFollowsKernelMounts()
{
    // A private mount namespace lets the test mount for real without touching
    // the machine's mounts. The mount is a tmpfs whose source names the fake
    // sysfs's removable sdb1, the way FUSE card mounts name their device.
    if (::unshare(CLONE_NEWNS) != 0)
        QSKIP("no private mount namespace here (needs CAP_SYS_ADMIN)");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("mounts cannot be made private here");

    FakeDrives drives;
    const QString root = drives.add("kcard", "KCARD");
    QCOMPARE(FakeDrives::partitionName(0), QStringLiteral("sdb1"));
    drives.install();
    qunsetenv("QB731_MOUNTINFO");   // the kernel's own /proc/self/mountinfo
    CardWatcher watcher;
    QVERIFY(watcher.followsKernel());
    QVERIFY(!watcher.drives().contains({root, "KCARD"}));
    QSignalSpy changed(&watcher, &CardWatcher::drivesChanged);

    if (::mount("/dev/sdb1", QFile::encodeName(root).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("no tmpfs mount allowed here");
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.takeFirst().at(0).value<QList<RemovableDrive>>(), (QList<RemovableDrive>{{root, "KCARD"}}));

    QVERIFY(::umount(QFile::encodeName(root).constData()) == 0);
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.takeFirst().at(1).value<QList<RemovableDrive>>(), (QList<RemovableDrive>{{root, "KCARD"}}));
    QVERIFY(!watcher.drives().contains({root, "KCARD"}));
}

QTEST_GUILESS_MAIN(TestCameraCard)
#include "test_camera_card.moc"
