// Clips joined by the real qb731-export, checked with ffprobe/ffmpeg and
// read back by our own telemetry reader.
#include "export_clips.h"
#include "telemetry/mp4_telemetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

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

    void refusesClipsThatDiffer_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("says");
        QTest::newRow("tracks") << "two_tracks.mp4" << "one_track.mp4"
                                << "it has 1 video track and 1 sound track, a.mp4 has 2 video tracks and 1 sound track";
        QTest::newRow("size") << "whole_h264_640x360.mp4" << "whole_h264_2048x1152.mp4"
                              << "its front video differs from a.mp4's: size 2048x1152 against 640x360";
        QTest::newRow("codec") << "whole_h264_640x360.mp4" << "whole_h265_640x360.mp4"
                               << "its front video differs from a.mp4's: codec hvc1 against avc1";
    }

    // Nothing is written; the message names the clip and what differs.
    void refusesClipsThatDiffer()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, says);
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        const QString a = clipWithTelemetry(d, first, QStringLiteral("a.mp4"), start, 2);
        const QString b = clipWithTelemetry(d, second, QStringLiteral("b.mp4"), start + 6000, 2);
        const QString out = d.filePath(QStringLiteral("joined.mp4"));
        QByteArray err;
        QCOMPARE(run({"--join", a, b, "-o", out}, &err), 1);
        QVERIFY2(err.contains(QFile::encodeName(b)) && err.contains(says.toUtf8()), err.constData());
        QCOMPARE(d.entryList(QDir::Files | QDir::Hidden), QStringList({"a.mp4", "b.mp4"}));
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no output") << QStringList{"--join", "a.mp4"};
        QTest::newRow("with a segment") << QStringList{"--join", "--segment", "0-1", "-o", "x.mp4", "a.mp4"};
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
