// Clips joined by the real qb731-export, checked with ffprobe/ffmpeg and
// read back by our own telemetry reader.
#include "export_clips.h"
#include "telemetry/mp4_telemetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr qint64 start = 1364220309000ll; // 2013-03-25 14:05:09
constexpr int clipSeconds = 5;             // the fixture clips' length

QJsonObject probe(const QString& file, const QStringList& more)
{
    return QJsonDocument::fromJson(runTool(QStringLiteral("ffprobe"),
                                           QStringList{"-v", "error", "-print_format", "json"} + more + QStringList{file}))
        .object();
}

int run(const QStringList& args, QByteArray* err = nullptr)
{
    int code = -1;
    runTool(QStringLiteral(QB731_EXPORT_EXE), args, &code, err);
    return code;
}

// Where the beeps of a file's sound begin (s): the first loud sample after
// half a second of quiet, as ffmpeg decodes the sound (mono, 48 kHz).
QVector<double> beeps(const QString& file)
{
    const QByteArray pcm = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1",
                                                              "-ar", "48000", "-f", "s16le", "-"});
    QVector<double> at;
    int quiet = 24000;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        const int x = qAbs(int(qint16(quint8(pcm[i]) | quint8(pcm[i + 1]) << 8)));
        if (x > 8000 && quiet >= 24000)
            at << double(i / 2) / 48000;
        quiet = x > 8000 ? 0 : quiet + 1;
    }
    return at;
}

} // namespace

class TestJoinedExport : public QObject {
    Q_OBJECT
private slots:
    void joinsATripWithoutCutsInTimeOrTelemetry_data()
    {
        QTest::addColumn<int>("shiftMs");
        QTest::newRow("telemetry as recorded") << 0;
        // A fix recorded at t shows at t + shift; what moves outside the
        // joined file is left out.
        QTest::newRow("GPS shift +1.5 s") << 1500;
        QTest::newRow("GPS shift -0.7 s") << -700;
    }

    // Three clips of a trip (each starting 6 s after the one before) and a
    // clip an hour later: --trip joins the three, in order.
    void joinsATripWithoutCutsInTimeOrTelemetry()
    {
        QFETCH(int, shiftMs);
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        QStringList names{"REC_2013_03_25_14_05_09.mp4", "REC_2013_03_25_14_05_15.mp4", "REC_2013_03_25_14_05_21.mp4"};
        QStringList clips;
        for (int i = 0; i < names.size(); ++i)
            clips << clipWithTelemetry(d, QStringLiteral("two_tracks.mp4"), names[i], start + i * 6000, clipSeconds);
        clipWithTelemetry(d, QStringLiteral("two_tracks.mp4"), QStringLiteral("REC_2013_03_25_15_05_21.mp4"),
                          start + 3612000, clipSeconds);
        const QString out = d.filePath(QStringLiteral("trip.mp4"));
        QByteArray err;
        QStringList args{"--join", "--trip", clips[1], "-o", out};
        if (shiftMs != 0)
            args << QStringLiteral("--gps-shift") << QString::number(shiftMs / 1000.0);
        QCOMPARE(run(args, &err), 0);
        QCOMPARE(err, QByteArray());

        // Every track, and a file ffmpeg decodes without a complaint.
        const QJsonObject info = probe(out, {"-show_streams", "-show_chapters"});
        QStringList codecs;
        for (const QJsonValue s : info[QStringLiteral("streams")].toArray())
            codecs << s[QStringLiteral("codec_type")].toString() + QLatin1Char(':') + s[QStringLiteral("codec_name")].toString();
        QCOMPARE(codecs, QStringList({"video:h264", "video:h264", "audio:aac"}));
        const QJsonValue front = info[QStringLiteral("streams")].toArray().at(0);
        const double length = front[QStringLiteral("duration")].toString().toDouble();
        const double frame = 1 / 30.0;
        QVERIFY2(qAbs(length - 3 * clipSeconds) <= 2 * frame + 1e-6, qPrintable(QString::number(length)));
        int code = -1;
        QByteArray decodeErrors;
        runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", out, "-map", "0", "-f", "null", "-"}, &code, &decodeErrors);
        QCOMPARE(code, 0);
        QCOMPARE(decodeErrors, QByteArray());

        // The front track's decode times step by one frame throughout: no
        // gap and no overlap at the cuts; no presentation time twice.
        const QJsonArray packets = probe(out, {"-select_streams", "v:0", "-show_entries", "packet=pts,dts,duration"})
                                       [QStringLiteral("packets")].toArray();
        QCOMPARE(packets.size(), 3 * clipSeconds * 30);
        QSet<qint64> shown;
        for (int i = 0; i < packets.size(); ++i) {
            const qint64 dts = packets[i][QStringLiteral("dts")].toInteger();
            const qint64 step = packets[i][QStringLiteral("duration")].toInteger();
            if (i > 0)
                QCOMPARE(dts - packets[i - 1][QStringLiteral("dts")].toInteger(), step);
            shown.insert(packets[i][QStringLiteral("pts")].toInteger());
        }
        QCOMPARE(shown.size(), packets.size());

        // One chapter per clip, named after it, where it begins.
        const QJsonArray chapters = info[QStringLiteral("chapters")].toArray();
        QCOMPARE(chapters.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(chapters[i][QStringLiteral("tags")][QStringLiteral("title")].toString(), QFileInfo(names[i]).completeBaseName());
            QCOMPARE(chapters[i][QStringLiteral("start_time")].toString().toDouble(), double(i * clipSeconds));
        }

        // Our reader: one drive whose moments follow the joined picture,
        // clip i's second s at i x 5 s + s (+ the shift).
        const auto t = Mp4Telemetry::open(out);
        QVERIFY(t);
        QCOMPARE(*t->startWall, start);
        const auto inFile = [](qint64 ms) { return ms >= 0 && ms <= 3 * clipSeconds * 1000; };
        QVector<qint64> want, have;
        for (int i = 0; i < 3; ++i) {
            const auto part = Mp4Telemetry::open(clips[i]);
            QVERIFY(part);
            for (const auto& g : part->gpsRecords()) {
                if (const qint64 at = g.timeMs + i * clipSeconds * 1000 + shiftMs; inFile(at))
                    want << at << g.latE6 << g.lonE6 << g.speedKmh;
            }
        }
        for (const auto& g : t->gpsRecords())
            have << g.timeMs << g.latE6 << g.lonE6 << g.speedKmh;
        QCOMPARE(have, want);
        want.clear();
        have.clear();
        for (int i = 0; i < 3; ++i) {
            const auto part = Mp4Telemetry::open(clips[i]);
            for (const auto& c : part->accRecords()) {
                if (const qint64 at = c.timeMs + i * clipSeconds * 1000 + shiftMs; inFile(at))
                    want << at << c.x << c.y << c.z;
            }
        }
        for (const auto& c : t->accRecords())
            have << c.timeMs << c.x << c.y << c.z;
        QCOMPARE(have, want);
        QCOMPARE(QDir(tmp.path()).entryList(QStringList{".*.part"}, QDir::Hidden | QDir::Files), QStringList());
    }

    void keepsTheSoundInStepAtEveryCut_data()
    {
        QTest::addColumn<QStringList>("more");
        QTest::addColumn<double>("firstBeep"); // in the joined file, s
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("length"); // of the front track, s
        QTest::addColumn<int>("cutMs");     // where the first clip's piece starts
        QTest::addColumn<int>("outMs");     // where the last clip's ends (excluded), -1: its end
        QTest::newRow("whole clips") << QStringList{} << 1.0 << 3 << 9.0 << 0 << -1;
        // From the key frame at 2 s of the first clip to 1.5 s into the third.
        QTest::newRow("a range of the trip") << QStringList{"--trip", "--segment", "2.5-7.5"} << 2.0 << 2 << 5.5 << 2000 << 1500;
    }

    // Three clips made by ffmpeg, each with a beep 1 s into its picture and
    // AAC's 1024 samples of priming before its sound: after every cut the
    // beep is still 1 s into that clip's picture, within half a sound
    // frame (the joined sound can only drop whole frames).
    void keepsTheSoundInStepAtEveryCut()
    {
        QFETCH(QStringList, more);
        QFETCH(double, firstBeep);
        QFETCH(int, count);
        QFETCH(double, length);
        QFETCH(int, cutMs);
        QFETCH(int, outMs);
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        QStringList clips;
        for (int i = 0; i < 3; ++i)
            clips << clipWithTelemetry(d, QStringLiteral("beep.mp4"), QStringLiteral("REC_2013_03_25_14_05_%1.mp4").arg(9 + 3 * i, 2, 10, QLatin1Char('0')),
                                       start + i * 3000, 3);
        const QVector<double> own = beeps(clips[0]);
        QCOMPARE(own.size(), 1);
        QVERIFY2(qAbs(own[0] - 1.0) < 0.002, qPrintable(QString::number(own[0])));
        const QString out = d.filePath(QStringLiteral("joined.mp4"));
        QByteArray err;
        QCOMPARE(run(QStringList{"--join"} + more + clips + QStringList{"-o", out}, &err), 0);
        QCOMPARE(err, QByteArray());
        const QJsonArray streams = probe(out, {"-count_frames", "-show_streams"})[QStringLiteral("streams")].toArray();
        QCOMPARE(streams.size(), 3);
        QVERIFY2(qAbs(streams[0][QStringLiteral("duration")].toString().toDouble() - length) < 1 / 30.0 + 1e-6,
                 qPrintable(streams[0][QStringLiteral("duration")].toString()));
        QCOMPARE(streams[0][QStringLiteral("nb_read_frames")].toString().toInt(), qRound(length * 30));
        const QVector<double> joined = beeps(out);
        QCOMPARE(joined.size(), count);
        const double halfFrame = 512.0 / 48000;
        for (int i = 0; i < joined.size(); ++i) {
            const double want = firstBeep + 3 * i + (own[0] - 1.0);
            QVERIFY2(qAbs(joined[i] - want) <= halfFrame + 0.001,
                     qPrintable(QStringLiteral("beep %1 at %2 s, not %3 s").arg(i).arg(joined[i], 0, 'f', 4).arg(want, 0, 'f', 4)));
        }
        // The telemetry of the range, each clip's moved to where its piece lies.
        QVector<qint64> want, have;
        for (int i = 0; i < 3; ++i) {
            const auto part = Mp4Telemetry::open(clips[i]);
            QVERIFY(part);
            for (const auto& g : part->gpsRecords()) {
                if ((i == 0 && g.timeMs < cutMs) || (i == 2 && outMs >= 0 && g.timeMs >= outMs))
                    continue;
                want << i * 3000 - cutMs + g.timeMs;
            }
        }
        QVERIFY(want.size() > 3);
        const auto t = Mp4Telemetry::open(out);
        QVERIFY(t);
        for (const auto& g : t->gpsRecords())
            have << g.timeMs;
        QCOMPARE(have, want);
    }

    void refusesClipsThatDiffer_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QStringList>("reencoded"); // the streams with --reencode
        QTest::addColumn<int>("clipMs");            // each clip's length
        QTest::addColumn<QStringList>("more");      // more arguments for the re-encoding
        QTest::addColumn<int>("cutMs");             // where the re-encoded piece starts in the first clip
        QTest::addColumn<int>("outMs");             // and ends in the second, -1: its end
        QTest::addColumn<int>("shiftMs");           // --gps-shift
        QTest::newRow("tracks") << "two_tracks.mp4" << "one_track.mp4"
                                << "it has 1 video track and 1 sound track, a.mp4 has 2 video tracks and 1 sound track"
                                << QStringList{"h264 1280x720", "aac"} << 5000 << QStringList{} << 0 << -1 << 0;
        QTest::newRow("size") << "whole_h264_640x360.mp4" << "whole_h264_2048x1152.mp4"
                              << "its front video differs from a.mp4's: size 2048x1152 against 640x360"
                              << QStringList{"h264 640x360", "aac"} << 2000 << QStringList{} << 0 << -1 << 0;
        QTest::newRow("codec") << "whole_h264_640x360.mp4" << "whole_h265_640x360.mp4"
                               << "its front video differs from a.mp4's: codec hvc1 against avc1"
                               << QStringList{"h264 640x360", "aac"} << 2000 << QStringList{} << 0 << -1 << 0;
        // From the key frame at 1 s (one a second) to 1 s into the second clip.
        QTest::newRow("size, a range") << "whole_h264_640x360.mp4" << "whole_h264_2048x1152.mp4"
                                       << "its front video differs from a.mp4's: size 2048x1152 against 640x360"
                                       << QStringList{"h264 640x360", "aac"} << 2000 << QStringList{"--segment", "1-3"}
                                       << 1000 << 1000 << 0;
        // The shift moves the telemetry once, not again at the cut.
        QTest::newRow("size, a range, GPS shift -0.5 s")
            << "whole_h264_640x360.mp4" << "whole_h264_2048x1152.mp4"
            << "its front video differs from a.mp4's: size 2048x1152 against 640x360"
            << QStringList{"h264 640x360", "aac"} << 2000 << QStringList{"--segment", "1-3", "--gps-shift", "-0.5"}
            << 1000 << 1000 << -500;
    }

    // Nothing is written; the message names the clip and what differs. With
    // --reencode the clips join in the first one's format instead (the
    // tracks every clip has), with their telemetry and chapters.
    void refusesClipsThatDiffer()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, says);
        QFETCH(QStringList, reencoded);
        QFETCH(int, clipMs);
        QFETCH(QStringList, more);
        QFETCH(int, cutMs);
        QFETCH(int, outMs);
        QFETCH(int, shiftMs);
        const double seconds = (clipMs - cutMs + (outMs < 0 ? clipMs : outMs)) / 1000.0;
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        const QString a = clipWithTelemetry(d, first, QStringLiteral("a.mp4"), start, 2);
        const QString b = clipWithTelemetry(d, second, QStringLiteral("b.mp4"), start + 6000, 2);
        const QString out = d.filePath(QStringLiteral("joined.mp4"));
        QByteArray err;
        QCOMPARE(run({"--join", a, b, "-o", out}, &err), 1);
        QVERIFY2(err.contains(QFile::encodeName(b)) && err.contains(says.toUtf8()) && err.contains("--reencode"),
                 err.constData());
        QCOMPARE(d.entryList(QDir::Files | QDir::Hidden), QStringList({"a.mp4", "b.mp4"}));

        QCOMPARE(run(QStringList{"--join", "--reencode"} + more + QStringList{a, b, "-o", out}, &err), 0);
        QVERIFY2(!err.contains("qb731-export:"), err.constData()); // (a leak checker may report what it left out)
        QCOMPARE(d.entryList(QDir::Files | QDir::Hidden), QStringList({"a.mp4", "b.mp4", "joined.mp4"}));
        const QJsonObject info = probe(out, {"-show_streams", "-show_chapters"});
        QStringList streams;
        for (const QJsonValue s : info[QStringLiteral("streams")].toArray()) {
            streams << s[QStringLiteral("codec_name")].toString()
                    + (s[QStringLiteral("codec_type")].toString() == QLatin1String("video")
                           ? QStringLiteral(" %1x%2").arg(s[QStringLiteral("width")].toInt()).arg(s[QStringLiteral("height")].toInt())
                           : QString());
        }
        QCOMPARE(streams, reencoded);
        const double length = info[QStringLiteral("streams")].toArray().at(0)[QStringLiteral("duration")].toString().toDouble();
        QVERIFY2(qAbs(length - seconds) <= 2 / 30.0, qPrintable(QString::number(length)));
        QCOMPARE(info[QStringLiteral("chapters")].toArray().size(), 2);
        int code = -1;
        QByteArray decodeErrors;
        runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", out, "-map", "0", "-f", "null", "-"}, &code, &decodeErrors);
        QCOMPARE(code, 0);
        QCOMPARE(decodeErrors, QByteArray());
        // Our reader: each clip's fixes where its piece lies.
        const auto t = Mp4Telemetry::open(out);
        QVERIFY(t);
        QVector<qint64> want, have;
        for (int i = 0; i < 2; ++i) {
            const auto part = Mp4Telemetry::open(i == 0 ? a : b);
            QVERIFY(part);
            for (const auto& g : part->gpsRecords()) {
                if ((i == 0 && g.timeMs < cutMs) || (i == 1 && outMs >= 0 && g.timeMs >= outMs))
                    continue;
                if (const qint64 at = g.timeMs + i * clipMs - cutMs + shiftMs; at >= 0 && at <= seconds * 1000)
                    want << at;
            }
        }
        QVERIFY(!want.isEmpty());
        for (const auto& g : t->gpsRecords())
            have << g.timeMs;
        QCOMPARE(have, want);
    }

    void failedWritesLeaveNothing_data()
    {
        QTest::addColumn<QString>("second"); // the clip after two_tracks.mp4
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("message");
        QTest::newRow("full disk") << "two_tracks.mp4" << QStringList{} << false << "No space left on device";
        QTest::newRow("read-only disk") << "two_tracks.mp4" << QStringList{} << true << "Read-only file system";
        QTest::newRow("full disk, re-encoding") << "one_track.mp4" << QStringList{"--reencode"} << false << "re-encoding failed";
    }

    // A disk too small for the joined file, or read-only: one line says
    // why, and nothing of the work stays on the disk.
    void failedWritesLeaveNothing()
    {
        QFETCH(QString, second);
        QFETCH(QStringList, args);
        QFETCH(bool, readOnly);
        QFETCH(QString, message);
        SmallDisk disk(256);
        if (!disk.isMounted())
            QSKIP("a tmpfs cannot be mounted here (not root)");
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        const QString a = clipWithTelemetry(d, QStringLiteral("two_tracks.mp4"), QStringLiteral("a.mp4"), start, 5);
        const QString b = clipWithTelemetry(d, second, QStringLiteral("b.mp4"), start + 6000, 5);
        if (readOnly)
            QVERIFY(disk.setReadOnly());
        QByteArray err;
        QCOMPARE(run(QStringList{"--join"} + args + QStringList{a, b, "-o", disk.filePath(QStringLiteral("joined.mp4"))}, &err), 1);
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
        QCOMPARE(err.count("qb731-export:"), 1);
        QCOMPARE(QDir(QFileInfo(disk.filePath(QStringLiteral("x"))).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // Ctrl+C while clips are re-encoded: the encoding stops, nothing of it
    // stays, and the exit status is 128 + the signal.
    void aSignalCancelsTheReencoding()
    {
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        const QString a = clipWithTelemetry(d, QStringLiteral("two_tracks.mp4"), QStringLiteral("a.mp4"), start, 5);
        const QString b = clipWithTelemetry(d, QStringLiteral("one_track.mp4"), QStringLiteral("b.mp4"), start + 6000, 5);
        const QString out = d.filePath(QStringLiteral("joined.mp4"));
        const auto work = [&] { return d.entryList({QStringLiteral(".joined.mp4.*")}, QDir::Files | QDir::Hidden); };
        QProcess p;
        p.start(QStringLiteral(QB731_EXPORT_EXE), {"--join", "--reencode", a, b, "-o", out});
        QVERIFY(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        while (work().isEmpty() && p.state() == QProcess::Running && t.elapsed() < 20000)
            ::usleep(500);
        QVERIFY(!work().isEmpty());
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + SIGINT);
        QVERIFY(p.readAllStandardError().contains("cancelled; nothing written"));
        QCOMPARE(work(), QStringList());
        QVERIFY(!QFile::exists(out));
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no output") << QStringList{"--join", "a.mp4"};
        QTest::newRow("a segment ending first") << QStringList{"--join", "--segment", "5-2", "-o", "x.mp4", "a.mp4"};
        QTest::newRow("a GPS shift of no number") << QStringList{"--join", "--gps-shift", "soon", "-o", "x.mp4", "a.mp4"};
    }

    void badCommandLines()
    {
        QFETCH(QStringList, args);
        QCOMPARE(run(args), 2);
    }
};

QTEST_GUILESS_MAIN(TestJoinedExport)
#include "test_joined_export.moc"
