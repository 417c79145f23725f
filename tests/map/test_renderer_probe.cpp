// The renderer probe's child process: its answer counts, and a child that
// fails, crashes or hangs means "no OpenGL" and is gone afterwards. The
// child here is a shell standing in for the program's own executable.
#include "map/renderer_probe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <vector>

class TestRendererProbe : public QObject {
    Q_OBJECT
private slots:
    void answer_data();
    void answer();
    void missingProgram();
};

void TestRendererProbe::answer_data()
{
    QTest::addColumn<QByteArray>("script"); // run by sh -c; $1 is a file for its pid
    QTest::addColumn<bool>("glAvailable");
    QTest::addColumn<QString>("renderer");

    QTest::newRow("renderer") << QByteArray("echo 'llvmpipe (LLVM 15.0.6, 256 bits)'") << true
                              << "llvmpipe (LLVM 15.0.6, 256 bits)";
    QTest::newRow("told it is the probe") << QByteArray("echo \"probe=$QB731_RENDERER_PROBE\"") << true << "probe=1";
    QTest::newRow("no context") << QByteArray("echo 'could not make a context' >&2; exit 1") << false << QString();
    QTest::newRow("crash") << QByteArray("kill -SEGV $$") << false << QString();
    QTest::newRow("crash in mid-answer") << QByteArray("printf llvm; kill -SEGV $$") << false << QString();
    QTest::newRow("hangs") << QByteArray("echo $$ > \"$1\"; exec sleep 30") << false << QString();
    // The answer counts; the child is not waited for after it.
    QTest::newRow("answers, then hangs") << QByteArray("echo $$ > \"$1\"; echo Mesa Intel; exec sleep 30") << true
                                         << "Mesa Intel";
}

void TestRendererProbe::answer()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, glAvailable);
    QFETCH(QString, renderer);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray pidFile = QFile::encodeName(dir.filePath("pid"));
    std::vector<char*> argv{const_cast<char*>("sh"), const_cast<char*>("-c"), script.data(),
                            const_cast<char*>("sh"), const_cast<char*>(pidFile.constData())};
    QElapsedTimer clock;
    clock.start();
    RendererProbe probe(QStringLiteral("/bin/sh"), int(argv.size()), argv.data(), 1000);
    const RendererProbeResult result = probe.result();
    QCOMPARE(result.glAvailable, glAvailable);
    QCOMPARE(result.renderer, renderer);
    // A hung child costs the deadline, not its own 30 s, and is gone.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QFile file(dir.filePath("pid"));
    if (file.open(QIODevice::ReadOnly)) {
        const pid_t pid = file.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        QCOMPARE(kill(pid, 0), -1);
    }
}

void TestRendererProbe::missingProgram()
{
    char name[] = "qb731";
    char* argv[] = {name};
    RendererProbe probe(QStringLiteral("/nonexistent/qb731"), 1, argv, 1000);
    QVERIFY(!probe.result().glAvailable);
}

QTEST_GUILESS_MAIN(TestRendererProbe)
#include "test_renderer_probe.moc"
