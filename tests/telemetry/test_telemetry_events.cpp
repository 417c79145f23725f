#include <QtTest>

#include "app/preferences.h"
#include "telemetry/telemetry_events.h"

#include <QFile>

Q_DECLARE_METATYPE(QVector<EventMark>)

namespace {

// A 20 s series at 100 ms with the camera mounted a little askew
// (x +20, y -10 counts at rest) and a ripple of one count on x.
// The medians are exactly 20 and -10.
QVector<TelemetrySample> drive()
{
    QVector<TelemetrySample> samples;
    for (int i = 0; i < 200; ++i) {
        TelemetrySample s;
        s.timeMs = i * 100;
        s.accX = qint16(20 + (i % 3) - 1);
        s.accY = -10;
        s.accZ = 128;
        samples.append(s);
    }
    return samples;
}

// Adds (dx, dy, dz) counts to the sample at `ms`.
void jolt(QVector<TelemetrySample>& samples, int ms, int dx, int dy, int dz = 0)
{
    TelemetrySample& s = samples[ms / 100];
    s.accX = qint16(s.accX + dx);
    s.accY = qint16(s.accY + dy);
    s.accZ = qint16(s.accZ + dz);
}

EventMark at(qint32 ms, double g) { return EventMark{ EventKind::Acceleration, ms, g }; }

} // namespace

class TestTelemetryEvents : public QObject {
    Q_OBJECT
private slots:
    void clipKinds_data();
    void clipKinds();
    void jolts_data();
    void jolts();
    void thresholdsFromPreferences_data();
    void thresholdsFromPreferences();
};

void TestTelemetryEvents::clipKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind"); // -1: none

    QTest::newRow("event mp4") << "EVS_2013_03_25_14_05_09.mp4" << int(EventKind::EventClip);
    QTest::newRow("event prefix in lower case") << "evs_2013_03_25_14_05_09.mp4" << int(EventKind::EventClip);
    QTest::newRow("event avi") << "CAM1_EVT_20130325_140509.avi" << int(EventKind::EventClip);
    QTest::newRow("motion avi") << "MOT_20130325_140509.avi" << int(EventKind::MotionClip);
    QTest::newRow("normal") << "REC_2013_03_25_14_05_09.mp4" << -1;
    QTest::newRow("other") << "PARK_2013_03_25_14_05_09.mp4" << -1;
}

void TestTelemetryEvents::clipKinds()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    const QVector<EventMark> marks = detectEventMarks(name, drive());
    if (kind < 0) {
        QVERIFY(marks.isEmpty());
    } else {
        QCOMPARE(marks, (QVector<EventMark>{ EventMark{ EventKind(kind), 0, 0 } }));
    }
}

void TestTelemetryEvents::jolts_data()
{
    QTest::addColumn<QVector<TelemetrySample>>("samples");
    QTest::addColumn<QVector<EventMark>>("expected");

    QTest::newRow("quiet drive") << drive() << QVector<EventMark>{};
    {
        // A brake of 0.5 g over three samples: one mark at its peak. The
        // ripple's sample at 5.0 s has x 21, one count above the median.
        auto s = drive();
        jolt(s, 4900, -48, 0);
        jolt(s, 5000, -64, 0);
        jolt(s, 5100, -56, 0);
        QTest::newRow("brake") << s << QVector<EventMark>{ at(5000, 63 / 128.0) };
    }
    {
        auto s = drive();
        jolt(s, 8000, 0, 52); // 0.406 g on y; x is one count off there
        QTest::newRow("swerve on y") << s << QVector<EventMark>{ at(8000, std::hypot(1.0, 52.0) / 128.0) };
    }
    {
        auto s = drive();
        jolt(s, 3000, 0, 51); // 0.3985 g
        QTest::newRow("just under") << s << QVector<EventMark>{};
    }
    {
        auto s = drive();
        jolt(s, 3100, 38, 38); // 0.30 g on each, 0.42 g together
        QTest::newRow("diagonal") << s << QVector<EventMark>{ at(3100, std::hypot(38.0, 38.0) / 128.0) };
    }
    {
        auto s = drive();
        jolt(s, 6000, 0, 0, 200); // a pothole: vertical only
        QTest::newRow("vertical is not horizontal") << s << QVector<EventMark>{};
    }
    {
        auto s = drive();
        jolt(s, 2000, 70, 0);
        jolt(s, 2600, 80, 0); // 0.6 s later: the same jolt
        jolt(s, 9000, 70, 0); // much later: another
        QTest::newRow("close jolts join, far ones do not")
            << s << QVector<EventMark>{ at(2600, 81 / 128.0), at(9000, 69 / 128.0) };
    }
    {
        // Mounted 0.8 g askew: the median takes the mounting out.
        auto s = drive();
        for (TelemetrySample& x : s)
            x.accX = qint16(x.accX + 100);
        QTest::newRow("steep mounting") << s << QVector<EventMark>{};
    }
    {
        // Raw extremes: no overflow in the difference.
        auto s = drive();
        s[50].accX = -32768;
        s[50].accY = 32767;
        QTest::newRow("extreme counts")
            << s << QVector<EventMark>{ at(5000, std::hypot(-32768.0 - 20, 32767.0 + 10) / 128.0) };
    }
    QTest::newRow("no samples") << QVector<TelemetrySample>{} << QVector<EventMark>{};
}

void TestTelemetryEvents::jolts()
{
    QFETCH(QVector<TelemetrySample>, samples);
    QFETCH(QVector<EventMark>, expected);
    const QVector<EventMark> marks = detectEventMarks(QStringLiteral("REC_2013_03_25_14_05_09.mp4"), samples);
    if (marks != expected) {
        for (const EventMark& m : marks)
            qWarning() << "got" << int(m.kind) << m.timeMs << m.magnitudeG;
    }
    QCOMPARE(marks, expected);
}

void TestTelemetryEvents::thresholdsFromPreferences_data()
{
    QTest::addColumn<QString>("acceleration");
    QTest::addColumn<QString>("join");
    QTest::addColumn<double>("expectedG");
    QTest::addColumn<int>("expectedJoin");

    QTest::newRow("none stored") << QString() << QString() << 0.4 << 1000;
    QTest::newRow("stored") << "0.25" << "300" << 0.25 << 300;
    QTest::newRow("not numbers") << "strong" << "1s" << 0.4 << 1000;
    QTest::newRow("out of range") << "-1" << "100000" << 0.4 << 1000;
    QTest::newRow("zero g would mark every sample") << "0" << "0" << 0.4 << 0;
}

void TestTelemetryEvents::thresholdsFromPreferences()
{
    QFETCH(QString, acceleration);
    QFETCH(QString, join);
    QFETCH(double, expectedG);
    QFETCH(int, expectedJoin);
    QFile::remove(preferencesFilePath());
    if (!acceleration.isNull())
        writePreference(QLatin1String(kEventAccelerationKey), acceleration);
    if (!join.isNull())
        writePreference(QLatin1String(kEventJoinKey), join);
    const EventThresholds t = readEventThresholds();
    QCOMPARE(t.accelerationG, expectedG);
    QCOMPARE(t.joinMs, expectedJoin);

    // The stored threshold is the one detection uses: 0.25 g marks a 0.3 g jolt.
    if (acceleration == QLatin1String("0.25")) {
        auto s = drive();
        jolt(s, 4000, 38, 0);
        QCOMPARE(detectEventMarks(QStringLiteral("x.mp4"), s, t).size(), 1);
        QCOMPARE(detectEventMarks(QStringLiteral("x.mp4"), s).size(), 0);
    }
}

QTEST_GUILESS_MAIN(TestTelemetryEvents)
#include "test_telemetry_events.moc"
