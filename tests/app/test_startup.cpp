/*
 * Tests what happens between the start of the program and its first window: choosing and storing
 * the language, filtering framework messages, sorting the arguments into a run mode, and handing
 * over to an instance that already runs. Most instance tests put both sides into this process,
 * where the running side answers only while the event loop turns. Tests that need a fresh process
 * start this same program with a child mode, which main() handles before any test and reports
 * through its exit code. The tests delete and rewrite the preferences file, so a run needs a
 * configuration folder of its own.
 */
#include <QtTest>

#include "app/framework_noise.h"
#include "app/preferences.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/ui_text.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Exit codes of the child modes of this program (see main below).
enum ChildExit { ChildViewer = 10, ChildSettings = 11, ChildFirst = 20, ChildAnotherRuns = 0, ChildUnavailable = 21 };

// Qt Test runs the private slots as tests, feeds each one the rows of the slot with the same name
// plus "_data", and calls init() and cleanup() around every row. The instance tests expect to be
// the first under the titles they use, so no viewer or settings editor of the same user may run on
// the same runtime folder meanwhile.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void languageCodes_data();
    void languageCodes();
    void languageFromSystemIsStored_data();
    void languageFromSystemIsStored();
    void storedLanguageUsedUnchanged_data();
    void storedLanguageUsedUnchanged();
    void languageWithoutPreferenceFile();
    void frameworkNoise_data();
    void frameworkNoise();
    void runMode_data();
    void runMode();
    void toolkitOptionsAreNoArgument_data();
    void toolkitOptionsAreNoArgument();
    void mediaFrameworkTakesItsOptions();
    void secondStartHandsOverFocus();
    void runModesDoNotBlockEachOther();
    void staleSocketIsReplaced_data();
    void staleSocketIsReplaced();
    void strayRequestIsIgnored();
    void handOverRequests_data();
    void handOverRequests();
    void secondStartHandsOverAbsolutePaths();
    void longRuntimePathFallsBackToTempFolder();
    void secondProcessEndsWithZero();

private:
    // Worked out anew on each call, so it can follow a change of XDG_CONFIG_HOME within a test.
    QString iniPath() const { return preferencesFilePath(); }
    QString configHome;
    QByteArray runtimeHome;
};

// Each row starts with no stored language and none in memory; without this, the choice made by one
// row would be read back by the next.
void TestStartup::init()
{
    configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    runtimeHome = qgetenv("XDG_RUNTIME_DIR");
    QFile::remove(iniPath());
    setCurrentLanguage(QString());
}

// Runs after a failed test as well, so the folders that some tests put into the environment do not
// reach the tests after them.
void TestStartup::cleanup()
{
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtimeHome);
}

void TestStartup::languageCodes_data()
{
    // The language travels as a plain int so that a row can also hold a bare number such as 96,
    // which has to fall through to "en". Languages without a code of their own, such as German and
    // Ukrainian, end there too.
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("code");
    QTest::newRow("Korean") << int(QLocale::Korean) << "kr";
    QTest::newRow("Russian") << int(QLocale::Russian) << "ru";
    QTest::newRow("Kikuyu") << int(QLocale::Kikuyu) << "ru";
    QTest::newRow("Chinese") << int(QLocale::Chinese) << "ch";
    QTest::newRow("Spanish") << int(QLocale::Spanish) << "es";
    QTest::newRow("English") << int(QLocale::English) << "en";
    QTest::newRow("German") << int(QLocale::German) << "en";
    QTest::newRow("Ukrainian") << int(QLocale::Ukrainian) << "en";
    QTest::newRow("C") << int(QLocale::C) << "en";
    // The old numbers of the original rule mean other languages now.
    QTest::newRow("number 96") << 96 << "en";
}

void TestStartup::languageCodes()
{
    QFETCH(int, language);
    QFETCH(QString, code);
    QCOMPARE(languageCodeFor(QLocale::Language(language)), code);
}

void TestStartup::languageFromSystemIsStored_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("code");
    // The territory plays no part: ru_UA gives "ru" just as ru_RU does, and zh_TW gives "ch".
    QTest::newRow("ko_KR") << "ko_KR" << "kr";
    QTest::newRow("ru_RU") << "ru_RU" << "ru";
    QTest::newRow("ru_UA") << "ru_UA" << "ru";
    QTest::newRow("ki_KE") << "ki_KE" << "ru";
    QTest::newRow("zh_TW") << "zh_TW" << "ch";
    QTest::newRow("es_MX") << "es_MX" << "es";
    QTest::newRow("de_DE") << "de_DE" << "en";
    QTest::newRow("en_US") << "en_US" << "en";
    QTest::newRow("C") << "C" << "en";
}

void TestStartup::languageFromSystemIsStored()
{
    QFETCH(QString, locale);
    QFETCH(QString, code);
    // init() removed the preferences file, so this call has only the given locale to go by. The
    // checks after it look at both results of the choice: the language in memory and the one
    // written to the file.
    QCOMPARE(chooseInterfaceLanguage(QLocale(locale)), code);
    QCOMPARE(currentLanguage(), code);
    QString stored;
    QVERIFY(readLanguage(stored));
    QCOMPARE(stored, code);

    // The next start reads it back and no longer looks at the system.
    setCurrentLanguage(QString());
    // The second locale has to lead to another code than the stored one, or the test could not
    // tell which of them was used. A stored "kr" is tried against Spanish, and any other code
    // against Korean.
    const QLocale other = QLocale(code == "kr" ? "es_ES" : "ko_KR");
    QCOMPARE(chooseInterfaceLanguage(other), code);
    QCOMPARE(currentLanguage(), code);
}

void TestStartup::storedLanguageUsedUnchanged_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("code");
    // "de" and "RU" are not codes that the system's language would lead to. They show that a
    // stored value is taken as it stands, neither checked against the known codes nor changed to
    // small letters.
    QTest::newRow("German code") << QByteArray("[global]\nlanguage=de\n") << "de";
    QTest::newRow("capitals") << QByteArray("[global]\nlanguage=RU\n") << "RU";
    QTest::newRow("empty") << QByteArray("[global]\nlanguage=\n") << "";
    QTest::newRow("spaced, other keys") << QByteArray("[storage]\nlastfolder=/x\n[global]\nlanguage = ru\n") << "ru";
}

void TestStartup::storedLanguageUsedUnchanged()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, code);
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    // The bytes have to reach the file before its time is set, since a later write on close would
    // stamp it with the present time again.
    QVERIFY(file.flush());
    // QSettings keeps parsed files by path and reparses one only when its size
    // or millisecond time stamp changed: rows of equal size need distinct times.
    static int row = 0;
    // The first row is dated 60 seconds back, the second 120 and so on, so no two rows share a
    // time stamp.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * ++row), QFileDevice::FileModificationTime));
    file.close();

    // The Korean locale would give "kr", which no row expects, so a match proves that the file
    // decided.
    QCOMPARE(chooseInterfaceLanguage(QLocale("ko_KR")), code);
    QCOMPARE(currentLanguage(), code);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), ini); // not rewritten
}

void TestStartup::languageWithoutPreferenceFile()
{
    // A plain file stands where the configuration folder should be, so nothing can be created
    // below it and the choice cannot be stored. The second call therefore follows its own locale
    // and gives "es"; had the first choice been kept, it would give "ru".
    QTemporaryFile notAFolder;
    QVERIFY(notAFolder.open());
    qputenv("XDG_CONFIG_HOME", notAFolder.fileName().toLocal8Bit());
    QCOMPARE(chooseInterfaceLanguage(QLocale("ru_RU")), QString("ru"));
    QCOMPARE(chooseInterfaceLanguage(QLocale("es_ES")), QString("es"));
    QCOMPARE(currentLanguage(), QString("es"));
}

void TestStartup::frameworkNoise_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("noise");
    // The severity counts as well as the category: an information message from qt.webenginecontext
    // is noise, while a warning from the same category has to stay visible. The critical row and
    // the two unknown warnings guard against a filter that hides too much.
    QTest::newRow("web engine set-up dump") << int(QtInfoMsg) << "qt.webenginecontext" << "\n\nGL Type: disabled" << true;
    QTest::newRow("web engine warning") << int(QtWarningMsg) << "qt.webenginecontext" << "no GL context" << false;
    QTest::newRow("sandbox note") << int(QtWarningMsg) << "default" << "Sandboxing disabled by user." << true;
    QTest::newRow("no OpenGL in the platform") << int(QtWarningMsg) << "default"
        << "QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled" << true;
    QTest::newRow("web engine without OpenGL")
        << int(QtWarningMsg) << "default" << "No suitable graphics backend found\n" << true;
    QTest::newRow("no session's runtime folder") << int(QtWarningMsg) << "default"
        << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'" << true;
    QTest::newRow("other warning") << int(QtWarningMsg) << "default" << "QFile::open: No file name specified" << false;
    QTest::newRow("critical") << int(QtCriticalMsg) << "qt.qpa.xcb" << "could not connect to display" << false;
    QTest::newRow("our own warning") << int(QtWarningMsg) << "default" << "media framework: no element" << false;
}

void TestStartup::frameworkNoise()
{
    QFETCH(int, type);
    QFETCH(QString, category);
    QFETCH(QString, message);
    QFETCH(bool, noise);
    // The temporary byte array behind constData() lives until the whole comparison has been
    // evaluated, so the pointer is valid during the call.
    QCOMPARE(isFrameworkNoise(QtMsgType(type), category.toLatin1().constData(), message), noise);
}

void TestStartup::runMode_data()
{
    // Paths below "@" are made in a temporary folder: a clip folder "card"
    // with a.mp4, b.AVI (capitals) and notes.txt, and an empty folder "empty".
    // Expected: the action, then what the viewer is to open and to name as
    // not opened ("folders|files|missing|not clips", each comma-separated).
    QTest::addColumn<QStringList>("arguments");
    // Kept as an int because the enum is not registered with Qt Test; runMode() converts the
    // result the same way before comparing.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("open");
    using A = StartRequest::Action;
    const QStringList none;
    QTest::newRow("no argument") << none << int(A::Viewer) << "|||";
    QTest::newRow("--help") << QStringList{"--help"} << int(A::Help) << "|||";
    QTest::newRow("-h") << QStringList{"-h"} << int(A::Help) << "|||";
    QTest::newRow("--version") << QStringList{"--version"} << int(A::Version) << "|||";
    // Help wins over an option that stands before it.
    QTest::newRow("help after another argument") << QStringList{"--settings", "--help"} << int(A::Help) << "|||";
    QTest::newRow("--settings") << QStringList{"--settings"} << int(A::Settings) << "|||";
    // A bare word that names nothing on disk leads to the settings, as does an option beside a
    // clip. A missing name that looks like a clip or track, or a missing full path, still opens
    // the viewer, which can then name it as missing.
    QTest::newRow("any word") << QStringList{"x"} << int(A::Settings) << "|||";
    QTest::newRow("two words") << QStringList{"x", "y"} << int(A::Settings) << "|||";
    QTest::newRow("empty argument") << QStringList{""} << int(A::Settings) << "|||";
    QTest::newRow("option beside a clip") << QStringList{"--settings", "@card/a.mp4"} << int(A::Settings) << "|||";
    QTest::newRow("clip folder") << QStringList{"@card"} << int(A::Viewer) << "@card|||";
    QTest::newRow("folder with trailing slash") << QStringList{"@card/"} << int(A::Viewer) << "@card|||";
    QTest::newRow("folder without clips") << QStringList{"@empty"} << int(A::Viewer) << "@empty|||";
    QTest::newRow("two folders") << QStringList{"@card", "@empty"} << int(A::Viewer) << "@card,@empty|||";
    // The trailing slash is dropped before the comparison, so both spellings count as one folder.
    QTest::newRow("the same folder twice") << QStringList{"@card", "@card/"} << int(A::Viewer) << "@card|||";
    QTest::newRow("clip and folder") << QStringList{"@card/a.mp4", "@card"} << int(A::Viewer) << "@card|@card/a.mp4||";
    QTest::newRow("one clip") << QStringList{"@card/a.mp4"} << int(A::Viewer) << "|@card/a.mp4||";
    QTest::newRow("clips in order") << QStringList{"@card/b.AVI", "@card/a.mp4"} << int(A::Viewer)
                                    << "|@card/b.AVI,@card/a.mp4||";
    QTest::newRow("clip and text file") << QStringList{"@card/a.mp4", "@card/notes.txt"} << int(A::Viewer)
                                        << "|@card/a.mp4||@card/notes.txt";
    QTest::newRow("misspelt clip") << QStringList{"@card/gone.mp4"} << int(A::Viewer) << "||@card/gone.mp4|";
    QTest::newRow("relative misspelt clip") << QStringList{"typo.mp4"} << int(A::Viewer) << "||@typo.mp4|";
    QTest::newRow("track file") << QStringList{"x.gpx"} << int(A::Viewer) << "||@x.gpx|";
    QTest::newRow("missing folder") << QStringList{"@nowhere"} << int(A::Viewer) << "||@nowhere|";
    QTest::newRow("relative folder") << QStringList{"card"} << int(A::Viewer) << "@card|||";
}

void TestStartup::runMode()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, open);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("card") && QDir(root.path()).mkpath("empty"));
    // The files stay empty, so "a.mp4" and "b.AVI" have to be accepted as clips by their names
    // alone.
    for (const char* name : {"card/a.mp4", "card/b.AVI", "card/notes.txt"}) {
        QFile f(root.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Each "@" becomes the temporary folder and a slash: "@card/a.mp4" turns into
    // "<root>/card/a.mp4". Arguments without it, such as "typo.mp4", stay relative on purpose.
    const auto place = [&root](QString path) { return path.replace('@', root.path() + '/'); };
    for (QString& a : arguments)
        a = place(a);
    // Relative arguments are taken against the working folder.
    const QString working = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    const StartRequest request = startRequestFor(arguments);
    // Put back before the first comparison, because a failing QCOMPARE leaves the function at once
    // and the process would stay in a folder that is about to be deleted.
    QDir::setCurrent(working);

    const QStringList parts = open.split('|');
    QCOMPARE(parts.size(), 4);
    // Splits first and fills in the folder afterwards, so a comma in the temporary path cannot
    // break an entry. For "@card|@card/a.mp4||", part 0 gives one folder, part 1 one file, and
    // parts 2 and 3 give empty lists, because empty pieces are skipped.
    const auto expected = [&](int part) {
        QStringList paths = parts[part].split(',', Qt::SkipEmptyParts);
        for (QString& p : paths)
            p = place(p);
        return paths;
    };
    QCOMPARE(int(request.action), action);
    QCOMPARE(request.open.folders, expected(0));
    QCOMPARE(request.open.files, expected(1));
    QCOMPARE(request.open.missing, expected(2));
    QCOMPARE(request.open.notClips, expected(3));
    // Every path sits in exactly one of the four lists. Repeated arguments are gone from the total
    // too: "@card" and "@card/" together count as 1.
    QCOMPARE(request.open.paths.size(), expected(0).size() + expected(1).size() + expected(2).size() + expected(3).size());
    // Help and version requests report the viewer's mode; only the settings action gives the other
    // one.
    QCOMPARE(request.mode(), action == int(StartRequest::Action::Settings) ? RunMode::Settings : RunMode::Viewer);
    QCOMPARE(windowTitleFor(RunMode::Viewer), QString("QB731 Viewer"));
    QCOMPARE(windowTitleFor(RunMode::Settings), QString("QB731 Setting"));
}

void TestStartup::toolkitOptionsAreNoArgument_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("none") << QStringList() << int(ChildViewer);
    // "-platform" takes the word after it along, so "offscreen" must not be mistaken for an
    // argument of the program.
    QTest::newRow("toolkit options only") << QStringList { "-reverse", "-platform", "offscreen" } << int(ChildViewer);
    QTest::newRow("media options only") << QStringList { "--gst-debug-level=0" } << int(ChildViewer);
    QTest::newRow("toolkit option and argument") << QStringList { "-reverse", "x" } << int(ChildSettings);
    QTest::newRow("empty argument") << QStringList { "" } << int(ChildSettings);
}

void TestStartup::toolkitOptionsAreNoArgument()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A process of its own is needed because the toolkit takes its options out of the argument
    // list while the application object is built, and this process already has one.
    child.start(QCoreApplication::applicationFilePath(), QStringList { "--run-mode-probe" } + args);
    QVERIFY(child.waitForFinished(20000));
    // Checked before the exit code, which means nothing after a crash. The probe answers with 10
    // or 11, so neither a plain 0 nor the 1 it returns when the media framework fails to start can
    // pass for a result.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
}

void TestStartup::mediaFrameworkTakesItsOptions()
{
    // The arguments need writable storage, since the call rewrites the list; string literals could
    // not be passed as char*. The option is taken out, so argc drops from 3 to 2 and "x" moves up
    // to index 1.
    QByteArray program = "qb731", option = "--gst-debug-level=0", argument = "x";
    char* args[] = { program.data(), option.data(), argument.data(), nullptr };
    int argc = 3;
    char** argv = args;
    QVERIFY(initMediaFramework(&argc, &argv));
    QCOMPARE(argc, 2);
    QCOMPARE(QByteArray(argv[1]), QByteArray("x"));
    // A further call after a successful one, and one without any arguments, has to succeed too.
    QVERIFY(initMediaFramework(nullptr, nullptr));
}

void TestStartup::secondStartHandsOverFocus()
{
    // Held by pointer so that the test can end the first instance halfway and see whether its name
    // is released.
    auto first = std::make_unique<SingleInstance>("QB731 Viewer");
    QSignalSpy focus(first.get(), &SingleInstance::focusRequested);
    QCOMPARE(first->start(), SingleInstance::Outcome::First);
    // The user's number is part of the name, so users who share a machine do not meet on one
    // socket.
    QVERIFY(first->socketName().contains("QB731 Viewer-" + QString::number(getuid())));

    SingleInstance second("QB731 Viewer");
    QCOMPARE(second.start(), SingleInstance::Outcome::AnotherRuns);
    // Waiting runs the event loop, which the first instance needs in order to read the request.
    QVERIFY(focus.wait(5000));
    SingleInstance third("QB731 Viewer");
    QCOMPARE(third.start(), SingleInstance::Outcome::AnotherRuns);
    // The spy still holds the signal of the second start, so the third brings the count to 2.
    QTRY_COMPARE(focus.size(), 2);

    // Once the first ends, the name is free again.
    first.reset();
    SingleInstance next("QB731 Viewer");
    QCOMPARE(next.start(), SingleInstance::Outcome::First);
}

void TestStartup::runModesDoNotBlockEachOther()
{
    // The window title doubles as the name of the instance, so distinct titles are what keep the
    // two modes apart.
    SingleInstance viewer(windowTitleFor(RunMode::Viewer));
    SingleInstance settings(windowTitleFor(RunMode::Settings));
    QCOMPARE(viewer.start(), SingleInstance::Outcome::First);
    QCOMPARE(settings.start(), SingleInstance::Outcome::First);
    QVERIFY(viewer.socketName() != settings.socketName());
}

void TestStartup::staleSocketIsReplaced_data()
{
    QTest::addColumn<bool>("socket");
    QTest::newRow("socket nobody listens on") << true;
    QTest::newRow("plain file") << false;
}

void TestStartup::staleSocketIsReplaced()
{
    QFETCH(bool, socket);
    const QString path = SingleInstance::socketNameFor("QB731 Setting");
    // Only with an absolute path does the test know where to plant the obstacle. It is removed
    // first because bind() fails on a path that already exists.
    QVERIFY(QDir::isAbsolutePath(path));
    QFile::remove(path);
    if (socket) {
        // What a crashed instance leaves behind: a bound socket with no listener.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // Copies one byte less than the field holds; the address was zeroed, so the path stays
        // terminated.
        std::strncpy(address.sun_path, native.constData(), sizeof(address.sun_path) - 1);
        // Binding creates the entry in the file system, and closing the descriptor does not remove
        // it. As listen() was never called, a connection to it is refused.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ::close(fd);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFileInfo::exists(path));

    SingleInstance first("QB731 Setting");
    QSignalSpy focus(&first, &SingleInstance::focusRequested);
    QCOMPARE(first.start(), SingleInstance::Outcome::First);
    // Becoming the first is not enough: a second start has to reach the new socket, which proves
    // that the leftover was really replaced.
    SingleInstance second("QB731 Setting");
    QCOMPARE(second.start(), SingleInstance::Outcome::AnotherRuns);
    QVERIFY(focus.wait(5000));
}

void TestStartup::strayRequestIsIgnored()
{
    SingleInstance first("QB731 Viewer");
    QSignalSpy focus(&first, &SingleInstance::focusRequested);
    QCOMPARE(first.start(), SingleInstance::Outcome::First);

    QLocalSocket stray;
    stray.connectToServer(first.socketName());
    QVERIFY(stray.waitForConnected(2000));
    stray.write("raise window now\n");
    QVERIFY(stray.waitForBytesWritten(2000));
    // The running instance hangs up on anything but its one request.
    QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);
    // Looked at only after the hang-up, when the line has been dealt with; an earlier check would
    // pass without proving anything.
    QCOMPARE(focus.size(), 0);
}

void TestStartup::handOverRequests_data()
{
    // What a peer sends on the viewer's socket; what the running viewer hears:
    // "focus", "open:" and the paths (comma-separated), or "" for nothing.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("heard");
    QTest::newRow("focus") << QByteArray("focus\n") << "focus";
    // The number announces the bytes after the line, and the second constructor argument the whole
    // message: "/a/b.mp4" and "/c d/e" with their closing zeros make 9 + 7 = 16, plus 8 for "open
    // 16" and its line end, 24 in all. Without that length the array would stop at the first zero
    // byte. A row that is changed needs both numbers worked out again.
    QTest::newRow("two paths") << QByteArray("open 16\n/a/b.mp4\0/c d/e\0", 24) << "open:/a/b.mp4,/c d/e";
    QTest::newRow("no paths") << QByteArray("open 0\n") << "focus";
    QTest::newRow("relative paths are left out") << QByteArray("open 15\nb.mp4\0/c/d.mp4\0", 23) << "open:/c/d.mp4";
    // When no usable path is left, the request still counts as a wish to bring the window forward.
    QTest::newRow("only relative paths") << QByteArray("open 6\nb.mp4\0", 13) << "focus";
    // Only 9 of the 40 announced bytes arrive, so this row ends when the running instance gives up
    // waiting. That is why handOverRequests() allows more than the usual five seconds.
    QTest::newRow("fewer bytes than announced") << QByteArray("open 40\n/a/b.mp4\0", 17) << "";
    QTest::newRow("more than a hand-over may carry") << QByteArray("open 99999999\n/a\0", 17) << "";
    QTest::newRow("negative size") << QByteArray("open -5\n/a/b\0", 13) << "";
    QTest::newRow("size not a number") << QByteArray("open x\n/a\0", 10) << "";
    QTest::newRow("a line without end") << QByteArray(4000, 'o') << "";
    QTest::newRow("other word") << QByteArray("quit\n") << "";
}

void TestStartup::handOverRequests()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, heard);
    SingleInstance first("QB731 Viewer");
    QSignalSpy focus(&first, &SingleInstance::focusRequested);
    QSignalSpy open(&first, &SingleInstance::openRequested);
    QCOMPARE(first.start(), SingleInstance::Outcome::First);

    QLocalSocket peer;
    peer.connectToServer(first.socketName());
    QVERIFY(peer.waitForConnected(2000));
    peer.write(sent);
    QVERIFY(peer.waitForBytesWritten(2000));
    // The running instance hangs up once it has a request, or on nonsense,
    // or when the rest of a request does not come.
    QTRY_COMPARE_WITH_TIMEOUT(peer.state(), QLocalSocket::UnconnectedState, 6000);
    // Delivers what may still be queued after the hang-up, so that a late signal is counted as
    // well.
    QCoreApplication::processEvents();
    if (heard == QLatin1String("focus")) {
        QCOMPARE(focus.size(), 1);
        QCOMPARE(open.size(), 0);
    } else if (heard.startsWith(QLatin1String("open:"))) {
        QCOMPARE(focus.size(), 0);
        QCOMPARE(open.size(), 1);
        // mid(5) cuts off "open:", and the rest is split into the list that the signal has to
        // carry.
        QCOMPARE(open.first().first().toStringList(), heard.mid(5).split(','));
    } else {
        QCOMPARE(focus.size() + open.size(), 0);
    }
}

void TestStartup::secondStartHandsOverAbsolutePaths()
{
    SingleInstance first("QB731 Viewer");
    QSignalSpy focus(&first, &SingleInstance::focusRequested);
    QSignalSpy open(&first, &SingleInstance::openRequested);
    QCOMPARE(first.start(), SingleInstance::Outcome::First);

    // Given relative to the second start's folder, which the first does not know.
    const QString working = QDir::currentPath();
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    SingleInstance second("QB731 Viewer");
    // Has to come before start(), which does the handing over. The folder and the clips exist
    // nowhere, so the paths are passed on without a look at the disk; the last name also carries a
    // space and Korean letters through the socket.
    second.setPathsToHandOver({QStringLiteral("card"), QStringLiteral("/clips/a.mp4"), QString::fromUtf8("사고 2.mp4")});
    const SingleInstance::Outcome outcome = second.start();
    // The working folder changes back only after start(), so the relative names are resolved while
    // it is still the second start's own.
    QDir::setCurrent(working);
    QCOMPARE(outcome, SingleInstance::Outcome::AnotherRuns);
    QTRY_COMPARE(open.size(), 1);
    QCOMPARE(open.first().first().toStringList(),
             (QStringList{elsewhere.filePath("card"), "/clips/a.mp4", elsewhere.filePath(QString::fromUtf8("사고 2.mp4"))}));
    // A hand-over with paths is announced by openRequested alone, not by both signals.
    QCOMPARE(focus.size(), 0);
}

void TestStartup::longRuntimePathFallsBackToTempFolder()
{
    QTemporaryDir tmp;
    // One folder name of 120 letters already exceeds what a Unix socket address can hold (108
    // bytes on Linux), so no socket can be bound by its full path there.
    const QString deep = tmp.filePath(QString(120, QLatin1Char('r')));
    QVERIFY(QDir().mkpath(deep));
    // A runtime folder has to be open to its owner alone; with wider rights Qt could object to it
    // for that reason instead of its length.
    QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    // The temporary folder is shared by every run on this machine: a title of its own.
    const QString title = "QB731 Viewer " + QString::number(QCoreApplication::applicationPid());
    {
        SingleInstance first(title);
        // A bare name instead of a path: QLocalServer and QLocalSocket then place it in the
        // temporary folder, and both instances have to arrive at the same one.
        QVERIFY(!QDir::isAbsolutePath(first.socketName()));
        QSignalSpy focus(&first, &SingleInstance::focusRequested);
        QCOMPARE(first.start(), SingleInstance::Outcome::First);
        SingleInstance second(title);
        QCOMPARE(second.start(), SingleInstance::Outcome::AnotherRuns);
        QVERIFY(focus.wait(5000));
    }
}

void TestStartup::secondProcessEndsWithZero()
{
    SingleInstance first("QB731 Viewer");
    QSignalSpy focus(&first, &SingleInstance::focusRequested);
    QCOMPARE(first.start(), SingleInstance::Outcome::First);

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { "--second-instance", "QB731 Viewer" });
    // The child blocks in its own process; this one keeps its event loop running.
    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, 20000);
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), int(ChildAnotherRuns));
    QTRY_COMPARE(focus.size(), 1);

    // The settings editor is not stopped by a running viewer.
    child.start(QCoreApplication::applicationFilePath(), { "--second-instance", "QB731 Setting" });
    // Blocking is fine here, because no instance in this process has to answer the child under
    // this title.
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitCode(), int(ChildFirst));
}

// Child modes: "--run-mode-probe <args>" builds the application object from
// <args> the way main() does and reports the run mode it sees;
// "--second-instance <title>" starts once and reports the outcome.
int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--run-mode-probe") == 0) {
        // Leaves out the mode word and closes the list with a null pointer, as argv requires.
        // "prog --run-mode-probe -reverse x" has argc 4 and becomes "prog -reverse x" with a count
        // of 3; the toolkit then removes "-reverse", "x" remains, and the result is ChildSettings.
        std::vector<char*> args { argv[0] };
        args.insert(args.end(), argv + 2, argv + argc);
        args.push_back(nullptr);
        int count = argc - 1;
        char** vector = args.data();
        if (!initMediaFramework(&count, &vector))
            return 1;
        // Takes count by reference and lowers it for each option it removes, so the arguments may
        // be read only after this line. Both count and the list have to outlive the application
        // object.
        QGuiApplication app(count, vector);
        return startRequestFor(argumentsOf(count, vector)).mode() == RunMode::Viewer ? ChildViewer : ChildSettings;
    }
    if (argc == 3 && std::strcmp(argv[1], "--second-instance") == 0) {
        // The application object has to exist before the instance uses local sockets. No event
        // loop is started: the child reports the outcome of start() and ends, which frees the name
        // again.
        QCoreApplication app(argc, argv);
        SingleInstance instance(QString::fromLocal8Bit(argv[2]));
        switch (instance.start()) {
        case SingleInstance::Outcome::AnotherRuns:
            return ChildAnotherRuns;
        case SingleInstance::Outcome::First:
            return ChildFirst;
        case SingleInstance::Outcome::Unavailable:
            return ChildUnavailable;
        }
    }
    QCoreApplication app(argc, argv);
    TestStartup test;
    // The result is the number of failed tests, so the program ends with 0 only when all have
    // passed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
