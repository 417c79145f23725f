// The rescue of clips the camera could not finish: clips laid out as the
// camera writes them (two video tracks, sound, telemetry blocks in the media
// data, the drive's telemetry box and moov at the end), cut at the points a
// power loss leaves, rescued, and compared with the uncut clip packet by
// packet through ffmpeg.
#include "export/clip_rescue.h"
#include "export/cut_clip.h"
#include "export/mp4_tables.h"
#include "export_clips.h"
#include "fixtures/telemetry/camera_clip.h"
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/avi_trailer.h"
#include "telemetry/mp4_telemetry.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr qint64 startWall = 1714557600000ll; // 2024-05-01 10:00:00 on the camera's clock
constexpr int seconds = 5;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ffmpeg's checksum line of every packet ("stream, dts, pts, duration,
// size, md5"), per stream, in file order.
QVector<QStringList> packets(const QString& path)
{
    const QByteArray out = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0", "-c", "copy", "-f",
                                                              "framemd5", "-"});
    QVector<QStringList> streams;
    for (const QByteArray& l : out.split('\n')) {
        if (l.isEmpty() || l.startsWith('#'))
            continue;
        const int stream = l.left(l.indexOf(',')).trimmed().toInt();
        if (streams.size() <= stream)
            streams.resize(stream + 1);
        streams[stream].append(QString::fromLatin1(l));
    }
    return streams;
}

// The lines without their dts, pts and duration.
QStringList withoutTimes(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines) {
        const QStringList f = l.split(QLatin1Char(','));
        out.append(f.size() == 6 ? QStringList{f[0], f[4], f[5]}.join(QLatin1Char(',')) : l);
    }
    return out;
}

QString decodeErrors(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
}

} // namespace

class TestClipRescue : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Per fixture: the camera's clip, its cut copies go beside it.
    QString cameraClip(const QString& fixture, const QString& name, CameraClip::Made* made = nullptr)
    {
        const CameraClip::Made m = CameraClip::fromMp4(readAll(fixtureClip(fixture)), startWall, seconds);
        if (m.bytes.isEmpty() || !TelemetryWriter::writeFile(dir.filePath(name), m.bytes))
            return QString();
        if (made)
            *made = m;
        return dir.filePath(name);
    }

private slots:
    void camerasClipPlays();
    void rescuesUpToTheCut_data();
    void rescuesUpToTheCut();
    void cutIsToldFromDamage_data();
    void cutIsToldFromDamage();
    void commandLine_data();
    void commandLine();
    void rescuesCutAvi_data();
    void rescuesCutAvi();
};

// The fixture itself: as the camera writes it, every player takes it.
void TestClipRescue::camerasClipPlays()
{
    const QString clip = cameraClip(QStringLiteral("camera_h264.mp4"), QStringLiteral("REC_2024_05_01_09_59_00.mp4"));
    QVERIFY(!clip.isEmpty());
    QCOMPARE(decodeErrors(clip), QString());
    QCOMPARE(CutClip::examine(clip), CutClip::State::Whole);
    // The telemetry blocks in the media data are not samples of any track.
    const auto original = packets(fixtureClip(QStringLiteral("camera_h264.mp4")));
    const auto laid = packets(clip);
    QCOMPARE(laid.size(), 3);
    for (int s = 0; s < 3; ++s)
        QCOMPARE(laid[s], original[s]);

    // The AVI camera's clip: plays, and its trailer holds a record a second.
    const CameraClip::MadeAvi avi = CameraClip::fromAvi(readAll(fixtureClip(QStringLiteral("mjpeg_pcm.avi"))), startWall,
                                                        seconds);
    const QString aviClip = dir.filePath(QStringLiteral("REC_2024_05_01_09_58_00.avi"));
    QVERIFY(TelemetryWriter::writeFile(aviClip, avi.bytes));
    QCOMPARE(decodeErrors(aviClip), QString());
    QCOMPARE(CutClip::examine(aviClip), CutClip::State::Whole);
    const auto records = AviTrailer::read(aviClip);
    QVERIFY(records);
    QCOMPARE(int(records->size()), seconds);
    QCOMPARE(packets(aviClip), packets(fixtureClip(QStringLiteral("mjpeg_pcm.avi"))));
}

void TestClipRescue::rescuesUpToTheCut_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("where");
    for (const char* fixture : {"camera_h264.mp4", "camera_hevc.mp4"}) {
        for (const char* where : {"inside a picture", "inside a sound frame", "just after a telemetry block",
                                  "a few KB after the first picture", "moov half written"})
            QTest::addRow("%s, %s", fixture, where) << QString::fromLatin1(fixture) << QString::fromLatin1(where);
    }
}

void TestClipRescue::rescuesUpToTheCut()
{
    QFETCH(QString, fixture);
    QFETCH(QString, where);
    CameraClip::Made made;
    // The uncut clip stays out of the folder, where it would be the reference.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("uncut")));
    const QString whole = cameraClip(fixture, QStringLiteral("uncut/REC_2024_05_01_10_00_00.mp4"), &made);
    QVERIFY(!whole.isEmpty());
    const auto movie = Mp4Tables::read(whole);
    QVERIFY(movie && movie->tracks.size() == 3);
    const auto& front = movie->tracks[0].samples;
    const auto& sound = movie->tracks[2].samples;

    qint64 cut = 0;
    if (where == QLatin1String("inside a picture"))
        cut = front[45].offset + front[45].size / 2;
    else if (where == QLatin1String("inside a sound frame"))
        cut = sound[100].offset + sound[100].size / 2;
    else if (where == QLatin1String("just after a telemetry block"))
        cut = made.blockEnds[2];
    else if (where == QLatin1String("a few KB after the first picture"))
        cut = front[0].offset + front[0].size + 3000;
    else
        cut = made.moovAt + (made.bytes.size() - made.moovAt) / 2;

    // The reference: another recording of the same camera, a minute earlier.
    QVERIFY(!cameraClip(fixture, QStringLiteral("REC_2024_05_01_09_59_00.mp4")).isEmpty());
    const QString cutPath = dir.filePath(QStringLiteral("REC_2024_05_01_10_01_00.mp4"));
    QVERIFY(TelemetryWriter::writeFile(cutPath, made.bytes.left(cut)));
    const QByteArray cutBytes = readAll(cutPath);
    QCOMPARE(CutClip::examine(cutPath), CutClip::State::CutShort);

    const QString rescued = dir.filePath(QStringLiteral("rescued.mp4"));
    QFile::remove(rescued);
    const ClipRescue::Outcome o = ClipRescue::rescue({cutPath, rescued, QString()});
    QVERIFY2(o.ok, qPrintable(o.error));
    QCOMPARE(QFileInfo(o.referenceUsed).fileName(), QStringLiteral("REC_2024_05_01_09_59_00.mp4"));
    QCOMPARE(readAll(cutPath), cutBytes); // the original untouched

    // What the cut left whole: every picture that ends before it; every
    // sound frame before the last whole picture or block (after it nothing
    // proves where a frame ends), all of them when only the moov was cut.
    qint64 lastAnchor = 0;
    for (int t : {0, 1}) {
        for (const auto& s : movie->tracks[std::size_t(t)].samples) {
            if (s.offset + s.size <= cut)
                lastAnchor = qMax(lastAnchor, s.offset);
        }
    }
    int blocks = 0;
    for (std::size_t k = 0; k < made.blockEnds.size(); ++k) {
        if (made.blockEnds[k] <= cut) {
            ++blocks;
            lastAnchor = qMax(lastAnchor, made.blockEnds[k] - 1);
        }
    }
    const bool moovOnly = cut > made.moovAt;
    QVector<int> expected;
    for (int t = 0; t < 3; ++t) {
        int n = 0;
        for (const auto& s : movie->tracks[std::size_t(t)].samples) {
            const qint64 end = s.offset + s.size;
            if (end <= cut && (t < 2 || moovOnly || end <= lastAnchor))
                ++n;
        }
        expected.append(n);
    }

    QCOMPARE(decodeErrors(rescued), QString());
    const auto original = packets(whole);
    const auto got = packets(rescued);
    int stream = 0;
    for (int t = 0; t < 3; ++t) {
        if (expected[t] == 0)
            continue;
        QVERIFY2(stream < got.size(), qPrintable(QStringLiteral("track %1 is missing").arg(t)));
        QCOMPARE(got[stream].size(), expected[t]);
        // When the recording ended but its index did not, how the stream
        // ends (the last sound frame's length, the encoder's last group of
        // pictures) was only in the index: there the bytes and the order are
        // compared, the times up to the last group.
        const int timed = moovOnly ? expected[t] - (t < 2 ? 30 : 1) : expected[t];
        QCOMPARE(got[stream].mid(0, timed), original[t].mid(0, timed));
        QCOMPARE(withoutTimes(got[stream]), withoutTimes(original[t].mid(0, expected[t])));
        ++stream;
    }
    QCOMPARE(got.size(), stream);
    QCOMPARE(o.pictures, expected[0] + expected[1]);
    QCOMPARE(o.soundFrames, expected[2]);
    QCOMPARE(o.rescuedMs, qint64(expected[0]) * 1000 / 30);

    // The telemetry of the rescued time: each second whose block the cut
    // left whole (the drive's box when only the moov was cut).
    const int covered = moovOnly ? seconds : blocks;
    const auto telemetry = Mp4Telemetry::open(rescued);
    QCOMPARE(bool(telemetry), covered > 0);
    QCOMPARE(o.telemetry, covered > 0);
    if (!telemetry)
        return;
    QVector<qint64> accTimes, wantAcc;
    for (const auto& a : telemetry->accRecords()) {
        accTimes.append(a.timeMs);
        const TelemetryWriter::AccRecord w = TelemetryWriter::steadyAcc(int(a.timeMs / 100));
        QCOMPARE(a.x, w.x);
        QCOMPARE(a.z, w.z);
    }
    for (int i = 0; i < covered * 10 && i * 100 <= o.rescuedMs; ++i)
        wantAcc.append(i * 100);
    QCOMPARE(accTimes, wantAcc);
    int wantFixes = 0;
    for (int s = 0; s < covered && s * 1000 <= o.rescuedMs; ++s)
        ++wantFixes;
    QCOMPARE(int(telemetry->gpsRecords().size()), wantFixes);
}

void TestClipRescue::cutIsToldFromDamage_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("keepPercent");
    QTest::addColumn<int>("state");
    QTest::newRow("whole mp4") << "camera_h264.mp4" << 100 << int(CutClip::State::Whole);
    QTest::newRow("damaged pictures, index whole") << "corrupt.mp4" << 100 << int(CutClip::State::Whole);
    QTest::newRow("mp4 without its moov") << "camera_h264.mp4" << 60 << int(CutClip::State::CutShort);
    // -1: the media data's second half taken out, its box and the index as if whole.
    QTest::newRow("mp4 whose tables point past its end") << "camera_h264.mp4" << -1 << int(CutClip::State::CutShort);
    QTest::newRow("noise") << "random.mp4" << 100 << int(CutClip::State::Unknown);
    QTest::newRow("empty") << "empty.mp4" << 100 << int(CutClip::State::Unknown);
    QTest::newRow("whole avi") << "mjpeg_pcm.avi" << 100 << int(CutClip::State::Whole);
    QTest::newRow("avi cut short") << "mjpeg_pcm.avi" << 60 << int(CutClip::State::CutShort);
}

void TestClipRescue::cutIsToldFromDamage()
{
    QFETCH(QString, fixture);
    QFETCH(int, keepPercent);
    QFETCH(int, state);
    QByteArray all = readAll(fixtureClip(fixture));
    const QString path = dir.filePath(QStringLiteral("examined.") + QFileInfo(fixture).suffix());
    if (keepPercent < 0) {
        const qint64 mdat = all.indexOf("mdat") - 4;
        const qint64 size = qFromBigEndian<quint32>(all.constData() + mdat);
        QVERIFY(mdat > 0 && all.mid(mdat + size + 4, 4) == "moov");
        all.remove(mdat + size / 2, size - size / 2);
        qToBigEndian(quint32(size / 2), all.data() + mdat);
        keepPercent = 100;
    }
    QVERIFY(TelemetryWriter::writeFile(path, all.left(all.size() * keepPercent / 100)));
    QCOMPARE(int(CutClip::examine(path)), state);
}

// The terminal's way: how much was rescued, or one line saying why nothing.
void TestClipRescue::commandLine_data()
{
    QTest::addColumn<QString>("clip");       // "cut", or a fixture made into a clip of the folder
    QTest::addColumn<QString>("reference");
    QTest::addColumn<int>("cutAt");          // bytes of the camera clip kept (-1: the clip itself)
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("gpsShift");   // --gps-shift, or empty
    QTest::addColumn<int>("firstFixMs");     // the copy's first fix (-1: not looked at)
    QTest::addColumn<int>("diskKb");         // the copy goes to a tmpfs this small (0: a plain folder)
    QTest::newRow("rescued") << "cut" << "" << 300000 << 0 << "rescued 0:0" << "" << 0 << 0;
    // The camera's fixes come every second: the first at 0 shows at 0.5 s;
    // moved back, the one at 1 s does and the one at 0 goes.
    QTest::newRow("GPS shift +0.5 s") << "cut" << "" << 300000 << 0 << "rescued 0:0" << "0.5" << 500 << 0;
    QTest::newRow("GPS shift -0.5 s") << "cut" << "" << 300000 << 0 << "rescued 0:0" << "-0.5" << 500 << 0;
    QTest::newRow("not a clip") << "random.mp4" << "" << -1 << 1 << "not a recording this can rescue" << "" << -1 << 0;
    QTest::newRow("whole clip") << "camera_h264.mp4" << "" << -1 << 1 << "the clip is whole" << "" << -1 << 0;
    QTest::newRow("reference of another camera") << "cut" << "one_track.mp4" << 300000 << 1 << "another camera" << ""
                                                 << -1 << 0;
    QTest::newRow("cut before the first picture") << "cut" << "" << 2000 << 1 << "before its first whole picture" << ""
                                                  << -1 << 0;
    QTest::newRow("a disk too small for the copy") << "cut" << "" << 300000 << 1 << "rescued.mp4: No space left on device"
                                                   << "" << -1 << 128;
    QTest::newRow("GPS shift of no number") << "cut" << "" << 300000 << 2 << "--gps-shift wants seconds" << "x" << -1
                                            << 0;
}

void TestClipRescue::commandLine()
{
    QFETCH(QString, clip);
    QFETCH(QString, reference);
    QFETCH(int, cutAt);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QString, gpsShift);
    QFETCH(int, firstFixMs);
    QFETCH(int, diskKb);
    std::optional<SmallDisk> disk;
    if (diskKb > 0) {
        disk.emplace(diskKb);
        if (!disk->isMounted())
            QSKIP("a tmpfs cannot be mounted here (not root)");
    }
    QTemporaryDir folder;
    QString cutPath;
    const QByteArray camera = CameraClip::fromMp4(readAll(fixtureClip(QStringLiteral("camera_h264.mp4"))), startWall,
                                                  seconds)
                                  .bytes;
    QVERIFY(TelemetryWriter::writeFile(folder.filePath(QStringLiteral("REC_2024_05_01_09_59_00.mp4")), camera));
    if (clip == QLatin1String("cut")) {
        cutPath = folder.filePath(QStringLiteral("REC_2024_05_01_10_00_00.mp4"));
        QVERIFY(TelemetryWriter::writeFile(cutPath, camera.left(cutAt)));
    } else {
        cutPath = folder.filePath(QStringLiteral("REC_2024_05_01_10_00_00.mp4"));
        QVERIFY(TelemetryWriter::writeFile(cutPath, readAll(fixtureClip(clip))));
    }
    const QByteArray before = QCryptographicHash::hash(readAll(cutPath), QCryptographicHash::Sha256);
    const QString out = disk ? disk->filePath(QStringLiteral("rescued.mp4")) : folder.filePath(QStringLiteral("rescued.mp4"));
    QStringList args{QStringLiteral("--rescue"), cutPath, QStringLiteral("-o"), out};
    if (!reference.isEmpty())
        args << QStringLiteral("--reference") << fixtureClip(reference);
    if (!gpsShift.isEmpty())
        args << QStringLiteral("--gps-shift") << gpsShift;
    int code = -1;
    QByteArray errors;
    const QByteArray output = runTool(QStringLiteral(QB731_EXPORT_EXE), args, &code, &errors);
    QCOMPARE(code, exitCode);
    QCOMPARE(QCryptographicHash::hash(readAll(cutPath), QCryptographicHash::Sha256), before);
    if (exitCode == 0) {
        QVERIFY2(output.contains(says.toUtf8()), output.constData());
        QVERIFY2(output.contains("% of the file's bytes"), output.constData());
        QCOMPARE(decodeErrors(out), QString());
        QVERIFY(errors.isEmpty());
        const auto telemetry = Mp4Telemetry::open(out);
        QVERIFY(telemetry && !telemetry->gpsRecords().empty());
        QCOMPARE(telemetry->gpsRecords().front().timeMs, qint64(firstFixMs));
    } else {
        // A usage error adds the line that points to --help.
        QCOMPARE(errors.count('\n'), exitCode == 2 ? 2 : 1);
        QVERIFY2(errors.contains(says.toUtf8()), errors.constData());
        QVERIFY(!QFile::exists(out));
        // Nor a half-written copy beside it.
        QCOMPARE(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("rescued")),
                 QStringList());
    }
}

void TestClipRescue::rescuesCutAvi_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("inside a picture") << "inside a picture";
    QTest::newRow("inside a sound chunk") << "inside a sound chunk";
    QTest::newRow("index half written") << "index half written";
}

// A cut AVI as the camera leaves it: the whole chunks before the cut, with
// a new index; never telemetry, which the camera writes only at the close.
void TestClipRescue::rescuesCutAvi()
{
    QFETCH(QString, where);
    const QString original = fixtureClip(QStringLiteral("mjpeg_pcm.avi"));
    const CameraClip::MadeAvi made = CameraClip::fromAvi(readAll(original), startWall, seconds);
    QVERIFY(!made.bytes.isEmpty());
    qint64 cut = made.indexAt + (made.trailerAt - made.indexAt) / 2;
    if (where != QLatin1String("index half written")) {
        const qint64 chunk = made.bytes.indexOf(where == QLatin1String("inside a picture") ? "00dc" : "01wb",
                                                made.bytes.size() * 6 / 10);
        QVERIFY(chunk > 0 && chunk < made.indexAt);
        cut = chunk + 8 + qFromLittleEndian<quint32>(made.bytes.constData() + chunk + 4) / 2;
    }
    // What the cut left whole, per stream (the header's stream indexes name the chunks too).
    int whole[2] = {0, 0};
    const qint64 movi = made.bytes.indexOf("movi");
    for (const char* id : {"00dc", "01wb"}) {
        for (qint64 at = made.bytes.indexOf(id, movi); at > 0 && at < made.indexAt; at = made.bytes.indexOf(id, at + 8)) {
            if (at + 8 + qFromLittleEndian<quint32>(made.bytes.constData() + at + 4) <= cut)
                ++whole[id[1] - '0'];
        }
    }

    const QString cutPath = dir.filePath(QStringLiteral("REC_2024_05_01_11_00_00.avi"));
    QVERIFY(TelemetryWriter::writeFile(cutPath, made.bytes.left(cut)));
    QCOMPARE(CutClip::examine(cutPath), CutClip::State::CutShort);
    const QString rescued = dir.filePath(QStringLiteral("rescued.avi"));
    QFile::remove(rescued);
    const ClipRescue::Outcome o = ClipRescue::rescue({cutPath, rescued, QString()});
    QVERIFY2(o.ok, qPrintable(o.error));
    QCOMPARE(decodeErrors(rescued), QString());
    const auto want = packets(original);
    const auto got = packets(rescued);
    QCOMPARE(got.size(), 2);
    for (int s = 0; s < 2; ++s)
        QCOMPARE(got[s], want[s].mid(0, whole[s]));
    QCOMPARE(o.pictures, whole[0]);
    QVERIFY(qAbs(o.rescuedMs - qint64(whole[0]) * 1000 / 30) <= 1); // the header's frame time is in whole µs
    QVERIFY(!o.telemetry);
    QVERIFY(o.withoutTelemetry.contains(QLatin1String("only when it closes the file")));
    QVERIFY(!AviTrailer::read(rescued));
}

QTEST_GUILESS_MAIN(TestClipRescue)
#include "test_clip_rescue.moc"
