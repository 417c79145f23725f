/*
 * Checks reading and writing of the stored preferences against real files in the config folder
 * that the test runner supplies. init() deletes the application folder before each test, and
 * cleanup() puts back XDG_CONFIG_HOME, which unusableConfigFolder() redirects to a broken place.
 * Values are either written and read back through the same functions or read from ini text written
 * by hand, so the file format is covered as well.
 */
#include <QtTest>

#include "app/preferences.h"

#include <QTemporaryDir>

using Reader = bool (*)(QString&);
using Writer = void (*)(const QString&);
// Test data columns keep their values in QVariant, which needs these pointer types declared as
// metatypes.
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Writer)

// Each test runs with its own XDG_CONFIG_HOME; cases that break it restore it.
class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstAccessCreatesFolder();
    void roundTrip_data();
    void roundTrip();
    void absentKeyLeavesStringUntouched();
    void readsFileWrittenByHand();
    void unusableConfigFolder_data();
    void unusableConfigFolder();
    void speedUnitRule_data();
    void speedUnitRule();

private:
    QString configHome;
    QString appFolder() const { return configHome + "/QB731"; }
};

void TestPreferences::initTestCase()
{
    configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // With an empty value appFolder() would be "/QB731", which init() deletes recursively. A
    // failure here ends the run before init() is called.
    QVERIFY2(!configHome.isEmpty(), "the test runner sets XDG_CONFIG_HOME");
}

void TestPreferences::init()
{
    // Succeeds too when the folder does not exist.
    QVERIFY(QDir(appFolder()).removeRecursively());
}

void TestPreferences::cleanup()
{
    // Done here and not in the test, because a failed check returns from the test early while
    // cleanup() still runs.
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
}

void TestPreferences::firstAccessCreatesFolder()
{
    QVERIFY(!QFileInfo::exists(appFolder()));
    QString out = "untouched";
    // Reading alone creates the folder, yet it returns false and leaves the string as it was.
    QVERIFY(!readLanguage(out));
    QVERIFY(QFileInfo(appFolder()).isDir());
    QCOMPARE(out, QString("untouched"));

    QCOMPARE(preferencesFilePath(), appFolder() + "/local.ini");
    writeLanguage("en");
    QVERIFY(QFileInfo(appFolder() + "/local.ini").isFile());
    QCOMPARE(QDir(appFolder()).entryList(QDir::Files), QStringList { "local.ini" });
}

void TestPreferences::roundTrip_data()
{
    QTest::addColumn<Reader>("read");
    QTest::addColumn<Writer>("write");
    QTest::addColumn<QString>("value");

    // Variables of the exact column types: a bare function name would not be streamed as a Reader
    // or Writer.
    const Reader lang = readLanguage, speed = readSpeedUnit, folder = readLastFolder;
    const Writer wLang = writeLanguage, wSpeed = writeSpeedUnit, wFolder = writeLastFolder;
    QTest::newRow("language") << lang << wLang << "ru";
    QTest::newRow("language not a code") << lang << wLang << "de";
    QTest::newRow("speed km") << speed << wSpeed << "km";
    QTest::newRow("speed mph") << speed << wSpeed << "mph";
    // A stored empty value counts as present: the read must return true and replace the string.
    QTest::newRow("empty value") << speed << wSpeed << "";
    QTest::newRow("folder") << folder << wFolder << "/media/user/QB731/DCIM";
    // QSettings takes an unquoted comma in an ini value as a list separator, so this path comes
    // back whole only if it was quoted.
    QTest::newRow("folder with comma") << folder << wFolder << "/media/trip, day 1";
    QTest::newRow("folder with ini characters") << folder << wFolder << "/a=b;c#d [e] \\f \"g\"";
    // QSettings marks encoded values with a leading @, so plain text that starts with one has to
    // be escaped.
    QTest::newRow("folder starting with @") << folder << wFolder << "@Variant(x)";
    QTest::newRow("folder in Korean") << folder << wFolder << QString::fromUtf8("/media/카드/녹화");
    QTest::newRow("leading spaces") << folder << wFolder << "  /media/x  ";
}

void TestPreferences::roundTrip()
{
    QFETCH(Reader, read);
    QFETCH(Writer, write);
    QFETCH(QString, value);
    // Written first so that the second write has to replace a value, not just add one.
    write("first");
    write(value);
    QString out = "untouched";
    QVERIFY(read(out));
    QCOMPARE(out, value);
}

void TestPreferences::absentKeyLeavesStringUntouched()
{
    writeLanguage("kr"); // the file exists, the other keys do not
    for (Reader read : { Reader(readSpeedUnit), Reader(readLastFolder) }) {
        QString out = "untouched";
        QVERIFY(!read(out));
        QCOMPARE(out, QString("untouched"));
    }
    // The general function keeps the same rule for a key that has no function of its own here.
    QString out = "untouched";
    QVERIFY(!readPreference("map/tileurl", out));
    QCOMPARE(out, QString("untouched"));
}

void TestPreferences::readsFileWrittenByHand()
{
    QVERIFY(QDir().mkpath(appFolder()));
    QFile file(appFolder() + "/local.ini");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The escaped bytes are the UTF-8 form of 카드. The last line has no equals sign and must not
    // spoil the keys before it.
    file.write("[global]\nlanguage=ch\nspeedkm=KM\n\n[storage]\n"
               "lastfolder=/media/\xec\xb9\xb4\xeb\x93\x9c\n"
               "garbage line without equals\n");
    file.close();
    QString language, unit, folder;
    QVERIFY(readLanguage(language));
    QVERIFY(readSpeedUnit(unit));
    QVERIFY(readLastFolder(folder));
    QCOMPARE(language, QString("ch"));
    QCOMPARE(unit, QString("KM"));
    QCOMPARE(folder, QString::fromUtf8("/media/카드"));
    // The text comes back as "KM", but the unit rule compares exactly, so it does not mean
    // kilometres.
    QCOMPARE(preferredSpeedUnit(), SpeedUnit::Mph);

    // Another process changes the file: nothing is cached.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // This text is shorter than the first one, so the change shows in the file size even if the
    // time stamp stays the same.
    file.write("[global]\nlanguage=es\n");
    file.close();
    QVERIFY(readLanguage(language));
    QCOMPARE(language, QString("es"));
    QVERIFY(!readSpeedUnit(unit));
    // A missing unit gives Kmh, whereas an unknown one such as "KM" above gives Mph.
    QCOMPARE(preferredSpeedUnit(), SpeedUnit::Kmh);
}

void TestPreferences::unusableConfigFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("config home is a file") << "file";
    QTest::newRow("QB731 is a file") << "appfile";
    QTest::newRow("read-only config home") << "readonly";
}

void TestPreferences::unusableConfigFolder()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QString home = tmp.filePath("config");
    if (kind == "file") {
        QFile f(home);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == "appfile") {
        QVERIFY(QDir().mkpath(home));
        QFile f(home + "/QB731");
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(home));
        // The owner may list and enter the folder but not create anything in it.
        QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // An account such as root can write regardless of the permission bits, so the row would
        // prove nothing there.
        if (QFileInfo(home).isWritable())
            QSKIP("permissions do not bind this user");
    }
    qputenv("XDG_CONFIG_HOME", home.toLocal8Bit());

    QCOMPARE(preferencesFilePath(), QString());
    // The writers return nothing, so the test is that they come back quietly and that the reads
    // below find no value.
    writeLanguage("ru");
    writeSpeedUnit("mph");
    writeLastFolder("/media");
    writePreference("map/tileurl", "x");
    for (Reader read : { Reader(readLanguage), Reader(readSpeedUnit), Reader(readLastFolder) }) {
        QString out = "untouched";
        QVERIFY(!read(out));
        QCOMPARE(out, QString("untouched"));
    }
    QCOMPARE(preferredSpeedUnit(), SpeedUnit::Kmh);
    // Write access is given back before tmp deletes the tree at the end of the scope.
    QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestPreferences::speedUnitRule_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("km");
    QTest::newRow("km") << "km" << true;
    QTest::newRow("mph") << "mph" << false;
    QTest::newRow("capitals") << "KM" << false;
    QTest::newRow("mixed case") << "Km" << false;
    QTest::newRow("trailing space") << "km " << false;
    QTest::newRow("km/h") << "km/h" << false;
    // A stored empty text is not the same as an absent key: it gives Mph, the absent key Kmh.
    QTest::newRow("empty") << "" << false;
}

void TestPreferences::speedUnitRule()
{
    QFETCH(QString, unit);
    QFETCH(bool, km);
    const SpeedUnit expected = km ? SpeedUnit::Kmh : SpeedUnit::Mph;
    // The rule is checked twice, directly on the text and then through the file.
    QCOMPARE(speedUnitFromStored(unit), expected);
    writeSpeedUnit(unit);
    QCOMPARE(preferredSpeedUnit(), expected);
    // Stored back, the text is the one the file always held.
    storeSpeedUnit(expected);
    // Storing the unit normalises the text: "KM" is read as Mph and comes back as "mph".
    QString stored;
    QVERIFY(readSpeedUnit(stored));
    QCOMPARE(stored, km ? QStringLiteral("km") : QStringLiteral("mph"));
}

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
