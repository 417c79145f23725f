/*
 * Checks the type and time read from a clip's file name, the short date text, which folder entries
 * count as clips and in what order, and how a row index steps through a list. The tests on names
 * and stepping compare tables of input with fixed answers and create no files. The folder tests
 * fill a QTemporaryDir, construct a ClipFolder on it and compare the result with a fixed answer or
 * with Qt's own listing. Clips from ClipStore are shared by the whole process, so they are counted
 * as a difference.
 */
#include <QtTest>

#include "clips/clip.h"
#include "clips/clip_folder.h"
#include "clips/list_step.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot it is named after, which then runs once for each row.
class TestClips : public QObject {
    Q_OBJECT
private slots:
    void naming_data();
    void naming();
    void dateText_data();
    void dateText();
    void scanOrderAndFilter();
    void oddEntries_data();
    void oddEntries();
    void pathsAsQtListsThem_data();
    void pathsAsQtListsThem();
    void recordingOrder();
    void missingFolderIsEmpty();
    void clipsOutliveTheirFolder();
    void stepping_data();
    void stepping();
};

void TestClips::naming_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    // Set only for the exact spelling, with a capital prefix and .mp4 in small letters; the type
    // depends on the prefix alone, in any case.
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("recorded"); // recordingTimeInName: prefix and extension in any case

    const QDateTime none;
    const QDateTime at(QDate(2013, 3, 25), QTime(14, 5, 9));
    const QDateTime newYear(QDate(2012, 12, 31), QTime(23, 59, 58));
    QTest::newRow("normal") << "REC_2013_03_25_14_05_09.mp4" << 1 << at << at;
    QTest::newRow("event") << "EVS_2012_12_31_23_59_58.mp4" << 2 << newYear << newYear;
    QTest::newRow("lower-case prefix") << "rec_2013_03_25_14_05_09.mp4" << 1 << none << at;
    QTest::newRow("mixed-case event prefix") << "Evs_2013_03_25_14_05_09.mp4" << 2 << none << at;
    QTest::newRow("avi ending") << "REC_2013_03_25_14_05_09.avi" << 1 << none << at;
    QTest::newRow("extension in capitals") << "REC_2013_03_25_14_05_09.MP4" << 1 << none << at;
    // Fields of the right shape must still form a real date and time: month 13, hour 24 and 29
    // February 2013 leave both times null, while the prefix still gives the type.
    QTest::newRow("impossible month") << "EVS_2013_13_40_10_00_00.mp4" << 2 << none << none;
    QTest::newRow("hour 24") << "REC_2013_03_25_24_00_00.mp4" << 1 << none << none;
    QTest::newRow("no leap day") << "REC_2013_02_29_10_00_00.mp4" << 1 << none << none;
    QTest::newRow("missing field") << "REC_2013_03_25_14_05.mp4" << 1 << none << none;
    QTest::newRow("trailing text") << "REC_2013_03_25_14_05_09_1.mp4" << 1 << none << none;
    QTest::newRow("other prefix") << "PARK_2013_03_25_14_05_09.mp4" << 0 << none << none;
    QTest::newRow("plain name") << "Movie.MP4" << 0 << none << none;
    QTest::newRow("prefix inside name") << "xREC_2013_03_25_14_05_09.mp4" << 0 << none << none;
}

void TestClips::naming()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, recorded);
    QCOMPARE(recordingTimeInName(name), recorded);
    // The type and the times come from the name alone: nothing here creates this file, so the clip
    // must not need it on disk.
    const QFileInfo file(QDir("/card/DCIM"), name);
    const Clip clip(file);
    QCOMPARE(int(clip.type()), type);
    QCOMPARE(clip.startTime().isNull(), start.isNull());
    if (!start.isNull())
        QCOMPARE(clip.startTime(), start);
    QCOMPARE(clip.fileInfo().absoluteFilePath(), file.absoluteFilePath());
}

void TestClips::recordingOrder()
{
    // By the time in the name, equal times in their old order, names without
    // a time last by name.
    QStringList names = {"REC_2013_03_25_14_05_10.mp4", "movie.mp4", "EVS_2013_03_25_14_05_10.avi",
                         "REC_2013_03_25_14_05_10.MP4", "EVS_2013_03_25_14_05_05.mp4", "abc.avi",
                         "rec_2013_03_25_14_04_00.mp4"};
    QList<Clip*> clips;
    for (const QString& n : names)
        clips << ClipStore::make(QFileInfo(QDir("/card"), n));
    sortByRecording(clips);
    QStringList sorted;
    for (const Clip* c : clips)
        sorted << c->fileInfo().fileName();
    // 14:04:00 and 14:05:05 lead. The three clips at 14:05:10 stood at places 0, 2 and 3 and keep
    // that order, whatever their type or extension. The extra parentheses stop the macro from
    // splitting the list at its commas.
    QCOMPARE(sorted, (QStringList{"rec_2013_03_25_14_04_00.mp4", "EVS_2013_03_25_14_05_05.mp4",
                                  "REC_2013_03_25_14_05_10.mp4", "EVS_2013_03_25_14_05_10.avi",
                                  "REC_2013_03_25_14_05_10.MP4", "abc.avi", "movie.mp4"}));
}

void TestClips::dateText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("normal") << "REC_2013_03_25_14_05_09.mp4" << "2013.03.25";
    QTest::newRow("event") << "EVS_2012_12_31_23_59_58.mp4" << "2012.12.31";
    QTest::newRow("avi with long name") << "REC_2013_03_25_14_05_09.avi" << "2013.03.25";
    // Removals are case-sensitive and nothing is checked.
    QTest::newRow("lower-case prefix") << "rec_2013_03_25_14_05_09.mp4" << "rec2.01.30";
    // Eight characters are kept, with dots after the fourth and the sixth. Here the extension
    // stays, so clip.avi gives clip, .a and vi. In the row above, the first eight are rec20130
    // once the underscores are gone.
    QTest::newRow("short avi") << "clip.avi" << "clip..a.vi";
    QTest::newRow("every occurrence removed") << "REC_EVS_2013_01_02.mp4.mp4" << "2013.01.02";
}

void TestClips::dateText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(clipDateText(name), text);
}

// Makes a file of the given size; zero gives an empty one. QVERIFY returns from the enclosing
// function on failure, so it needs a void function. QFile's destructor closes the file before the
// caller scans the folder.
static void writeFile(const QString& path, int bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

void TestClips::scanOrderAndFilter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList clips = { "REC_2013_03_25_10_00_00.mp4", "EVS_2013_03_25_09_00_00.mp4", "clip.avi",
        "Movie.MP4", "Zeta.AVI", "rec_2013_03_25_08_00_00.mp4", "REC_2013_03_25_09_30_00.mp4" };
    for (const QString& name : clips)
        writeFile(dir.filePath(name), 16);
    // Five entries that must not show up: an empty file, a wrong extension, .mp4 in the middle of
    // a name, a folder with a clip's name, and a good clip inside it, since the scan does not
    // descend.
    writeFile(dir.filePath("empty.mp4"), 0);
    writeFile(dir.filePath("notes.txt"), 16);
    writeFile(dir.filePath("clip.mp4.part"), 16);
    QVERIFY(QDir(dir.path()).mkdir("folder.mp4"));
    writeFile(dir.filePath("folder.mp4/REC_2013_03_25_11_00_00.mp4"), 16);

    const ClipFolder folder(dir.path());
    QVERIFY(folder.hasClips());
    QStringList names;
    QList<int> types;
    for (const Clip* clip : folder.values()) {
        names << clip->fileInfo().fileName();
        types << int(clip->type());
        QCOMPARE(clip->fileInfo().absoluteFilePath(), dir.filePath(clip->fileInfo().fileName()));
    }
    // Order is by character code, not by time or alphabet: capitals come before small letters, so
    // Zeta.AVI precedes clip.avi, and the rec_ clip of 08:00 comes last although it is the
    // earliest.
    const QStringList expected = { "EVS_2013_03_25_09_00_00.mp4", "Movie.MP4", "REC_2013_03_25_09_30_00.mp4",
        "REC_2013_03_25_10_00_00.mp4", "Zeta.AVI", "clip.avi", "rec_2013_03_25_08_00_00.mp4" };
    QCOMPARE(names, expected);
    QCOMPARE(types, (QList<int> { 2, 0, 1, 1, 0, 0, 1 }));
}

enum class Entry { File, LinkToFile, LinkToEmptyFile, BrokenLink, LinkToFolder, Pipe };
// Lets Entry travel in a QVariant, which is how test data gets from the table to QFETCH.
Q_DECLARE_METATYPE(Entry)

void TestClips::oddEntries_data()
{
    // Raw name bytes, what the entry is, and the name it is listed under
    // (null: not listed).
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("listedAs");

    // A null string, not just an empty one: the test recognises the rows to be left out by
    // isNull().
    const QString no;
    QTest::newRow("extension in mixed case") << QByteArray("b.aVi") << Entry::File << "b.aVi";
    QTest::newRow("non-ASCII name") << QByteArray("\xc3\x9cn\xc3\xaf.Mp4") << Entry::File << "\u00dcn\u00ef.Mp4";
    // The literal is split in two because a hex escape takes every hex digit that follows, and the
    // b of bom is one.
    QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbf" "bom.mp4") << Entry::File << QChar(0xfeff) + QString("bom.mp4");
    QTest::newRow("colon first") << QByteArray(":c.mp4") << Entry::File << ":c.mp4";
    QTest::newRow("hidden") << QByteArray(".REC_2013_03_25_10_00_00.mp4") << Entry::File << no;
    QTest::newRow("extension alone") << QByteArray(".mp4") << Entry::File << no;
    QTest::newRow("no dot") << QByteArray("xmp4") << Entry::File << no;
    QTest::newRow("trailing space") << QByteArray("a.mp4 ") << Entry::File << no;
    QTest::newRow("not UTF-8") << QByteArray("bad\xff.mp4") << Entry::File << no;
    // These bytes would decode to U+D800, a lone surrogate, which valid UTF-8 may not contain.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80.avi") << Entry::File << no;
    QTest::newRow("link to a clip") << QByteArray("link.mp4") << Entry::LinkToFile << "link.mp4";
    QTest::newRow("link to an empty file") << QByteArray("link.mp4") << Entry::LinkToEmptyFile << no;
    QTest::newRow("broken link") << QByteArray("link.mp4") << Entry::BrokenLink << no;
    QTest::newRow("link to a folder") << QByteArray("link.avi") << Entry::LinkToFolder << no;
    QTest::newRow("pipe") << QByteArray("pipe.mp4") << Entry::Pipe << no;
}

void TestClips::oddEntries()
{
    QFETCH(QByteArray, raw);
    QFETCH(Entry, entry);
    QFETCH(QString, listedAs);
    // Link targets lie in a second folder; in the scanned one, clip.mp4 would be listed in its own
    // right.
    QTemporaryDir dir, elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    writeFile(elsewhere.filePath("clip.mp4"), 16);
    writeFile(elsewhere.filePath("empty.mp4"), 0);
    // Built from bytes and passed to POSIX calls, as a QString could not carry the names that are
    // not valid UTF-8.
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + raw;
    // QTemporaryDir cannot remove a name it cannot decode.
    const auto removeEntry = qScopeGuard([&] { ::unlink(path.constData()); });
    switch (entry) {
    case Entry::File: {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "0123456789abcdef", 16), ssize_t(16));
        ::close(fd);
        break;
    }
    case Entry::LinkToFile:
        QCOMPARE(::symlink(QFile::encodeName(elsewhere.filePath("clip.mp4")).constData(), path.constData()), 0);
        break;
    case Entry::LinkToEmptyFile:
        QCOMPARE(::symlink(QFile::encodeName(elsewhere.filePath("empty.mp4")).constData(), path.constData()), 0);
        break;
    case Entry::BrokenLink:
        QCOMPARE(::symlink(QFile::encodeName(elsewhere.filePath("gone.mp4")).constData(), path.constData()), 0);
        break;
    case Entry::LinkToFolder:
        QCOMPARE(::symlink(QFile::encodeName(elsewhere.path()).constData(), path.constData()), 0);
        break;
    case Entry::Pipe:
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
        break;
    }

    const ClipFolder folder(dir.path());
    const QList<Clip*> clips = folder.values();
    if (listedAs.isNull()) {
        QCOMPARE(clips.size(), 0);
        return;
    }
    QCOMPARE(clips.size(), 1);
    QCOMPARE(clips.first()->fileInfo().fileName(), listedAs);
    QCOMPARE(clips.first()->fileInfo().absoluteFilePath(), dir.path() + '/' + listedAs);
    // For a link this is the size of its target, since QFileInfo follows links: clip.mp4 was
    // written with 16 bytes.
    QCOMPARE(clips.first()->fileInfo().size(), qint64(16));
}

void TestClips::pathsAsQtListsThem_data()
{
    QTest::addColumn<QString>("form"); // %1: the parent's absolute path
    QTest::newRow("as made") << "%1/sub";
    QTest::newRow("trailing slash") << "%1/sub/";
    QTest::newRow("doubled slashes") << "%1//sub//";
    QTest::newRow("dot segments") << "%1/sub/../sub/.";
    QTest::newRow("relative") << "relative";
}

void TestClips::pathsAsQtListsThem()
{
    // Whatever form the caller's path has, a clip's path is the one Qt's own
    // listing of that folder gives.
    QFETCH(QString, form);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    writeFile(dir.filePath("sub/REC_2013_03_25_10_00_00.mp4"), 16);
    const QString path = form == "relative" ? QDir::current().relativeFilePath(dir.filePath("sub"))
                                            : form.arg(dir.path());
    // The reference answer: the same path string goes to QDir and to ClipFolder, and both the path
    // as listed and the absolute path must agree.
    const QFileInfoList listed = QDir(path, "*.mp4", QDir::Unsorted, QDir::Files).entryInfoList();
    QCOMPARE(listed.size(), 1);

    const ClipFolder folder(path);
    QCOMPARE(folder.values().size(), 1);
    const QFileInfo& clip = folder.values().first()->fileInfo();
    QCOMPARE(clip.filePath(), listed.first().filePath());
    QCOMPARE(clip.absoluteFilePath(), listed.first().absoluteFilePath());
}

void TestClips::missingFolderIsEmpty()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("empty.mp4"), 0);
    // An absent folder, a folder whose only clip is empty, a file where a folder is expected, and
    // a null path all give an empty list of clips.
    for (const QString& path : { dir.filePath("absent"), dir.path(), dir.filePath("empty.mp4"), QString() }) {
        const ClipFolder folder(path);
        QVERIFY2(!folder.hasClips(), qPrintable(path));
        QVERIFY(folder.values().isEmpty());
    }
}

void TestClips::clipsOutliveTheirFolder()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("REC_2013_03_25_10_00_00.mp4"), 8);
    const int before = ClipStore::count();
    QList<Clip*> clips;
    {
        const ClipFolder folder(dir.path());
        clips = folder.values();
    }
    QCOMPARE(ClipStore::count(), before + 1);
    QCOMPARE(clips.size(), 1);
    // Under ASan a freed clip would fail here.
    QCOMPARE(clips.first()->fileInfo().fileName(), QString("REC_2013_03_25_10_00_00.mp4"));
    QCOMPARE(clips.first()->startTime(), QDateTime(QDate(2013, 3, 25), QTime(10, 0)));
}

void TestClips::stepping_data()
{
    // Rows are numbered from 0, and -1 means none is current. With fewer than two rows the current
    // value comes back unchanged; otherwise stepping wraps round, so from row 2 of three Next
    // gives 0. With none current, Previous gives the last row and Next the first.
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("next");

    QTest::newRow("one row stays") << 1 << 0 << 0 << 0;
    QTest::newRow("one row, none current") << 1 << -1 << -1 << -1;
    QTest::newRow("no rows") << 0 << -1 << -1 << -1;
    QTest::newRow("three rows, first") << 3 << 0 << 2 << 1;
    QTest::newRow("three rows, middle") << 3 << 1 << 0 << 2;
    QTest::newRow("three rows, last") << 3 << 2 << 1 << 0;
    QTest::newRow("three rows, none current") << 3 << -1 << 2 << 0;
    QTest::newRow("two rows") << 2 << 1 << 0 << 0;
}

void TestClips::stepping()
{
    QFETCH(int, rows);
    QFETCH(int, current);
    QFETCH(int, previous);
    QFETCH(int, next);
    QCOMPARE(steppedRow(rows, current, Step::Previous), previous);
    QCOMPARE(steppedRow(rows, current, Step::Next), next);
}

QTEST_GUILESS_MAIN(TestClips)
#include "test_clips.moc"
