// The MP4 telemetry reader behind the four library calls, and the loader's
// library route, on files made by the fixture writer.
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/get_data.h"
#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_loader.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

namespace W = TelemetryWriter;

namespace {

constexpr qint64 startWall = 1364220309000ll; // 2013-03-25 14:05:09

// Box sizes in MP4 are big-endian. The malformed cases use this to write child sizes that do not
// match their content.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// Rounds half up: 10 knots are 18.52 km/h and give 19, and 0.27 knots are 0.50004 and give 1.
int expectedKmh(double knots)
{
    return int(std::floor(knots * 1.852 + 0.5));
}

} // namespace

// Tests write a clip to disk and read it back through the C calls, Mp4Telemetry::open() or the
// loader, and compare the result with the values the fixture was built from.
class TestMp4Telemetry : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    // Counted up before each write, so each clip gets a new name and no test reads a file left by
    // an earlier row.
    int fileCount = 0;
    QString write(const QByteArray& bytes)
    {
        const QString path = dir.filePath(QStringLiteral("clip%1.mp4").arg(++fileCount));
        // QVERIFY returns without a value on failure, so it cannot be used in a function that
        // returns a string; a failed write stops the program instead.
        if (!W::writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QString writeClip(const W::Mp4Telemetry& t) { return write(W::skeletonMp4(4096) + W::telemetryBox(t)); }

private slots:
    // Samples lie 100 ms apart with both ends counted, so 180000 ms gives 1801. A clip of 30 s is
    // still read for 61 s, giving 611, as the drive has 90 s to offer. A 20 s drive stops at 20000
    // ms, giving 201.
    void followsTheClip_data()
    {
        QTest::addColumn<int>("driveSeconds");
        QTest::addColumn<qint64>("lengthMs");
        QTest::addColumn<int>("samples");

        QTest::newRow("3-minute clip to its end") << 180 << 180000ll << 1801;
        QTest::newRow("short clip still asks 61 s") << 90 << 30000ll << 611;
        QTest::newRow("telemetry ends before the clip") << 20 << 60000ll << 201;
    }
    void followsTheClip()
    {
        QFETCH(int, driveSeconds);
        QFETCH(qint64, lengthMs);
        QFETCH(int, samples);

        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, writeClip(W::steadyDrive(startWall, driveSeconds)), lengthMs),
                 TelemetryLoader::Route::Library);
        QVERIFY(series.loaded);
        QCOMPARE(series.samples.size(), samples);
        for (int i = 0; i < samples; ++i) {
            const TelemetrySample& s = series.samples.at(i);
            QCOMPARE(s.timeMs, i * 100);
            // At the end of the telemetry the newest records still answer.
            const W::AccRecord a = W::steadyAcc(qMin(i, driveSeconds * 10 - 1));
            QCOMPARE(s.accX, a.x);
            QCOMPARE(s.accY, a.y);
            QCOMPARE(s.accZ, a.z);
            // There is one fix a second against ten samples, so samples 10 to 19 share fix 1. Past
            // the last fix the newest one keeps answering, hence the limit.
            const W::GpsFix f = W::steadyFix(startWall, qMin(i / 10, driveSeconds - 1));
            // The reader keeps coordinates as whole millionths of a degree, so they are compared
            // within that step and not exactly.
            QVERIFY2(std::fabs(s.latitude - f.latitude) < 1e-6, qPrintable(QString::number(i)));
            QVERIFY(std::fabs(s.longitude - f.longitude) < 1e-6);
            QCOMPARE(s.speed, expectedKmh(f.knots));
        }
        const TelemetrySample late = series.sampleAt(150000);
        // A time past the end returns the last sample: with 611 samples the answer for 150000 is
        // the one at 61000.
        QCOMPARE(late.timeMs, qMin(150000, (samples - 1) * 100));
    }

    // The C calls give a magnitude and a hemisphere letter, while the loader gives a signed
    // number. The same coordinates go through both, so a sign lost on either side shows up.
    void positionsAndSpeeds_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<double>("knots");
        QTest::addColumn<char>("latLetter");
        QTest::addColumn<char>("lonLetter");

        QTest::newRow("north east") << 37.5 << 127.0 << 0.0 << 'N' << 'E';
        QTest::newRow("south") << -37.5 << 127.0 << 1.0 << 'S' << 'E';
        QTest::newRow("west") << 51.477 << -0.0015 << 10.0 << 'N' << 'W';
        QTest::newRow("south west") << -33.8688 << -70.6483 << 54.0 << 'S' << 'W';
        QTest::newRow("half km/h rounds up") << 1.0 << 1.0 << 0.27 << 'N' << 'E';
        QTest::newRow("far corner") << 89.999999 << 179.999999 << 120.5 << 'N' << 'E';
    }
    void positionsAndSpeeds()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, knots);
        W::Mp4Telemetry t;
        t.startWallMs = startWall;
        // The line is stamped 200 ms after the start of the clip, so the position begins at clip
        // time 200 and not at 0.
        t.gpsText = W::gpsText({{startWall + 200, latitude, longitude, knots, true}});
        t.acc = {{0, 1, 2, 3}};
        const GetDataHandlePtr h(getInformationData(QFile::encodeName(writeClip(t)).constData()));
        QVERIFY(h);

        // Starting from -1 makes a 0 below proof that the call wrote it.
        qint32 lat = -1, lon = -1, speed = -1;
        char latLetter = 0, lonLetter = 0;
        // Before the first fix: telemetry exists, position does not.
        QVERIFY(getLatLonSpeed(h.get(), ClipMs(100), &lat, &lon, &latLetter, &lonLetter, &speed));
        QCOMPARE(lat, 0);
        QCOMPARE(speed, 0);
        QVERIFY(getLatLonSpeed(h.get(), ClipMs(200), &lat, &lon, &latLetter, &lonLetter, &speed));
        // The sign is carried by the letter alone: -33.8688 becomes 33868800 with 'S'.
        QCOMPARE(lat, qint32(std::llround(std::fabs(latitude) * 1e6)));
        QCOMPARE(lon, qint32(std::llround(std::fabs(longitude) * 1e6)));
        QTEST(latLetter, "latLetter");
        QTEST(lonLetter, "lonLetter");
        QCOMPARE(speed, expectedKmh(knots));

        TelemetrySeries series;
        TelemetryLoader::load(series, write(W::skeletonMp4(100) + W::telemetryBox(t)), 1000);
        // Index 2 is the sample at 200 ms, the first that has the fix. The size is checked first
        // because at() must not go past the end.
        QVERIFY(series.samples.size() >= 3);
        QVERIFY(std::fabs(series.samples.at(2).latitude - latitude) < 1e-6);
        QVERIFY(std::fabs(series.samples.at(2).longitude - longitude) < 1e-6);
        // The only accelerometer record is at time 0 and still answers 200 ms later.
        QCOMPARE(series.samples.at(2).accZ, qint16(3));
    }

    // The start time alone, with no GPS text and no accelerometer records, is enough for a handle.
    void createTime()
    {
        W::Mp4Telemetry t;
        t.startWallMs = startWall + 250;
        const GetDataHandlePtr h(getInformationData(QFile::encodeName(writeClip(t)).constData()));
        QVERIFY(h);
        unsigned char out[16];
        QVERIFY(getCreateTime(h.get(), out));
        // Eight little-endian 16-bit values: year, month, day of week, day, hour, minute, second,
        // millisecond, the order of the Windows SYSTEMTIME. The 1 in third place is Monday.
        const quint16 expected[8] = {2013, 3, 1, 25, 14, 5, 9, 250};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(qFromLittleEndian<quint16>(out + 2 * i), expected[i]);
    }

    // A handle without records counts as loaded but gives no samples. Callers therefore cannot
    // take the loaded flag as proof of data; a lookup in the empty series answers with time -1.
    void handleWithoutSamples()
    {
        W::Mp4Telemetry t;
        t.startWallMs = startWall;
        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, writeClip(t), 60000), TelemetryLoader::Route::Library);
        QVERIFY(series.loaded);
        QVERIFY(series.samples.isEmpty());
        QCOMPARE(series.sampleAt(0).timeMs, -1);
    }

    void noHandle_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("MP4 without telemetry") << W::skeletonMp4(1000);
        QTest::newRow("empty free box") << W::skeletonMp4(1000) + W::box("free", QByteArray(64, '\0'));
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("AVI") << W::fakeAvi(5000);
    }
    void noHandle()
    {
        QFETCH(QByteArray, bytes);
        const QString path = write(bytes);
        QVERIFY(!GetDataHandlePtr(getInformationData(QFile::encodeName(path).constData())));
        TelemetrySeries series;
        // Set beforehand so that the check below proves load() clears the flag and does not just
        // leave it alone.
        series.loaded = true;
        TelemetryLoader::load(series, path, 5000);
        QVERIFY(!series.loaded);
        QVERIFY(!GetDataHandlePtr(getInformationData("")));
        QVERIFY(!GetDataHandlePtr(getInformationData(QFile::encodeName(dir.filePath("none.mp4")).constData())));
    }

    // Without a stored start time the first GPS line becomes time 0. Ten lines one second apart
    // then run from 0 to 9000, and the 5000 ms shift in their stamps disappears.
    void withoutStartTimeCountsFromFirstLine()
    {
        W::Mp4Telemetry t = W::steadyDrive(startWall + 5000, 10);
        // With no value here the writer leaves the start time out of the box.
        t.startWallMs.reset();
        const auto h = Mp4Telemetry::open(writeClip(t));
        QVERIFY(h);
        QCOMPARE(h->gpsRecords().size(), size_t(10));
        QCOMPARE(h->gpsRecords().front().timeMs, 0);
        QCOMPARE(h->gpsRecords().back().timeMs, 9000);
    }

    // Three layouts with 2 MB of media. The reader must step over the media by its box size,
    // wherever the telemetry stands.
    void readsOnlyHeadersAndTelemetry_data()
    {
        QTest::addColumn<bool>("moovFirst");
        QTest::addColumn<bool>("telemetryFirst");
        QTest::newRow("after moov") << false << false;
        QTest::newRow("faststart, telemetry last") << true << false;
        QTest::newRow("telemetry before the media") << false << true;
    }
    void readsOnlyHeadersAndTelemetry()
    {
        QFETCH(bool, moovFirst);
        QFETCH(bool, telemetryFirst);
        const QByteArray box = W::telemetryBox(W::steadyDrive(startWall, 60));
        const QByteArray media = W::skeletonMp4(2 * 1024 * 1024, moovFirst);
        // The first 32 bytes are the ftyp box, so the telemetry lands between it and the mdat box
        // without splitting either.
        const QByteArray file = telemetryFirst ? media.left(32) + box + media.mid(32) : media + box;
        const auto h = Mp4Telemetry::open(write(file));
        QVERIFY(h);
        QCOMPARE(h->accRecords().size(), size_t(600));
        // ftyp, mdat and moov headers, and the telemetry box (the 3gf padding
        // after the last whole record may stay unread).
        QVERIFY(h->bytesRead() <= qint64(3 * 8 + box.size()));
        // The lower limit catches a byte counter that leaves something out; the slack of 10 bytes
        // is the size of one accelerometer record.
        QVERIFY(h->bytesRead() >= qint64(3 * 8 + box.size() - 10));
    }

    // Each row damages one thing and states what must survive. Damage inside the telemetry costs
    // only the records it touches, while a wrong size in front of the telemetry hides all of it.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("handle");
        QTest::addColumn<int>("gps");
        QTest::addColumn<int>("acc");

        const W::Mp4Telemetry drive = W::steadyDrive(startWall, 10);
        const QByteArray mp4 = W::skeletonMp4(1000);
        const QByteArray full = W::telemetryBox(drive);

        QTest::newRow("whole") << mp4 + full << true << 10 << 100;
        // Cut inside the 3gf box: the sttm and gps children are complete.
        QTest::newRow("truncated free box") << mp4 + full.left(full.size() - 500) << true << 10 << 53;
        // Cut inside the gps text: complete lines still count.
        const int gpsCut = 8 + 16 + 8 + drive.gpsText.size() / 2;
        // The cut skips the free header (8), the whole sttm box (16) and the gps header (8), then
        // keeps half of the text: five of ten lines. The 3gf box behind it is gone, so there are
        // no accelerometer records.
        QTest::newRow("truncated gps box") << mp4 + full.left(gpsCut) << true << 5 << 0;
        QByteArray pastEof = mp4;
        qToBigEndian<quint32>(0x40000000u, pastEof.data() + 32); // mdat claims 1 GB
        QTest::newRow("media size past EOF hides what follows") << pastEof + full << false << 0 << 0;
        QByteArray zeroSize = full;
        qToBigEndian<quint32>(0u, zeroSize.data());
        // In MP4 a top-level size of 0 means that the box runs to the end of the file. The
        // telemetry box is the last one here, so nothing is lost.
        QTest::newRow("zero size: to the end") << mp4 + zeroSize << true << 10 << 100;

        QByteArray children;
        QByteArray v(8, '\0');
        qToBigEndian(quint64(startWall), v.data());
        // A large box has an extra 64-bit length after its type, so its content starts 16 bytes in
        // and not 8. The children use this form as well as the outer boxes.
        children += W::largeBox("sttm", v) + W::largeBox("gps ", drive.gpsText)
                    + W::largeBox("3gf ", W::accPayload(drive.acc, 0));
        // This file has no moov box at all, so finding the telemetry must not depend on one.
        QTest::newRow("64-bit sizes") << W::largeBox("ftyp", "isom") + W::largeBox("mdat", QByteArray(3000, 'm'))
                                              + W::largeBox("free", children)
                                      << true << 10 << 100;
        QByteArray huge = W::largeBox("mdat", QByteArray(10, 'm'));
        // The 64-bit length sits at offset 8, after the 32-bit size and the type. Added to a file
        // position this value would overflow, so the walk has to end here and find nothing.
        qToBigEndian<quint64>(~0ull, huge.data() + 8);
        QTest::newRow("64-bit size of 2^64 - 1") << huge + full << false << 0 << 0;
        // A size of 4 does not even cover the child's own 8-byte header, so the children cannot be
        // walked and the valid text behind it is not used.
        QTest::newRow("child smaller than its header")
            << mp4 + W::box("free", be32(4) + "gps " + drive.gpsText) << false << 0 << 0;
        // Inside the telemetry box a size of 0 is not read as "to the end", unlike at the top
        // level.
        QTest::newRow("zero-size child") << mp4 + W::box("free", be32(0) + "3gf " + QByteArray(100, '\xff')) << false
                                         << 0 << 0;
        // The child is cut to the space its parent has: 95 bytes hold nine whole records of 10
        // bytes, and the last 5 bytes are dropped.
        QTest::newRow("child past its parent") << mp4 + W::box("free", be32(0x7fffffff) + "3gf "
                                                                           + W::accPayload(drive.acc, 0).left(95))
                                               << true << 0 << 9;
        // Three records are expected, which fits keeping 0, 100 and 200: 50 goes back in time, and
        // 0x80000000 does not fit a signed 32-bit time.
        QVector<W::AccRecord> back = {{0, 1, 1, 1}, {100, 2, 2, 2}, {50, 3, 3, 3}, {200, 4, 4, 4}, {0x80000000u, 5, 5, 5}};
        QTest::newRow("accelerometer time going back") << mp4 + W::box("free", W::box("3gf ", W::accPayload(back, 3)))
                                                       << true << 0 << 3;
        // 1007 bytes are one hundred records of 10 bytes and 7 left over, which must not become a
        // record.
        QTest::newRow("no end record, odd tail")
            << mp4 + W::box("free", W::box("3gf ", W::accPayload(drive.acc, 0).left(1007))) << true << 0 << 100;
        // Five bytes are less than the 8 of a box header, so there is no size and type to read.
        QTest::newRow("header cut short") << mp4 + full.left(5) << false << 0 << 0;
    }
    void malformed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, handle);
        const auto h = Mp4Telemetry::open(write(bytes));
        QCOMPARE(bool(h), handle);
        // Rows without a handle have nothing further to compare; their record counts are only
        // placeholders.
        if (!h)
            return;
        QTEST(int(h->gpsRecords().size()), "gps");
        QTEST(int(h->accRecords().size()), "acc");
        // No false size may make the reader count more bytes than the file holds.
        QVERIFY(h->bytesRead() <= bytes.size());
    }

    void garbageGpsBox()
    {
        // 20 MB of noise where the NMEA text should be: no sample from it, and
        // the accelerometer records beside it still load.
        QByteArray noise(20 * 1024 * 1024, '\0');
        // A fixed seed gives the same noise on each run, so a failure can be repeated.
        QRandomGenerator rng(731);
        rng.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
        // Puts a marker every 97 bytes: '[' at 0, newlines at 97 and 194, '[' again at 291. The
        // noise is thus broken into many short lines, with the character that opens a real GPS
        // line among them.
        for (qsizetype i = 0; i < noise.size(); i += 97)
            noise[i] = (i / 97) % 3 ? '\n' : '[';
        W::Mp4Telemetry t = W::steadyDrive(startWall, 5);
        t.gpsText = noise;
        const QString path = writeClip(t);
        const auto h = Mp4Telemetry::open(path);
        QVERIFY(h);
        QVERIFY(h->gpsRecords().empty());
        QCOMPARE(h->accRecords().size(), size_t(50));

        TelemetrySeries series;
        TelemetryLoader::load(series, path, 5000);
        // Five seconds of accelerometer records still give samples from 0 to 5000 ms, so the noise
        // does not shorten the series.
        QCOMPARE(series.samples.size(), 51);
        for (const TelemetrySample& s : series.samples)
            QVERIFY(!s.hasFix());
    }

    // Two kinds of bad sentence act differently: one that reports no fix takes the position away,
    // while one with a broken checksum is ignored and the fix before it stays.
    void badSentencesGiveNoPosition()
    {
        QVector<W::GpsFix> fixes;
        QByteArray text;
        for (int s = 0; s < 10; ++s) {
            W::GpsFix f = W::steadyFix(startWall, s);
            f.fix = s < 3 || s > 5; // 3..5: no fix
            // The flag spoils the checksum of second 7 only.
            text += W::rmcLine(f, s == 7);
        }
        W::Mp4Telemetry t = W::steadyDrive(startWall, 10);
        t.gpsText = text;
        TelemetrySeries series;
        TelemetryLoader::load(series, writeClip(t), 10000);
        QCOMPARE(series.samples.size(), 101);
        QVERIFY(series.sampleAt(2500).hasFix());
        // The position disappears with the first sentence without a fix and returns at second 6;
        // the fix of second 2 is not carried on.
        QVERIFY(!series.sampleAt(3000).hasFix());
        QVERIFY(!series.sampleAt(5900).hasFix());
        QCOMPARE(series.sampleAt(4000).speed, 0);
        // Fix 7 has a broken checksum: fix 6 is still the newest.
        const W::GpsFix six = W::steadyFix(startWall, 6);
        QVERIFY(std::fabs(series.sampleAt(7500).latitude - six.latitude) < 1e-6);
        QVERIFY(std::fabs(series.sampleAt(8000).latitude - W::steadyFix(startWall, 8).latitude) < 1e-6);
    }

    // Other cameras' receivers: any talker, GGA for altitude and satellites,
    // and a receiver clock far from the camera's (the stamp stays the time).
    void talkersAndGga_data()
    {
        QTest::addColumn<QByteArray>("talker");
        QTest::addColumn<bool>("gga");
        QTest::addColumn<qint64>("utcShiftMs");

        for (const char* t : {"GP", "GN", "GL", "GA", "BD"})
            QTest::newRow(t) << QByteArray(t) << false << 0ll;
        QTest::newRow("GGA after RMC") << QByteArray("GN") << true << 0ll;
        // The time inside the sentence is nine hours off while the stamp in front of it is right.
        // Using the sentence time would move the fixes far outside the clip.
        QTest::newRow("RMC time 9 h away") << QByteArray("GP") << true << -9 * 3600000ll;
    }
    void talkersAndGga()
    {
        QFETCH(QByteArray, talker);
        QFETCH(bool, gga);
        QFETCH(qint64, utcShiftMs);
        W::Mp4Telemetry t = W::steadyDrive(startWall, 5);
        QVector<W::GpsFix> fixes;
        for (int s = 0; s < 5; ++s) {
            W::GpsFix f = W::steadyFix(startWall, s);
            f.talker = talker;
            f.course = 10.5 * s;
            // The altitude decides whether GGA sentences are written. The satellites are set in
            // all cases, so without GGA the -1 expected below shows that the count can come from
            // nowhere else.
            if (gga)
                f.altitude = 100.0 + s;
            f.satellites = 4 + s;
            f.utcShiftMs = utcShiftMs;
            fixes.append(f);
        }
        t.gpsText = W::gpsText(fixes);
        TelemetrySeries series;
        TelemetryLoader::load(series, writeClip(t), 5000);
        QCOMPARE(series.samples.size(), 51); // to the end of the telemetry
        for (int s = 0; s < 5; ++s) {
            // Half a second after a fix, that fix is still the newest, so each step checks exactly
            // one of them.
            const TelemetrySample x = series.sampleAt(s * 1000 + 500);
            QCOMPARE(x.timeMs, s * 1000 + 500);
            QVERIFY(std::fabs(x.latitude - fixes[s].latitude) < 1e-6);
            QCOMPARE(x.speed, expectedKmh(fixes[s].knots));
            QCOMPARE(x.course, 10.5 * s);
            QCOMPARE(x.hasAltitude(), gga);
            QCOMPARE(x.satellites, gga ? 4 + s : -1);
            if (gga)
                QCOMPARE(x.altitude, 100.0 + s);
        }
    }

    void nmea_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("fix");
        QTest::addColumn<int>("latE6");
        QTest::addColumn<int>("kmh");

        // The checksum is worked out for the body as given, so a row with a changed field has a
        // correct checksum and can be refused only for that field.
        auto sentence = [](const QByteArray& body) {
            return "[1000]$" + body + '*' + W::nmeaChecksum(body);
        };
        // 3730.00000 is 37 degrees and 30 minutes, so 37.5 degrees or 37500000 millionths; 10
        // knots give 19 km/h.
        const QByteArray rmc = "GPRMC,140509.00,A,3730.00000,N,12700.00000,E,10.000,0.0,250313,,,A";
        QTest::newRow("valid") << sentence(rmc) << true << true << 37500000 << 19;
        QTest::newRow("GNRMC") << sentence("GNRMC" + rmc.mid(5)) << true << true << 37500000 << 19;
        QTest::newRow("BDRMC") << sentence("BDRMC" + rmc.mid(5)) << true << true << 37500000 << 19;
        QTest::newRow("unknown talker") << sentence("XXRMC" + rmc.mid(5)) << false << false << 0 << 0;
        QByteArray bad = sentence(rmc);
        // Swaps the last checksum digit for one that is sure to differ.
        bad[bad.size() - 1] = bad.at(bad.size() - 1) == '0' ? '1' : '0';
        QTest::newRow("bad checksum") << bad << false << false << 0 << 0;
        QTest::newRow("no checksum") << "[1000]$" + rmc << false << false << 0 << 0;
        // Cuts off the six characters of "[1000]" and leaves a sentence that is otherwise correct.
        QTest::newRow("no time prefix") << sentence(rmc).mid(6) << false << false << 0 << 0;
        QTest::newRow("text after checksum") << sentence(rmc) + "x" << false << false << 0 << 0;
        // On its own a GGA sentence gives no record, even with a position in it; records start
        // from RMC.
        QTest::newRow("other sentence") << sentence("GPGGA,140509.00,3730.0,N,12700.0,E,1,08,0.9,10.0,M,,M,,") << false << false << 0 << 0;
        // A record without a fix is not the same as no record: it is what lets the position be
        // taken away during a drive.
        QTest::newRow("void fix") << sentence("GPRMC,140509.00,V,,,,,,,250313,,,N") << true << false << 0 << 0;
        QTest::newRow("unknown status") << sentence(QByteArray(rmc).replace(",A,", ",X,")) << false << false << 0 << 0;
        QTest::newRow("bad hemisphere") << sentence(QByteArray(rmc).replace(",N,", ",Q,")) << false << false << 0 << 0;
        QTest::newRow("60 minutes") << sentence(QByteArray(rmc).replace("3730.00000", "3760.00000")) << false << false << 0 << 0;
        QTest::newRow("latitude past 90") << sentence(QByteArray(rmc).replace("3730.00000", "9100.00000")) << false << false << 0 << 0;
        // Read as a number this would be 3700, a valid 37 degrees, so the field must be checked as
        // plain digits.
        QTest::newRow("exponent") << sentence(QByteArray(rmc).replace("3730.00000", "3.7e3")) << false << false << 0 << 0;
        // An empty speed counts as 0 and does not cost the position.
        QTest::newRow("empty speed") << sentence(QByteArray(rmc).replace("10.000", "")) << true << true << 37500000 << 0;
        QTest::newRow("too few fields") << sentence("GPRMC,140509.00,A,3730.0,N") << false << false << 0 << 0;
        QTest::newRow("with CR") << sentence(rmc) + "\r" << true << true << 37500000 << 19;
    }
    void nmea()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, record);
        const auto r = Mp4Telemetry::parseGpsLine(line);
        QCOMPARE(r.has_value(), record);
        if (!r)
            return;
        // The line parser returns the stamp as written; the start of the clip is not yet taken
        // off.
        QCOMPARE(r->timeMs, 1000);
        QTEST(r->fix, "fix");
        QTEST(int(r->latE6), "latE6");
        QTEST(r->speedKmh, "kmh");
    }

    void queriesOutsideTheTelemetryFail()
    {
        const GetDataHandlePtr h(getInformationData(QFile::encodeName(writeClip(W::steadyDrive(startWall, 10))).constData()));
        QVERIFY(h);
        qint16 x, y, z;
        QVERIFY(getAccXYZ(h.get(), ClipMs(0), &x, &y, &z));
        // The last record is at 9900 ms and stays good for one more interval of 100 ms, so 10000
        // is answered and 10001 is not.
        QVERIFY(getAccXYZ(h.get(), ClipMs(10000), &x, &y, &z)); // last record plus one interval
        QVERIFY(!getAccXYZ(h.get(), ClipMs(10001), &x, &y, &z));
        QVERIFY(!getAccXYZ(h.get(), ClipMs(-1), &x, &y, &z));
        // Outside the telemetry there is nothing to write, so the call must fail with null outputs
        // too.
        QVERIFY(!getLatLonSpeed(h.get(), ClipMs(10001), nullptr, nullptr, nullptr, nullptr, nullptr));
        QVERIFY(!getAccXYZ(nullptr, ClipMs(0), &x, &y, &z));
    }
};

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestMp4Telemetry)
#include "test_mp4_telemetry.moc"
