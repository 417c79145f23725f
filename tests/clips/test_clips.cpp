/*
 * Tests what is learned about a clip from its name, folder and header, and how clips are listed,
 * ordered and stepped through. The name tests work on paths for which no file is made, while the
 * header and folder tests build their files in temporary folders. Two readings of a name exist
 * side by side: the strict one behind Clip::type() and startTime(), and the wider one of
 * recordingInName(), which also finds the camera. Clips live in ClipStore and not in the
 * ClipFolder that found them, so their count carries over from test to test.
 */
#include <QtTest>

#include "clips/clip.h"
#include "clips/clip_folder.h"
#include "clips/list_step.h"
#include "clips/recording_time.h"
#include "fixtures/telemetry/telemetry_writer.h"
#include "player/clip_paths.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestClips : public QObject {
    Q_OBJECT
private slots:
    void naming_data();
    void naming();
    void recordingInNames_data();
    void recordingInNames();
    void recordingInHeaders_data();
    void recordingInHeaders();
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

// Type and start time follow different rules. The prefix sets the type in any letter case, 1 for
// REC, 2 for EVS and 0 otherwise, but a start time also needs the capital prefix, a lower-case
// .mp4 and a real date: "rec_2013_03_25_14_05_09.mp4" is type 1 without a start.
void TestClips::naming_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QDateTime>("start");

    const QDateTime none;
    // Built without a zone and therefore in local time, unlike the UTC values that wall() makes
    // for the recording tests.
    const QDateTime at(QDate(2013, 3, 25), QTime(14, 5, 9));
    const QDateTime newYear(QDate(2012, 12, 31), QTime(23, 59, 58));
    QTest::newRow("normal") << "REC_2013_03_25_14_05_09.mp4" << 1 << at;
    QTest::newRow("event") << "EVS_2012_12_31_23_59_58.mp4" << 2 << newYear;
    QTest::newRow("lower-case prefix") << "rec_2013_03_25_14_05_09.mp4" << 1 << none;
    QTest::newRow("mixed-case event prefix") << "Evs_2013_03_25_14_05_09.mp4" << 2 << none;
    QTest::newRow("avi ending") << "REC_2013_03_25_14_05_09.avi" << 1 << none;
    QTest::newRow("extension in capitals") << "REC_2013_03_25_14_05_09.MP4" << 1 << none;
    QTest::newRow("impossible month") << "EVS_2013_13_40_10_00_00.mp4" << 2 << none;
    QTest::newRow("hour 24") << "REC_2013_03_25_24_00_00.mp4" << 1 << none;
    QTest::newRow("no leap day") << "REC_2013_02_29_10_00_00.mp4" << 1 << none;
    QTest::newRow("missing field") << "REC_2013_03_25_14_05.mp4" << 1 << none;
    QTest::newRow("trailing text") << "REC_2013_03_25_14_05_09_1.mp4" << 1 << none;
    QTest::newRow("other prefix") << "PARK_2013_03_25_14_05_09.mp4" << 0 << none;
    QTest::newRow("plain name") << "Movie.MP4" << 0 << none;
    // The prefix counts only at the very start of the name.
    QTest::newRow("prefix inside name") << "xREC_2013_03_25_14_05_09.mp4" << 0 << none;
}

void TestClips::naming()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QDateTime, start);
    const QFileInfo file(QDir("/card/DCIM"), name);
    const Clip clip(file);
    QCOMPARE(int(clip.type()), type);
    // Asks for null, which is stricter than invalid: a QDateTime made of an impossible date and a
    // real time is invalid but not null, and would fail here.
    QCOMPARE(clip.startTime().isNull(), start.isNull());
    if (!start.isNull())
        QCOMPARE(clip.startTime(), start);
    QCOMPARE(clip.fileInfo().absoluteFilePath(), file.absoluteFilePath());
}

// Lets the enums be used as column types in the test tables; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(ClipCamera)
Q_DECLARE_METATYPE(ClipRecording::Source)

namespace {
// A camera's clock reading carries no zone. Taking it as UTC keeps the digits unchanged and avoids
// hours that a daylight saving change would skip or repeat.
QDateTime wall(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}
}

void TestClips::recordingInNames_data()
{
    // The path below a card's root: the file name and, where given, its folder.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QDateTime>("time"); // on the camera's clock, read as UTC
    QTest::addColumn<ClipCamera>("camera");

    const QDateTime none;
    const QDateTime at = wall(2013, 3, 25, 14, 5, 9);
    const QDateTime may = wall(2019, 5, 23, 10, 10, 10);
    const ClipCamera unknown = ClipCamera::Unknown, front = ClipCamera::Front, rear = ClipCamera::Rear,
                     inside = ClipCamera::Inside;
    // A prefix of letters, then yyyy_MM_dd_hh_mm_ss.
    QTest::newRow("normal") << "REC_2013_03_25_14_05_09.mp4" << at << unknown;
    QTest::newRow("event") << "EVS_2012_12_31_23_59_58.mp4" << wall(2012, 12, 31, 23, 59, 58) << unknown;
    QTest::newRow("AVI event") << "EVT_2026_05_14_08_30_30.mp4" << wall(2026, 5, 14, 8, 30, 30) << unknown;
    QTest::newRow("motion") << "MOT_2013_03_25_14_05_09.avi" << at << unknown;
    QTest::newRow("parking") << "PAR_2013_03_25_14_05_09.mp4" << at << unknown;
    QTest::newRow("NOR") << "NOR_2013_03_25_14_05_09.mp4" << at << unknown;
    QTest::newRow("EVN") << "EVN_2013_03_25_14_05_09.mp4" << at << unknown;
    QTest::newRow("any letters") << "PARK_2013_03_25_14_05_09.mp4" << at << unknown;
    QTest::newRow("lower-case prefix") << "rec_2013_03_25_14_05_09.mp4" << at << unknown;
    QTest::newRow("AVI") << "REC_2013_03_25_14_05_09.avi" << at << unknown;
    QTest::newRow("extension in capitals") << "REC_2013_03_25_14_05_09.MP4" << at << unknown;
    QTest::newRow("camera suffix F") << "REC_2019_05_23_10_10_10_F.MP4" << may << front;
    QTest::newRow("camera suffix R") << "NOR_2019_05_23_10_10_10_R.mp4" << may << rear;
    QTest::newRow("camera suffix I") << "EVN_2019_05_23_10_10_10_I.mp4" << may << inside;
    // yyyyMMdd_hhmmss with a suffix.
    QTest::newRow("date_time") << "20190523_101010.mp4" << may << unknown;
    QTest::newRow("_F") << "20190523_101010_F.mp4" << may << front;
    QTest::newRow("_R") << "20190523_101010_R.MP4" << may << rear;
    QTest::newRow("_I") << "20190523_101010_I.mp4" << may << inside;
    // With two letters after the time the last one names the camera, so NF and EF are both front
    // and PR is rear. A lone N, below, is accepted but names no camera.
    QTest::newRow("_NF") << "20190523_101010_NF.mp4" << may << front;
    QTest::newRow("_NR") << "20190523_101010_NR.mp4" << may << rear;
    QTest::newRow("_EF") << "20190523_101010_EF.mp4" << may << front;
    QTest::newRow("_PR") << "20190523_101010_PR.mp4" << may << rear;
    QTest::newRow("_NI") << "20190523_101010_NI.mp4" << may << inside;
    QTest::newRow("_N (no camera)") << "20190523_101010_N.mp4" << may << unknown;
    QTest::newRow("digits only") << "20190523101010.mp4" << may << unknown;
    QTest::newRow("digits, camera") << "20190523101010R.mp4" << may << rear;
    // yyyy_MMdd_hhmmss_NNN with a camera letter.
    QTest::newRow("sequence") << "2019_0523_101010_001.MP4" << may << unknown;
    QTest::newRow("sequence F") << "2019_0523_101010_001F.MP4" << may << front;
    // The sequence number may have three or four digits, with the camera letter attached or after
    // an underscore. A single digit, as in "short sequence" below, spoils the whole name.
    QTest::newRow("sequence R") << "2019_0523_101010_0002R.MP4" << may << rear;
    QTest::newRow("sequence _R") << "2019_0523_101010_001_R.mp4" << may << rear;
    // FILEyyMMdd-hhmmss[F|R].
    QTest::newRow("FILE") << "FILE190523-101010.mp4" << may << unknown;
    QTest::newRow("FILE F") << "FILE190523-101010F.MP4" << may << front;
    QTest::newRow("FILE R") << "FILE190523-101010R.mp4" << may << rear;
    // The folder names the camera when the name does not.
    QTest::newRow("folder Front") << "Front/20190523_101010.mp4" << may << front;
    QTest::newRow("folder Rear") << "Rear/2019_0523_101010_001.MP4" << may << rear;
    // Only the folder directly around the file counts; here that is F, not Normal.
    QTest::newRow("folder F under Normal") << "Normal/F/20190523_101010.mp4" << may << front;
    QTest::newRow("folder R") << "R/FILE190523-101010.mp4" << may << rear;
    QTest::newRow("folder back") << "back/REC_2013_03_25_14_05_09.mp4" << at << rear;
    QTest::newRow("folder Interior") << "Interior/REC_2013_03_25_14_05_09.mp4" << at << inside;
    // Time and camera are found independently: this name has no time but still gets its camera
    // from the folder, whose name is matched in capitals too.
    QTest::newRow("folder of a name without a time") << "FRONT/Movie.mp4" << none << front;
    // The name wins over the folder: NF makes this a front recording although it lies in Rear.
    QTest::newRow("name before folder") << "Rear/20190523_101010_NF.mp4" << may << front;
    QTest::newRow("other folder") << "Normal/20190523_101010.mp4" << may << unknown;
    // No time.
    QTest::newRow("impossible month") << "EVS_2013_13_40_10_00_00.mp4" << none << unknown;
    QTest::newRow("hour 24") << "REC_2013_03_25_24_00_00.mp4" << none << unknown;
    QTest::newRow("no leap day") << "REC_2013_02_29_10_00_00.mp4" << none << unknown;
    // The counterpart of the row above: 29 February exists in 2012 but not in 2013, so dates are
    // checked against the calendar.
    QTest::newRow("leap day") << "REC_2012_02_29_10_00_00.mp4" << wall(2012, 2, 29, 10, 0, 0) << unknown;
    QTest::newRow("missing field") << "REC_2013_03_25_14_05.mp4" << none << unknown;
    QTest::newRow("trailing number") << "REC_2013_03_25_14_05_09_1.mp4" << none << unknown;
    QTest::newRow("no prefix letters") << "_2013_03_25_14_05_09.mp4" << none << unknown;
    // An impossible date costs the name its time only; the F is still read.
    QTest::newRow("impossible day, suffix") << "20190532_101010_F.mp4" << none << front;
    QTest::newRow("short sequence") << "2019_0523_101010_1.mp4" << none << unknown;
    QTest::newRow("FILE with 4-digit year") << "FILE20190523-101010.mp4" << none << unknown;
    QTest::newRow("plain name") << "Movie.MP4" << none << unknown;
    // The pattern has to cover the name from its first character, so a time further inside is not
    // picked up.
    QTest::newRow("time inside a longer name") << "my REC_2013_03_25_14_05_09.mp4" << none << unknown;
}

void TestClips::recordingInNames()
{
    QFETCH(QString, path);
    QFETCH(QDateTime, time);
    QFETCH(ClipCamera, camera);
    const QFileInfo file(QDir(QStringLiteral("/card")), path);
    // Passes the last part of the folder path: "Normal/F/x.mp4" gives "F". A row without a folder
    // passes "card", which must not be taken for a camera.
    const ClipRecording r = recordingInName(file.fileName(), QFileInfo(file.path()).fileName());
    QCOMPARE(r.wallTime(), time);
    QCOMPARE(r.camera, camera);
    // The source tells where the time came from, so a name that yields only a camera still reports
    // None.
    QCOMPARE(r.timeSource, time.isValid() ? ClipRecording::Source::Name : ClipRecording::Source::None);
    // A clip takes the same, from a name that needs no file.
    const Clip clip(file);
    QCOMPARE(clip.recording().wallMs, r.wallMs);
    QCOMPARE(clip.recording().camera, camera);
}

// The rows settle which time wins. A time in the name goes before the movie header, and the
// camera's telemetry goes before the movie header as well. Files that hold no time or cannot be
// parsed give no time and Source::None, not a failure.
void TestClips::recordingInHeaders_data()
{
    // A test clip under a name, with the camera's telemetry start (`sttm`) added or not.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sttm"); // 2021-07-04 09:30:00.250
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<ClipRecording::Source>("from");

    using S = ClipRecording::Source;
    const QDateTime created = wall(2019, 5, 23, 10, 10, 10); // the movie header's, set by ffmpeg
    const QDateTime telemetry = wall(2021, 7, 4, 9, 30, 0).addMSecs(250);
    QTest::newRow("movie header") << "created.mp4" << "Movie.mp4" << false << created << S::Header;
    QTest::newRow("name before header") << "created.mp4" << "REC_2013_03_25_14_05_09.mp4" << false
                                        << wall(2013, 3, 25, 14, 5, 9) << S::Name;
    QTest::newRow("camera telemetry before movie header") << "created.mp4" << "Movie.mp4" << true << telemetry
                                                          << S::Header;
    QTest::newRow("camera telemetry") << "one_track.mp4" << "clip.mp4" << true << telemetry << S::Header;
    QTest::newRow("header without a time") << "one_track.mp4" << "clip.mp4" << false << QDateTime() << S::None;
    QTest::newRow("AVI") << "mjpeg_pcm.avi" << "clip.avi" << false << QDateTime() << S::None;
    QTest::newRow("noise") << "random.mp4" << "clip.mp4" << false << QDateTime() << S::None;
    QTest::newRow("cut short") << "truncated.mp4" << "clip.mp4" << false << QDateTime() << S::None;
}

void TestClips::recordingInHeaders()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(bool, sttm);
    QFETCH(QDateTime, time);
    QFETCH(ClipRecording::Source, from);
    QTemporaryDir dir;
    // The folder supplies the camera in all rows, which shows that it is kept also when the time
    // comes from the header or is missing.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Rear")));
    const QString path = dir.filePath(QStringLiteral("Rear/") + name);
    QVERIFY(QFile::copy(clipPath(source), path));
    // The copy takes over the fixture's permissions. Those may be read-only, and the telemetry box
    // has to be written into the file.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (sttm) {
        TelemetryWriter::Mp4Telemetry content;
        // The extra 250 ms check that fractions of a second survive, since the expected time ends
        // in .250.
        content.startWallMs = wall(2021, 7, 4, 9, 30, 0).toMSecsSinceEpoch() + 250;
        QVERIFY(TelemetryWriter::insertBeforeMoov(path, TelemetryWriter::telemetryBox(content)));
    }
    const ClipRecording r = readClipRecording(QFileInfo(path));
    QCOMPARE(r.wallTime(), time);
    QCOMPARE(r.timeSource, from);
    QCOMPARE(r.camera, ClipCamera::Rear);
    // A path without a file simply yields no time.
    QVERIFY(!readClipRecording(QFileInfo(dir.filePath(QStringLiteral("missing.mp4")))).wallMs);
}

void TestClips::recordingOrder()
{
    // By the recording time, equal times in their old order, names without
    // a time last by name.
    QStringList names = {"REC_2013_03_25_14_05_10.mp4", "movie.mp4", "EVS_2013_03_25_14_05_10.avi",
                         "REC_2013_03_25_14_05_10.MP4", "EVS_2013_03_25_14_05_05.mp4", "abc.avi",
                         "rec_2013_03_25_14_04_00.mp4", "EVT_2013_03_25_14_04_30.mp4",
                         "20130325_140520_NF.mp4"};
    QList<Clip*> clips;
    // Made directly in the store, since sorting needs only names and no folder to scan.
    for (const QString& n : names)
        clips << ClipStore::make(QFileInfo(QDir("/card"), n));
    sortByRecording(clips);
    QStringList sorted;
    for (const Clip* c : clips)
        sorted << c->fileInfo().fileName();
    // Three clips share 14:05:10 and keep their input order, with EVS between the two REC names,
    // so the sort has to be stable; ordering ties by name would put EVS first. "abc.avi" and
    // "movie.mp4" have no time and swap places to stand by name at the end.
    QCOMPARE(sorted, (QStringList{"rec_2013_03_25_14_04_00.mp4", "EVT_2013_03_25_14_04_30.mp4",
                                  "EVS_2013_03_25_14_05_05.mp4", "REC_2013_03_25_14_05_10.mp4",
                                  "EVS_2013_03_25_14_05_10.avi", "REC_2013_03_25_14_05_10.MP4",
                                  "20130325_140520_NF.mp4", "abc.avi", "movie.mp4"}));
}

// The expected texts are what is left once REC, EVS, underscores and .mp4 are taken out, with the
// first eight characters split 4.2.2. "REC_2013_03_25_14_05_09.mp4" becomes "20130325140509" and
// then "2013.03.25".
void TestClips::dateText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("normal") << "REC_2013_03_25_14_05_09.mp4" << "2013.03.25";
    QTest::newRow("event") << "EVS_2012_12_31_23_59_58.mp4" << "2012.12.31";
    QTest::newRow("avi with long name") << "REC_2013_03_25_14_05_09.avi" << "2013.03.25";
    // Removals are case-sensitive and nothing is checked.
    QTest::newRow("lower-case prefix") << "rec_2013_03_25_14_05_09.mp4" << "rec2.01.30";
    // An .avi ending is not removed. It goes unnoticed in long names, where it lies beyond the
    // eighth character, but here "clip.avi" is exactly eight long and splits into "clip", ".a" and
    // "vi".
    QTest::newRow("short avi") << "clip.avi" << "clip..a.vi";
    QTest::newRow("every occurrence removed") << "REC_EVS_2013_01_02.mp4.mp4" << "2013.01.02";
}

void TestClips::dateText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(clipDateText(name), text);
}

// The file is closed when the function returns, so its size is on disk before a scan. A failed
// QVERIFY leaves only this helper, and the calling test goes on.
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
    // None of the entries from here on may be listed: an empty file, two wrong endings, a folder
    // with a clip's name, and a clip inside it, because the scan does not go into subfolders.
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
    // Sorted by character code, not alphabetically, so capitals come first: "Zeta.AVI" stands
    // before "clip.avi".
    const QStringList expected = { "EVS_2013_03_25_09_00_00.mp4", "Movie.MP4", "REC_2013_03_25_09_30_00.mp4",
        "REC_2013_03_25_10_00_00.mp4", "Zeta.AVI", "clip.avi", "rec_2013_03_25_08_00_00.mp4" };
    QCOMPARE(names, expected);
    // Matches the expected names position by position; 2 is the EVS clip, and the lower-case
    // "rec_" at the end still counts as 1.
    QCOMPARE(types, (QList<int> { 2, 0, 1, 1, 0, 0, 1 }));
}

// The kinds of directory entry that oddEntries() can create under a row's raw name.
enum class Entry { File, LinkToFile, LinkToEmptyFile, BrokenLink, LinkToFolder, Pipe };
Q_DECLARE_METATYPE(Entry)

void TestClips::oddEntries_data()
{
    // Raw name bytes, what the entry is, and the name it is listed under
    // (null: not listed).
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("listedAs");

    // A null string, which oddEntries() tests with isNull() to tell "not listed" from a name.
    const QString no;
    QTest::newRow("extension in mixed case") << QByteArray("b.aVi") << Entry::File << "b.aVi";
    QTest::newRow("non-ASCII name") << QByteArray("\xc3\x9cn\xc3\xaf.Mp4") << Entry::File << "\u00dcn\u00ef.Mp4";
    // The three bytes decode to U+FEFF, which has to stay part of the name. The literal is split
    // because the "b" of "bom" would otherwise be read as another hex digit of \xbf.
    QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbf" "bom.mp4") << Entry::File << QChar(0xfeff) + QString("bom.mp4");
    // Qt takes a path that starts with a colon for a resource, so this name works only if it is
    // joined to its folder.
    QTest::newRow("colon first") << QByteArray(":c.mp4") << Entry::File << ":c.mp4";
    QTest::newRow("hidden") << QByteArray(".REC_2013_03_25_10_00_00.mp4") << Entry::File << no;
    QTest::newRow("extension alone") << QByteArray(".mp4") << Entry::File << no;
    QTest::newRow("no dot") << QByteArray("xmp4") << Entry::File << no;
    QTest::newRow("trailing space") << QByteArray("a.mp4 ") << Entry::File << no;
    // The byte 0xff cannot occur in UTF-8, and the next row encodes a lone surrogate, which UTF-8
    // forbids. Such names cannot be turned into a QString and back, so they are expected to be
    // left out.
    QTest::newRow("not UTF-8") << QByteArray("bad\xff.mp4") << Entry::File << no;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80.avi") << Entry::File << no;
    // Links are judged by their target but listed under their own name: a filled file counts,
    // while an empty one, a missing one or a folder does not.
    QTest::newRow("link to a clip") << QByteArray("link.mp4") << Entry::LinkToFile << "link.mp4";
    QTest::newRow("link to an empty file") << QByteArray("link.mp4") << Entry::LinkToEmptyFile << no;
    QTest::newRow("broken link") << QByteArray("link.mp4") << Entry::BrokenLink << no;
    QTest::newRow("link to a folder") << QByteArray("link.avi") << Entry::LinkToFolder << no;
    // Opening a pipe for reading waits until someone writes, so a scan that opened it to have a
    // look would hang here.
    QTest::newRow("pipe") << QByteArray("pipe.mp4") << Entry::Pipe << no;
}

void TestClips::oddEntries()
{
    QFETCH(QByteArray, raw);
    QFETCH(Entry, entry);
    QFETCH(QString, listedAs);
    // The link targets lie in a second folder, so that the scanned one holds nothing but the entry
    // under test.
    QTemporaryDir dir, elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    writeFile(elsewhere.filePath("clip.mp4"), 16);
    writeFile(elsewhere.filePath("empty.mp4"), 0);
    // Put together as bytes, since a QString could not carry the names that are not valid UTF-8.
    // The system calls below take these bytes unchanged.
    const QByteArray path = QFile::encodeName(dir.path()) + '/' + raw;
    // QTemporaryDir cannot remove a name it cannot decode.
    const auto removeEntry = qScopeGuard([&] { ::unlink(path.constData()); });
    switch (entry) {
    case Entry::File: {
        // O_EXCL makes the call fail if the name is already there.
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
        // No file "gone.mp4" is ever made, which is what breaks the link.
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
    // For a link this is the path of the link itself, while the size below is that of its target,
    // also 16 bytes.
    QCOMPARE(clips.first()->fileInfo().absoluteFilePath(), dir.path() + '/' + listedAs);
    QCOMPARE(clips.first()->fileInfo().size(), qint64(16));
}

void TestClips::pathsAsQtListsThem_data()
{
    QTest::addColumn<QString>("form"); // %1: the parent's absolute path
    QTest::newRow("as made") << "%1/sub";
    QTest::newRow("trailing slash") << "%1/sub/";
    QTest::newRow("doubled slashes") << "%1//sub//";
    QTest::newRow("dot segments") << "%1/sub/../sub/.";
    // Only a marker without %1; the test works out the real path, which depends on the current
    // folder of the run.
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
    // Qt's own listing is the reference, made from the same unclean path. Its size is checked
    // first because first() needs an entry.
    const QFileInfoList listed = QDir(path, "*.mp4", QDir::Unsorted, QDir::Files).entryInfoList();
    QCOMPARE(listed.size(), 1);

    const ClipFolder folder(path);
    QCOMPARE(folder.values().size(), 1);
    const QFileInfo& clip = folder.values().first()->fileInfo();
    // Both forms are compared, since two paths may agree once made absolute and still differ in
    // the form the caller gave.
    QCOMPARE(clip.filePath(), listed.first().filePath());
    QCOMPARE(clip.absoluteFilePath(), listed.first().absoluteFilePath());
}

void TestClips::missingFolderIsEmpty()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("empty.mp4"), 0);
    // Four ways to have no clips: a folder that does not exist, one holding only an empty file, a
    // path to a file, and a null path. Each gives an empty list without an error.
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
    // Earlier tests may have left clips in the store, so only the difference is checked.
    const int before = ClipStore::count();
    QList<Clip*> clips;
    {
        // The inner block destroys the folder before the checks, leaving only the pointers copied
        // into the list.
        const ClipFolder folder(dir.path());
        clips = folder.values();
    }
    // The clip is still counted after its folder is gone.
    QCOMPARE(ClipStore::count(), before + 1);
    QCOMPARE(clips.size(), 1);
    // Under ASan a freed clip would fail here.
    QCOMPARE(clips.first()->fileInfo().fileName(), QString("REC_2013_03_25_10_00_00.mp4"));
    QCOMPARE(clips.first()->startTime(), QDateTime(QDate(2013, 3, 25), QTime(10, 0)));
}

// Stepping wraps around: in three rows, previous from row 0 gives 2 and next from row 2 gives 0.
// The value -1 stands for no current row.
void TestClips::stepping_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("next");

    QTest::newRow("one row stays") << 1 << 0 << 0 << 0;
    // With a single row and none current the result stays -1, so stepping does not select that
    // row.
    QTest::newRow("one row, none current") << 1 << -1 << -1 << -1;
    QTest::newRow("no rows") << 0 << -1 << -1 << -1;
    QTest::newRow("three rows, first") << 3 << 0 << 2 << 1;
    QTest::newRow("three rows, middle") << 3 << 1 << 0 << 2;
    QTest::newRow("three rows, last") << 3 << 2 << 1 << 0;
    // Without a current row, previous starts at the last row and next at the first.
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
