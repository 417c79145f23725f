// Telemetry written into the real test clips (ffmpeg-made MP4 and AVI).
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/get_data.h"
#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_loader.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

namespace W = TelemetryWriter;

// Checks telemetry loading end to end on real clips. Each test copies a fixture clip into a
// temporary directory, adds telemetry to the copy or muxes it into a new file, then has
// TelemetryLoader fill a fresh TelemetrySeries and checks the samples. Where telemetry is
// expected, the returned route is compared too, so a right answer from the wrong reader still
// fails. The _data slots feed rows to the test of the same name, which runs once per row.
class TestTelemetryClips : public QObject {
    Q_OBJECT
private:
    // Shared by all tests and rows, so file names recur; it is deleted along with the test object.
    QTemporaryDir dir;
    QString copyClip(const char* name, const QString& as)
    {
        const QString from = qEnvironmentVariable("QB731_FIXTURES") + QStringLiteral("/clips/") + QLatin1String(name);
        const QString to = dir.filePath(as);
        // QFile::copy refuses to overwrite, so a copy left by an earlier row has to go first.
        QFile::remove(to);
        if (!QFile::copy(from, to))
            qFatal("missing clip %s", qPrintable(from));
        return to;
    }

private slots:
    void mp4WithTelemetry_data()
    {
        QTest::addColumn<bool>("beforeMoov");
        QTest::newRow("appended") << false;
        QTest::newRow("before moov") << true;
    }
    void mp4WithTelemetry()
    {
        QFETCH(bool, beforeMoov);
        const QString path = copyClip("one_track.mp4", QStringLiteral("REC_20130325_140509.mp4"));
        const QByteArray box = W::telemetryBox(W::steadyDrive(1364220309000ll, 5));
        QVERIFY(beforeMoov ? W::insertBeforeMoov(path, box) : W::appendToFile(path, box));

        const auto h = Mp4Telemetry::open(path);
        QVERIFY(h);
        // Box headers and the telemetry only: far less than the file.
        QVERIFY2(h->bytesRead() < box.size() + 200, qPrintable(QString::number(h->bytesRead())));

        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, 5000), TelemetryLoader::Route::Library);
        // Both ends of the clip count: 5000 / 100 + 1 = 51, so index 30 lies at 3000 ms.
        QCOMPARE(series.samples.size(), 51);
        QCOMPARE(series.samples.at(30).accX, W::steadyAcc(30).x);
        QVERIFY(series.sampleAt(4200).hasFix());
    }

    void mp4WithoutTelemetry()
    {
        // ffmpeg writes an empty `free` box of its own: that is no telemetry.
        const QString path = copyClip("one_track.mp4", QStringLiteral("REC_plain.mp4"));
        TelemetrySeries series;
        // The route is ignored here; only the absence of loaded samples matters.
        TelemetryLoader::load(series, path, 5000);
        QVERIFY(!series.loaded);
    }

    void aviWithTrailer()
    {
        const QString path = copyClip("mjpeg_pcm.avi", QStringLiteral("EVT_20130325_140509.avi"));
        QVector<W::TrailerRecord> records;
        // Speed rises by one per record, from 40 to 40 + 59 = 99, so the last sample's speed shows
        // that the final record was kept.
        for (int i = 0; i < 60; ++i)
            records.append({37.5, 127.0 + i * 0.0001, 40 + i, i, 0, 128});
        QVERIFY(W::appendToFile(path, W::aviTrailer(records)));
        QVERIFY(QFileInfo(path).size() > 33006);

        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, 5000), TelemetryLoader::Route::Trailer);
        QCOMPARE(series.samples.size(), 81);
        QCOMPARE(series.samples.at(1).timeMs, 63); // 5100 / 81 rounded half up
        QCOMPARE(series.samples.back().speed, 99);
    }

    // NMEA as subtitles: an .srt of RMC lines muxed by ffmpeg's mov_text,
    // which writes a `sbtl` track of `tx3g` samples in MP4 and a `text`
    // track in QuickTime; markup in a cue becomes a style box after the text.
    void subtitleTrack_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<bool>("styled");
        QTest::newRow("MP4: sbtl, tx3g") << "mp4" << false;
        QTest::newRow("MP4, style boxes after the text") << "mp4" << true;
        QTest::newRow("QuickTime: text") << "mov" << false;
    }
    void subtitleTrack()
    {
        QFETCH(QString, container);
        QFETCH(bool, styled);
        constexpr qint64 start = 1364220309000ll;
        QByteArray srt;
        QVector<W::GpsFix> fixes;
        // The timestamps have one digit for seconds, so s + 1 must stay below 10. For s = 2 the
        // cue runs 00:00:02,000 --> 00:00:03,000.
        for (int s = 0; s < 5; ++s) {
            fixes.append(W::steadyFix(start, s));
            const QByteArray sentence = W::rmcSentence(fixes.back());
            srt += QByteArray::number(s + 1) + "\n00:00:0" + QByteArray::number(s) + ",000 --> 00:00:0"
                   + QByteArray::number(s + 1) + ",000\n" + (styled ? "<b>" + sentence + "</b>" : sentence) + "\n\n";
        }
        const QString srtPath = dir.filePath(QStringLiteral("nmea.srt"));
        QVERIFY(W::writeFile(srtPath, srt));
        const QString source = copyClip("one_track.mp4", QStringLiteral("source.mp4"));
        const QString path = dir.filePath(QStringLiteral("20130325_140509_NF.mp4"));
        QFile::remove(path);
        QProcess ffmpeg;
        // Only video is taken from the clip, and the subtitles from the second input. The output
        // name ends in .mp4 for every row, so -f must choose the container.
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-i", source, "-i", srtPath, "-map", "0:v",
                                                "-map", "1", "-c:v", "copy", "-c:s", "mov_text", "-f", container, path});
        // Also false when ffmpeg could not be started, so the exit code is read only after a real
        // run.
        QVERIFY(ffmpeg.waitForFinished(60000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());

        {
            // The inner scope ends this handle's life before the loader opens the same path.
            const GetDataHandlePtr h(getInformationData(QFile::encodeName(path).constData()));
            QVERIFY(h);
            QCOMPARE(h->layout, TelemetryTrack::Layout::TextTrack);
        }
        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, 5000), TelemetryLoader::Route::Library);
        for (int s = 0; s < 5; ++s) {
            // Asks 400 ms into each one-second cue, well away from the boundaries where the
            // neighbouring fix could answer.
            const TelemetrySample x = series.sampleAt(s * 1000 + 400);
            QVERIFY2(x.hasFix(), qPrintable(QString::number(s)));
            QVERIFY(qAbs(x.latitude - fixes[s].latitude) < 1e-6);
            QVERIFY(qAbs(x.longitude - fixes[s].longitude) < 1e-6);
            // Knots to km/h, rounded half up: 10 knots is 18.52, plus 0.5 is 19.02, giving 19.
            QCOMPARE(x.speed, int(std::floor(fixes[s].knots * 1.852 + 0.5)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTelemetryClips)
#include "test_telemetry_clips.moc"
