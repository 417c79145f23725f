// The qb731-export binary as a user runs it: exit codes and messages.
#include "export_clips.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

namespace {
constexpr qint64 start = 1364220309000ll; // 2013-03-25 14:05:09
}

class TestExportCli : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString clip;

    int run(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr)
    {
        int code = -1;
        QByteArray o = runTool(QStringLiteral(QB731_EXPORT_EXE), args, &code, err);
        if (out)
            *out = o;
        return code;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        clip = clipWithTelemetry(QDir(dir.path()), QStringLiteral("one_track.mp4"),
                                 QStringLiteral("REC_2013_03_25_14_05_09.mp4"), start, 5);
        QVERIFY(TelemetryWriter::writeFile(dir.filePath(QStringLiteral("taken.gpx")), "mine"));
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString c = QStringLiteral("@clip");
        QTest::newRow("nothing") << QStringList{} << 2 << "no clip given";
        QTest::newRow("unknown option") << QStringList{"--bogus", c} << 2 << "Unknown option 'bogus'";
        QTest::newRow("unknown format") << QStringList{"--format", "xml", c} << 2 << "unknown format 'xml'";
        QTest::newRow("bad offset") << QStringList{"--utc-offset", "nine", c} << 2 << "--utc-offset wants";
        QTest::newRow("overlay alone") << QStringList{"--overlay", c} << 2 << "--overlay works with --segment only";
        QTest::newRow("segment without end") << QStringList{"--segment", "5", "-o", "@out.mp4", c} << 2 << "START-END";
        QTest::newRow("segment backwards") << QStringList{"--segment", "2-1", "-o", "@out.mp4", c} << 2
                                           << "the end must come after the start";
        QTest::newRow("segment 1:75") << QStringList{"--segment", "1:75-2:00", "-o", "@out.mp4", c} << 2 << "START-END";
        QTest::newRow("segment without output") << QStringList{"--segment", "1-2", c} << 2 << "--segment needs -o";
        QTest::newRow("segment of two clips") << QStringList{"--segment", "1-2", "-o", "@out.mp4", c, c} << 2
                                              << "exactly one clip";
        QTest::newRow("segment with format") << QStringList{"--segment", "1-2", "--format", "gpx", "-o", "@out.mp4", c}
                                             << 2 << "--segment takes no";
        QTest::newRow("not a clip") << QStringList{"#random.mp4"} << 1 << "not a clip";
        QTest::newRow("empty file") << QStringList{"#empty.mp4"} << 1 << "not a clip";
        QTest::newRow("no telemetry") << QStringList{"#two_tracks.mp4"} << 1 << "the clip has no telemetry";
        QTest::newRow("missing") << QStringList{"@nothing.mp4"} << 1 << "no such file";
        QTest::newRow("one bad clip of two") << QStringList{c, "#random.mp4"} << 1 << "not a clip";
        QTest::newRow("output exists") << QStringList{"-o", "@taken.gpx", c} << 1 << "the file exists";
        QTest::newRow("segment outside") << QStringList{"--segment", "6-8", "-o", "@out.mp4", c} << 1
                                         << "lies outside the clip";
        QTest::newRow("segment of an AVI") << QStringList{"--segment", "0-1", "-o", "@out.mp4", "#mjpeg_pcm.avi"} << 1
                                           << "not an MP4 clip";
        QTest::newRow("folder missing") << QStringList{"--segment", "0-1", "-o", "@no/such/out.mp4", c} << 1
                                        << "no such folder";
    }
    void badCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        for (QString& a : args) {
            if (a == QLatin1String("@clip"))
                a = clip;
            else if (a.startsWith(QLatin1Char('@')))
                a = dir.filePath(a.mid(1));
            else if (a.startsWith(QLatin1Char('#')))
                a = fixtureClip(a.mid(1));
        }
        QByteArray out, err;
        QCOMPARE(run(args, &out, &err), code);
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
        QVERIFY(out.isEmpty());
        if (code == 1)
            QCOMPARE(err.count("qb731-export:"), 1); // one clear line
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.mp4"))));
        QFile kept(dir.filePath(QStringLiteral("taken.gpx")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
    }

    void helpAndVersion()
    {
        QByteArray out;
        QCOMPARE(run({"--help"}, &out), 0);
        QVERIFY(out.contains("--segment <start-end>"));
        QVERIFY(out.contains("--utc-offset <offset>"));
        QCOMPARE(run({"--version"}, &out), 0);
        QVERIFY(out.startsWith("qb731-export "));
    }

    void tracksToStandardOutputOrAFile()
    {
        QByteArray out;
        QCOMPARE(run({clip}, &out), 0);
        QVERIFY(out.contains("<gpx version=\"1.1\""));
        const QString kml = dir.filePath(QStringLiteral("route.kml"));
        QCOMPARE(run({"-o", kml, "--utc-offset", "+09:00", clip}, &out), 0);
        QFile f(kml);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("<kml"));
        QVERIFY(text.contains("<when>2013-03-25T05:05:09.000Z</when>"));
        QCOMPARE(run({"-o", kml, "--force", "-f", "csv", clip}, &out), 0);
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("clip file,clip time (ms)"));
    }

    // Two clips 6 s apart form a trip; one an hour later does not.
    void tripTakesTheClipsOfTheTrip()
    {
        QTemporaryDir trip;
        const QDir d(trip.path());
        const QString a = clipWithTelemetry(d, QStringLiteral("one_track.mp4"), QStringLiteral("REC_2013_03_25_14_05_09.mp4"), start, 5);
        clipWithTelemetry(d, QStringLiteral("one_track.mp4"), QStringLiteral("REC_2013_03_25_14_05_20.mp4"), start + 11000, 5);
        clipWithTelemetry(d, QStringLiteral("one_track.mp4"), QStringLiteral("REC_2013_03_25_15_05_20.mp4"), start + 3611000, 5);
        QByteArray out;
        QCOMPARE(run({"--trip", a}, &out), 0);
        QCOMPARE(out.count("<trkseg>"), 2);
        QCOMPARE(run({a}, &out), 0);
        QCOMPARE(out.count("<trkseg>"), 1);
    }

    void segmentToAFile()
    {
        const QString piece = dir.filePath(QStringLiteral("piece.mp4"));
        QByteArray err;
        QCOMPARE(run({"--segment", "0:01.5-3", "-o", piece, clip}, nullptr, &err), 0);
        QVERIFY2(!err.contains("qb731-export:"), err.constData()); // (a sanitizer build adds its own lines)
        QVERIFY(runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv", piece})
                    .contains("video"));
    }

    // A machine without one of the overlay's plugin packages: the export says
    // which package to install, and writes nothing.
    void missingPluginNamesItsPackage_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("named");
        QTest::newRow("no text overlay") << "libgstpango.so" << "textoverlay (gstreamer1.0-x)";
        QTest::newRow("no H.264 encoder") << "libgstx264.so" << "x264enc (gstreamer1.0-plugins-ugly)";
    }
    void missingPluginNamesItsPackage()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, named);
        gst_init(nullptr, nullptr);
        GstPlugin* core = gst_registry_find_plugin(gst_registry_get(), "coreelements");
        QVERIFY(core);
        const QDir system = QFileInfo(QString::fromLocal8Bit(gst_plugin_get_filename(core))).absoluteDir();
        gst_object_unref(core);
        QVERIFY2(system.exists(plugin), qPrintable(system.filePath(plugin)));
        // The system's plugins, less one, and a registry of their own.
        QTemporaryDir machine;
        QVERIFY(QDir(machine.path()).mkdir(QStringLiteral("plugins")));
        for (const QString& name : system.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            if (name != plugin)
                QVERIFY(QFile::link(system.filePath(name), machine.filePath(QStringLiteral("plugins/") + name)));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), machine.filePath(QStringLiteral("plugins")));
        env.insert(QStringLiteral("GST_REGISTRY_1_0"), machine.filePath(QStringLiteral("registry.bin")));
        env.remove(QStringLiteral("GST_PLUGIN_PATH"));
        env.remove(QStringLiteral("GST_PLUGIN_PATH_1_0"));
        const QString out = machine.filePath(QStringLiteral("out.mp4"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QB731_EXPORT_EXE), {"--segment", "0-1", "--overlay", "-o", out, clip});
        QVERIFY(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(named.toUtf8()), err.constData());
        QCOMPARE(QDir(machine.path()).entryList({QStringLiteral("*.mp4"), QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestExportCli)
#include "test_export_cli.moc"
