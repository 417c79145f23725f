// AVI telemetry trailer and the loader's lookups, on small files written here.
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/avi_trailer.h"
#include "telemetry/telemetry_loader.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace TelemetryWriter;

namespace {

// Record i carries speed i, so a check on a sample's speed tells which record it came from. The
// positions, 0.001 degrees apart, and the accelerations i, -i and 128 + i differ from record to
// record too. With n = 0 the list is empty.
QVector<TrailerRecord> numberedRecords(int n)
{
    QVector<TrailerRecord> records;
    for (int i = 0; i < n; ++i)
        records.append({37.0 + i * 0.001, 127.0 + i * 0.001, i, i, -i, 128 + i});
    return records;
}

} // namespace

// The loading tests write a synthetic AVI into one directory shared by the whole object, load it
// and compare the series with the figures in the row. The fields and lookups tests need no file
// and call the parser or the series directly. File names matter: the extension decides the route,
// and an EVT or MOT prefix brings padding.
class TestAviTrailer : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    // Aborts the whole run when the file can't be written, because QVERIFY returns without a value
    // and so doesn't fit a function that returns the path. A name used again, as EVT_a.avi is in
    // three rows, gives the same path, so a caller must load the file before the next write.
    QString writeAvi(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        if (!writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // The expected interval is (lengthMs + 100) / samples, rounded: 60100 / 60 gives 1002 and
    // 60100 / 81 gives 742. The sample count is records plus padding, the extra copies of the
    // first record that an event or motion clip gets in front, here 60 + 21 = 81.
    void loadsAndRetimes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("records");
        QTest::addColumn<qint64>("lengthMs");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("padding");

        QTest::newRow("normal clip") << "REC_20130325_140509.avi" << 60 << 60000ll << 60 << 1002 << 0;
        QTest::newRow("event clip") << "EVT_20130325_140509.avi" << 60 << 60000ll << 81 << 742 << 21;
        QTest::newRow("motion clip") << "MOT_20130325_140509.avi" << 60 << 60000ll << 81 << 742 << 21;
        QTest::newRow("event, 1 record") << "EVT_a.avi" << 1 << 60000ll << 2 << 30050 << 1;
        QTest::newRow("event, 2 records") << "EVT_a.avi" << 2 << 60000ll << 4 << 15025 << 2;
        QTest::newRow("event, 3 records") << "EVT_a.avi" << 3 << 60000ll << 5 << 12020 << 2;
        // 100 / 201 is just under one half and rounds to 0; 200 records would give exactly 0.5, on
        // the edge of rounding up.
        QTest::newRow("length 0 rounds the interval to 0") << "REC_a.avi" << 201 << 0ll << 201 << 0 << 0;
    }
    void loadsAndRetimes()
    {
        QFETCH(QString, name);
        QFETCH(int, records);
        QFETCH(qint64, lengthMs);
        QFETCH(int, samples);
        QFETCH(int, interval);
        QFETCH(int, padding);

        // 5 MB of media before the trailer: the window must find it at the end.
        const QString path = writeAvi(name, fakeAvi(5 * 1024 * 1024) + aviTrailer(numberedRecords(records)));

        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, lengthMs), TelemetryLoader::Route::Trailer);
        QVERIFY(series.loaded);
        QCOMPARE(series.samples.size(), samples);
        // Times are multiples of the already rounded interval, so the last sample of the normal
        // clip lies at 59 * 1002 = 59118 ms.
        for (int i = 0; i < samples; ++i)
            QCOMPARE(series.samples.at(i).timeMs, i * interval);
        // The bound is inclusive: the copies sit at 0 to padding - 1 and the first record itself
        // follows at index padding. Without padding just sample 0 is checked.
        for (int i = 0; i <= padding; ++i)
            QCOMPARE(series.samples.at(i).speed, 0); // copies of the first record
        QCOMPARE(series.samples.back().speed, records - 1);
        // With an interval of 0 no position can be mapped to a sample, so the lookup must answer
        // with time -1 although the series is loaded and holds 201 samples.
        if (interval == 0) {
            QCOMPARE(series.sampleAt(0).timeMs, -1);
            QCOMPARE(series.sampleAt(5000).timeMs, -1);
        }
    }

    void lookupOnTrailerClip()
    {
        const QString path = writeAvi(QStringLiteral("REC_lookup.avi"), fakeAvi(5 * 1024 * 1024) + aviTrailer(numberedRecords(60)));
        TelemetrySeries series;
        TelemetryLoader::load(series, path, 60000);
        // 30000 / 1002 is 29.9, and the lookup takes the sample at or before the position, so
        // index 29 and not the nearer 30.
        QCOMPARE(series.sampleAt(30000).speed, 29);
        QCOMPARE(series.sampleAt(30000).timeMs, 29 * 1002);
        // Time -1 marks the answer for no sample; its speed is 0.
        QCOMPARE(series.sampleAt(-1).timeMs, -1);
        QCOMPARE(series.sampleAt(-1).speed, 0);
        QCOMPARE(series.sampleAt(10000000).speed, 59); // past the end: the last sample
        QVERIFY(series.sampleAt(0).hasFix());
    }

    // The first field of a line is ignored; then come latitude, longitude, speed and the three
    // accelerations. A field that is missing, empty or not a number reads as 0 and doesn't shift
    // the ones after it.
    void fields_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("z");

        QTest::newRow("plain") << QByteArray("x,37.5,127.0,55,128,-64,1000") << 37.5 << 127.0 << 55 << 128 << -64 << 1000;
        // The accelerations keep the low 16 bits as a signed value: 70000 - 65536 = 4464, -70000 +
        // 65536 = -4464, and 65535 becomes -1.
        QTest::newRow("low 16 bits") << QByteArray("0,1,2,3,70000,-70000,65535") << 1.0 << 2.0 << 3 << 4464 << -4464 << -1;
        QTest::newRow("white space and CR") << QByteArray(" 0 , -37.25 ,\t-127.5 , 80 ,1,2,3 \r") << -37.25 << -127.5 << 80 << 1 << 2 << 3;
        QTest::newRow("not numbers") << QByteArray("0,abc,37,5,1", 12) << 0.0 << 37.0 << 5 << 1 << 0 << 0;
        // 37;5 is rejected as a whole, not read up to the semicolon. 1.5e1 is a valid 15.0 for a
        // coordinate, while 5.5 isn't a whole number and gives speed 0.
        QTest::newRow("malformed numbers") << QByteArray("0,37;5,1.5e1,5.5,1,2,3") << 0.0 << 15.0 << 0 << 1 << 2 << 3;
        QTest::newRow("nan and inf give 0") << QByteArray("0,nan,inf,1,1,1,1") << 0.0 << 0.0 << 1 << 1 << 1 << 1;
        QTest::newRow("empty fields count") << QByteArray("0,,,9,,,7") << 0.0 << 0.0 << 9 << 0 << 0 << 7;
        QTest::newRow("extra fields ignored") << QByteArray("0,1,2,3,4,5,6,7,8") << 1.0 << 2.0 << 3 << 4 << 5 << 6;
    }
    void fields()
    {
        QFETCH(QByteArray, line);
        // A decimal comma locale must not change how the camera's text reads.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const TelemetrySample s = AviTrailer::parseRecord(line);
        // Put back before the checks, since QTEST returns from the function on a mismatch and
        // would leave the German locale set for the tests that follow.
        QLocale::setDefault(QLocale::c());
        QTEST(s.latitude, "latitude");
        QTEST(s.longitude, "longitude");
        QTEST(int(s.speed), "speed");
        QTEST(int(s.accX), "x");
        QTEST(int(s.accY), "y");
        QTEST(int(s.accZ), "z");
    }

    // A marker at byte 0 of the window counts as not found, one at byte 1 as found. The rows pin
    // this edge both for a file larger than the window and for one searched whole.
    void markerWindow_data()
    {
        QTest::addColumn<int>("mediaBytes");
        QTest::addColumn<int>("markerOffsetInWindow"); // -1: put the marker before the window
        QTest::addColumn<bool>("found");

        // Files over 33000 bytes: window = last 33006 bytes.
        QTest::newRow("first byte of the window") << 40000 << 0 << false;
        QTest::newRow("second byte of the window") << 40000 << 1 << true;
        QTest::newRow("before the window") << 40000 << -1 << false;
        // Small files are searched whole: the file's first byte is the window's.
        QTest::newRow("small file, first byte") << 0 << 0 << false;
        QTest::newRow("small file, second byte") << 0 << 1 << true;
    }
    void markerWindow()
    {
        QFETCH(int, mediaBytes);
        QFETCH(int, markerOffsetInWindow);
        QFETCH(bool, found);

        const QByteArray trailer = aviTrailer(numberedRecords(3));
        QByteArray bytes;
        if (mediaBytes == 0) {
            bytes = QByteArray(markerOffsetInWindow, ' ') + trailer;
        } else if (markerOffsetInWindow < 0) {
            // A full window of line feeds after the trailer pushes all of it out of the searched
            // range.
            bytes = fakeAvi(mediaBytes) + trailer + QByteArray(AviTrailer::windowBytes, '\n');
        } else {
            // Choose the tail so the marker lands exactly at window start + offset.
            const qint64 tail = AviTrailer::windowBytes - markerOffsetInWindow;
            // For offset 1 the tail is 33006 - 1 = 33005 bytes from the marker to the end of the
            // file, so the window begins one byte earlier, on the last media byte. The trailer is
            // part of the tail, hence its size comes off the line feeds, which are blank lines and
            // add no records.
            bytes = fakeAvi(mediaBytes) + trailer + QByteArray(tail - trailer.size(), '\n');
        }
        const QString path = writeAvi(QStringLiteral("REC_window.avi"), bytes);
        const auto records = AviTrailer::read(path);
        QCOMPARE(records.has_value(), found);
        if (found)
            QCOMPARE(records->size(), 3);

        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, 5000),
                 found ? TelemetryLoader::Route::Trailer : TelemetryLoader::Route::Library);
        QCOMPARE(series.loaded, found); // no MP4 telemetry in an AVI: the library says no
    }

    // A marker with no records differs from no marker at all: the trailer route is still taken and
    // the series counts as loaded, with no samples. The blank and space-only lines after the
    // marker must not turn into records.
    void markerWithoutRecords()
    {
        const QString path = writeAvi(QStringLiteral("REC_empty.avi"), fakeAvi(50000) + aviTrailer({}) + "\n\r\n  \n");
        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, 5000), TelemetryLoader::Route::Trailer);
        QVERIFY(series.loaded);
        QVERIFY(series.samples.isEmpty());
    }

    void zeroByteEndsLineText()
    {
        QByteArray trailer = aviTrailer(numberedRecords(2));
        // The explicit length is needed because the literal holds a zero byte, at which the plain
        // constructor would stop.
        trailer += QByteArray("\0,9,9,9,9,9,9\n", 14); // empty text: skipped
        trailer += QByteArray("0,1,2,3\0,9,9,9\n", 15); // text ends at the zero byte
        const QString path = writeAvi(QStringLiteral("REC_zero.avi"), fakeAvi(50000) + trailer);
        const auto records = AviTrailer::read(path);
        QVERIFY(records);
        QCOMPARE(records->size(), 3);
        QCOMPARE(records->at(2).speed, 3);
        // Would be 9 if the bytes after the zero byte were read as well.
        QCOMPARE(records->at(2).accX, 0);
    }

    // The extension test is case-sensitive: a .AVI file goes to the library even with a trailer in
    // it. A missing .avi file ends up there too, and an empty path takes no route.
    void routes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("route");
        QTest::newRow("capital extension") << "REC_caps.AVI" << int(TelemetryLoader::Route::Library);
        QTest::newRow("missing file") << "REC_missing.avi" << int(TelemetryLoader::Route::Library);
        QTest::newRow("empty path") << "" << int(TelemetryLoader::Route::None);
    }
    void routes()
    {
        QFETCH(QString, name);
        QFETCH(int, route);
        QString path;
        if (!name.isEmpty()) {
            path = dir.filePath(name);
            if (!name.contains(QLatin1String("missing")))
                QVERIFY(writeFile(path, fakeAvi(50000) + aviTrailer(numberedRecords(5))));
        }
        TelemetrySeries series;
        // A sample put in beforehand shows that a load that finds nothing neither clears the
        // series nor adds to it.
        series.samples.append(TelemetrySample());
        series.loaded = name.isEmpty(); // an empty path must leave the flag alone
        QCOMPARE(int(TelemetryLoader::load(series, path, 5000)), route);
        QCOMPARE(series.samples.size(), 1);
        QCOMPARE(series.loaded, name.isEmpty());
    }

    // Loading doesn't clear the series, and the re-timing covers all its samples, not just the new
    // ones. After the second load 20 samples share the length: (10000 + 100) / 20 = 505 ms, where
    // one load alone would give 1010.
    void secondLoadAppendsAndRetimesBoth()
    {
        const QString path = writeAvi(QStringLiteral("REC_twice.avi"), fakeAvi(50000) + aviTrailer(numberedRecords(10)));
        TelemetrySeries series;
        TelemetryLoader::load(series, path, 10000);
        TelemetryLoader::load(series, path, 10000);
        QCOMPARE(series.samples.size(), 20);
        QCOMPARE(series.samples.at(19).timeMs, 19 * 505);
    }

    // A position is divided by the spacing of the samples and rounded down: 250 at spacing 100
    // gives index 2, time 200. An index past the end is held to the last sample, so 99999 gives
    // 300.
    void lookups_data()
    {
        QTest::addColumn<QVector<int>>("times");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expectedTime");

        const QVector<int> tenth{0, 100, 200, 300};
        QTest::newRow("not loaded") << tenth << false << 100 << -1;
        QTest::newRow("negative position") << tenth << true << -1 << -1;
        QTest::newRow("empty series") << QVector<int>{} << true << 0 << -1;
        QTest::newRow("inside") << tenth << true << 250 << 200;
        QTest::newRow("boundary") << tenth << true << 300 << 300;
        QTest::newRow("past the end") << tenth << true << 99999 << 300;
        // One sample has no spacing to divide by, so it is the answer even far past its own time.
        QTest::newRow("single sample, any position") << QVector<int>{0} << true << 123456 << 0;
        // A spacing of 0 or less can't place a position, so this row and the next expect no
        // sample.
        QTest::newRow("zero interval") << QVector<int>{0, 0, 0} << true << 50 << -1;
        QTest::newRow("negative interval") << QVector<int>{0, -5} << true << 50 << -1;
    }
    void lookups()
    {
        QFETCH(QVector<int>, times);
        QFETCH(bool, loaded);
        QFETCH(int, position);
        TelemetrySeries series;
        series.loaded = loaded;
        for (int t : times) {
            TelemetrySample s;
            s.timeMs = t;
            series.samples.append(s);
        }
        QTEST(series.sampleAt(position).timeMs, "expectedTime");
    }
};

QTEST_GUILESS_MAIN(TestAviTrailer)
#include "test_avi_trailer.moc"
