// Snapshots carry the fix of their moment: Exif GPS tags in a JPEG, text
// chunks in a PNG, read back by exiftool -n -j. Through the real window, on
// a real clip with the camera's telemetry.

#include <QtTest>

#include "viewer_fixture.h"

#include "map/web_engine_environment.h"
#include "player/player.h"
#include "viewer/main_window.h"
#include "viewer/telemetry_shift.h"
#include "widgets/clear_button.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gst/gst.h>

#include <cmath>
#include <memory>

namespace W = TelemetryWriter;

namespace {

// Milliseconds that spell the camera's wall clock as if it were UTC. The real instant depends on
// the zone the clock is read in: at UTC+9, 14:05:09 is 05:05:09 UTC.
constexpr qint64 kStartWall = 1364220309000ll; // 2013-03-25 14:05:09 on the camera's clock
// Halfway between two fixes, so the 40 ms seek tolerance (2460 to 2540) can't move the moment into
// another second.
constexpr int kPositionMs = 2500;

// The steady drive with a course that changes every second.
W::Mp4Telemetry drive()
{
    // The course is 0, 12.5, 25, 37.5 and 50 degrees for seconds 0 to 4, so the value read back
    // tells which fix was written.
    W::Mp4Telemetry t = W::steadyDrive(kStartWall, 5);
    QVector<W::GpsFix> fixes;
    for (int s = 0; s < 5; ++s) {
        fixes.append(W::steadyFix(kStartWall, s));
        fixes.back().course = 12.5 * s;
    }
    t.gpsText = W::gpsText(fixes);
    return t;
}

// Returns an empty object on a timeout, a non-zero exit code or output that isn't JSON. exiftool
// prints an array with one object per file, hence at(0).
QJsonObject exiftool(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("exiftool"), {"-n", "-j", file});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject();
}

} // namespace

// Each data row builds its own clip folder and window, pauses, seeks, takes a snapshot through the
// button and reads the saved file back with exiftool. The drives object is renewed before each run
// and released after it.
class TestViewerSnapshotGps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { keepMapOffline(); }
    void init() { drives = freshViewerState(); }
    void cleanup() { drives.reset(); }

    void tagsReadBack_data();
    void tagsReadBack();
    void noFixNoTags();

private:
    std::unique_ptr<FakeDrives> drives;
};

void TestViewerSnapshotGps::tagsReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("shiftMs");
    QTest::addColumn<int>("second"); // the fix shown
    QTest::newRow("JPEG") << "a.jpg" << qint64(0) << 2;
    QTest::newRow("PNG") << "a.png" << qint64(0) << 2;
    // The moment 2500 ms less the 1000 ms shift is 1500 ms, which falls to fix 1. The expected
    // time of day stays the same as in the other rows.
    QTest::newRow("JPEG, GPS 1 s later") << "b.jpg" << qint64(1000) << 1;
}

void TestViewerSnapshotGps::tagsReadBack()
{
    QFETCH(QString, name);
    QFETCH(qint64, shiftMs);
    QFETCH(int, second);
    ClipFolderFixture folder;
    const QString clip = folder.add(QStringLiteral("one_track.mp4"));
    QVERIFY(W::insertBeforeMoov(clip, W::telemetryBox(drive())));
    QTemporaryDir out;
    // Declared before the window, so it is destroyed after it.
    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    listFolder(*w, folder.path());
    // Paused before the seek, as a running clip would drift out of the tolerance checked below.
    w->button(MainWindow::Pause)->click();
    if (shiftMs)
        w->telemetryShift()->step(shiftMs);
    w->OnSlotsProgress(kPositionMs);
    const qint64 at = w->currentPlayer()->positionMs();
    QVERIFY2(qAbs(at - kPositionMs) <= 40, qPrintable(QString::number(at)));
    answers.fileNames << out.filePath(name);
    w->button(MainWindow::Snapshot)->click();
    QCOMPARE(answers.messages, QStringList());

    const QJsonObject tags = exiftool(out.filePath(name));
    QVERIFY2(!tags.isEmpty(), "exiftool read nothing");
    const W::GpsFix fix = W::steadyFix(kStartWall, second);
    // Goes through QVariant so that a number given as a JSON string also converts. An absent key
    // reads as 0, so expected values should not be 0.
    const auto near = [&](const char* key, double expected, double tolerance) {
        const double v = tags.value(QLatin1String(key)).toVariant().toDouble();
        return std::fabs(v - expected) <= tolerance;
    };
    const QByteArray json = QJsonDocument(tags).toJson(QJsonDocument::Compact);
    QVERIFY2(near("GPSLatitude", fix.latitude, 1e-6), json.constData());
    QVERIFY2(near("GPSLongitude", fix.longitude, 1e-6), json.constData());
    // Speed is expected in whole km/h, rounded half up: 10 knots would be 18.52, so 19.
    QVERIFY2(near("GPSSpeed", std::floor(fix.knots * 1.852 + 0.5), 0.01), json.constData());
    QVERIFY2(near("GPSTrack", 12.5 * second, 0.01), json.constData());
    // The camera's 14:05:11.5 on a clock of UTC+9 (this test's zone, as the
    // exports read it): 05:05:11.5 UTC.
    QString time = tags.value(QLatin1String("GPSDateTime")).toString();
    // Either date spelling passes, and comparing only the start leaves out fractions and any zone
    // suffix.
    QVERIFY2(time.startsWith(QStringLiteral("2013:03:25 05:05:11")) || time.startsWith(QStringLiteral("2013-03-25T05:05:11")),
             json.constData());
    if (name.endsWith(QLatin1String(".jpg"))) {
        QCOMPARE(tags.value(QLatin1String("GPSLatitudeRef")).toString(), QStringLiteral("N"));
        QCOMPARE(tags.value(QLatin1String("GPSLongitudeRef")).toString(), QStringLiteral("E"));
        QCOMPARE(tags.value(QLatin1String("GPSSpeedRef")).toString(), QStringLiteral("K"));
        QCOMPARE(tags.value(QLatin1String("GPSTrackRef")).toString(), QStringLiteral("T"));
    }
    // Still the picture on screen.
    QCOMPARE(QImage(out.filePath(name)).size(), QSize(640, 360));
}

void TestViewerSnapshotGps::noFixNoTags()
{
    // The clip is used as it comes, with no telemetry box inserted.
    ClipFolderFixture folder({"one_track.mp4"});
    QTemporaryDir out;
    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    listFolder(*w, folder.path());
    w->button(MainWindow::Pause)->click();
    answers.fileNames << out.filePath(QStringLiteral("c.jpg"));
    w->button(MainWindow::Snapshot)->click();
    const QJsonObject tags = exiftool(out.filePath(QStringLiteral("c.jpg")));
    // Must be checked first: an empty result would also lack GPSLatitude and let the next check
    // pass.
    QVERIFY(!tags.isEmpty());
    QVERIFY(!tags.contains(QLatin1String("GPSLatitude")));
    QCOMPARE(tags.value(QLatin1String("FileType")).toString(), QStringLiteral("JPEG"));
}

int main(int argc, char** argv)
{
    // The exports' offset rule reads the camera's clock in this computer's zone.
    qputenv("TZ", "Asia/Seoul");
    prepareWebEngineEnvironment();
    // Takes GStreamer's own options out of argc and argv before Qt and the test runner parse them.
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerSnapshotGps test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_viewer_snapshot_gps.moc"
