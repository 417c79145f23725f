/*
 * Tests the pairing of front, rear and inside recordings at three levels. pairingFileOf() turns a
 * path into camera, time and device, pairFiles() groups such records by index, and
 * ClipFolder::forViewer() yields the finished clips of a card folder. Groups and clips are written
 * out as short strings before they are compared, so a failure shows the whole grouping at once.
 */
#include <QtTest>

#include "clips/clip.h"
#include "clips/clip_folder.h"
#include "clips/clip_pairing.h"
#include "player/clip_paths.h"

// One file per camera made into one clip: the fixture cards' rows as the
// viewer lists them (scan, pairing, recording order), and the rule's edges.
class TestClipPairing : public QObject {
    Q_OBJECT
private slots:
    void cardRows_data();
    void cardRows();
    void rule_data();
    void rule();
    void nameForms_data();
    void nameForms();
};

namespace {

// There is no default case, so a compiler can warn when a camera is added to the enum; Unknown
// leaves the switch and becomes "?".
QString letter(ChannelCamera camera)
{
    switch (camera) {
    case ChannelCamera::Front:
        return QStringLiteral("F");
    case ChannelCamera::Rear:
        return QStringLiteral("R");
    case ChannelCamera::Inside:
        return QStringLiteral("I");
    case ChannelCamera::Unknown:
        break;
    }
    return QStringLiteral("?");
}

// "name" for a clip of one file, "name F+0 R+1000" for one of several.
QString rowOf(const Clip& clip)
{
    QString row = clip.fileInfo().fileName();
    // A negative number brings its own minus sign, so only zero and above get a "+": a rear file
    // that began one second early reads "R-1000".
    if (clip.hasSeveralFiles()) {
        for (const ClipFile& f : clip.files())
            row += QLatin1Char(' ') + letter(f.camera) + (f.offsetMs >= 0 ? QStringLiteral("+") : QString())
                + QString::number(f.offsetMs);
    }
    return row;
}

} // namespace

// Offsets are milliseconds from the front file's start. In "named" the rear file begins 1 s after
// the front one, hence R+1000, while the recordings of 08:31 and 08:32 have no partner and stay
// plain names.
void TestClipPairing::cardRows_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("camera in the name") << "named"
                                        << QStringList{"REC_2024_05_14_08_30_00_F.mp4 F+0 R+1000",
                                                       "REC_2024_05_14_08_31_00_F.mp4", "REC_2024_05_14_08_32_00_R.mp4"};
    QTest::newRow("Front and Rear folders")
        << "siblings" << QStringList{"FILE240514-083000.mp4 F+0 R+2000", "FILE240514-083010.mp4"};
    // The front file leads and names the clip even though the rear one started earlier, which is
    // why the rear offset is negative.
    QTest::newRow("Normal/F and Normal/R, rear first") << "nested" << QStringList{"20240514_083001_NF.mp4 F+0 R-1000"};
    QTest::newRow("three cameras") << "three" << QStringList{"2024_0514_083000_001F.mp4 F+0 R+0 I+0"};
}

void TestClipPairing::cardRows()
{
    QFETCH(QString, card);
    QFETCH(QStringList, rows);
    const QString root = clipPath(QStringLiteral("cards/") + card);
    // Without this a missing fixture folder would look like a pairing that lost its clips.
    QVERIFY(QFileInfo(root).isDir());
    auto folder = ClipFolder::forViewer(root);
    QList<Clip*> clips = folder->values();
    // Order is part of the comparison below, so the clips have to be sorted before the rows are
    // built.
    sortByRecording(clips);
    QStringList got;
    for (const Clip* clip : clips)
        got.append(rowOf(*clip));
    QCOMPARE(got, rows);
    // Every file of a paired clip exists and lies on the card.
    for (const Clip* clip : clips)
        for (const ClipFile& f : clip->files())
            QVERIFY2(f.file.isFile() && f.file.absoluteFilePath().startsWith(root), qPrintable(f.file.filePath()));
}

void TestClipPairing::rule_data()
{
    // Files as "camera@seconds@device"; groups as index lists joined by "|".
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("groups");
    QTest::newRow("pair") << QStringList{"F@0@a", "R@1@a"} << "0,1";
    // This row and the next fix the limit: a gap of 2 s is still accepted, 3 s is not.
    QTest::newRow("2 s apart still pairs") << QStringList{"F@0@a", "R@2@a"} << "0,1";
    QTest::newRow("3 s apart does not") << QStringList{"F@0@a", "R@3@a"} << "0|1";
    QTest::newRow("other device") << QStringList{"F@0@a", "R@0@b"} << "0|1";
    QTest::newRow("same camera twice") << QStringList{"F@0@a", "F@1@a"} << "0|1";
    // Within a group the order is front, rear, inside, whatever the input order; "2,1,0" further
    // down shows it with three cameras.
    QTest::newRow("rear listed first, front leads") << QStringList{"R@0@a", "F@0@a"} << "1,0";
    // The front at 10 s has rears 2 s before and 1 s after it. Both are within the limit, so the
    // closer one, index 2, is taken and index 1 stays alone.
    QTest::newRow("nearest rear taken") << QStringList{"F@10@a", "R@8@a", "R@11@a"} << "0,2|1";
    // A file lacking either its time or its camera is not paired, which leaves the rear file
    // without a partner too.
    QTest::newRow("no time, no camera stay alone") << QStringList{"F@-@a", "?@0@a", "R@0@a"} << "0|1|2";
    QTest::newRow("three and a lone") << QStringList{"I@0@a", "R@0@a", "F@1@a", "F@60@a"} << "2,1,0|3";
    QTest::newRow("runs of pairs") << QStringList{"F@0@a", "R@0@a", "F@60@a", "R@61@a"} << "0,1|2,3";
}

void TestClipPairing::rule()
{
    QFETCH(QStringList, files);
    QFETCH(QString, groups);
    QVector<PairingFile> input;
    for (const QString& f : files) {
        const QStringList p = f.split(QLatin1Char('@'));
        PairingFile file;
        file.camera = p[0] == "F" ? ChannelCamera::Front
            : p[0] == "R"        ? ChannelCamera::Rear
            : p[0] == "I"        ? ChannelCamera::Inside
                                 : ChannelCamera::Unknown;
        // A dash leaves wallMs unset, meaning no known time. Other values are seconds on a common
        // base, so "R@2" lies 2000 ms after "F@0".
        if (p[1] != "-")
            file.wallMs = 1700000000000LL + p[1].toLongLong() * 1000;
        file.device = p[2];
        input.append(file);
    }
    QStringList got;
    for (const QVector<int>& group : pairFiles(input)) {
        QStringList g;
        // The numbers are positions in the input list, so a group can be traced back to its files
        // in the row.
        for (int i : group)
            g.append(QString::number(i));
        got.append(g.join(QLatin1Char(',')));
    }
    QCOMPARE(got.join(QLatin1Char('|')), groups);
}

void TestClipPairing::nameForms_data()
{
    QTest::addColumn<QString>("path");
    // The camera as its enum number: 1 for the front rows, 2 for rear, 3 for inside and 0 where
    // none is found.
    QTest::addColumn<int>("camera");
    QTest::addColumn<QString>("time"); // yyyy-MM-dd hh:mm:ss, empty: none
    QTest::newRow("REC_ with _F") << "card/REC_2024_05_14_08_30_00_F.mp4" << 1 << "2024-05-14 08:30:00";
    QTest::newRow("EVT_ with _R") << "card/EVT_2024_05_14_08_30_00_R.MP4" << 2 << "2024-05-14 08:30:00";
    QTest::newRow("_NF") << "card/20240514_083000_NF.mp4" << 1 << "2024-05-14 08:30:00";
    QTest::newRow("_EI") << "card/20240514_083000_EI.mp4" << 3 << "2024-05-14 08:30:00";
    QTest::newRow("sequence and letter") << "card/2024_0514_083000_001R.mp4" << 2 << "2024-05-14 08:30:00";
    QTest::newRow("FILE form") << "card/FILE240514-083000F.MP4" << 1 << "2024-05-14 08:30:00";
    QTest::newRow("Rear folder") << "card/Rear/FILE240514-083000.mp4" << 2 << "2024-05-14 08:30:00";
    QTest::newRow("Normal/F folder") << "card/Normal/F/20240514_083000.mp4" << 1 << "2024-05-14 08:30:00";
    // The name holds a full time, yet none is expected: without a camera the record gets no time
    // either. The reverse is allowed, as month 13 below keeps its camera.
    QTest::newRow("no camera") << "card/REC_2024_05_14_08_30_00.mp4" << 0 << "";
    QTest::newRow("word ending in F") << "card/MOVIE_OFF.mp4" << 0 << "";
    QTest::newRow("impossible date") << "card/REC_2024_13_14_08_30_00_F.mp4" << 1 << "";
}

void TestClipPairing::nameForms()
{
    QFETCH(QString, path);
    QFETCH(int, camera);
    QFETCH(QString, time);
    // No file is created for the path, so the result has to come from the name and its folders.
    const PairingFile f = pairingFileOf(QFileInfo(QStringLiteral("/media/") + path));
    QCOMPARE(int(f.camera), camera);
    if (time.isEmpty()) {
        // The return keeps the empty optional from being dereferenced further down.
        QVERIFY(!f.wallMs);
        return;
    }
    QVERIFY(f.wallMs);
    // The time in the name is stored as if it were UTC, so it is formatted in UTC as well; the
    // zone of the machine would shift it.
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(*f.wallMs, QTimeZone::utc()).toString("yyyy-MM-dd hh:mm:ss"), time);
}

QTEST_GUILESS_MAIN(TestClipPairing)
#include "test_clip_pairing.moc"
