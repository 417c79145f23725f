// The key frames of a real clip, and of the same clip with sample tables
// that claim far more than the file holds: the reader answers from what the
// tables can hold within the file, refuses tables that point past its end,
// and the export command stays as small as on the real clip.
#include "export/mp4_movie.h"
#include "export_clips.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

// The payload offset of the first box of `type` in [begin, end), or -1.
qint64 findBox(const QByteArray& f, qint64 begin, qint64 end, const char* type)
{
    for (qint64 at = begin; at + 8 <= end;) {
        const qint64 size = qFromBigEndian<quint32>(f.constData() + at);
        if (size < 8 || at + size > end)
            return -1;
        if (f.mid(at + 4, 4) == type)
            return at + 8;
        at += size;
    }
    return -1;
}

qint64 boxEnd(const QByteArray& f, qint64 payload)
{
    return payload - 8 + qFromBigEndian<quint32>(f.constData() + payload - 8);
}

// The payload of a table in the video track's sample tables (the fixture
// clips have the video track first).
qint64 videoTable(const QByteArray& f, const char* type)
{
    qint64 at = findBox(f, 0, f.size(), "moov");
    for (const char* t : { "trak", "mdia", "minf", "stbl", type }) {
        if (at < 0)
            return -1;
        at = findBox(f, at, boxEnd(f, at), t);
    }
    return at;
}

void putU32(QByteArray& f, qint64 at, quint32 v) { qToBigEndian(v, f.data() + at); }

enum Craft : int {
    AsWritten = 0,
    SttsClaimsAll = 1,      // the first run of stts counts 2^32 - 1 samples
    NoSyncTable = 2,        // stss renamed: every sample is a key frame
    SizesClaimAll = 4,      // stsz: one size for 2^32 - 1 samples
};

QByteArray crafted(QByteArray f, int how)
{
    if (how & SttsClaimsAll)
        putU32(f, videoTable(f, "stts") + 8, 0xffffffffu);
    if (how & NoSyncTable)
        f.replace(videoTable(f, "stss") - 4, 4, "free");
    if (how & SizesClaimAll) {
        const qint64 stsz = videoTable(f, "stsz");
        putU32(f, stsz + 4, 1);
        putU32(f, stsz + 8, 0xffffffffu);
    }
    return f;
}

// Runs a program to its end; its peak resident memory in KB, or -1.
long peakKbOf(const QString& program, const QStringList& args, int* exitCode)
{
    QList<QByteArray> words{ program.toLocal8Bit() };
    for (const QString& a : args)
        words << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage.ru_maxrss;
}

constexpr qint64 start = 1364220309000ll; // 2013-03-25 14:05:09

} // namespace

class TestMp4KeyFrames : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QByteArray clip;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        return TelemetryWriter::writeFile(path, bytes) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QFile f(fixtureClip(QStringLiteral("one_track.mp4")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        clip = f.readAll();
        for (const char* t : { "stts", "stss", "stsz" })
            QVERIFY2(videoTable(clip, t) > 0, t);
    }

    // The export command cuts the crafted clip as it cuts the real one,
    // without the memory of 2^32 samples. First of the tests: a spawned
    // program's peak memory starts from this process's at the spawn.
    void segmentOfACraftedClip()
    {
        const QString real = clipWithTelemetry(QDir(dir.path()), QStringLiteral("one_track.mp4"),
                                               QStringLiteral("REC_2013_03_25_14_05_09.mp4"), start, 5);
        QFile f(real);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString craftedClip = write(QStringLiteral("REC_2013_03_25_14_06_09.mp4"),
                                          crafted(f.readAll(), SttsClaimsAll | NoSyncTable));
        int code = -1;
        const long realKb = peakKbOf(QStringLiteral(QB731_EXPORT_EXE),
                                     { "--segment", "1.5-3", "-o", dir.filePath(QStringLiteral("real.mp4")), real }, &code);
        QCOMPARE(code, 0);
        const long craftedKb = peakKbOf(QStringLiteral(QB731_EXPORT_EXE),
                                        { "--segment", "1.5-3", "-o", dir.filePath(QStringLiteral("crafted-piece.mp4")), craftedClip },
                                        &code);
        QCOMPARE(code, 0);
        QVERIFY2(realKb > 0 && craftedKb < realKb + 64 * 1024,
                 qPrintable(QStringLiteral("peak %1 KB against %2 KB").arg(craftedKb).arg(realKb)));
    }

    void tablesClaimingMoreThanTheFileHolds_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("keys"); // key frames the reader finds
        // 5 s at 30 frames a second, a key frame a second.
        QTest::newRow("as written") << int(AsWritten) << 5;
        QTest::newRow("stts claims 2^32 samples") << int(SttsClaimsAll) << 5;
        QTest::newRow("stts claims 2^32 samples, no sync table") << int(SttsClaimsAll | NoSyncTable) << 150;
        // 2^32 one-byte samples do not fit in the file: the tables are refused.
        QTest::newRow("stts and stsz claim 2^32 samples, no sync table")
            << int(SttsClaimsAll | NoSyncTable | SizesClaimAll) << 0;
    }

    void tablesClaimingMoreThanTheFileHolds()
    {
        QFETCH(int, how);
        QFETCH(int, keys);
        const auto movie = Mp4Movie::read(write(QStringLiteral("crafted.mp4"), crafted(clip, how)));
        QCOMPARE(bool(movie), keys > 0);
        const std::vector<qint64> found = movie ? movie->frontKeyFrames() : std::vector<qint64>();
        QCOMPARE(qsizetype(found.size()), qsizetype(keys));
        if (keys == 0)
            return;
        QVERIFY(std::is_sorted(found.begin(), found.end()));
        if (!(how & NoSyncTable)) {
            for (int i = 0; i < keys; ++i)
                QVERIFY2(std::abs(found[i] - i * qint64(1000000000)) < 1000000, qPrintable(QString::number(found[i])));
        } else {
            // Every frame, 1/30 s apart.
            QVERIFY(std::abs(found[30] - qint64(1000000000)) < 1000000);
        }
    }
};

QTEST_GUILESS_MAIN(TestMp4KeyFrames)
#include "test_mp4_key_frames.moc"
