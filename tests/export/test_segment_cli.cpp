// Segments cut by the qb731-export binary as a user runs it, read back by
// ffprobe and ffmpeg (frames per track, what they show, the encoder's
// settings) and by our telemetry readers; stopped by signals and by a disk
// that stops answering.
#include "export_clips.h"
#include "telemetry/telemetry_readers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

#include <cmath>
#include <csignal>
#include <unistd.h>

namespace W = TelemetryWriter;

namespace {

constexpr qint64 start = 1364220309000ll; // 2013-03-25 14:05:09

QJsonArray probe(const QString& file, const QStringList& what)
{
    const QByteArray json = runTool(QStringLiteral("ffprobe"), QStringList{"-v", "error", "-print_format", "json"} + what + QStringList{file});
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    return o.value(o.contains(QStringLiteral("frames")) ? QStringLiteral("frames") : QStringLiteral("packets")).toArray();
}

// What ffmpeg makes of the video tracks of a file: the presentation times
// (ms, rounded) of the frames each one shows, and the front's key frames.
struct Frames {
    QVector<qint64> shown[2];
    QVector<qint64> frontKeys;
};

Frames frames(const QString& file)
{
    Frames f;
    for (const QJsonValue v : probe(file, {"-select_streams", "v", "-show_entries", "frame=stream_index,pts_time"})) {
        const int track = v[QStringLiteral("stream_index")].toInt();
        if (track < 2)
            f.shown[track] << qRound64(v[QStringLiteral("pts_time")].toString().toDouble() * 1000);
    }
    for (const QJsonValue p : probe(file, {"-select_streams", "v:0", "-show_entries", "packet=pts_time,flags"})) {
        if (p[QStringLiteral("flags")].toString().startsWith(QLatin1Char('K')))
            f.frontKeys << qRound64(p[QStringLiteral("pts_time")].toString().toDouble() * 1000);
    }
    return f;
}

// The same, read once per source clip.
const Frames& sourceFrames(const QString& file)
{
    static QHash<QString, Frames> cache;
    if (!cache.contains(file))
        cache.insert(file, frames(file));
    return cache[file];
}

// How many pictures each video track shows when GStreamer plays the file
// (the viewer's framework, with its own reading of edit lists): decoded
// buffers inside their segment.
struct GstCount {
    GstElement* pipeline = nullptr;
    int shown[2] = {0, 0};
};

GstPadProbeReturn countShown(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    int* count = static_cast<int*>(data);
    GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info);
    GstEvent* e = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!e || !b)
        return GST_PAD_PROBE_OK;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(e, &segment);
    guint64 from = 0, to = 0;
    const GstClockTime end = GST_BUFFER_DURATION_IS_VALID(b) ? GST_BUFFER_PTS(b) + GST_BUFFER_DURATION(b) : GST_CLOCK_TIME_NONE;
    if (gst_segment_clip(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(b), end, &from, &to))
        ++*count;
    gst_event_unref(e);
    return GST_PAD_PROBE_OK;
}

void linkSink(GstCount* c, GstPad* pad, int* count)
{
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    gst_bin_add(GST_BIN(c->pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* in = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, in);
    if (count)
        gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &countShown, count, nullptr);
    gst_object_unref(in);
}

void demuxed(GstElement*, GstPad* pad, gpointer data)
{
    auto* c = static_cast<GstCount*>(data);
    gchar* name = gst_pad_get_name(pad);
    const QByteArray n(name);
    g_free(name);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    gst_bin_add(GST_BIN(c->pipeline), queue);
    gst_element_sync_state_with_parent(queue);
    GstPad* in = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, in);
    gst_object_unref(in);
    GstPad* out = gst_element_get_static_pad(queue, "src");
    if (n == "video_0" || n == "video_1") {
        GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
        gst_bin_add(GST_BIN(c->pipeline), decoder);
        gst_element_sync_state_with_parent(decoder);
        GstPad* decoderIn = gst_element_get_static_pad(decoder, "sink");
        gst_pad_link(out, decoderIn);
        gst_object_unref(decoderIn);
        g_object_set_data(G_OBJECT(decoder), "count", &c->shown[n == "video_1"]);
        g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement* d, GstPad* p, gpointer data) {
                             linkSink(static_cast<GstCount*>(data), p, static_cast<int*>(g_object_get_data(G_OBJECT(d), "count")));
                         }),
                         c);
    } else {
        linkSink(c, out, nullptr);
    }
    gst_object_unref(out);
}

QVector<int> gstreamerFrames(const QString& file)
{
    GstCount c;
    c.pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("filesrc", nullptr);
    GstElement* demux = gst_element_factory_make("qtdemux", nullptr);
    const QByteArray path = QFile::encodeName(file);
    g_object_set(src, "location", path.constData(), nullptr);
    gst_bin_add_many(GST_BIN(c.pipeline), src, demux, nullptr);
    gst_element_link(src, demux);
    g_signal_connect(demux, "pad-added", G_CALLBACK(&demuxed), &c);
    gst_element_set_state(c.pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(c.pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m)
        gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(c.pipeline, GST_STATE_NULL);
    gst_object_unref(c.pipeline);
    return ended ? QVector<int>{c.shown[0], c.shown[1]} : QVector<int>();
}

QJsonObject stream(const QString& file, const QString& which)
{
    const QByteArray json = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-select_streams",
                                                                which, "-show_streams", file});
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("streams")).toArray().first().toObject();
}

// One picture of a video track as grey levels, decoded by ffmpeg: the first
// one shown at or after `seconds`.
QByteArray picture(const QString& file, int track, double seconds)
{
    return runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(seconds, 'f', 3), "-i", file, "-map",
                                              QStringLiteral("0:v:%1").arg(track), "-frames:v", "1", "-f", "rawvideo",
                                              "-pix_fmt", "gray", "-"});
}

// What ffmpeg says while decoding every picture and sound track: empty for a
// clean file.
QByteArray decodeErrors(const QString& file)
{
    QByteArray err;
    int code = 0;
    runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-map", "0:v", "-map", "0:a?", "-f", "null", "-"}, &code, &err);
    return code == 0 ? err : "exit " + QByteArray::number(code) + ": " + err;
}

QVector<W::GpsFix> drive(int seconds)
{
    QVector<W::GpsFix> fixes;
    for (int s = 0; s < seconds; ++s) {
        W::GpsFix f = W::steadyFix(start, s);
        f.course = 10.5 * s;
        f.altitude = 50.0 + s;
        f.satellites = 7;
        fixes << f;
    }
    return fixes;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small ext4 file system of the test's own (root only), which the test
// can freeze: writes to it then block, as on a card or disk that stopped
// answering.
struct LoopMount {
    QString image, point;
    bool mounted = false;
    bool frozen = false;
    bool mount(const QDir& dir)
    {
        image = dir.filePath(QStringLiteral("fs.img"));
        point = dir.filePath(QStringLiteral("fs"));
        QFile f(image);
        if (::geteuid() != 0 || !dir.mkpath(QStringLiteral("fs")) || !f.open(QIODevice::WriteOnly) || !f.resize(32 << 20))
            return false;
        f.close();
        int code = -1;
        runTool(QStringLiteral("mkfs.ext4"), {"-q", "-F", image}, &code);
        if (code != 0)
            return false;
        runTool(QStringLiteral("mount"), {"-o", "loop", image, point}, &code);
        mounted = code == 0;
        return mounted;
    }
    bool freeze(bool on)
    {
        int code = -1;
        runTool(QStringLiteral("fsfreeze"), {on ? "-f" : "-u", point}, &code);
        if (code == 0)
            frozen = on;
        return code == 0;
    }
    ~LoopMount()
    {
        if (frozen)
            freeze(false);
        if (mounted)
            runTool(QStringLiteral("umount"), {point});
    }
};

} // namespace

class TestSegmentCli : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

    int run(const QStringList& args, QByteArray* err = nullptr, int timeoutMs = 60000)
    {
        int code = -1;
        runTool(QStringLiteral(QB731_EXPORT_EXE), args, &code, err, {}, timeoutMs);
        return code;
    }
    QStringList leftovers(const QString& folder) const
    {
        return QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY(dir.isValid());
    }

    // Key frames far apart, or different in the two tracks, and marks just
    // after a key frame, inside an interval, on one: every export ends; every
    // video track shows exactly the source's frames from the cut (the front
    // key frame at or before the in mark) to the out mark, the out mark
    // excluded, starting with the source's picture at the cut; the sound ends
    // at the out mark; everything decodes without a complaint; and GStreamer
    // (the viewer's framework) shows the same number of pictures.
    void everyTrackEndsAtTheOutMark_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::addColumn<bool>("overlay");
        QTest::newRow("front 1 s, rear 10 s: inside") << "gop_1s_10s.mp4" << 3.3 << 5.7 << false;
        QTest::newRow("front 1 s, rear 10 s: just after a key frame") << "gop_1s_10s.mp4" << 10.1 << 11.5 << false;
        QTest::newRow("front 1 s, rear 10 s: across the rear key frame") << "gop_1s_10s.mp4" << 8.5 << 12.0 << false;
        QTest::newRow("front 1 s, rear 10 s: overlay") << "gop_1s_10s.mp4" << 6.0 << 8.0 << true;
        QTest::newRow("both 10 s: just after a key frame") << "gop_10s_10s.mp4" << 10.05 << 11.0 << false;
        QTest::newRow("both 10 s: overlay") << "gop_10s_10s.mp4" << 10.5 << 12.0 << true;
        QTest::newRow("front 10 s, rear 1 s: inside") << "gop_10s_1s.mp4" << 4.2 << 6.5 << false;
        QTest::newRow("front 10 s, rear 1 s: on a key frame") << "gop_10s_1s.mp4" << 10.0 << 11.0 << false;
        QTest::newRow("B-frames, 0-3 s") << "two_tracks.mp4" << 0.0 << 3.0 << false;
        QTest::newRow("B-frames, 0-3 s, overlay") << "two_tracks.mp4" << 0.0 << 3.0 << true;
    }
    void everyTrackEndsAtTheOutMark()
    {
        QFETCH(QString, clip);
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(bool, overlay);
        const QString source = fixtureClip(clip);
        const QString piece = dir.filePath(QStringLiteral("%1-%2-%3.mp4").arg(clip).arg(in).arg(overlay));
        QStringList args{"--segment", QStringLiteral("%1-%2").arg(in).arg(out), "-o", piece, source};
        if (overlay)
            args.prepend(QStringLiteral("--overlay"));
        QByteArray err;
        // A stuck export would wait for ever: 30 s is plenty for 12 s of small pictures.
        QCOMPARE(run(args, &err, 30000), 0);
        QVERIFY2(decodeErrors(piece).isEmpty(), decodeErrors(piece).constData());

        const qint64 inMs = qRound64(in * 1000), outMs = qRound64(out * 1000);
        const Frames& before = sourceFrames(source);
        QVector<int> counts;
        const Frames after = frames(piece);
        qint64 cut = 0;
        for (qint64 k : before.frontKeys) {
            if (k <= inMs)
                cut = k;
        }
        for (int track = 0; track < 2; ++track) {
            QVector<qint64> want;
            for (qint64 t : before.shown[track]) {
                if (t >= cut && t < outMs)
                    want << t - cut;
            }
            QCOMPARE(after.shown[track].size(), want.size());
            QCOMPARE(after.shown[track], want);
            counts << int(want.size());
            if (!overlay || track == 1)
                QCOMPARE(picture(piece, track, 0), picture(source, track, cut / 1000.0));
        }
        QCOMPARE(gstreamerFrames(piece), counts);
        const double sound = stream(piece, QStringLiteral("a:0"))[QStringLiteral("duration")].toString().toDouble();
        QVERIFY2(std::fabs(sound - (outMs - cut) / 1000.0) < 0.002, qPrintable(QString::number(sound)));
        QVERIFY(leftovers(dir.path()).isEmpty());
    }

    // The re-encoded front picture fits the level of its size and rate, with
    // that level's VBV and a key frame at least every 2 s, so hardware
    // players take it.
    void overlayFitsItsLevel_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("maxRate"); // kbit/s
        QTest::addColumn<int>("buffer");  // kbit
        QTest::newRow("720p30") << "two_tracks.mp4" << 31 << 17500 << 17500;
        QTest::newRow("1080p30") << "hd_1080.mp4" << 40 << 25000 << 31250;
    }
    void overlayFitsItsLevel()
    {
        QFETCH(QString, clip);
        QFETCH(int, level);
        QFETCH(int, maxRate);
        QFETCH(int, buffer);
        const QString piece = dir.filePath(QStringLiteral("level-%1").arg(clip));
        QCOMPARE(run({"--segment", "0-3", "--overlay", "-o", piece, fixtureClip(clip)}), 0);
        const QJsonObject front = stream(piece, QStringLiteral("v:0"));
        QCOMPARE(front[QStringLiteral("profile")].toString(), QStringLiteral("High"));
        QCOMPARE(front[QStringLiteral("level")].toInt(), level);
        // x264 writes its settings into the stream.
        const QByteArray bytes = readAll(piece);
        QVERIFY(bytes.contains(QStringLiteral("vbv_maxrate=%1 vbv_bufsize=%2").arg(maxRate).arg(buffer).toLatin1()));
        const QVector<qint64> keys = frames(piece).frontKeys;
        QVERIFY(keys.size() >= 2);
        for (int i = 1; i < keys.size(); ++i)
            QVERIFY2(keys[i] - keys[i - 1] <= 2000, qPrintable(QString::number(keys[i] - keys[i - 1])));
        QVERIFY(3000 - keys.last() <= 2000);
    }

    // Other cameras' telemetry goes into the piece, re-timed: fixes with
    // their own UTC date and time in an NMEA text track, which keeps them
    // (the piece's exports then take those times, as the clip's do); fixes
    // with the camera's clock only in the camera's boxes; without any clock
    // to date them, the piece goes without and says so.
    void telemetryOfOtherLayouts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("sidecar"); // beside the clip, as .nmea
        QTest::addColumn<int>("carried");        // the piece's layout, -1 for none
        const QByteArray mp4 = readAll(fixtureClip(QStringLiteral("two_tracks.mp4")));
        const QVector<W::GpsFix> fixes = drive(5);
        QVector<W::AccRecord> acc;
        for (int i = 0; i < 5; ++i)
            acc << W::steadyAcc(i * 10);
        const int text = int(TelemetryTrack::Layout::TextTrack), boxes = int(TelemetryTrack::Layout::CameraBoxes);
        QTest::newRow("freeGPS") << "REC_2013_03_25_14_05_09.mp4" << W::withFreeGps(mp4, fixes, W::FreeGpsForm::Offset16)
                                 << QByteArray() << text;
        QTest::newRow("text track") << "REC_2013_03_25_14_05_09.mp4" << W::withNmeaTextTrack(mp4, fixes, true, acc)
                                    << QByteArray() << text;
        QVector<W::GpsFix> utc = fixes;
        for (W::GpsFix& f : utc)
            f.wallMs -= 9 * 3600 * 1000; // the sidecar's clock is UTC, the camera's UTC+9
        QTest::newRow("sidecar") << "REC_2013_03_25_14_05_09.mp4" << mp4 << W::nmeaLog(utc) << text;
        QTest::newRow("GPS box") << "REC_2013_03_25_14_05_09.mp4" << W::withGpsRecordsBox(mp4, fixes, start) << QByteArray()
                                 << boxes;
        QTest::newRow("GPS box, no clock anywhere") << "clip.mp4" << W::withGpsRecordsBox(mp4, fixes, start) << QByteArray()
                                                    << -1;
    }
    void telemetryOfOtherLayouts()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, sidecar);
        QFETCH(int, carried);
        QTemporaryDir folder;
        const QString source = QDir(folder.path()).filePath(name);
        QVERIFY(W::writeFile(source, file));
        if (!sidecar.isEmpty())
            QVERIFY(W::writeFile(source.chopped(4) + QStringLiteral(".nmea"), sidecar));
        const auto before = readTelemetry(QFile::encodeName(source).constData());
        QVERIFY(before && !before->gps.empty());

        const QString piece = QDir(folder.path()).filePath(QStringLiteral("piece.mp4"));
        QByteArray err;
        QCOMPARE(run({"--segment", "1.5-4", "-o", piece, source}, &err), 0);
        const qint64 cut = 1000, outMs = 4000;
        const auto after = readTelemetry(QFile::encodeName(piece).constData());
        if (carried < 0) {
            QVERIFY(!after);
            QVERIFY2(err.contains("the telemetry (GPS box) is left out of the segment"), err.constData());
            return;
        }
        QVERIFY2(!err.contains("qb731-export:"), err.constData());
        QVERIFY2(decodeErrors(piece).isEmpty(), decodeErrors(piece).constData());
        QVERIFY(after);
        QCOMPARE(int(after->layout), carried);
        if (after->layout == TelemetryTrack::Layout::TextTrack) {
            // A timed text track other readers take as such.
            QCOMPARE(stream(piece, QStringLiteral("s:0"))[QStringLiteral("codec_name")].toString(), QStringLiteral("mov_text"));
            QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", piece, "-map", "0:s:0", "-f", "srt", "-"})
                        .contains("$GPRMC,"));
        }
        if (after->layout == TelemetryTrack::Layout::CameraBoxes)
            QCOMPARE(after->startWall.value_or(0), before->startWall.value_or(start) + cut);
        const auto fields = [](const GpsRecord& r, qint64 shift) {
            const auto orMinus = [](double v) { return std::isnan(v) ? -1.0 : v; };
            return QVariantList{r.timeMs - shift, r.fix, r.latE6, r.lonE6, r.latHemisphere, r.lonHemisphere, r.speedKmh,
                                qRound64(orMinus(r.exactKmh) * 1000), orMinus(r.courseDeg), orMinus(r.altitudeM),
                                r.satellites, r.utcMs};
        };
        QVector<QVariantList> want, have;
        for (const GpsRecord& r : before->gps) {
            if (r.timeMs >= cut && r.timeMs < outMs)
                want << fields(r, cut);
        }
        for (const GpsRecord& r : after->gps)
            have << fields(r, 0);
        QVERIFY(!want.isEmpty());
        QCOMPARE(have, want);
        QVector<qint64> wantAcc, haveAcc;
        for (const AccRecord& a : before->acc) {
            if (a.timeMs >= cut && a.timeMs < outMs)
                wantAcc << a.timeMs - cut << a.x << a.y << a.z;
        }
        for (const AccRecord& a : after->acc)
            haveAcc << a.timeMs << a.x << a.y << a.z;
        QCOMPARE(haveAcc, wantAcc);
    }

    // A closed terminal, Ctrl+\, Ctrl+C and kill cancel a segment like the
    // dialog's Cancel: no hidden partial file stays, and the exit status is
    // 128 + the signal, as shells expect.
    void signalsCancel_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGQUIT") << int(SIGQUIT);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalsCancel()
    {
        QFETCH(int, signal);
        QTemporaryDir folder;
        const QString piece = QDir(folder.path()).filePath(QStringLiteral("piece.mp4"));
        QProcess p;
        p.start(QStringLiteral(QB731_EXPORT_EXE),
                {"--segment", "0-12", "--overlay", "-o", piece, fixtureClip(QStringLiteral("gop_1s_10s.mp4"))});
        QVERIFY(p.waitForStarted());
        // While it writes.
        QElapsedTimer t;
        t.start();
        while (leftovers(folder.path()).isEmpty() && p.state() == QProcess::Running && t.elapsed() < 20000)
            ::usleep(500);
        QVERIFY(!leftovers(folder.path()).isEmpty());
        ::kill(pid_t(p.processId()), signal);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY(p.readAllStandardError().contains("cancelled; nothing written"));
        QVERIFY(leftovers(folder.path()).isEmpty());
        QVERIFY(!QFile::exists(piece));
    }

    // A target that stops answering (a frozen file system: every write
    // waits) ends the export with a clear error after 10 s without progress,
    // instead of a hang; once the writes return, the partial file goes.
    void stalledTargetEndsWithAnError()
    {
        QTemporaryDir folder;
        LoopMount fs;
        if (!fs.mount(QDir(folder.path())))
            QSKIP("needs root and a loop device to freeze a file system of its own");
        QVERIFY(fs.freeze(true));
        const QString piece = QDir(fs.point).filePath(QStringLiteral("piece.mp4"));
        QProcess p;
        p.setReadChannel(QProcess::StandardError);
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(QB731_EXPORT_EXE), {"--segment", "0-3", "-o", piece, fixtureClip(QStringLiteral("two_tracks.mp4"))});
        QByteArray err;
        while (!err.contains('\n') && t.elapsed() < 30000) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains(": no progress for 10 s"), err.constData());
        QVERIFY2(t.elapsed() >= 9500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(fs.freeze(false));
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(leftovers(fs.point).isEmpty());
        QVERIFY(!QFile::exists(piece));
    }
};

QTEST_GUILESS_MAIN(TestSegmentCli)
#include "test_segment_cli.moc"
