// Other cameras' layouts inside an MP4: the binary GPS records box, freeGPS
// blocks and NMEA in a text track, each chosen by content through the loader.
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/free_gps.h"
#include "telemetry/get_data.h"
#include "telemetry/nmea_text_track.h"
#include "telemetry/telemetry_loader.h"

#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

namespace W = TelemetryWriter;
using Layout = TelemetryTrack::Layout;

// Test columns hold their values by meta type, so the enum is declared here before
// addColumn<Layout>() and QTEST use it.
Q_DECLARE_METATYPE(Layout)

namespace {

constexpr qint64 startWall = 1364220309000ll; // 2013-03-25 14:05:09

// One fix per second from startWall. The course grows by 12.5 degrees a second so that
// neighbouring fixes can be told apart, and the talker alternates between GP and GN so that a
// reader has to accept both. Altitude is set only on request, for the row whose track carries GGA.
QVector<W::GpsFix> drive(int seconds, bool gga = false)
{
    QVector<W::GpsFix> fixes;
    for (int s = 0; s < seconds; ++s) {
        W::GpsFix f = W::steadyFix(startWall, s);
        f.course = 12.5 * s;
        if (gga)
            f.altitude = 80.0 + s;
        f.satellites = 6;
        f.talker = s % 2 ? "GN" : "GP";
        fixes.append(f);
    }
    return fixes;
}

// Expected speed in whole km/h, rounded half up: 10 knots is 18.52 and becomes 19.
int kmh(double knots)
{
    return int(std::floor(knots * 1.852 + 0.5));
}

} // namespace

// Fixtures are built in memory from the same drive() that the checks call again, so expected
// values come from the input and not from a reader. Whole clips pass through a temporary file to
// getInformationData() and, in layouts(), on to TelemetryLoader; single blocks and prefixes go
// straight to their parsers.
class TestOtherLayouts : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    int count = 0;
    QString write(const QByteArray& bytes)
    {
        // The counter gives each call a new name, so no row reads a clip left by another.
        const QString path = dir.filePath(QStringLiteral("clip%1.mp4").arg(++count));
        // QVERIFY cannot leave a function that returns a value, so a missing fixture ends the run
        // here. Empty bytes count as missing.
        if (bytes.isEmpty() || !W::writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<bool>("course");
        QTest::addColumn<bool>("altitude");
        QTest::addColumn<bool>("acc");
        QTest::addColumn<double>("tolerance"); // degrees

        const QByteArray mp4 = W::skeletonMp4(8192);
        const QVector<W::GpsFix> fixes = drive(10);
        QVector<W::AccRecord> acc;
        // One record per second, numbered in tenths of a second: record 4 is steadyAcc(40), which
        // layouts() expects at second 4.
        for (int i = 0; i < 10; ++i)
            acc.append(W::steadyAcc(i * 10));
        // The last column is the position error allowed for the layout. The freeGPS rows get 2e-5
        // degrees, about 2 m of latitude, ten times what this box gets.
        QTest::newRow("GPS records box") << W::withGpsRecordsBox(mp4, fixes, startWall) << Layout::GpsRecordsBox
                                         << false << false << false << 2e-6;
        QTest::newRow("freeGPS, record at 48") << W::withFreeGps(mp4, fixes, W::FreeGpsForm::Offset48, 1024)
                                               << Layout::FreeGps << true << false << false << 2e-5;
        QTest::newRow("freeGPS, record at 16") << W::withFreeGps(mp4, fixes, W::FreeGpsForm::Offset16)
                                               << Layout::FreeGps << true << false << true << 2e-5;
        QTest::newRow("text track") << W::withNmeaTextTrack(mp4, fixes, false) << Layout::TextTrack << true << false
                                    << false << 1e-6;
        QTest::newRow("text track, G-sensor prefix and GGA") << W::withNmeaTextTrack(mp4, drive(10, true), true, acc)
                                                            << Layout::TextTrack << true << true << true << 1e-6;
    }
    void layouts()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, course);
        QFETCH(bool, altitude);
        QFETCH(bool, acc);
        QFETCH(double, tolerance);
        const QString path = write(file);
        {
            // The handle lives in its own block so that it is released before the loader opens the
            // same file.
            const GetDataHandlePtr h(getInformationData(QFile::encodeName(path).constData()));
            QVERIFY(h);
            QTEST(h->layout, "layout");
        }
        TelemetrySeries series;
        QCOMPARE(TelemetryLoader::load(series, path, 10000), TelemetryLoader::Route::Library);
        // One sample per 100 ms with both ends included: 10000 / 100 + 1 = 101.
        QCOMPARE(series.samples.size(), 101);
        const QVector<W::GpsFix> fixes = drive(10);
        for (int s = 0; s < 10; ++s) {
            // Looks 400 ms past fix s, which must still hold unchanged. At s = 3 the course has to
            // be 37.5; blending towards the next fix would give 42.5.
            const TelemetrySample x = series.sampleAt(s * 1000 + 400);
            QVERIFY2(x.hasFix(), qPrintable(QString::number(s)));
            QVERIFY2(std::fabs(x.latitude - fixes[s].latitude) < tolerance,
                     qPrintable(QString::number(x.latitude - fixes[s].latitude)));
            QVERIFY(std::fabs(x.longitude - fixes[s].longitude) < tolerance);
            QCOMPARE(x.speed, kmh(fixes[s].knots));
            QCOMPARE(x.hasCourse(), course);
            if (course)
                QCOMPARE(x.course, 12.5 * s);
            QCOMPARE(x.hasAltitude(), altitude);
            // In NMEA the satellite count comes with the altitude in GGA and is absent from RMC,
            // so it is checked only here.
            if (altitude)
                QCOMPARE(x.satellites, 6);
            if (acc) // written at 1/128 g: every layout's scale gives back the counts
                QCOMPARE(x.accX, W::steadyAcc(s * 10).x);
        }
    }

    // Blocks that match no known record form are skipped, not guessed.
    void freeGpsBlocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("fix");

        W::GpsFix f = W::steadyFix(startWall, 0);
        QTest::newRow("record at 48") << W::freeGpsBlock(f, W::FreeGpsForm::Offset48, 256) << true;
        QTest::newRow("record at 16") << W::freeGpsBlock(f, W::FreeGpsForm::Offset16, 256) << true;
        // The refused rows from here to the NaN one each change this valid block in one way, so
        // the change itself must cause the refusal. The replacements keep the length, so later
        // offsets do not move.
        QByteArray block = W::freeGpsBlock(f, W::FreeGpsForm::Offset48, 256);
        QTest::newRow("too short") << block.left(91) << false;
        // Only the eighth character differs: the trailing space is part of the signature.
        QTest::newRow("no signature") << QByteArray(block).replace(4, 8, "freeGPS_") << false;
        QTest::newRow("void fix") << QByteArray(block).replace(72, 1, "V") << false;
        QTest::newRow("bad hemisphere") << QByteArray(block).replace(73, 1, "X") << false;
        QTest::newRow("month 13") << QByteArray(block).replace(64, 1, "\x0d") << false;
        // The zero bytes need an explicit length, because a plain string literal would end at the
        // first of them.
        QTest::newRow("enciphered position (zero latitude bytes)") << QByteArray(block).replace(76, 4, QByteArray(4, '\0'))
                                                                   << false;
        // A NaN makes both "too small" and "too large" comparisons false, so a plain range check
        // would let it through.
        QByteArray nan = block;
        qToLittleEndian<quint32>(0x7fc00000u, nan.data() + 84); // speed NaN
        QTest::newRow("speed not a number") << nan << false;
        QByteArray text(256, '\0');
        text.replace(0, 12, QByteArray("\0\0\1\0freeGPS ", 12));
        // The same moment as startWall, but as digits: a correct date does not make the block a
        // known record form.
        text.replace(52, 14, "20130325140509");
        QTest::newRow("text form") << text << false;
        QTest::newRow("all zero") << QByteArray(256, '\0').replace(4, 8, "freeGPS ") << false;
    }
    void freeGpsBlocks()
    {
        QFETCH(QByteArray, block);
        const auto fix = FreeGps::parseBlock(block);
        QTEST(fix.has_value(), "fix");
        if (fix)
            QCOMPARE(fix->utcMs, startWall);
    }

    void gsensorPrefix_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("x");

        // 0.234 g * 128 = 29.952, expected as 30, so the count is rounded and not truncated.
        QTest::newRow("four fields") << QByteArray("X0000.2340Y-000.0720Z0000.9900G0001.0400") << true << 30;
        QTest::newRow("without G") << QByteArray("X1.0Y0Z-1") << true << 128;
        QTest::newRow("none") << QByteArray() << false << 0;
        QTest::newRow("other text") << QByteArray("gsensori,4,512,-67,-12,100;") << false << 0;
        QTest::newRow("out of order") << QByteArray("Y1X1Z1") << false << 0;
        // Scaled by 128 this would be 12,799,872; the whole prefix is refused instead of being
        // clipped.
        QTest::newRow("huge value") << QByteArray("X99999Y0Z0") << false << 0;
    }
    void gsensorPrefix()
    {
        QFETCH(QByteArray, prefix);
        const auto a = NmeaTextTrack::parseGsensorPrefix(prefix);
        QTEST(a.has_value(), "read");
        // The x column means something only for rows that are read. The cast is needed because
        // QTEST compares with the column's exact type, int.
        if (a)
            QTEST(int(a->x), "x");
    }

    // Damaged tables or indexes give what they can, never a read outside the file.
    void damagedIndexes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("fixes");

        const QByteArray mp4 = W::skeletonMp4(1024);
        const QVector<W::GpsFix> fixes = drive(5);
        QByteArray free = W::withFreeGps(mp4, fixes, W::FreeGpsForm::Offset48, 512);
        // Points just past the box type. The search is case-sensitive, so the "GPS " inside each
        // block's signature does not match. The count is 4 bytes further on and the first block's
        // offset 8.
        const qsizetype index = free.indexOf("gps ") + 4;
        QByteArray countTooLarge = free;
        // The count claims a million entries, but the reader must stop at the five the box holds.
        qToBigEndian<quint32>(1000000, countTooLarge.data() + index + 4);
        QTest::newRow("freeGPS count past the box") << countTooLarge << 5;
        QByteArray offsetOutside = free;
        // Only the first entry is broken, so one fix is lost and the other four must still be
        // read.
        qToBigEndian<quint32>(0xFFFFFF00u, offsetOutside.data() + index + 8);
        QTest::newRow("freeGPS offset outside the file") << offsetOutside << 4;
        QByteArray text = W::withNmeaTextTrack(mp4, fixes, false);
        const qsizetype stco = text.indexOf("stco") + 4;
        QByteArray chunkOutside = text;
        // After the stco type come version and flags, then the count, so the first chunk offset is
        // at 8. Losing that chunk costs one fix.
        qToBigEndian<quint32>(0x7FFFFFF0u, chunkOutside.data() + stco + 8);
        QTest::newRow("text chunk outside the file") << chunkOutside << 4;
        QByteArray noTimes = text;
        // Overwriting the type hides the table without moving any other byte. Without sample
        // durations the text has no place in time, so no fix is expected.
        noTimes.replace(noTimes.indexOf("stts"), 4, "xxxx");
        QTest::newRow("text track without stts") << noTimes << 0;
        QByteArray box = W::withGpsRecordsBox(mp4, fixes, startWall);
        // The cut falls inside a record; the four whole ones before it must survive.
        QTest::newRow("records box cut mid-record") << box.left(box.size() - 36 - 20) << 4;
    }
    void damagedIndexes()
    {
        QFETCH(QByteArray, file);
        const GetDataHandlePtr h(getInformationData(QFile::encodeName(write(file)).constData()));
        // A null handle counts as zero, so a reader may refuse the file or return no fixes.
        QTEST(h ? int(h->gps.size()) : 0, "fixes");
    }
};

QTEST_GUILESS_MAIN(TestOtherLayouts)
#include "test_other_layouts.moc"
