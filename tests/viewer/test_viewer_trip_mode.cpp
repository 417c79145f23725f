// Trip mode in the real window on a trip of three real clips: the bar spans
// the trip, a release on it lands in the right clip at the right time,
// leaving the mode keeps the moment, frame steps and marks go across cuts.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "export/export_dialog.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "viewer/export_marks.h"
#include "viewer/main_window.h"
#include "viewer/trip_mode.h"
#include "viewer/trip_mode_button.h"
#include "widgets/clear_button.h"
#include "widgets/widget_progress_a.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gst/gst.h>

#include <memory>

using namespace TelemetryWriter;

namespace {


int shownFrame(MainWindow& w)
{
    return frameNumber(*w.currentPlayer()->picture(0, true));
}


} // namespace

class TestViewerTripMode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void barSpansTheTrip();
    void seekLandsInTheRightClip_data();
    void seekLandsInTheRightClip();
    void leavingKeepsTheMoment();
    void frameStepsCrossTheCut();
    void marksAcrossClips();
    void exportsAcrossClipsAsOneFile_data();
    void exportsAcrossClipsAsOneFile();
    void offersReencodingWhereClipsDiffer_data();
    void offersReencodingWhereClipsDiffer();

private:
    std::unique_ptr<FakeDrives> drives;
    std::unique_ptr<ClipFolderFixture> clips;
    DialogAnswers answers;
    std::unique_ptr<MainWindow> w;
};

void TestViewerTripMode::initTestCase()
{
    keepMapOffline();
}

void TestViewerTripMode::init()
{
    drives = freshViewerState();
    writePreference(QStringLiteral("viewer/tripmode"), QStringLiteral("off"));
    writePreference(QStringLiteral("viewer/tripgraph"), QStringLiteral("g"));
    // Three 2 s clips a second apart: one trip. A fix a second, 30 then 60 then 90 km/h.
    clips = std::make_unique<ClipFolderFixture>();
    for (int i = 0; i < 3; ++i) {
        Mp4Telemetry t;
        const qint64 start = 1364220300000 + i * 1000;
        t.startWallMs = start;
        QVector<GpsFix> fixes;
        for (int s = 0; s < 2; ++s)
            fixes.append(GpsFix{start + s * 1000, 37.5 + i * 0.001 + s * 0.0004, 127.0, (30 + 30 * i) / 1.852, true});
        t.gpsText = gpsText(fixes);
        for (int k = 0; k < 20; ++k)
            t.acc.append(AccRecord{quint32(k * 100), qint16(k == 10 && i == 1 ? 90 : 0), 0, 128});
        clips->add(QStringLiteral("frame_numbers.mp4"), telemetryBox(t));
    }
    w = activeViewerWindow(answers);
    QVERIFY(w);
    listFolder(*w, clips->path());
    QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 0);
    w->OnSlotspause();
}

void TestViewerTripMode::cleanup()
{
    w.reset();
    clips.reset();
    drives.reset();
}

void TestViewerTripMode::barSpansTheTrip()
{
    WidgetProgressA* panel = w->instrumentPanel();
    QVERIFY(!w->tripMode()->isOn()); // off by default
    QVERIFY(!panel->hasTripBar());
    w->OnSlotsProgress(1000);
    pressKey(Qt::Key_T);
    QVERIFY(w->tripMode()->isOn());
    QVERIFY(w->tripModeButton()->isChecked());
    QString kept;
    QVERIFY(readPreference(QStringLiteral("viewer/tripmode"), kept));
    QCOMPARE(kept, QStringLiteral("on"));
    QVERIFY(panel->hasTripBar());
    const TripTimeline& trip = w->tripMode()->timeline();
    QCOMPARE(trip.rows().count(), 3);
    QCOMPARE(panel->rangeMaximum(), int(trip.lengthMs()));
    QVERIFY(qAbs(trip.lengthMs() - 6000) < 100);
    QCOMPARE(panel->tripBar().cutsMs.size(), 2);
    QCOMPARE(panel->timeTextShown(), QStringLiteral("00:01/00:06"));
    QCOMPARE(panel->clockTextShown(), QStringLiteral("14:05:01"));
    // The G trace of all three clips along the bar, then their speed (key G).
    QCOMPARE(panel->tripBar().samples.size(), panel->tripBar().samples.size());
    QVERIFY(panel->tripBar().samples.last().timeMs > trip.offsetMs(2));
    QCOMPARE(panel->marks().size(), 1); // the jolt in the second clip, at its trip time
    QVERIFY(qAbs(panel->marks()[0].timeMs - (trip.offsetMs(1) + 1000)) <= 100);
    pressKey(Qt::Key_G);
    QVERIFY(w->tripMode()->showsSpeed());
    QVERIFY(panel->tripBar().speedGraph);
    QVERIFY(!WidgetProgressA::tripGraphLines(panel->tripBar(), panel->width()).isEmpty());
    QVERIFY(readPreference(QStringLiteral("viewer/tripgraph"), kept));
    QCOMPARE(kept, QStringLiteral("speed"));
    // The button turns it off again.
    QTest::mouseClick(w->tripModeButton(), Qt::LeftButton);
    QVERIFY(!w->tripMode()->isOn());
    QVERIFY(!panel->hasTripBar());
    QVERIFY(!w->tripMode()->toggleGraph()); // G means nothing outside trip mode
}

void TestViewerTripMode::seekLandsInTheRightClip_data()
{
    QTest::addColumn<int>("clip");
    QTest::addColumn<int>("clipMs");
    QTest::newRow("first clip") << 0 << 500;
    QTest::newRow("second clip") << 1 << 1000;
    QTest::newRow("third clip") << 2 << 1500;
    QTest::newRow("back in the first") << 0 << 1800;
}

void TestViewerTripMode::seekLandsInTheRightClip()
{
    QFETCH(int, clip);
    QFETCH(int, clipMs);
    w->tripMode()->setOn(true);
    WidgetProgressA* panel = w->instrumentPanel();
    // From the last clip, so every row means a move.
    w->clipListWidget()->setCurrentRow(2);
    w->OnSlotspause();
    QTRY_VERIFY(panel->hasTripBar() && w->tripMode()->timeline().isValid());
    const qint64 target = w->tripMode()->timeline().offsetMs(clip) + clipMs;
    clickBar(panel, target);
    QCOMPARE(w->clipListWidget()->currentRow(), clip);
    QCOMPARE(w->currentPlayer()->clip(), w->clipListWidget()->clipAt(clip));
    // Within a pixel of the bar, about 10 ms here.
    const qint64 pixelMs = panel->rangeMaximum() / (panel->width() - 14) + 1;
    QVERIFY2(qAbs(w->currentPlayer()->positionMs() - clipMs) <= pixelMs,
             qPrintable(QString::number(w->currentPlayer()->positionMs())));
    QVERIFY(qAbs(shownFrame(*w) - clipMs * 30 / 1000) <= 1);
    QVERIFY(!w->isPlaying()); // paused it was, paused it stays
    QVERIFY(qAbs(panel->currentValue() - target) <= pixelMs);
}

void TestViewerTripMode::leavingKeepsTheMoment()
{
    w->tripMode()->setOn(true);
    WidgetProgressA* panel = w->instrumentPanel();
    clickBar(panel, w->tripMode()->timeline().offsetMs(1) + 700);
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    const qint64 at = w->currentPlayer()->positionMs();
    pressKey(Qt::Key_T);
    QVERIFY(!panel->hasTripBar());
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    QCOMPARE(w->currentPlayer()->positionMs(), at);
    QCOMPARE(panel->rangeMaximum(), int(w->currentPlayer()->durationMs()));
    QCOMPARE(qint64(panel->currentValue()), at);
    QVERIFY(panel->clockTextShown().isEmpty());
    // And back: the same moment on the trip's bar.
    pressKey(Qt::Key_T);
    QCOMPARE(qint64(panel->currentValue()), w->tripMode()->timeline().offsetMs(1) + at);
}

void TestViewerTripMode::frameStepsCrossTheCut()
{
    w->tripMode()->setOn(true);
    pressKey(Qt::Key_End); // near the end of the first clip
    pressKey(Qt::Key_Period);
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    QCOMPARE(shownFrame(*w), 59); // its last frame
    pressKey(Qt::Key_Period);
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    QCOMPARE(shownFrame(*w), 0);
    QVERIFY(!w->isPlaying());
    pressKey(Qt::Key_Period);
    QCOMPARE(shownFrame(*w), 1);
    pressKey(Qt::Key_Comma);
    pressKey(Qt::Key_Comma);
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    QCOMPARE(shownFrame(*w), 59);
    QVERIFY(!w->isPlaying());
    // The frame buttons too.
    w->button(MainWindow::FrameForward)->click();
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    QCOMPARE(shownFrame(*w), 0);
    // Outside trip mode a clip's end is its end.
    w->tripMode()->setOn(false);
    pressKey(Qt::Key_Comma);
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    QCOMPARE(shownFrame(*w), 0);
}

void TestViewerTripMode::marksAcrossClips()
{
    w->tripMode()->setOn(true);
    WidgetProgressA* panel = w->instrumentPanel();
    const TripTimeline trip = w->tripMode()->timeline();
    clickBar(panel, 1000);
    pressKey(Qt::Key_I);
    clickBar(panel, trip.offsetMs(2) + 500);
    QCOMPARE(w->clipListWidget()->currentRow(), 2);
    pressKey(Qt::Key_O);
    ExportMarks* marks = w->exportMarks();
    QVERIFY(marks->inMark() && marks->outMark());
    QCOMPARE(marks->inMark()->clip, w->clipListWidget()->clipAt(0));
    QCOMPARE(marks->outMark()->clip, w->clipListWidget()->clipAt(2));
    QVERIFY(qAbs(panel->segmentInMs() - 1000) <= 20);
    QVERIFY(qAbs(panel->segmentOutMs() - (trip.offsetMs(2) + 500)) <= 20);
    // In the clip on screen the piece runs from its start to the out mark.
    QVERIFY(!marks->marks().inMs);
    QVERIFY(marks->marks().outMs);
    // An in mark after the out mark, in a later clip, drops it.
    clickBar(panel, trip.offsetMs(2) + 1500);
    pressKey(Qt::Key_I);
    QVERIFY(!marks->outMark());
    QCOMPARE(marks->inMark()->clip, w->clipListWidget()->clipAt(2));
    // Back in the first clip an out mark drops the later in mark.
    clickBar(panel, 1500);
    pressKey(Qt::Key_O);
    QVERIFY(!marks->inMark());
    QCOMPARE(marks->outMark()->clip, w->clipListWidget()->clipAt(0));
    // Leaving trip mode keeps only the marks of the clip on screen.
    clickBar(panel, trip.offsetMs(1) + 200);
    pressKey(Qt::Key_I);
    pressKey(Qt::Key_T);
    QVERIFY(marks->inMark());
    QVERIFY(!marks->outMark());
    QVERIFY(qAbs(panel->segmentInMs() - 200) <= 20);
}

void TestViewerTripMode::exportsAcrossClipsAsOneFile_data()
{
    QTest::addColumn<bool>("marked");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("name"); // the name the dialog offers
    // In 1.2 s into the first clip (from its key frame at 1 s), out 0.5 s into the third.
    QTest::newRow("marks in two clips") << true << 1.0 + 2.0 + 0.5 << QStringLiteral("_0m01s-REC_");
    QTest::newRow("the whole trip") << false << 6.0 << QStringLiteral("_trip.mp4");
}

// The export dialog of trip mode writes one file across the trip's clips,
// copied: its length, one chapter per clip, read back by ffprobe.
void TestViewerTripMode::exportsAcrossClipsAsOneFile()
{
    QFETCH(bool, marked);
    QFETCH(double, seconds);
    QFETCH(QString, name);
    w->tripMode()->setOn(true);
    WidgetProgressA* panel = w->instrumentPanel();
    const TripTimeline trip = w->tripMode()->timeline();
    if (marked) {
        clickBar(panel, 1200);
        pressKey(Qt::Key_I);
        clickBar(panel, trip.offsetMs(2) + 500);
        pressKey(Qt::Key_O);
    }
    QVERIFY(w->exportMarks()->openDialog());
    ExportDialog* d = w->exportMarks()->dialog();
    QVERIFY(d && d->isVisible());
    if (marked) {
        QCOMPARE(d->kind(), ExportDialog::Segment);
        const QStringList names{w->clipListWidget()->clipAt(0)->fileInfo().fileName(),
                                w->clipListWidget()->clipAt(2)->fileInfo().fileName()};
        QVERIFY2(d->momentText().contains(names[0]) && d->momentText().contains(names[1]), qPrintable(d->momentText()));
    } else {
        d->setKind(ExportDialog::TripVideo);
        QCOMPARE(d->kind(), ExportDialog::TripVideo);
    }
    QVERIFY2(d->fileName().contains(name), qPrintable(d->fileName()));
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("trip.mp4"));
    d->setFileName(file);
    QSignalSpy done(d, &ExportDialog::exportFinished);
    d->startButton()->click();
    QVERIFY(done.wait(60000));
    QVERIFY2(done.first().first().toBool(), qPrintable(d->statusText()));

    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-show_streams", "-show_chapters", file});
    QVERIFY(probe.waitForFinished(60000));
    const QJsonObject info = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    const QJsonArray streams = info[QStringLiteral("streams")].toArray();
    QCOMPARE(streams.size(), 2);
    const double length = streams[0][QStringLiteral("duration")].toString().toDouble();
    QVERIFY2(qAbs(length - seconds) <= 0.05, qPrintable(QString::number(length)));
    QCOMPARE(info[QStringLiteral("chapters")].toArray().size(), 3);
}

void TestViewerTripMode::offersReencodingWhereClipsDiffer_data()
{
    QTest::addColumn<int>("reply");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
}

// A trip of two clips of different picture sizes: the dialog says how they
// differ and offers re-encoding; yes writes one file in the first clip's
// format, no writes nothing.
void TestViewerTripMode::offersReencodingWhereClipsDiffer()
{
    QFETCH(int, reply);
    ClipFolderFixture differing;
    differing.add(QStringLiteral("whole_h264_640x360.mp4"));
    differing.add(QStringLiteral("whole_h264_2048x1152.mp4"));
    listFolder(*w, differing.path());
    QTRY_COMPARE(w->clipListWidget()->count(), 2);
    w->clipListWidget()->setCurrentRow(0);
    QTRY_VERIFY(w->currentPlayer() && w->currentPlayer()->clip() == w->clipListWidget()->clipAt(0));
    w->OnSlotspause();
    QVERIFY(w->exportMarks()->openDialog());
    ExportDialog* d = w->exportMarks()->dialog();
    d->setKind(ExportDialog::TripVideo);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("trip.mp4"));
    d->setFileName(file);
    answers.messages.clear();
    answers.replies = {reply};
    QSignalSpy done(d, &ExportDialog::exportFinished);
    d->startButton()->click();
    QVERIFY(done.wait(120000));
    QCOMPARE(answers.messages.size(), 1);
    QVERIFY2(answers.messages[0].contains(QStringLiteral("cannot be joined as they are"))
                 && answers.messages[0].contains(QStringLiteral("size 2048x1152 against 640x360")),
             qPrintable(answers.messages[0]));
    QCOMPARE(done.first().first().toBool(), reply == QMessageBox::Yes);
    if (reply != QMessageBox::Yes) {
        QVERIFY2(d->statusText().contains(QStringLiteral("cannot be joined without re-encoding")), qPrintable(d->statusText()));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-show_streams", file});
    QVERIFY(probe.waitForFinished(60000));
    const QJsonArray streams = QJsonDocument::fromJson(probe.readAllStandardOutput()).object()[QStringLiteral("streams")].toArray();
    QCOMPARE(streams.size(), 2);
    QCOMPARE(streams[0][QStringLiteral("width")].toInt(), 640);
    QCOMPARE(streams[0][QStringLiteral("height")].toInt(), 360);
    QVERIFY(qAbs(streams[0][QStringLiteral("duration")].toString().toDouble() - 4.0) <= 2 / 30.0);
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerTripMode test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_viewer_trip_mode.moc"
