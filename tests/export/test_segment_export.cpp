// Segments of a real two-track clip cut by the real pipeline, checked with
// ffprobe/ffmpeg and read back by our own telemetry reader.
#include "export/segment_exporter.h"
#include "export_clips.h"
#include "telemetry/mp4_telemetry.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>

namespace {

// The camera's wall clock, 2013-03-25 14:05:09, counted in milliseconds as if it were UTC; it
// matches the REC_ name the source clip gets in initTestCase.
constexpr qint64 start = 1364220309000ll;
constexpr qint64 gopMs = 1000; // the fixture clips: -g 30 at 30 fps

// What the tests compare of a file. Output that is not JSON leaves the list empty and the duration
// 0, so a failed probe shows up as a failed comparison in the caller.
struct Probe {
    QStringList codecs; // in stream order, "video:h264"
    double duration = 0;
};

Probe ffprobe(const QString& file)
{
    const QByteArray json = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-show_streams",
                                                                "-show_format", file});
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    Probe p;
    for (const QJsonValue s : o.value(QStringLiteral("streams")).toArray())
        p.codecs << s[QStringLiteral("codec_type")].toString() + QLatin1Char(':') + s[QStringLiteral("codec_name")].toString();
    p.duration = o.value(QStringLiteral("format"))[QStringLiteral("duration")].toString().toDouble();
    return p;
}

} // namespace

class TestSegmentExport : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString source;

    // Runs an export to its end; false when it did not finish with ok.
    bool run(SegmentExporter& e, const SegmentExporter::Request& r)
    {
        // The spy has to be connected before start(), and wait() then runs the event loop for up
        // to 60 s until finished arrives. The signal's first argument is the ok flag that run()
        // returns.
        QSignalSpy done(&e, &SegmentExporter::finished);
        if (!e.start(r))
            return false;
        if (!done.wait(60000))
            return false;
        return done.first().first().toBool();
    }
    // Marks are milliseconds of clip time. The overwrite flag keeps its default, under which
    // start() refuses an existing target, so each test needs a file name of its own.
    SegmentExporter::Request request(const QString& name, qint64 in, qint64 out, bool overlay = false)
    {
        SegmentExporter::Request r;
        r.source = source;
        r.target = dir.filePath(name);
        r.inMs = in;
        r.outMs = out;
        r.overlay = overlay;
        return r;
    }
    QStringList leftovers() const
    {
        // QDir::Hidden makes the list include partial files whose names start with a dot, which
        // entryList() would otherwise leave out.
        return QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase()
    {
        // GStreamer must be initialised before any pipeline is built, and this runs once ahead of
        // all the tests.
        gst_init(nullptr, nullptr);
        QVERIFY(dir.isValid());
        source = clipWithTelemetry(QDir(dir.path()), QStringLiteral("two_tracks.mp4"),
                                   QStringLiteral("REC_2013_03_25_14_05_09.mp4"), start, 5);
    }

    void copiesEveryTrackFromTheKeyFrame_data()
    {
        // Key frames lie at whole seconds, so the rows cover a cut at 0, an in mark of 1500 that
        // has to fall back to 1000, and an in mark of 3000 that is a key frame itself.
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        QTest::newRow("from the start") << qint64(0) << qint64(2000);
        QTest::newRow("inside a key frame interval") << qint64(1500) << qint64(3500);
        QTest::newRow("on a key frame, to the end") << qint64(3000) << qint64(5000);
    }
    void copiesEveryTrackFromTheKeyFrame()
    {
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        SegmentExporter e;
        // The in mark goes into the name, so the rows write piece-0, piece-1500 and piece-3000 and
        // none meets the file of another.
        const SegmentExporter::Request r = request(QStringLiteral("piece-%1.mp4").arg(in), in, out);
        QVERIFY2(run(e, r), qPrintable(e.errorString()));

        const Probe src = ffprobe(source), got = ffprobe(r.target);
        QCOMPARE(got.codecs, src.codecs);
        // The literal list pins the source as well: if the fixture lost a track, both sides of the
        // comparison above would still agree.
        QCOMPARE(got.codecs, QStringList({"video:h264", "video:h264", "audio:aac"}));
        const double marks = (out - in) / 1000.0;
        // Copied video can only begin at a key frame, so the piece may be up to one interval
        // longer than the marks. For 1500 to 3500 the marks are 2.0 s and 1.95 to 3.05 s passes.
        QVERIFY2(got.duration >= marks - 0.05 && got.duration <= marks + gopMs / 1000.0 + 0.05,
                 qPrintable(QString::number(got.duration)));

        // A new file like any other: the umask decides, not the temporary file's 0600.
        QFile probe(dir.filePath(QStringLiteral("probe")));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        QCOMPARE(QFileInfo(r.target).permissions(), probe.permissions());

        const qint64 cut = e.cutStartMs();
        // The cut is never after the in mark and less than one key frame interval before it: for
        // 1500 it must lie in 501 to 1500.
        QVERIFY2(cut <= in && in - cut < gopMs, qPrintable(QString::number(cut)));
        QVERIFY(leftovers().isEmpty());

        // Our reader sees the source's telemetry of the piece, shifted by the cut.
        const auto a = Mp4Telemetry::open(source);
        const auto b = Mp4Telemetry::open(r.target);
        QVERIFY(a && b);
        // The wall clock start moves by the cut, not by the in mark. With a cut at 1000 the piece
        // starts one second after the source.
        QCOMPARE(*b->startWall, *a->startWall + cut);
        QVector<qint64> want, have;
        // Each record is flattened to four numbers, so one comparison covers values, order and
        // count. The window includes the cut and excludes the out mark; with a cut at 1000 a
        // record at 2000 is expected at 1000.
        for (const auto& g : a->gpsRecords())
            if (g.timeMs >= cut && g.timeMs < out)
                want << g.timeMs - cut << g.latE6 << g.lonE6 << g.speedKmh;
        for (const auto& g : b->gpsRecords())
            have << g.timeMs << g.latE6 << g.lonE6 << g.speedKmh;
        QCOMPARE(have, want);
        want.clear();
        have.clear();
        for (const auto& c : a->accRecords())
            if (c.timeMs >= cut && c.timeMs < out)
                want << c.timeMs - cut << c.x << c.y << c.z;
        for (const auto& c : b->accRecords())
            have << c.timeMs << c.x << c.y << c.z;
        QCOMPARE(have, want);
        // Two empty lists would compare equal, so this makes sure that acceleration records were
        // really carried over.
        QVERIFY(!have.isEmpty());
    }

    // The front picture gets the text at its bottom left and nothing else
    // changes beyond x264's loss; the rear track is the source's own.
    void overlayChangesOnlyItsArea()
    {
        SegmentExporter e;
        // An in mark between key frames makes the cut differ from it, so the pictures below only
        // match if cutStartMs() reports the real start.
        const SegmentExporter::Request r = request(QStringLiteral("overlay.mp4"), 1500, 3500, true);
        QVERIFY2(run(e, r), qPrintable(e.errorString()));
        QCOMPARE(ffprobe(r.target).codecs, QStringList({"video:h264", "video:h264", "audio:aac"}));
        const double cut = e.cutStartMs() / 1000.0;

        const QSize front(1280, 720);
        // Picture 0 of the export is the source's picture at the cut, so the two files are read at
        // different times to get the same scene.
        const QImage before = frameOf(source, 0, cut, front), after = frameOf(r.target, 0, 0, front);
        QVERIFY(!before.isNull() && !after.isNull());
        const QRect band = SegmentExporter::overlayArea(front);
        QVERIFY(front.height() - band.top() < front.height() / 5);
        const QRect above(0, 0, front.width(), band.top());
        // The two limits work together: a mean below 2 above the band allows for encoding loss,
        // while more than 20 inside it proves that something was drawn there.
        QVERIFY2(meanDifference(before, after, above) < 2.0, qPrintable(QString::number(meanDifference(before, after, above))));
        QVERIFY2(meanDifference(before, after, band) > 20.0, qPrintable(QString::number(meanDifference(before, after, band))));

        const QSize rear(640, 360);
        const QImage rearBefore = frameOf(source, 1, cut, rear), rearAfter = frameOf(r.target, 1, 0, rear);
        QVERIFY(!rearBefore.isNull());
        // Exactly 0 and no tolerance: the rear track is copied, and a second encoding would change
        // some pixels.
        QCOMPARE(meanDifference(rearBefore, rearAfter, rearBefore.rect()), 0.0);
    }

    void cancelLeavesNoFile()
    {
        SegmentExporter e;
        QSignalSpy done(&e, &SegmentExporter::finished);
        const SegmentExporter::Request r = request(QStringLiteral("cancelled.mp4"), 0, 5000, true);
        QVERIFY(e.start(r));
        // The partial file exists while it runs.
        QElapsedTimer t;
        t.start();
        // qWait() keeps the event loop turning while polling for the partial file. The loop also
        // ends when the export stops or after 10 s, so a missing file fails the check below and
        // does not hang the test.
        while (leftovers().isEmpty() && e.isRunning() && t.elapsed() < 10000)
            QTest::qWait(1);
        QVERIFY(!leftovers().isEmpty());
        e.cancel();
        // No event loop runs between cancel() and this check, so finished must be emitted before
        // cancel() returns.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), false);
        // A cancelled export reports ok = false with an empty error text, which is how a caller
        // tells it from a failure.
        QVERIFY(e.errorString().isEmpty());
        QVERIFY(!QFile::exists(r.target));
        QVERIFY(leftovers().isEmpty());
        QTest::qWait(200); // late messages of the stopped run change nothing
        QCOMPARE(done.size(), 1);
    }

    void neverOverwritesUnasked()
    {
        SegmentExporter::Request r = request(QStringLiteral("exists.mp4"), 0, 1000);
        QVERIFY(TelemetryWriter::writeFile(r.target, "keep me"));
        SegmentExporter e;
        // The refusal comes straight from start(), before anything is written, so the old content
        // can be checked at once.
        QVERIFY(!e.start(r));
        QVERIFY(e.errorString().contains(QStringLiteral("exists")));
        QFile f(r.target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
        f.close();
        r.overwrite = true;
        // The same exporter object is used again, so a refused start() must leave it able to run
        // another request.
        QVERIFY2(run(e, r), qPrintable(e.errorString()));
        // Three streams can only come from the new clip; the text written before has none.
        QCOMPARE(ffprobe(r.target).codecs.size(), 3);
        QVERIFY(leftovers().isEmpty());
    }

    void refusesBadRequests_data()
    {
        // An empty name keeps the usual source clip, which is 5 s long, so the first three rows
        // differ from a good request only in their marks.
        QTest::addColumn<QString>("from");
        QTest::addColumn<qint64>("in");
        QTest::addColumn<qint64>("out");
        QTest::addColumn<QString>("message");
        QTest::newRow("starts after the end") << QString() << qint64(6000) << qint64(7000) << "outside the clip";
        QTest::newRow("ends after the end") << QString() << qint64(1000) << qint64(9000) << "outside the clip";
        QTest::newRow("negative") << QString() << qint64(-1000) << qint64(1000) << "outside the clip";
        QTest::newRow("not a clip") << "random.mp4" << qint64(0) << qint64(1000) << "not an MP4 clip";
        QTest::newRow("AVI") << "mjpeg_pcm.avi" << qint64(0) << qint64(1000) << "not an MP4 clip";
        QTest::newRow("truncated") << "truncated.mp4" << qint64(0) << qint64(1000) << "not a playable clip";
    }
    void refusesBadRequests()
    {
        QFETCH(QString, from);
        QFETCH(qint64, in);
        QFETCH(qint64, out);
        QFETCH(QString, message);
        SegmentExporter::Request r = request(QStringLiteral("bad.mp4"), in, out);
        if (!from.isEmpty())
            r.source = fixtureClip(from);
        SegmentExporter e;
        // Bad input has to be refused by start() itself, with the reason already in errorString();
        // no finished signal is awaited here.
        QVERIFY(!e.start(r));
        QVERIFY2(e.errorString().contains(message), qPrintable(e.errorString()));
        QVERIFY(!QFile::exists(r.target));
        QVERIFY(leftovers().isEmpty());
    }
};

// The overlay draws text: a GUI application (without a display).
QTEST_MAIN(TestSegmentExport)
#include "test_segment_export.moc"
