/*
 * Checks which mounts are reported as removable drives, and how mount points and volume labels are
 * decoded, without depending on the disks of the machine running the tests. initTestCase runs
 * first and builds fake device and label trees in a temporary folder; the later tests share them
 * and leave them unchanged. Listing tests write a new mountinfo file per call, pass it with both
 * tree paths to listRemovableDrives, and compare the returned roots and labels. The remaining
 * tests feed text straight to the mountinfo parser and the two decoders.
 */
#include <QtTest>

#include "settings/card_files.h"
#include "settings/mount_info.h"
#include "settings/removable_drive.h"

#include <QTemporaryDir>

// Fake /sys and /dev/disk trees with these block devices:
//   8:1, 8:2     sda1, sda2       fixed disk (removable 0)
//   8:17         sdb1             USB stick partition (removable 1)
//   8:32         sdc              removable disk with a file system on the whole disk
//   179:1        mmcblk0p1        SD card in a built-in reader (removable 0, type SD)
//   179:8, 179:9 mmcblk1p1, p2    soldered eMMC system disk (removable 0, type MMC)
//   180:1        cardx1           card whose disk's device sits on the mmc bus (removable 0, type SD)
//   8:49         sdd1             removable, no label link
//   11:0         sr0              optical drive (removable 1)
// Labels: sdb1 "SD CARD" (escaped space), mmcblk0p1 "카메라" (plain UTF-8),
// sdc "été" (escaped UTF-8 bytes), cardx1 "A\B" (escaped backslash).
class TestRemovableDrives : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listing_data();
    void listing();
    void missingSources();
    void environmentOverrides();
    void mountEscapes_data();
    void mountEscapes();
    void mountInfoFields();
    void labelNames_data();
    void labelNames();

private:
    // Owns the folder holding everything the tests write and removes it when the test object is
    // destroyed. The two paths below stay empty until initTestCase sets them.
    QTemporaryDir tmp;
    QString sys, dev;
    QString writeMountInfo(const QStringList& lines);
    void addDevice(const QString& diskPath, const QString& partition, const QString& number, const char* removable);
    void addLabel(const QString& linkName, const QString& device);
};

// Adds one block device. diskPath is relative to the fake devices folder, and an empty partition
// means the device number belongs to the whole disk. Calling it twice for one disk, as for sda1
// and sda2, just rewrites the same removable flag. A failing QVERIFY leaves only this helper, but
// the failure is still recorded against initTestCase, so QtTest skips the tests.
void TestRemovableDrives::addDevice(const QString& diskPath, const QString& partition, const QString& number,
                                    const char* removable)
{
    const QString disk = sys + "/devices/" + diskPath;
    // The flag belongs to the disk folder, so for a partition it has to be looked up one level
    // above the link's target.
    QVERIFY(writeBytes(disk + "/removable", removable));
    QString target = disk;
    if (!partition.isEmpty()) {
        target += "/" + partition;
        // This file exists only in partition folders, which sets sdb1 apart from a whole disk such
        // as sdc.
        QVERIFY(writeBytes(target + "/partition", "1\n"));
    }
    QVERIFY(QDir().mkpath(sys + "/dev/block"));
    // Real sysfs links are relative; so are these.
    QVERIFY(QFile::link(QDir(sys + "/dev/block").relativeFilePath(target), sys + "/dev/block/" + number));
    // Mounts by name (FUSE) find the device through class/block.
    QVERIFY(QDir().mkpath(sys + "/class/block"));
    QVERIFY(QFile::link(QDir(sys + "/class/block").relativeFilePath(target),
                        sys + "/class/block/" + QFileInfo(target).fileName()));
}

// The link leads from by-label up to the fake dev folder, where no device node is created. It
// therefore dangles, and the label must be matched through the link's target name, not by opening
// the target.
void TestRemovableDrives::addLabel(const QString& linkName, const QString& device)
{
    QVERIFY(QFile::link("../../" + device, dev + "/by-label/" + linkName));
}

void TestRemovableDrives::initTestCase()
{
    QVERIFY(tmp.isValid());
    sys = tmp.filePath("sys");
    dev = tmp.filePath("dev/disk");
    addDevice("pci0/ata1/block/sda", "sda1", "8:1", "0\n");
    addDevice("pci0/ata1/block/sda", "sda2", "8:2", "0\n");
    addDevice("pci0/usb1/block/sdb", "sdb1", "8:17", "1\n");
    // No line feed after the flag here, unlike the other disks, so both forms of the attribute get
    // read.
    addDevice("pci0/usb2/block/sdc", "", "8:32", "1");
    addDevice("platform/mmc0/mmc0:0001/block/mmcblk0", "mmcblk0p1", "179:1", "0\n");
    QVERIFY(writeBytes(sys + "/devices/platform/mmc0/mmc0:0001/block/mmcblk0/device/type", "SD\n"));
    addDevice("platform/mmc1/mmc1:0001/block/mmcblk1", "mmcblk1p1", "179:8", "0\n");
    addDevice("platform/mmc1/mmc1:0001/block/mmcblk1", "mmcblk1p2", "179:9", "0\n");
    QVERIFY(writeBytes(sys + "/devices/platform/mmc1/mmc1:0001/block/mmcblk1/device/type", "MMC\n"));
    addDevice("pci0/rdr/card0/block/cardx", "cardx1", "180:1", "0\n");
    // Read through the disk's device link made below, as cardx/device/type. The disk's name does
    // not start with mmcblk, so the subsystem link to bus/mmc is what shows it is on that bus.
    QVERIFY(writeBytes(sys + "/devices/pci0/rdr/card0/type", "SD\n"));
    addDevice("pci0/usb3/block/sdd", "sdd1", "8:49", "1\n");
    addDevice("pci0/ata2/block/sr0", "", "11:0", "1\n");
    QVERIFY(QDir().mkpath(sys + "/bus/mmc"));
    // Needs the cardx folder, so addDevice for it has to run earlier.
    QVERIFY(QFile::link(sys + "/devices/pci0/rdr/card0", sys + "/devices/pci0/rdr/card0/block/cardx/device"));
    QVERIFY(QFile::link(sys + "/bus/mmc", sys + "/devices/pci0/rdr/card0/subsystem"));

    QVERIFY(QDir().mkpath(dev + "/by-label"));
    addLabel("SD\\x20CARD", "sdb1");
    addLabel(QString::fromUtf8("카메라"), "mmcblk0p1");
    addLabel("\\xc3\\xa9t\\xc3\\xa9", "sdc");
    addLabel("A\\x5cB", "cardx1");
    // A label on a fixed disk, which must not be enough to get it listed.
    addLabel("ROOTFS", "sda2");
    // Not a link: ignored.
    QVERIFY(writeBytes(dev + "/by-label/STRAY", "sdd1"));
}

QString TestRemovableDrives::writeMountInfo(const QStringList& lines)
{
    // Numbers the files so that no call overwrites an earlier one. The lines are joined without a
    // final line feed, so the last entry ends at the end of the file.
    static int serial = 0;
    const QString path = tmp.filePath(QStringLiteral("mountinfo%1").arg(++serial));
    writeBytes(path, lines.join('\n').toUtf8());
    return path;
}

namespace {
// A mountinfo line for a device, in the kernel's layout.
QString mount(const QString& number, const QString& mountPoint, const QString& root = "/",
              const QString& optional = "shared:1")
{
    static int id = 20;
    ++id;
    // The id is filled in first, then the four strings in a single pass, so a percent sign in a
    // path would not be taken as a placeholder. mount("8:17", "/mnt/a") gives "<id> 1 8:17 /
    // /mnt/a rw,nosuid,relatime shared:1 - vfat /dev/x rw,uid=1000". As /dev/x is in no tree,
    // these mounts can be found only by number.
    return QStringLiteral("%1 1 %2 %3 %4 rw,nosuid,relatime %5 - vfat /dev/x rw,uid=1000")
        .arg(id)
        .arg(number, root, mountPoint, optional);
}
} // namespace

void TestRemovableDrives::listing_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected"); // "root|label"

    QTest::newRow("stick and card, sorted by root")
        << QStringList{mount("8:2", "/"), mount("179:1", "/media/u/card"), mount("8:17", "/media/u/a-stick")}
        << QStringList{"/media/u/a-stick|SD CARD", QString::fromUtf8("/media/u/card|카메라")};
    QTest::newRow("eMMC system disk (type MMC) left out, SD card (type SD) listed")
        << QStringList{mount("179:8", "/"), mount("179:9", "/boot/efi"), mount("179:1", "/media/u/card")}
        << QStringList{QString::fromUtf8("/media/u/card|카메라")};
    // The stick has removable 1 but is mounted at "/", so it counts as the system disk; the second
    // removable disk is still listed.
    QTest::newRow("removable disk holding the running system left out")
        << QStringList{mount("8:17", "/"), mount("8:32", "/mnt/x")} << QStringList{QString::fromUtf8("/mnt/x|été")};
    QTest::newRow("optical drive left out") << QStringList{mount("11:0", "/media/u/cdrom"), mount("8:17", "/mnt/s")}
                                            << QStringList{"/mnt/s|SD CARD"};
    // Numbers such as 0:50 have no entry in dev/block, so the device comes from the source field:
    // /dev/sdb1 is looked up as class/block/sdb1. sda1 is found but fixed, u@h: is no device path,
    // and sdz9 has no entry.
    QTest::newRow("FUSE mount of /dev/sdb1 listed, of a fixed disk or a remote left out")
        << QStringList{"50 1 0:50 / /media/u/exfat rw,nosuid shared:9 - fuseblk /dev/sdb1 rw,user_id=0",
                       "51 1 0:51 / /mnt/fixed rw - fuseblk /dev/sda1 rw", "52 1 0:52 / /mnt/ssh rw - fuse.sshfs u@h: rw",
                       "53 1 0:53 / /mnt/gone rw - fuseblk /dev/sdz9 rw"}
        << QStringList{"/media/u/exfat|SD CARD"};
    QTest::newRow("fixed disks skipped")
        << QStringList{mount("8:2", "/"), mount("8:1", "/boot/efi")} << QStringList{};
    QTest::newRow("file system on the whole disk") << QStringList{mount("8:32", "/mnt/x")}
                                                   << QStringList{QString::fromUtf8("/mnt/x|été")};
    QTest::newRow("card on the mmc bus") << QStringList{mount("180:1", "/mnt/r")} << QStringList{"/mnt/r|A\\B"};
    QTest::newRow("no label link") << QStringList{mount("8:49", "/mnt/d")} << QStringList{"/mnt/d|"};
    QTest::newRow("escaped mount point")
        << QStringList{mount("8:17", "/media/u/SD\\040CARD\\011t\\012n\\134b")}
        << QStringList{"/media/u/SD CARD\tt\nn\\b|SD CARD"};
    QTest::newRow("non-ASCII mount point")
        << QStringList{mount("8:17", QString::fromUtf8("/media/u/카메라"))}
        << QStringList{QString::fromUtf8("/media/u/카메라|SD CARD")};
    // The fourth field is /DCIM instead of "/", meaning the mount shows only a folder of the file
    // system.
    QTest::newRow("bind mount of a folder on the card skipped")
        << QStringList{mount("8:17", "/media/u/s"), mount("8:17", "/srv/dcim", "/DCIM")}
        << QStringList{"/media/u/s|SD CARD"};
    QTest::newRow("one card at two mount points")
        << QStringList{mount("8:17", "/mnt/b"), mount("8:17", "/mnt/a")}
        << QStringList{"/mnt/a|SD CARD", "/mnt/b|SD CARD"};
    // Passing "-" yields two dashes in a row; the replace merges them into the one separator,
    // leaving a line with no optional fields.
    QTest::newRow("no optional fields, many optional fields")
        << QStringList{mount("8:17", "/mnt/a", "/", "-").replace(" - - ", " - "),
                       mount("179:1", "/mnt/b", "/", "shared:1 master:2 propagate_from:3 unbindable")}
        << QStringList{"/mnt/a|SD CARD", QString::fromUtf8("/mnt/b|카메라")};
    QTest::newRow("virtual file systems and unknown numbers")
        << QStringList{"25 1 0:22 / /proc rw - proc proc rw", "26 1 0:45 / /tmp rw - tmpfs tmpfs rw",
                       mount("8:99", "/mnt/unknown"), mount("999:1", "/mnt/big")}
        << QStringList{};
    // Nearly all the bad lines name the removable 8:17, so wrongly accepting one would add an
    // extra drive. They lack the separator, the major number or the type, use a wrong number
    // format, or stop early; 99999999999 does not fit in 32 bits. The good line must survive with
    // bad ones on both sides.
    QTest::newRow("odd lines around a good one")
        << QStringList{"", "garbage", "1 2 8:17 / /mnt/nodash rw shared:1 vfat /dev/x rw",
                       "1 2 8-17 / /mnt/badnumber rw - vfat /dev/x rw", "1 2 :17 / /mnt/nomajor rw - vfat /dev/x rw",
                       "1 2 8:17x / /mnt/junk rw - vfat /dev/x rw", "1 2 8:17 / /mnt/notype rw -",
                       "1 2 8:99999999999 / /mnt/huge rw - vfat /dev/x rw", "   ", "\t\t",
                       mount("8:17", "/mnt/good"), "1 2 8:17 / /mnt/short"}
        << QStringList{"/mnt/good|SD CARD"};
    // The type is the last field required: this line is accepted without a source, while
    // /mnt/notype above is dropped.
    QTest::newRow("last line without line feed, type without source")
        << QStringList{"1 2 8:17 / /mnt/last rw - vfat"} << QStringList{"/mnt/last|SD CARD"};
}

void TestRemovableDrives::listing()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);
    QStringList actual;
    // Flattening each drive to "root|label" lets one comparison cover content, order and count.
    for (const RemovableDrive& d : listRemovableDrives(writeMountInfo(lines), sys, dev))
        actual << d.root + "|" + d.volumeLabel;
    QCOMPARE(actual, expected);
}

void TestRemovableDrives::missingSources()
{
    const QString info = writeMountInfo({mount("8:17", "/mnt/a")});
    // Without mount data there is nothing to list, and without sysfs no device can be shown to be
    // removable, so both give an empty list.
    QCOMPARE(listRemovableDrives(tmp.filePath("none"), sys, dev), QList<RemovableDrive>{});
    QCOMPARE(listRemovableDrives(info, tmp.filePath("none"), dev), QList<RemovableDrive>{});
    // Without the by-label folder the drive stays, with an empty label.
    QCOMPARE(listRemovableDrives(info, sys, tmp.filePath("none")), (QList<RemovableDrive>{{"/mnt/a", ""}}));
    QCOMPARE(listRemovableDrives(QString(), QString(), QString()), QList<RemovableDrive>{});
}

void TestRemovableDrives::environmentOverrides()
{
    const QString info = writeMountInfo({mount("8:17", "/mnt/a"), mount("8:2", "/")});
    qputenv("QB731_MOUNTINFO", info.toLocal8Bit());
    qputenv("QB731_SYSFS", sys.toLocal8Bit());
    qputenv("QB731_DEVDISK", dev.toLocal8Bit());
    const QList<RemovableDrive> drives = listRemovableDrives();
    // Unset before the comparison, because a failing QCOMPARE returns at once and would leave the
    // variables set for later tests. The last call below also needs them gone to reach the real
    // system.
    qunsetenv("QB731_MOUNTINFO");
    qunsetenv("QB731_SYSFS");
    qunsetenv("QB731_DEVDISK");
    QCOMPARE(drives, (QList<RemovableDrive>{{"/mnt/a", "SD CARD"}}));
    // The real system: whatever is there, the call returns.
    listRemovableDrives();
}

void TestRemovableDrives::mountEscapes_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("space, tab, lf, backslash") << QByteArray("a\\040b\\011c\\012d\\134e") << QByteArray("a b\tc\nd\\e");
    // Octal 303 is 3*64 + 3 = 195 (0xC3) and 251 is 2*64 + 5*8 + 1 = 169 (0xA9), the UTF-8 bytes
    // of é. The decoder returns raw bytes.
    QTest::newRow("high byte") << QByteArray("\\303\\251") << QByteArray("\xc3\xa9");
    QTest::newRow("too short at the end") << QByteArray("a\\04") << QByteArray("a\\04");
    QTest::newRow("not octal") << QByteArray("\\089\\x41") << QByteArray("\\089\\x41");
    // Octal 477 is 319, above the byte limit of 255, so the text is kept as it is.
    QTest::newRow("past a byte") << QByteArray("\\477") << QByteArray("\\477");
    QTest::newRow("lone backslash") << QByteArray("\\") << QByteArray("\\");
    // Decoding is a single pass: \134 becomes a backslash, and the 040 after it stays plain
    // digits. A second pass would turn it into a space.
    QTest::newRow("escaped backslash then digits") << QByteArray("\\134040") << QByteArray("\\040");
}

void TestRemovableDrives::mountEscapes()
{
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, decoded);
    QCOMPARE(decodeMountEscapes(field), decoded);
}

void TestRemovableDrives::mountInfoFields()
{
    // An escape takes exactly three digits, so \0402 is a space followed by 2. The first line has
    // an optional field and the second has none, so the type must be located from the dash.
    const QList<MountEntry> e = parseMountInfo(
        "36 35 98:0 /mnt1 /mnt\\0402 rw,noatime master:1 - ext3 /dev/my\\040root rw,errors=continue\n"
        "37 35 0:5 / /dev rw - devtmpfs udev rw\n");
    // Checked first, since a failure returns before the entries are indexed.
    QCOMPARE(e.size(), 2);
    QCOMPARE(e[0].mountId, 36u);
    QCOMPARE(e[0].major, 98u);
    QCOMPARE(e[0].minor, 0u);
    QCOMPARE(e[0].root, QByteArray("/mnt1"));
    QCOMPARE(e[0].mountPoint, QStringLiteral("/mnt 2"));
    QCOMPARE(e[0].fsType, QByteArray("ext3"));
    QCOMPARE(e[0].source, QByteArray("/dev/my root"));
    // The parser keeps virtual file systems; leaving them out is up to the listing.
    QCOMPARE(e[1].fsType, QByteArray("devtmpfs"));
}

void TestRemovableDrives::labelNames_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("label");
    QTest::newRow("space") << "SD\\x20CARD" << "SD CARD";
    QTest::newRow("upper-case hex, slash") << "A\\x2FB" << "A/B";
    // Three escapes form one character, so the bytes must be gathered before UTF-8 decoding.
    QTest::newRow("escaped UTF-8") << "\\xec\\xb9\\xb4" << QString::fromUtf8("카");
    QTest::newRow("plain UTF-8") << QString::fromUtf8("카메라") << QString::fromUtf8("카메라");
    QTest::newRow("not hex stays") << "a\\xzz" << "a\\xzz";
    QTest::newRow("short escape at the end") << "a\\x4" << "a\\x4";
    // 0xFF never occurs in UTF-8, so it turns into the replacement character U+FFFD, written here
    // as its bytes EF BF BD.
    QTest::newRow("invalid UTF-8 replaced") << "a\\xff" << QString::fromUtf8("a\xef\xbf\xbd");
}

void TestRemovableDrives::labelNames()
{
    QFETCH(QString, link);
    QFETCH(QString, label);
    QCOMPARE(decodeLabelLinkName(link), label);
}

// Runs the tests without a GUI, so no display is needed. The moc include must follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRemovableDrives)
#include "test_removable_drives.moc"
