// `cmake --install` into a temporary prefix, seen as a desktop sees it: the
// files where the menus, software centres, icon themes and man look for them,
// every file accepted by its validator, and the installed viewer starting.

#include <QtTest>

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Installs the build once into a temporary prefix, which all later tests read. Qt Test runs
// initTestCase() first and skips the rest if it fails. The table-driven tests then check files,
// icons, validators and menu entries by paths relative to that prefix, and the last one runs the
// installed program itself. AppId ties these together: it names the desktop entries, the metainfo
// and the icons.
const QString AppId = QStringLiteral("org.qb731.Companion");

// An exitCode of -1 stands for any run without a normal exit: a crash, a timeout or a program that
// could not be started.
struct Run {
    int exitCode = -1;
    QString output;   // standard output and error
};

Run run(const QString& program, const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess process;
    // Merged, so a warning on standard error shows up in the output that installedViewerStarts()
    // counts line by line.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to end, so the QProcess is not destroyed while its child
        // still runs.
        process.waitForFinished();
        result.output = QStringLiteral("timed out");
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

// A file that cannot be opened reads as empty, so a caller may poll for one that does not exist
// yet.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void filesInPlace_data();
    void filesInPlace();
    void iconThemeSizes_data();
    void iconThemeSizes();
    void validatorsAccept_data();
    void validatorsAccept();
    void menuEntriesStartTheirMode_data();
    void menuEntriesStartTheirMode();
    void installedViewerStarts();

private:
    QTemporaryDir prefix;
    QString path(const QString& relative) const { return prefix.filePath(relative); }
};

void TestInstall::initTestCase()
{
    QVERIFY(prefix.isValid());
    // --prefix overrides the prefix the build was configured with, so the install stays inside the
    // temporary folder.
    const Run install = run(QStringLiteral("cmake"), {"--install", QStringLiteral(QB731_BUILD_DIR), "--prefix", prefix.path()}, 120000);
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void TestInstall::filesInPlace_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("executable");
    QTest::newRow("viewer") << "bin/qb731" << true;
    QTest::newRow("viewer entry") << "share/applications/" + AppId + ".desktop" << false;
    QTest::newRow("settings entry") << "share/applications/" + AppId + ".Settings.desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/" + AppId + ".metainfo.xml" << false;
    QTest::newRow("viewer man page") << "share/man/man1/qb731.1.gz" << false;
    QTest::newRow("copyright") << "share/doc/qb731/copyright" << false;
    QTest::newRow("changelog") << "share/doc/qb731/changelog.gz" << false;
#ifdef QB731_HAS_EXPORT
    QTest::newRow("exporter") << "bin/qb731-export" << true;
    QTest::newRow("exporter man page") << "share/man/man1/qb731-export.1.gz" << false;
#endif
    QTest::newRow("library") << "bin/qb731-library" << true;
    QTest::newRow("library man page") << "share/man/man1/qb731-library.1.gz" << false;
}

void TestInstall::filesInPlace()
{
    QFETCH(QString, file);
    QFETCH(bool, executable);
    const QFileInfo info(path(file));
    QVERIFY2(info.isFile() && info.size() > 0, qPrintable(file));
    // Checked both ways: a program without the executable bit fails, and so does a data file that
    // has it.
    QCOMPARE(info.isExecutable(), executable);
}

void TestInstall::iconThemeSizes_data()
{
    QTest::addColumn<int>("side");
    for (int side : {16, 24, 32, 48, 64, 128, 256, 512})
        QTest::addRow("%d px", side) << side;
}

void TestInstall::iconThemeSizes()
{
    QFETCH(int, side);
    // Both %1 markers take the side, so 48 gives share/icons/hicolor/48x48/apps/ and then the
    // AppId with .png.
    const QString file = path(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(AppId));
    const QImage icon(file);
    QVERIFY2(!icon.isNull(), qPrintable(file));
    QCOMPARE(icon.size(), QSize(side, side));
    // Drawn for its size: a transparent corner, an opaque middle.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(side / 2, side / 2)), 255);
}

void TestInstall::validatorsAccept_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("viewer entry") << "desktop-file-validate" << QStringList{"share/applications/" + AppId + ".desktop"};
    QTest::newRow("settings entry") << "desktop-file-validate"
                                    << QStringList{"share/applications/" + AppId + ".Settings.desktop"};
    // --no-net keeps the validator from checking links over the network, so the result does not
    // depend on a connection.
    QTest::newRow("metainfo") << "appstreamcli"
                              << QStringList{"validate", "--no-net", "share/metainfo/" + AppId + ".metainfo.xml"};
    QTest::newRow("viewer man page") << "man" << QStringList{"--warnings", "-l", "share/man/man1/qb731.1.gz"};
#ifdef QB731_HAS_EXPORT
    QTest::newRow("exporter man page") << "man" << QStringList{"--warnings", "-l", "share/man/man1/qb731-export.1.gz"};
#endif
    QTest::newRow("library man page") << "man" << QStringList{"--warnings", "-l", "share/man/man1/qb731-library.1.gz"};
}

void TestInstall::validatorsAccept()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    // Only the file arguments start with share/ and become absolute paths in the prefix; options
    // pass unchanged.
    for (QString& a : arguments)
        if (a.startsWith(QLatin1String("share/")))
            a = path(a);
    // run() is not used here because it merges the channels. man prints the formatted page on
    // standard output, so only standard error can show its warnings.
    QProcess process;
    process.start(program, arguments);
    QVERIFY2(process.waitForFinished(60000), qPrintable(program));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(output + errors));
    // desktop-file-validate and man say nothing when all is well.
    if (program != QLatin1String("appstreamcli"))
        QVERIFY2(errors.isEmpty() && (program == QLatin1String("man") || output.isEmpty()), qPrintable(output + errors));
}

void TestInstall::menuEntriesStartTheirMode_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("exec");
    QTest::newRow("viewer, with files and folders") << AppId + ".desktop" << "qb731 %F";
    QTest::newRow("settings editor") << AppId + ".Settings.desktop" << "qb731 --settings";
}

void TestInstall::menuEntriesStartTheirMode()
{
    QFETCH(QString, entry);
    QFETCH(QString, exec);
    // Desktop entries are close enough to INI files for QSettings to read these keys.
    QSettings desktop(path("share/applications/" + entry), QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(desktop.value("Exec").toString(), exec);
    // The icon is given as a theme name, without folder or size; it matches the PNG files that
    // iconThemeSizes() checks.
    QCOMPARE(desktop.value("Icon").toString(), AppId);
}

void TestInstall::installedViewerStarts()
{
    const QString program = path(QStringLiteral("bin/qb731"));
    const Run version = run(program, {"--version"});
    QCOMPARE(version.exitCode, 0);
    // The installed program finds its own decoder module in the prefix.
    const QStringList lines = version.output.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("qb731 " QB731_VERSION));
    const QString decoders = lines.value(1);
    QVERIFY2(decoders.startsWith(QLatin1String("decoders: qb731avdec (")), qPrintable(version.output));
    // Takes what follows the first bracket and drops the closing one: "decoders: qb731avdec
    // (/tmp/p/lib/qb731avdec.so)" gives "/tmp/p/lib/qb731avdec.so".
    const QFileInfo module(decoders.section(QLatin1Char('('), 1).chopped(1));
    // Both sides are made canonical, since the temporary folder may be reached through a symbolic
    // link. A module that does not exist gives an empty path and fails. The prefix "/lib" also
    // admits folders such as lib64.
    QVERIFY2(module.canonicalFilePath().startsWith(QDir(prefix.path()).canonicalPath() + QLatin1String("/lib")),
             qPrintable(decoders));
    QCOMPARE(module.fileName(), QStringLiteral("qb731avdec.so"));
    // Two lines, each ending in a newline, split into three parts, the last one empty.
    QCOMPARE(lines.size(), 3); // nothing more said, no warning

    // The installed program on a clip folder, offscreen, in folders of its own:
    // it lists the folder's clip and stores it as the last folder.
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath("config") && QDir(home.path()).mkpath("runtime") && QDir(home.path()).mkpath("card"));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString card = home.filePath(QStringLiteral("card"));
    // QB731_FIXTURES must be set in the environment, or there is no clip to copy.
    QVERIFY(QFile::copy(qEnvironmentVariable("QB731_FIXTURES") + QStringLiteral("/clips/one_track.mp4"),
                        card + QStringLiteral("/REC_20240101_120000.mp4")));
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These replace the user's own folders, so the viewer neither reads nor changes real settings,
    // and its local.ini lands where the test looks for it.
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.start(program, {card});
    const QString ini = home.filePath(QStringLiteral("config/QB731/local.ini"));
    // The wait also ends when the viewer quits, so an early exit does not cost the full 30
    // seconds. The condition alone therefore does not prove success.
    const bool stored = QTest::qWaitFor(
        [&] { return readAll(ini).contains("lastfolder=" + card.toUtf8()) || viewer.state() == QProcess::NotRunning; },
        30000);
    // Read before kill(), after which the viewer would no longer count as running.
    const bool runs = viewer.state() == QProcess::Running;
    viewer.kill();
    viewer.waitForFinished();
    // Checked only after the viewer has been stopped, because a failed QVERIFY2 returns at once.
    // On failure the message shows what the settings file held.
    QVERIFY2(stored && runs, readAll(ini).constData());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
