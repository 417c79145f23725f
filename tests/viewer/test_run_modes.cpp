// The program binary's start-up: language choice, run modes and the one
// instance per mode, seen from outside the process.

#include <QtTest>

#include "app/single_instance.h"
#include "app/startup.h"

#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

QString iniPath(const QTemporaryDir& config)
{
    return config.filePath(QStringLiteral("QB731/local.ini"));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program with its own preferences folder; the runtime folder (where the
// instance sockets live) is this test's.
void prepare(QProcess& process, const QTemporaryDir& config, const QString& locale = QStringLiteral("en_US.UTF-8"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.remove(QStringLiteral("LANGUAGE"));
    process.setProcessEnvironment(env);
    process.setProgram(QStringLiteral(QB731_EXE));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// A clip folder "card" in `root` with one camera clip; its path.
QString clipFolderIn(const QTemporaryDir& root)
{
    const QString card = root.filePath(QStringLiteral("card"));
    QDir().mkpath(card);
    QFile::copy(qEnvironmentVariable("QB731_FIXTURES") + QStringLiteral("/clips/one_track.mp4"),
                card + QStringLiteral("/REC_20240101_120000.mp4"));
    return card;
}

// The instance socket of a program that is killed stays behind: in a
// runtime folder of its own (mode 0700, or Qt takes another).
void useRuntime(QProcess& process, const QTemporaryDir& runtime)
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = process.processEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    process.setProcessEnvironment(env);
}

void end(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TestRunModes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void languageFromRussianSystemIsStored();
    void unknownStoredLanguageIsKept();
    void commandLines_data();
    void commandLines();
    void folderArgumentBecomesLastFolder();
    void secondViewerLeavesTheFirstRunning();
    void secondStartHandsOverItsPaths();
    void otherModeStillStarts_data();
    void otherModeStillStarts();
    void versionNamesTheDecoders_data();
    void versionNamesTheDecoders();
};

void TestRunModes::initTestCase()
{
    // The instance sockets live in the runtime folder, which Qt takes only
    // with mode 0700 (else every process falls back to one shared folder in
    // /tmp): a private one for this test and the programs it starts.
    static QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
}

void TestRunModes::languageFromRussianSystemIsStored()
{
    QTemporaryDir config;
    // A settings editor already runs, so the program ends right after the
    // language choice: the test needs no window of its own.
    SingleInstance running(windowTitleFor(RunMode::Settings));
    QCOMPARE(running.start(), SingleInstance::Outcome::First);
    QProcess process;
    prepare(process, config, QStringLiteral("ru_RU.UTF-8"));
    process.setArguments({QStringLiteral("--settings")});
    process.start();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(readAll(iniPath(config)).contains("language=ru"), readAll(iniPath(config)).constData());
}

void TestRunModes::unknownStoredLanguageIsKept()
{
    QTemporaryDir config;
    QDir().mkpath(config.filePath(QStringLiteral("QB731")));
    const QByteArray ini = "[global]\nlanguage=de\n";
    QFile f(iniPath(config));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(ini);
    f.close();
    SingleInstance running(windowTitleFor(RunMode::Settings));
    QCOMPARE(running.start(), SingleInstance::Outcome::First);
    QProcess process;
    prepare(process, config, QStringLiteral("ru_RU.UTF-8"));
    process.setArguments({QStringLiteral("-x")});
    process.start();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(readAll(iniPath(config)), ini);
}

void TestRunModes::commandLines_data()
{
    // "@" stands for a temporary folder holding the clip folders "card" (a.mp4,
    // b.avi, notes.txt) and "other", which is also the working folder.
    // Expected: the mode whose running instance gets the focus request, the
    // paths a running viewer is handed ("open:" and the paths, made absolute),
    // or the text printed when none may start.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("no argument") << QStringList() << "viewer";
    QTest::newRow("toolkit options only") << QStringList{"-style", "fusion"} << "viewer";
    QTest::newRow("clip folder") << QStringList{"@card"} << "open:@card";
    QTest::newRow("clip files") << QStringList{"@card/a.mp4", "@card/b.avi"} << "open:@card/a.mp4,@card/b.avi";
    QTest::newRow("relative clip") << QStringList{"card/a.mp4"} << "open:@card/a.mp4";
    QTest::newRow("two folders") << QStringList{"@card", "other"} << "open:@card,@other";
    QTest::newRow("clip and folder") << QStringList{"@card/a.mp4", "@other"} << "open:@card/a.mp4,@other";
    QTest::newRow("misspelt clip") << QStringList{"typo.mp4"} << "open:@typo.mp4";
    QTest::newRow("track file") << QStringList{"x.gpx"} << "open:@x.gpx";
    QTest::newRow("text file") << QStringList{"@card/notes.txt"} << "open:@card/notes.txt";
    QTest::newRow("missing folder") << QStringList{"@gone"} << "open:@gone";
    QTest::newRow("settings editor") << QStringList{"--settings"} << "settings";
    QTest::newRow("any argument") << QStringList{"x", "y"} << "settings";
    QTest::newRow("option beside a clip") << QStringList{"-x", "@card/a.mp4"} << "settings";
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: qb731";
    QTest::newRow("-h") << QStringList{"-h"} << "Usage: qb731";
    QTest::newRow("--help beside --settings") << QStringList{"--settings", "--help"} << "Usage: qb731";
    QTest::newRow("--version") << QStringList{"--version"} << "qb731 " QB731_VERSION "\n";
}

void TestRunModes::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("card") && QDir(root.path()).mkpath("other"));
    for (const char* name : {"card/a.mp4", "card/b.avi", "card/notes.txt"}) {
        QFile f(root.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    for (QString& a : arguments)
        a.replace('@', root.path() + '/');
    outcome.replace('@', root.path() + '/');
    // This test is the running instance of both modes, so a start that
    // chooses a mode hands over the focus (or its paths) and ends.
    SingleInstance viewer(windowTitleFor(RunMode::Viewer));
    SingleInstance settings(windowTitleFor(RunMode::Settings));
    QCOMPARE(viewer.start(), SingleInstance::Outcome::First);
    QCOMPARE(settings.start(), SingleInstance::Outcome::First);
    QSignalSpy viewerFocus(&viewer, &SingleInstance::focusRequested);
    QSignalSpy viewerOpen(&viewer, &SingleInstance::openRequested);
    QSignalSpy settingsFocus(&settings, &SingleInstance::focusRequested);

    QTemporaryDir config;
    QProcess process;
    prepare(process, config);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setWorkingDirectory(root.path());
    process.setArguments(arguments);
    process.start();
    QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString printed = QString::fromLocal8Bit(process.readAllStandardOutput());
    const auto requests = [&] { return viewerFocus.count() + viewerOpen.count() + settingsFocus.count(); };
    if (outcome.startsWith(QLatin1String("open:"))) {
        QVERIFY(viewerOpen.count() == 1 || viewerOpen.wait(3000));
        QCOMPARE(viewerOpen.first().first().toStringList(), outcome.mid(5).split(','));
    } else if (outcome == QLatin1String("viewer") || outcome == QLatin1String("settings")) {
        QSignalSpy& expected = outcome == QLatin1String("viewer") ? viewerFocus : settingsFocus;
        QVERIFY(expected.count() == 1 || expected.wait(3000));
    } else {
        QVERIFY2(printed.startsWith(outcome), qPrintable(printed));
        // Neither mode was started, not even as far as its instance check.
        QTest::qWait(200);
        QCOMPARE(requests(), 0);
        return;
    }
    QTest::qWait(100);
    QCOMPARE(requests(), 1);
}

void TestRunModes::folderArgumentBecomesLastFolder()
{
    QTemporaryDir root;
    const QString card = clipFolderIn(root);
    QVERIFY(QDir(card).exists(QStringLiteral("REC_20240101_120000.mp4")));
    QTemporaryDir config;
    QProcess process;
    prepare(process, config);
    QTemporaryDir runtime;
    useRuntime(process, runtime);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setArguments({card});
    process.start();
    // Stored only once the folder was scanned and its clips listed.
    const bool stored = QTest::qWaitFor(
        [&] { return readAll(iniPath(config)).contains("lastfolder=" + card.toUtf8()) || process.state() == QProcess::NotRunning; },
        30000);
    const bool runs = process.state() == QProcess::Running;
    end(process);
    QVERIFY2(stored && runs, readAll(iniPath(config)).constData());
    // The web engine started (the map) without its set-up dump in the terminal.
    const QByteArray printed = process.readAllStandardError();
    QVERIFY2(!printed.contains("Init Parameters") && !printed.contains("Sandboxing disabled"), printed.constData());
}

void TestRunModes::secondViewerLeavesTheFirstRunning()
{
    QTemporaryDir config;
    QProcess first;
    prepare(first, config);
    first.start();
    const QString socket = SingleInstance::socketNameFor(windowTitleFor(RunMode::Viewer));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(socket) || first.state() == QProcess::NotRunning; },
                            20000));
    QProcess second;
    prepare(second, config);
    second.start();
    const bool secondEnded = second.waitForFinished(20000);
    const bool firstRuns = first.state() == QProcess::Running;
    end(first);
    QVERIFY(secondEnded);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(firstRuns);
}

void TestRunModes::secondStartHandsOverItsPaths()
{
    // A file manager opens a folder and a clip that is gone with the viewer
    // while one runs: the running viewer opens the folder (and keeps it as the
    // last folder once its clips are listed); the second start ends.
    QTemporaryDir root;
    const QString card = clipFolderIn(root);
    QVERIFY(QDir(card).exists(QStringLiteral("REC_20240101_120000.mp4")));
    QTemporaryDir config;
    QTemporaryDir runtime;
    QProcess first;
    prepare(first, config);
    useRuntime(first, runtime);
    first.start();
    const QString socket = QDir(runtime.path()).filePath(QStringLiteral("QB731 Viewer-%1").arg(getuid()));
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(socket) || first.state() == QProcess::NotRunning; },
                            20000));

    QProcess second;
    prepare(second, config);
    useRuntime(second, runtime);
    second.setWorkingDirectory(root.path());
    second.setArguments({QStringLiteral("card"), QStringLiteral("gone.mp4")});
    second.start();
    const bool secondEnded = second.waitForFinished(20000);
    const bool opened = QTest::qWaitFor(
        [&] { return readAll(iniPath(config)).contains("lastfolder=" + card.toUtf8()) || first.state() != QProcess::Running; },
        30000);
    const bool firstRuns = first.state() == QProcess::Running;
    end(first);
    end(second);
    QVERIFY(secondEnded);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(firstRuns);
    QVERIFY2(opened, readAll(iniPath(config)).constData());
}

void TestRunModes::otherModeStillStarts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("runningMode");
    QTest::newRow("settings editor beside a viewer") << QStringList{"--settings"} << int(RunMode::Viewer);
    QTest::newRow("viewer beside a settings editor") << QStringList() << int(RunMode::Settings);
}

void TestRunModes::otherModeStillStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, runningMode);
    SingleInstance running(windowTitleFor(RunMode(runningMode)));
    QCOMPARE(running.start(), SingleInstance::Outcome::First);
    QSignalSpy focus(&running, &SingleInstance::focusRequested);

    const RunMode started = runningMode == int(RunMode::Viewer) ? RunMode::Settings : RunMode::Viewer;
    const QString socket = SingleInstance::socketNameFor(windowTitleFor(started));
    QTemporaryDir config;
    QProcess process;
    prepare(process, config);
    process.setArguments(arguments);
    process.start();
    // It takes its own mode's name and stays.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(socket) || process.state() == QProcess::NotRunning; },
                            20000));
    QTest::qWait(300);
    const bool runs = process.state() == QProcess::Running;
    end(process);
    QVERIFY(runs);
    QCOMPARE(focus.count(), 0);
}

// --version names the decoders in use: our module where it lies beside the
// program, else the installed ones, said once on stderr too.
void TestRunModes::versionNamesTheDecoders_data()
{
    QTest::addColumn<bool>("besideTheBuild");
    QTest::newRow("the built program") << true;
    QTest::newRow("a copy without the module") << false;
}

void TestRunModes::versionNamesTheDecoders()
{
    QFETCH(bool, besideTheBuild);
    QTemporaryDir folder;
    QString program = QStringLiteral(QB731_EXE);
    if (!besideTheBuild) {
        // Two levels down, so that neither the installed (../lib) nor the built
        // (../../lib) place of the module leaves the folder: an installed
        // package's module must not be found.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("a/bin")));
        program = folder.filePath(QStringLiteral("a/bin/qb731"));
        QVERIFY(QFile::copy(QStringLiteral(QB731_EXE), program));
    }
    QProcess process;
    process.start(program, {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(lines.value(0), QStringLiteral("qb731 " QB731_VERSION));
    if (besideTheBuild) {
        const QString module = QFileInfo(QFileInfo(QStringLiteral(QB731_EXE)).absolutePath()
                                         + QStringLiteral("/../../lib/qb731/qb731avdec.so")).canonicalFilePath();
        QVERIFY(!module.isEmpty());
        QVERIFY2(lines.value(1).startsWith(QLatin1String("decoders: qb731avdec (")), qPrintable(lines.value(1)));
        QCOMPARE(QFileInfo(lines.value(1).section(QLatin1Char('('), 1).chopped(1)).canonicalFilePath(), module);
        QVERIFY2(!errors.contains(QLatin1String("qb731avdec.so")), qPrintable(errors));
    } else {
        QCOMPARE(lines.value(1),
                 QStringLiteral("decoders: the installed GStreamer decoders (qb731avdec.so not found beside the program)"));
        QCOMPARE(errors.count(QLatin1String("qb731avdec.so was not found beside the program")), 1);
    }
}

QTEST_GUILESS_MAIN(TestRunModes)
#include "test_run_modes.moc"
