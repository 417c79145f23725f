/*
 * Checks how a DeviceSettings record is filled from a card folder and written back, working on
 * real files in temporary folders. Loading starts from the field table's defaults, then takes
 * setting.dat lines, then the one-byte value files, which override them; saving writes one byte
 * per field in table order and the clock text last, if it was requested. Most tests build a small
 * card, load or save it, then compare the record, the SaveResult and the bytes on disk. The later
 * groups inject write errors, change the mount before a save, or plant links and pipes. The last
 * ones cover the version text and card paths.
 */
#include <QtTest>

#include "app/safe_file_write.h"
#include "fixtures/drives/fake_drives.h"
#include "fixtures/drives/hostile_entries.h"
#include "fixtures/drives/tmpfs_mount.h"
#include "fixtures/faults/write_faults.h"
#include "settings/card_file.h"
#include "settings/card_files.h"
#include "settings/device_settings.h"
#include "settings/removable_drive.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

using Files = QMap<QString, QByteArray>;
// "key=value" pairs checked after a load.
using Expect = QStringList;

// Lets a Files value travel through QVariant, which addColumn and QFETCH use. The alias is needed
// here: the map type spelled out has a comma, which the macro would take as a second argument.
// Expect needs no such line, being a plain QStringList.
Q_DECLARE_METATYPE(Files)

namespace {

// Looks each key up in the field table, so a misspelled key fails by name instead of passing
// unnoticed. A failing check returns from this helper only; the calling test is marked failed but
// runs on.
void checkValues(const DeviceSettings& s, const Expect& expect)
{
    for (const QString& pair : expect) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const DeviceSettings::Field* f = DeviceSettings::findField(key);
        QVERIFY2(f, qPrintable(key));
        // Comparing the rebuilt pair rather than the bare number puts the key in the failure
        // message. The expected text must therefore be plain decimal: an input of +2 is expected
        // as "hourvalue=2".
        QCOMPARE(QStringLiteral("%1=%2").arg(key).arg(s.value(*f)), pair);
    }
}

// Keys are paths relative to the folder, and writeBytes makes missing parents. A key such as
// "setbrightvalue.dat/x" thus yields a folder named setbrightvalue.dat, which one valueFiles row
// depends on.
void writeTree(const QString& folder, const Files& files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY(writeBytes(folder + QLatin1Char('/') + it.key(), it.value()));
}

} // namespace

// Qt Test runs the private slots in order and calls a test once for each row of the slot with the
// same name plus _data. All of them share this one object, so the temporary directory outlives a
// single row and every row needs a folder of its own.
class TestDeviceSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultsOfAnEmptyCard();
    void clockDefaultsAndSetClock();
    void fieldLookupByKey();

    void settingDat_data();
    void settingDat();
    void settingDatPresence();
    void settingDatBadInput_data();
    void settingDatBadInput();
    void settingDatHugeBinaryFile();

    void valueFiles_data();
    void valueFiles();

    void saveWritesEveryValueFile();
    void saveRoundTrip();
    void saveClock();
    void saveStopsAtAFolderInTheWay();
    void saveOnGoneOrReadOnlyCard_data();
    void saveOnGoneOrReadOnlyCard();
    void saveFailureKeepsOldFiles_data();
    void saveFailureKeepsOldFiles();
    void saveToCardOnlyOnItsMount_data();
    void saveToCardOnlyOnItsMount();

    void hostileEntries_data();
    void hostileEntries();

    void versionText_data();
    void versionText();
    void splitVersion_data();
    void splitVersion();
    void cardPaths_data();
    void cardPaths();

private:
    QTemporaryDir tmp;
    int serial = 0;
    // Gives a path and creates nothing, neither the setting folder nor the card above it; a test
    // makes as much of it as its case needs. Counting up first makes the first call card1/setting,
    // the next card2/setting, so no test sees another's files.
    QString freshFolder() { return tmp.filePath(QStringLiteral("card%1/setting").arg(++serial)); }
};

void TestDeviceSettings::defaultsOfAnEmptyCard()
{
    const QString folder = freshFolder();
    QVERIFY(QDir().mkpath(folder));
    // Both the empty folder and "no folder at all" give the table's defaults.
    for (const QString& f : {folder, QString()}) {
        const DeviceSettings s(f);
        // The list follows declaration order and has to stay in step with the 26 numbers below:
        // batteryvalue1 is the twelfth and pairs with 121, batteryvalue2 the thirteenth with 242.
        const QList<int> values = {s.resolutionvalue,   s.qualityvalue,      s.framevalue,        s.soundvalue,
                                   s.speakervalue,      s.hourvalue,         s.sensitivityvalue,  s.autoparkingvalue,
                                   s.parkingvalue,      s.motionvalue,       s.timeoffvalue,      s.batteryvalue1,
                                   s.batteryvalue2,     s.speedValue,        s.partitionvalue,    s.securityvalue,
                                   s.reversalvalue,     s.brightvalue,       s.sharpnessvalue,    s.contrastvalue,
                                   s.evtoverwritevalue, s.manuoverwritevalue, s.motoverwritevalue, s.sensitivityvalue1,
                                   s.sensitivityvalue2, s.mutevalue};
        QCOMPARE(values, (QList<int>{3, 3, 3, 1, 4, 1, 2, 1, 2, 2, 8, 121, 242, 1, 1, 1, 0, 4, 4, 4, 1, 1, 1, 8, 7, 0}));
        QCOMPARE(s.clockRequested, false);
        QCOMPARE(s.folder, f);
    }
    // The table walks the members in declaration order under their own names.
    QStringList keys;
    // The order matters beyond naming: savedFileNames walks the same table, and the save tests
    // work out from it which files come before a failure.
    for (const auto& field : DeviceSettings::fields())
        keys << QLatin1String(field.key);
    QCOMPARE(keys.join(' '),
             QStringLiteral("resolutionvalue qualityvalue framevalue soundvalue speakervalue hourvalue "
                            "sensitivityvalue autoparkingvalue parkingvalue motionvalue timeoffvalue batteryvalue1 "
                            "batteryvalue2 speedValue partitionvalue securityvalue reversalvalue brightvalue "
                            "sharpnessvalue contrastvalue evtoverwritevalue manuoverwritevalue motoverwritevalue "
                            "sensitivityvalue1 sensitivityvalue2 mutevalue"));
    // A right name could still carry a wrong member pointer, and values would then land in another
    // field. These two spot checks tie the name to the member.
    QCOMPARE(DeviceSettings::findField("speedValue")->member, &DeviceSettings::speedValue);
    QCOMPARE(DeviceSettings::findField("mutevalue")->member, &DeviceSettings::mutevalue);
}

void TestDeviceSettings::clockDefaultsAndSetClock()
{
    DeviceSettings s;
    // The pattern demands zero-padded parts, which parsing alone might not. The parsed time may
    // then differ from now by less than five seconds, to allow for the time between construction
    // and check.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d$")).match(s.clockText).hasMatch());
    const QDateTime clock = QDateTime::fromString(s.clockText, QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    QVERIFY(qAbs(clock.secsTo(QDateTime::currentDateTime())) < 5);

    s.setClock(true, QStringLiteral("2013-03-25-14-05-09"));
    QCOMPARE(s.clockRequested, true);
    QCOMPARE(s.clockText, QStringLiteral("2013-03-25-14-05-09"));
    s.resolutionvalue = 1;
    // A reset must drop the clock request along with the values, or a later save would still write
    // settime.dat. The text after it depends on the current time, so the test only asks that the
    // old request is gone.
    s.resetToDefaults();
    QCOMPARE(s.clockRequested, false);
    QCOMPARE(s.resolutionvalue, 3);
    QVERIFY(s.clockText != QStringLiteral("2013-03-25-14-05-09"));
}

void TestDeviceSettings::fieldLookupByKey()
{
    DeviceSettings s;
    const DeviceSettings::Field* f = DeviceSettings::findField(QStringLiteral("batteryvalue1"));
    QVERIFY(f);
    // Writing through the table entry and reading the member directly proves that both reach the
    // same storage.
    s.setValue(*f, 130);
    QCOMPARE(s.batteryvalue1, 130);
    // Lookup by name is exact: the capital V of speedValue matters.
    QVERIFY(!DeviceSettings::findField(QStringLiteral("speedvalue")));
    QVERIFY(!DeviceSettings::findField(QStringLiteral("")));
}

// Each row is one setting.dat and the values it must give. Where possible the expected number
// differs from the default, which tells "read as 0" from "line ignored": a bad qualityvalue gives
// 0, while an ignored line would leave 3.
void TestDeviceSettings::settingDat_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Expect>("expect");

    QTest::newRow("case ignored, space after colon") << QByteArray("RESOLUTIONVALUE: 2\n") << Expect{"resolutionvalue=2"};
    QTest::newRow("not a number is 0") << QByteArray("qualityvalue:x\n") << Expect{"qualityvalue=0"};
    QTest::newRow("empty value is 0") << QByteArray("qualityvalue:\n") << Expect{"qualityvalue=0"};
    QTest::newRow("trailing text is 0") << QByteArray("qualityvalue: 2 fps\n") << Expect{"qualityvalue=0"};
    QTest::newRow("space before colon") << QByteArray("framevalue : 2\n") << Expect{"framevalue=2"};
    QTest::newRow("crlf") << QByteArray("soundvalue:0\r\nspeakervalue:2\r\n") << Expect{"soundvalue=0", "speakervalue=2"};
    QTest::newRow("signs") << QByteArray("speakervalue:-3\nhourvalue:+2\n") << Expect{"speakervalue=-3", "hourvalue=2"};
    QTest::newRow("tabs and spaces trimmed") << QByteArray("batteryvalue1:\t 130 \t\n") << Expect{"batteryvalue1=130"};
    QTest::newRow("no colon: ignored") << QByteArray("speakervalue 2\n") << Expect{"speakervalue=4"};
    // A key has to start at the first character of its line. The leading space makes this line
    // match nothing, so the default 3 stays.
    QTest::newRow("leading space: no key") << QByteArray(" resolutionvalue:2\n") << Expect{"resolutionvalue=3"};
    // Matching asks only whether the text before the colon begins with the key; the rest up to the
    // first colon is skipped. Here "xyz=9" is passed over and the value is 1.
    QTest::newRow("key followed by more text") << QByteArray("resolutionvaluexyz=9:1\n") << Expect{"resolutionvalue=1"};
    // The value is all that follows the first colon, here "1:2". That is no number as a whole, so
    // the result is 0 and not 1.
    QTest::newRow("text after the first colon") << QByteArray("timeoffvalue:1:2\n") << Expect{"timeoffvalue=0"};
    QTest::newRow("overflow is 0") << QByteArray("timeoffvalue:99999999999\n") << Expect{"timeoffvalue=0"};
    QTest::newRow("smallest int") << QByteArray("timeoffvalue:-2147483648\n") << Expect{"timeoffvalue=-2147483648"};
    // One below the smallest int gives 0; out-of-range numbers are not clamped to the nearest
    // limit.
    QTest::newRow("just past it") << QByteArray("timeoffvalue:-2147483649\n") << Expect{"timeoffvalue=0"};
    QTest::newRow("sign alone") << QByteArray("timeoffvalue:-\n") << Expect{"timeoffvalue=0"};
    QTest::newRow("largest int") << QByteArray("timeoffvalue:2147483647\n") << Expect{"timeoffvalue=2147483647"};
    QTest::newRow("hex is not decimal") << QByteArray("timeoffvalue:0x10\n") << Expect{"timeoffvalue=0"};
    QTest::newRow("last line wins") << QByteArray("hourvalue:5\nhourvalue:6\n") << Expect{"hourvalue=6"};
    QTest::newRow("capital V any case") << QByteArray("speedvalue:2\n") << Expect{"speedValue=2"};
    // Because keys match as prefixes, this line also matches sensitivityvalue and sets both fields
    // to 6. The third field is not a prefix of it and keeps its default 7.
    QTest::newRow("prefix key takes the longer key's line")
        << QByteArray("sensitivityvalue1:6\n") << Expect{"sensitivityvalue=6", "sensitivityvalue1=6", "sensitivityvalue2=7"};
    QTest::newRow("prefix key: last line wins")
        << QByteArray("sensitivityvalue:3\nsensitivityvalue2:9\n") << Expect{"sensitivityvalue=9", "sensitivityvalue2=9"};
    // The same two lines as in the row above, swapped. The shorter key now has the last word with
    // 3, while its own line does not match the longer key, which stays 9.
    QTest::newRow("prefix key: own line last")
        << QByteArray("sensitivityvalue2:9\nsensitivityvalue:3\n") << Expect{"sensitivityvalue=3", "sensitivityvalue2=9"};
    QTest::newRow("reversal and sharpness never read")
        << QByteArray("reversalvalue:1\nsharpnessvalue:9\n") << Expect{"reversalvalue=0", "sharpnessvalue=4"};
    QTest::newRow("empty lines, no last line feed")
        << QByteArray("\n\n\r\nparkingvalue:1") << Expect{"parkingvalue=1"};
    QTest::newRow("unknown keys ignored")
        << QByteArray("volume:1\n#motionvalue:1\n") << Expect{"motionvalue=2"};
    // The explicit length 17 keeps the bytes after the NUL; without it the array would end at
    // "mutevalue". The NUL is skipped like other text between key and colon.
    QTest::newRow("NUL inside the key part")
        << QByteArray("mutevalue\0junk:1\n", 17) << Expect{"mutevalue=1"};
    QTest::newRow("NUL inside the value")
        << QByteArray("mutevalue:1\0\n", 13) << Expect{"mutevalue=0"};
    // In Latin-1 this byte is a superscript two. It must not pass for the digit 2: the result is
    // 0, where both a lenient reading and an ignored line would give 2.
    QTest::newRow("Latin-1 bytes in a value")
        << QByteArray("motionvalue:\xb2\n") << Expect{"motionvalue=0"};
    // "motionvalue:3" is 13 characters, so the padding brings the line to exactly the limit with
    // the line feed not counted. Such a line is still read.
    QTest::newRow("line at the length limit")
        << QByteArray("motionvalue:3") + QByteArray(DeviceSettings::maxSettingLineLength - 13, ' ') + '\n'
        << Expect{"motionvalue=3"};
    // The second motionvalue is the tail of the same overlong line. A reader that cut the line at
    // the limit would take 3 from its head, and one that resumed mid-line might take 1 from its
    // tail; the default 2 shows that neither happened.
    QTest::newRow("overlong line skipped whole, next read")
        << QByteArray("motionvalue:3") + QByteArray(DeviceSettings::maxSettingLineLength * 3, ' ')
               + "motionvalue:1\nparkingvalue:1\n"
        << Expect{"motionvalue=2", "parkingvalue=1"};
}

void TestDeviceSettings::settingDat()
{
    QFETCH(QByteArray, content);
    QFETCH(Expect, expect);
    const QString folder = freshFolder();
    QVERIFY(writeBytes(folder + "/setting.dat", content));
    // An empty path at construction keeps the card unread until readSettingFile is called, so that
    // call is tested alone. The braces matter: with round brackets the line would declare a
    // function.
    DeviceSettings s(QString{});
    s.folder = folder;
    QVERIFY(s.readSettingFile());
    checkValues(s, expect);

    // The constructor reads the same way.
    checkValues(DeviceSettings(folder), expect);
}

void TestDeviceSettings::settingDatPresence()
{
    DeviceSettings s;
    s.folder = freshFolder();
    QVERIFY(!s.readSettingFile());
    // This makes a folder named setting.dat. It exists, yet it has to count as missing just like
    // no entry at all.
    QVERIFY(QDir().mkpath(s.folder + "/setting.dat"));
    QVERIFY(!s.readSettingFile());
    s.folder.clear();
    QVERIFY(!s.readSettingFile());
}

void TestDeviceSettings::settingDatBadInput_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray random(256 * 1024, '\0');
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator gen(731);
    for (char& c : random)
        c = char(gen.bounded(256));
    QTest::newRow("random bytes") << random;
    QTest::newRow("one long line") << QByteArray(3 * 1024 * 1024, 'a');
    QTest::newRow("only colons") << QByteArray(100000, ':');
    QTest::newRow("only line feeds") << QByteArray(100000, '\n');
}

void TestDeviceSettings::settingDatBadInput()
{
    QFETCH(QByteArray, content);
    // Whatever comes first, a proper last line is still read.
    QBuffer buffer;
    // The line feed in front ends whatever unfinished line the content leaves, so the key stands
    // at the start of a line. Should the junk hold the same key by chance, the last line still
    // wins.
    buffer.setData(content + "\nresolutionvalue:1\n");
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    DeviceSettings s;
    s.readSettingLines(buffer);
    QCOMPARE(s.resolutionvalue, 1);
}

void TestDeviceSettings::settingDatHugeBinaryFile()
{
    // Binary junk up to the size a card file may have, with a 256 KiB line
    // without a line feed in it; the proper last line is still read. (A file
    // past the size counts as missing: see hostileEntries.)
    const QString folder = freshFolder();
    QVERIFY(QDir().mkpath(folder));
    const QByteArray last = "\nbrightvalue:7\n";
    // Junk and last line together come to exactly maxCardFileBytes, the largest size that is still
    // read. One byte more would turn this into the missing-file case.
    QByteArray junk(int(maxCardFileBytes) - last.size(), '\0');
    QRandomGenerator gen(50);
    for (char& c : junk)
        c = char(gen.bounded(256));
    // Replaces as many bytes as it removes, so the total stays at the limit while the start
    // becomes one line far longer than the reader accepts.
    junk.replace(0, 256 * 1024, QByteArray(256 * 1024, 'x'));
    QVERIFY(writeBytes(folder + "/setting.dat", junk + last));

    const DeviceSettings s(folder);
    QCOMPARE(s.brightvalue, 7);
    // A file at the limit is an ordinary file and must leave no note.
    QVERIFY(s.ignoredEntries.isEmpty());
}

void TestDeviceSettings::valueFiles_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<Expect>("expect");
    // What loadValueFiles must return: true when both setbrightvalue.dat and setcontrastvalue.dat
    // could be opened, whatever they hold. Other files make no difference to it.
    QTest::addColumn<bool>("bothLevelsOpened");

    QTest::newRow("value file overrides setting.dat")
        << Files{{"setting.dat", "brightvalue:6\ncontrastvalue:6\n"}, {"setbrightvalue.dat", "\x03"}}
        << Expect{"brightvalue=3", "contrastvalue=6"} << false;
    // The same byte is read in two ways: 0xf2 is 242 unsigned and 242 - 256 = -14 signed. Only
    // batteryvalue2 is expected unsigned here.
    QTest::newRow("batteryvalue2 unsigned, batteryvalue1 signed")
        << Files{{"setbatteryvalue2.dat", "\xf2"}, {"setbatteryvalue1.dat", "\xf2"}}
        << Expect{"batteryvalue2=242", "batteryvalue1=-14"} << false;
    // An empty file has no byte to take, so brightvalue keeps the 6 from setting.dat and
    // contrastvalue its default 4. The return value is about opening, not content, hence true.
    QTest::newRow("empty files keep the values, still count as opened")
        << Files{{"setting.dat", "brightvalue:6\n"}, {"setbrightvalue.dat", ""}, {"setcontrastvalue.dat", ""}}
        << Expect{"brightvalue=6", "contrastvalue=4"} << true;
    // The zero byte is built with a count because the literal "\0" would convert to an empty array
    // and test the wrong case.
    QTest::newRow("first byte of a longer file")
        << Files{{"setbrightvalue.dat", "\x02\x05"}, {"setcontrastvalue.dat", QByteArray(1, '\0')}}
        << Expect{"brightvalue=2", "contrastvalue=0"} << true;
    QTest::newRow("key spelled exactly")
        << Files{{"setspeedValue.dat", "\x02"}, {"setmutevalue.dat", "\x01"}, {"setsensitivityvalue1.dat", "\x06"}}
        << Expect{"speedValue=2", "mutevalue=1", "sensitivityvalue1=6", "sensitivityvalue=2"} << false;
    QTest::newRow("reversal and sharpness never read")
        << Files{{"setreversalvalue.dat", "\x01"}, {"setsharpnessvalue.dat", "\x09"}}
        << Expect{"reversalvalue=0", "sharpnessvalue=4"} << false;
    // Writing a file named x below it turns setbrightvalue.dat into a folder. It is passed over,
    // brightvalue keeps 4, and the result is false although the contrast file opened.
    QTest::newRow("a folder in place of a value file")
        << Files{{"setbrightvalue.dat/x", "\x01"}, {"setcontrastvalue.dat", "\x01"}, {"setqualityvalue.dat", "\x01"}}
        << Expect{"brightvalue=4", "contrastvalue=1", "qualityvalue=1"} << false;
    // The bytes 0x80 and 0x7f mark the ends of the signed range, -128 and 127.
    QTest::newRow("every file read, in any mix")
        << Files{{"setresolutionvalue.dat", "\x01"}, {"setmutevalue.dat", "\x80"}, {"setcontrastvalue.dat", "\x7f"}}
        << Expect{"resolutionvalue=1", "mutevalue=-128", "contrastvalue=127"} << false;
}

void TestDeviceSettings::valueFiles()
{
    QFETCH(Files, files);
    QFETCH(Expect, expect);
    QFETCH(bool, bothLevelsOpened);
    const QString folder = freshFolder();
    QVERIFY(QDir().mkpath(folder));
    writeTree(folder, files);

    checkValues(DeviceSettings(folder), expect);
    // A second call on a fresh record reports the same, as the viewer relies on.
    DeviceSettings s;
    // Setting the folder by hand skips the constructor's reading, so the value files are loaded
    // for the first time by the call whose result is checked.
    s.folder = folder;
    QCOMPARE(s.loadValueFiles(), bothLevelsOpened);
}

void TestDeviceSettings::saveWritesEveryValueFile()
{
    // No settings folder on the card yet: save makes it.
    const QString folder = freshFolder();
    // Makes the card's root but not its setting folder. The root has to exist: save creates the
    // one missing level, and a missing root is reported as CardGone instead.
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    DeviceSettings s;
    s.folder = folder;
    s.batteryvalue2 = 242;
    s.batteryvalue1 = -14;
    // Too large for one byte on purpose. 300 is 0x12c, and the file checked below holds only the
    // low byte 0x2c.
    s.timeoffvalue = 300;
    const DeviceSettings::SaveResult saved = s.save();
    QVERIFY(saved.written());
    // The count covers files that did not exist before as well as replaced ones.
    QCOMPARE(saved.replaced, 26);
    QVERIFY(!saved.clockWritten); // no clock asked for
    // Nothing else, no temporary left behind either.
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(files.size(), 26);
    QVERIFY(!files.contains("settime.dat"));
    for (const auto& f : DeviceSettings::fields()) {
        const QByteArray bytes = readBytes(folder + "/set" + f.key + ".dat");
        QCOMPARE(bytes.size(), 1);
        // Masking turns a negative member into the byte stored for it: -14 & 0xFF is 242. Both
        // battery files therefore hold 0xf2, and only the reading side tells them apart.
        QCOMPARE(int(static_cast<unsigned char>(bytes[0])), s.value(f) & 0xFF);
    }
    QCOMPARE(readBytes(folder + "/setbatteryvalue2.dat"), QByteArray("\xf2"));
    QCOMPARE(readBytes(folder + "/setbatteryvalue1.dat"), QByteArray("\xf2"));
    QCOMPARE(readBytes(folder + "/settimeoffvalue.dat"), QByteArray("\x2c"));
}

void TestDeviceSettings::saveRoundTrip()
{
    const QString folder = freshFolder();
    QVERIFY(QDir().mkpath(folder));
    // A longer old file is truncated to the one byte.
    QVERIFY(writeBytes(folder + "/setbrightvalue.dat", "\x01\x02\x03"));
    DeviceSettings s;
    s.folder = folder;
    // Fields get -93, -86 and so on in steps of 7 up to 82, all distinct and within a signed byte.
    // That catches swapped fields as well as lost values. batteryvalue2 would get -9 and come back
    // as 247, being read unsigned, so it is set to 250 afterwards.
    int v = -100;
    for (const auto& f : DeviceSettings::fields())
        s.setValue(f, v += 7);
    s.batteryvalue2 = 250;
    QVERIFY(s.save().written());
    QCOMPARE(readBytes(folder + "/setbrightvalue.dat").size(), 1);
    const DeviceSettings back(folder);
    for (const auto& f : DeviceSettings::fields()) {
        // Fields not read from the card are still written, but loading gives their defaults again:
        // reversalvalue is saved as 19 and returns as 0.
        const int expected = f.fromCard ? s.value(f) : f.defaultValue;
        QCOMPARE(QStringLiteral("%1=%2").arg(f.key).arg(back.value(f)), QStringLiteral("%1=%2").arg(f.key).arg(expected));
    }
}

void TestDeviceSettings::saveClock()
{
    const QString folder = freshFolder();
    // An existing clock file tells "left alone" from "emptied" or "removed", which a missing one
    // could not. The call also creates the folder.
    QVERIFY(writeBytes(folder + "/settime.dat", "untouched"));
    DeviceSettings s;
    s.folder = folder;
    QCOMPARE(s.save().clockWritten, false);
    QCOMPARE(readBytes(folder + "/settime.dat"), QByteArray("untouched"));

    s.setClock(true, QStringLiteral("2013-03-25-14-05-09"));
    QCOMPARE(s.save().clockWritten, true);
    QCOMPARE(readBytes(folder + "/settime.dat"), QByteArray("2013-03-25-14-05-09"));
    // The shorter text must replace the longer one entirely, with nothing of the old date behind
    // it. It also shows that the text is written as given, without a check of its form.
    s.setClock(true, QStringLiteral("2014"));
    QCOMPARE(s.save().clockWritten, true);
    QCOMPARE(readBytes(folder + "/settime.dat"), QByteArray("2014"));
}

void TestDeviceSettings::saveStopsAtAFolderInTheWay()
{
    // A folder where the second value file belongs: the first file is
    // written, the save stops there and says so, the rest stay as they were.
    const QString folder = freshFolder();
    QVERIFY(QDir().mkpath(folder + "/setqualityvalue.dat"));
    // The third file in save order, right after the blocked one. Its old byte 1 differs from the
    // default 3 that the save would write, so a save that carried on would be seen.
    QVERIFY(writeBytes(folder + "/setframevalue.dat", "\x01"));
    DeviceSettings s;
    s.folder = folder;
    s.setClock(true, QStringLiteral("2013-03-25-14-05-09"));
    const DeviceSettings::SaveResult saved = s.save();
    QCOMPARE(saved.outcome, DeviceSettings::SaveResult::Failed);
    QCOMPARE(saved.error, EISDIR);
    QCOMPARE(saved.failedName, QStringLiteral("setqualityvalue.dat"));
    QCOMPARE(saved.replaced, 1);
    // Of the 26 value files one was written, which leaves 25 counting the blocked one, plus the
    // clock file.
    QCOMPARE(saved.notWritten.size(), 25 + 1);
    QCOMPARE(saved.notWritten.first(), QStringLiteral("setqualityvalue.dat"));
    QCOMPARE(saved.notWritten.last(), QStringLiteral("settime.dat"));
    QVERIFY(!saved.clockWritten);
    // The blocking folder is absent from the list because only files are asked for. Hidden ones
    // are included so that a leftover temporary would show up.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{"setframevalue.dat", "setresolutionvalue.dat"}));
    QCOMPARE(readBytes(folder + "/setframevalue.dat"), QByteArray("\x01"));
}

void TestDeviceSettings::saveOnGoneOrReadOnlyCard_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("card root is a file (read-only stand-in)") << "file/setting";
    QTest::newRow("card pulled out: root gone") << "gone/setting";
    QTest::newRow("card pulled out: mount folder gone") << "media/gone/setting";
}

void TestDeviceSettings::saveOnGoneOrReadOnlyCard()
{
    QFETCH(QString, relative);
    QTemporaryDir base;
    QVERIFY(writeBytes(base.filePath("file"), "x"));
    DeviceSettings s;
    s.folder = base.filePath(relative);
    s.setClock(true, QStringLiteral("2013-03-25-14-05-09"));
    // All three rows must report CardGone. Creating the missing parents would instead leave a
    // card-like folder on the local disk and look like a successful save.
    QCOMPARE(s.save().outcome, DeviceSettings::SaveResult::CardGone);
    // Nothing was made anywhere.
    QCOMPARE(QDir(base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"file"});
    QCOMPARE(readBytes(base.filePath("file")), QByteArray("x"));

    DeviceSettings none;
    // A record without a folder has nowhere to write, and a clock request does not change that.
    none.setClock(true, QStringLiteral("2013-03-25-14-05-09"));
    QVERIFY(!none.save().written());
}

void TestDeviceSettings::saveFailureKeepsOldFiles_data()
{
    // The step of one file fails as the card would make it fail.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("at");
    using Step = SafeFileWrite::Step;
    QTest::newRow("full: the first file cannot grow") << int(Step::Write) << ENOSPC << "setresolutionvalue.dat";
    QTest::newRow("read-only: nothing can be made") << int(Step::Create) << EROFS << "setresolutionvalue.dat";
    QTest::newRow("name cannot be looked at") << int(Step::Check) << EIO << "setspeedValue.dat";
    QTest::newRow("I/O error on flush mid-way") << int(Step::Flush) << EIO << "setbrightvalue.dat";
    QTest::newRow("late error on close") << int(Step::Close) << EIO << "setmutevalue.dat";
    QTest::newRow("card pulled while renaming") << int(Step::Rename) << ENODEV << "setparkingvalue.dat";
    // The clock comes last, so in this row all 26 value files are already new when the write
    // fails.
    QTest::newRow("clock file: card full") << int(Step::Write) << ENOSPC << "settime.dat";
}

void TestDeviceSettings::saveFailureKeepsOldFiles()
{
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(QString, at);
    // An old card: every value file holds 0x55, the clock an old request.
    const QString folder = freshFolder();
    const QStringList names = savedFileNames(true);
    // Old and new contents differ in every file, 0x55 against 7 and two different dates, so each
    // file shows by itself whether it was replaced.
    for (const QString& name : names)
        QVERIFY(writeBytes(folder + "/" + name, name == "settime.dat" ? "2001-01-01-00-00-00" : "\x55"));
    DeviceSettings s;
    s.folder = folder;
    for (const auto& f : DeviceSettings::fields())
        s.setValue(f, 7);
    s.setClock(true, QStringLiteral("2013-03-25-14-05-09"));

    // The position in save order is also the number of files finished before the failure. For
    // setspeedValue.dat it is 13, leaving 14 of the 27 names in notWritten. The check after it
    // catches a misspelled row, which would give -1.
    const int failAt = int(names.indexOf(at));
    QVERIFY(failAt >= 0);
    DeviceSettings::SaveResult saved;
    {
        // The fault object lives just for this block, so it is gone before the files are read back
        // and compared.
        const WriteFault fault(SafeFileWrite::Step(step), error, at);
        saved = s.save();
    }
    QCOMPARE(saved.outcome, DeviceSettings::SaveResult::Failed);
    QCOMPARE(saved.error, error);
    QCOMPARE(saved.failedName, at);
    QCOMPARE(saved.replaced, failAt);
    QCOMPARE(saved.notWritten, names.mid(failAt));
    QVERIFY(!saved.clockWritten);
    // Files before the failure are new, the failing one and all after it old;
    // none is cut off and no temporary is left.
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray expected = i < failAt ? (names[i] == "settime.dat" ? "2013-03-25-14-05-09" : "\x07")
                                               : (names[i] == "settime.dat" ? "2001-01-01-00-00-00" : "\x55");
        QVERIFY2(readBytes(folder + "/" + names[i]) == expected, qPrintable(names[i]));
    }
    // Counting hidden files too shows that a failed step leaves no temporary beside the 27 names.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), names.size());
}

void TestDeviceSettings::saveToCardOnlyOnItsMount_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("written");
    QTest::newRow("listed, on its mount") << "listed" << true;
    QTest::newRow("not listed any more") << "unlisted" << false;
    QTest::newRow("listed, another mount there now") << "other mount" << false;
    QTest::newRow("unmounted for real, list not yet changed") << "real unmount" << false;
}

void TestDeviceSettings::saveToCardOnlyOnItsMount()
{
    QFETCH(QString, how);
    QFETCH(bool, written);
    FakeDrives drives;
    const QString root = drives.path("media/card");
    QVERIFY(QDir().mkpath(root));
    // Filled in the "real unmount" row alone; the other rows work on a plain folder and need no
    // right to mount.
    std::optional<TmpfsMount> fs;
    if (how == "real unmount") {
        // The real mount goes on before the drive is listed, so the folder is already a mount when
        // the drive table learns of it.
        fs.emplace(root, 256);
        if (!fs->isMounted())
            QSKIP(qPrintable("cannot mount a tmpfs here: " + fs->refusal()));
    }
    QVERIFY(drives.mount(root, "CARD"));
    drives.install();

    // The list changes (or the mount goes) between the window's last look
    // and the write: the write looks again, at the folder it holds open.
    if (how == "unlisted")
        QVERIFY(drives.unmount(root));
    else if (how == "other mount")
        QVERIFY(drives.setMountId(root, FakeDrives::realMountId(root) + 1000));
    else if (how == "real unmount")
        QVERIFY(fs->unmount());

    DeviceSettings s;
    s.folder = settingsFolder(root);
    s.setClock(true, QStringLiteral("2013-03-25-14-05-09"));
    // Unlike save, this call takes the card's root and first makes sure that the listed card is
    // still there. In the "real unmount" row the path still exists afterwards, as the bare folder
    // under the mount, so a check for existence alone would let the save through.
    const DeviceSettings::SaveResult saved = s.saveToCard(root);
    QCOMPARE(saved.outcome, written ? DeviceSettings::SaveResult::Written : DeviceSettings::SaveResult::CardGone);
    QCOMPARE(saved.clockWritten, written);
    // A full save leaves 26 value files and the clock, 27 in all. A refused one must leave the
    // root empty, without even a setting folder or a hidden temporary.
    if (written)
        QCOMPARE(QDir(root + "/setting").entryList(QDir::Files).size(), 27);
    else
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestDeviceSettings::hostileEntries_data()
{
    // An entry of a crafted card (relative to its root) and what it is.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("kind");
    QTest::newRow("value file links to a file outside") << "setting/setmutevalue.dat" << "link out";
    QTest::newRow("value file is a pipe") << "setting/setbrightvalue.dat" << "pipe";
    QTest::newRow("value file links to /dev/zero") << "setting/setcontrastvalue.dat" << "/dev/zero";
    QTest::newRow("setting.dat is a pipe") << "setting/setting.dat" << "pipe";
    QTest::newRow("setting.dat links to /dev/zero") << "setting/setting.dat" << "/dev/zero";
    QTest::newRow("setting.dat links to a file outside") << "setting/setting.dat" << "link out";
    QTest::newRow("setting.dat far too large") << "setting/setting.dat" << "too large";
    QTest::newRow("settings folder links outside") << "setting" << "folder link";
    QTest::newRow("version.txt is a pipe") << "update/version.txt" << "pipe";
    QTest::newRow("version.txt links to a file outside") << "update/version.txt" << "link out";
}

void TestDeviceSettings::hostileEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, kind);
    QTemporaryDir base;
    const QString root = base.filePath("card");
    // The user's own files, which the card's entries point at.
    const QByteArray victim = "\x02\nbrightvalue:2\ncontrastvalue:2\nmutevalue:1\n";
    // These bytes would show up whichever way they were read: as a value file through the first
    // byte 2, as setting.dat through the lines after it. The values differ from the defaults 4, 4
    // and 0 checked below.
    QVERIFY(writeBytes(base.filePath("home/.bashrc"), victim));
    // The target for the folder link: if the link were followed, brightvalue would become 2.
    QVERIFY(writeBytes(base.filePath("home/settings/setbrightvalue.dat"), "\x02"));
    // A proper file beside the crafted one is still read.
    QVERIFY(writeBytes(root + "/setting/setresolutionvalue.dat", "\x01"));
    QVERIFY(QDir().mkpath(root + "/update"));

    const QString path = root + "/" + entry;
    QStringList pipes;
    if (kind == "link out") {
        QVERIFY(QFile::link(base.filePath("home/.bashrc"), path));
    } else if (kind == "pipe") {
        QVERIFY(makeFifo(path));
        pipes << path;
    } else if (kind == "/dev/zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "too large") {
        // Every line is valid, so reading even the first part of the file would set brightvalue to
        // 2. The loop stops at the first size past the limit.
        QByteArray big;
        while (big.size() <= maxCardFileBytes)
            big += "brightvalue:2\n";
        QVERIFY(writeBytes(path, big));
    } else {
        // A link cannot be made where a folder stands, so the real one goes first. The proper
        // setresolutionvalue.dat goes with it, which is why this row expects the default 3 further
        // down.
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QFile::link(base.filePath("home/settings"), path));
    }
    // Taken before the card is read or written, and compared after the save to show that nothing
    // outside the card changed.
    const FolderContents home = folderContents(base.filePath("home"));

    // Opening a pipe for reading normally blocks until a writer appears, so a wrong open would
    // hang the test rather than fail it. The guard needs the finished list of pipes and stays in
    // place through the save as well.
    HangGuard guard(pipes, 5);
    const DeviceSettings s(settingsFolder(root));
    bool versionIgnored = false;
    const QString version = readVersionText(updateFolder(root), &versionIgnored);
    QVERIFY2(!guard.fired(), "reading the card hung");

    // Read as missing, with a note; the rest of the card is read.
    QCOMPARE(s.brightvalue, 4);
    QCOMPARE(s.contrastvalue, 4);
    QCOMPARE(s.mutevalue, 0);
    QCOMPARE(s.resolutionvalue, kind == "folder link" ? 3 : 1);
    QCOMPARE(version, QString());
    const QString name = QFileInfo(entry).fileName();
    // Refused entries are reported in two places: version.txt through the flag passed to
    // readVersionText, the settings entries in the record's own list. The flag matters because the
    // text is empty for a missing file too.
    if (entry.startsWith("update/")) {
        QVERIFY(versionIgnored);
        QVERIFY(s.ignoredEntries.isEmpty());
    } else {
        QCOMPARE(s.ignoredEntries, QStringList{name});
    }

    // Saving never writes through the card's entries.
    const DeviceSettings::SaveResult saved = s.save();
    QVERIFY2(!guard.fired(), "writing to the card hung");
    QCOMPARE(folderContents(base.filePath("home")), home);
    if (kind == "folder link") {
        // A linked settings folder stops the save before the first value file, so the failed name
        // is the folder itself. The remaining checks concern files inside it and do not apply.
        QCOMPARE(saved.outcome, DeviceSettings::SaveResult::Failed);
        QCOMPARE(saved.error, ENOTDIR);
        QCOMPARE(saved.failedName, QStringLiteral("setting"));
        return;
    }
    QVERIFY(saved.written());
    // A crafted value file is replaced by a real one; the rest stays.
    const QFileInfo after(path);
    // "setting.dat" also begins with "set" but is not among the files a save writes, so it has to
    // be excluded by name.
    if (name.startsWith("set") && name != "setting.dat") {
        // isFile follows links and would accept a link to a regular file, so the link test is
        // needed as well. The size of 1 confirms that the new value byte is there.
        QVERIFY(after.isFile() && !after.isSymLink());
        QCOMPARE(after.size(), 1);
    } else {
        // exists follows links, so a link is tested for as such; the second half covers pipes and
        // the oversized file.
        QVERIFY(after.isSymLink() || after.exists());
    }
}

void TestDeviceSettings::versionText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("crlf after the only line") << QByteArray("QB731A 1.02 2.01 12V\r\n") << "QB731A 1.02 2.01 12V";
    QTest::newRow("no line end") << QByteArray("QB731A 1.02 2.01 24V") << "QB731A 1.02 2.01 24V";
    // Line ends of both kinds become a single line feed between lines, and the last one adds
    // nothing.
    QTest::newRow("lines joined by lf") << QByteArray("a\r\nb\nc\n") << "a\nb\nc";
    QTest::newRow("empty line kept") << QByteArray("a\n\nb") << "a\n\nb";
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("lone cr kept") << QByteArray("a\rb") << "a\rb";
    QTest::newRow("Latin-1 byte") << QByteArray("m\xe9") << QString::fromUtf8("mé");
    QTest::newRow("64 KiB, no line end") << QByteArray(64 * 1024, 'v') << QString(64 * 1024, QLatin1Char('v'));
    // One byte past the limit gives no text at all rather than the first 64 KiB.
    QTest::newRow("past 64 KiB: no version file") << QByteArray(64 * 1024 + 1, 'v') << "";
}

void TestDeviceSettings::versionText()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    // freshFolder names the setting folder, so its parent serves as the card's root.
    const QString root = QFileInfo(freshFolder()).absolutePath();
    QVERIFY(writeBytes(updateFolder(root) + "/version.txt", content));
    QCOMPARE(readVersionText(updateFolder(root)), expected);
    // With the file gone the folder still exists, which tests a missing file apart from a missing
    // path.
    QFile::remove(updateFolder(root) + "/version.txt");
    QCOMPARE(readVersionText(updateFolder(root)), QString());
    QCOMPARE(readVersionText(QString()), QString());
}

void TestDeviceSettings::splitVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("four fields") << "QB731A 1.02 2.01 24V" << QStringList{"QB731A", "1.02", "2.01", "24V"};
    // Empty fields are kept so that later fields hold their positions; joining the list with
    // single spaces gives the text back.
    QTest::newRow("double space keeps an empty field") << "a  b" << QStringList{"a", "", "b"};
    QTest::newRow("leading and trailing space") << " a " << QStringList{"", "a", ""};
    QTest::newRow("empty text is one empty field") << "" << QStringList{""};
    QTest::newRow("tab and line feed are not separators") << "a\tb\nc d" << QStringList{"a\tb\nc", "d"};
}

void TestDeviceSettings::splitVersion()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QCOMPARE(splitVersionText(text), fields);
}

void TestDeviceSettings::cardPaths_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("update");
    QTest::newRow("mount point") << "/media/u/SD CARD" << "/media/u/SD CARD/setting" << "/media/u/SD CARD/update";
    // The slash at the end of the root must not be doubled in the result.
    QTest::newRow("trailing slash") << "/mnt/" << "/mnt/setting" << "/mnt/update";
    QTest::newRow("no root: no path") << "" << "" << "";
}

void TestDeviceSettings::cardPaths()
{
    QFETCH(QString, root);
    QFETCH(QString, setting);
    QFETCH(QString, update);
    QCOMPARE(settingsFolder(root), setting);
    QCOMPARE(updateFolder(root), update);
    // An empty folder path has to stay empty when a name is added. Plain joining would give
    // "/setting.dat", a path at the top of the file system.
    QCOMPARE(cardPath(settingsFolder(root), "setting.dat"), setting.isEmpty() ? QString() : setting + "/setting.dat");
}

QTEST_GUILESS_MAIN(TestDeviceSettings)
#include "test_device_settings.moc"
