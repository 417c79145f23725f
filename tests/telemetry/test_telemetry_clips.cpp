// Telemetry written into the real test clips (ffmpeg-made MP4 and AVI).
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_loader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace W = TelemetryWriter;

// Each test copies a real clip into a temporary folder, so the shared fixtures stay unchanged when
// telemetry is added. The MP4 tests cover boxes on either side of moov and a clip without any; the
// AVI test covers the trailer, which the loader reports as a different route.
class TestTelemetryClips : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString copyClip(const char* name, const QString& as)
    {
        // QB731_FIXTURES must name the folder that holds clips/.
        const QString from = qEnvironmentVariable("QB731_FIXTURES") + QStringLiteral("/clips/") + QLatin1String(name);
        const QString to = dir.filePath(as);
        // QFile::copy() does not overwrite, and both rows of mp4WithTelemetry() use the same
        // target name.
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
        // An insertion before moov shifts the boxes after it, so this row covers a different path
        // through the file from the appended one.
        QVERIFY(beforeMoov ? W::insertBeforeMoov(path, box) : W::appendToFile(path, box));

        const auto h = Mp4Telemetry::open(path);
        QVERIFY(h);
        // Box headers and the telemetry only: far less than the file.
        QVERIFY2(h->bytesRead() < box.size() + 200, qPrintable(QString::number(h->bytesRead())));

        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, 5000), TelemetryLoader::Route::Library);
        // One sample per 100 ms with both ends included: 5000 / 100 + 1 = 51. Sample 30 is
        // therefore at 3000 ms and must match record 30.
        QCOMPARE(series.samples.size(), 51);
        QCOMPARE(series.samples.at(30).accX, W::steadyAcc(30).x);
        QVERIFY(series.sampleAt(4200).hasFix());
    }

    void mp4WithoutTelemetry()
    {
        // ffmpeg writes an empty `free` box of its own: that is no telemetry.
        const QString path = copyClip("one_track.mp4", QStringLiteral("REC_plain.mp4"));
        TelemetrySeries series;
        TelemetryLoader::load(series, path, 5000);
        QVERIFY(!series.loaded);
    }

    void aviWithTrailer()
    {
        const QString path = copyClip("mjpeg_pcm.avi", QStringLiteral("EVT_20130325_140509.avi"));
        QVector<W::TrailerRecord> records;
        // Speed rises by one with each record, from 40 to 99, so a sample's speed tells which
        // record it came from.
        for (int i = 0; i < 60; ++i)
            records.append({37.5, 127.0 + i * 0.0001, 40 + i, i, 0, 128});
        QVERIFY(W::appendToFile(path, W::aviTrailer(records)));
        QVERIFY(QFileInfo(path).size() > 33006);

        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, 5000), TelemetryLoader::Route::Trailer);
        QCOMPARE(series.samples.size(), 81);
        // 5100 / 81 is 62.96, so the second sample is at 63 ms.
        QCOMPARE(series.samples.at(1).timeMs, 63); // 5100 / 81 rounded half up
        // There are more samples than records, yet the last one must carry the final record's
        // speed: 40 + 59 = 99.
        QCOMPARE(series.samples.back().speed, 99);
    }
};

QTEST_GUILESS_MAIN(TestTelemetryClips)
#include "test_telemetry_clips.moc"
