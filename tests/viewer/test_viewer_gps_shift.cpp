// The GPS time shift through the real window: Ctrl+[ and Ctrl+] (Shift: 1 s)
// move the panel's readout, the note says the shift, the position tooltip
// tells it, the clip folder keeps it, and an export started from the
// viewer takes it.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "export/export_dialog.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "viewer/export_marks.h"
#include "viewer/main_window.h"
#include "viewer/on_screen_note.h"
#include "viewer/telemetry_shift.h"
#include "widgets/clear_button.h"
#include "widgets/widget_progress_a.h"

#include <QApplication>

#include <gst/gst.h>

#include <cmath>
#include <memory>

namespace W = TelemetryWriter;

namespace {

constexpr qint64 kStartWall = 1364220309000ll; // 2013-03-25 14:05:09
constexpr int kPositionMs = 2500;

// The panel's speed for the fix of second `s` of the steady drive (20 + s knots).
int speedOfSecond(int s)
{
    return int(std::floor(W::steadyFix(kStartWall, s).knots * 1.852 + 0.5));
}

void press(QKeyCombination key, int times = 1)
{
    for (int i = 0; i < times; ++i)
        pressKey(key.toCombined());
}

} // namespace

class TestViewerGpsShift : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { keepMapOffline(); }
    void init() { drives = freshViewerState(); }
    void cleanup() { drives.reset(); }

    void keysMoveTheReadout();

private:
    std::unique_ptr<FakeDrives> drives;
};

void TestViewerGpsShift::keysMoveTheReadout()
{
    ClipFolderFixture folder;
    const QString clip = folder.add(QStringLiteral("one_track.mp4"));
    QVERIFY(W::insertBeforeMoov(clip, W::telemetryBox(W::steadyDrive(kStartWall, 5))));

    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    listFolder(*w, folder.path());
    QVERIFY(w->currentPlayer() && w->currentPlayer()->clip());
    w->button(MainWindow::Pause)->click();
    w->OnSlotsProgress(kPositionMs);
    WidgetProgressA* panel = w->instrumentPanel();
    QCOMPARE(panel->speedShown().value, speedOfSecond(2));
    QVERIFY(!panel->positionDetails().contains(QStringLiteral("GPS shifted")));

    // Five steps of 0.1 s reach 2.0 s, still second 2; the sixth goes back to second 1.
    press(Qt::CTRL | Qt::Key_BracketRight, 5);
    QCOMPARE(panel->speedShown().value, speedOfSecond(2));
    press(Qt::CTRL | Qt::Key_BracketRight);
    QCOMPARE(panel->telemetryShiftMs(), qint64(600));
    QCOMPARE(panel->speedShown().value, speedOfSecond(1));
    QCOMPARE(w->onScreenNote()->text(), QStringLiteral("GPS shift +0.6 s"));
    QVERIFY(w->onScreenNote()->isVisible());
    QVERIFY2(panel->positionDetails().contains(QStringLiteral("GPS shifted +0.6 s against the video")),
             qPrintable(panel->positionDetails()));
    // The map follows the shifted fix.
    QCOMPARE(panel->series().sampleAt(kPositionMs).latitude, W::steadyFix(kStartWall, 1).latitude);

    // Shift: whole seconds, the other way.
    press(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft, 2);
    QCOMPARE(panel->telemetryShiftMs(), qint64(-1400));
    QCOMPARE(panel->speedShown().value, speedOfSecond(3));
    QCOMPARE(w->onScreenNote()->text(), QStringLiteral("GPS shift -1.4 s"));
    press(Qt::CTRL | Qt::Key_BracketLeft);
    QCOMPARE(panel->telemetryShiftMs(), qint64(-1500));
    press(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketRight);
    QCOMPARE(panel->telemetryShiftMs(), qint64(-500));
    QCOMPARE(panel->speedShown().value, speedOfSecond(3));

    // An export started from the viewer takes it.
    press(Qt::CTRL | Qt::Key_E);
    QVERIFY(w->exportMarks()->dialog());
    QCOMPARE(w->exportMarks()->dialog()->moment().telemetryShiftMs, qint64(-500));

    // The clip folder keeps it: a new window on the same folder starts with it.
    QString stored;
    QVERIFY(readPreference(TelemetryShift::preferenceKey(QFileInfo(clip).absolutePath()), stored));
    QCOMPARE(stored, QStringLiteral("-500"));
    w.reset();
    auto again = activeViewerWindow(answers);
    QVERIFY(again);
    listFolder(*again, folder.path());
    QCOMPARE(again->instrumentPanel()->telemetryShiftMs(), qint64(-500));
    again->button(MainWindow::Pause)->click();
    again->OnSlotsProgress(kPositionMs);
    QCOMPARE(again->instrumentPanel()->speedShown().value, speedOfSecond(3));

    // Another folder has its own (none).
    ClipFolderFixture other;
    const QString otherClip = other.add(QStringLiteral("one_track.mp4"));
    QVERIFY(W::insertBeforeMoov(otherClip, W::telemetryBox(W::steadyDrive(kStartWall, 5))));
    listFolder(*again, other.path());
    QCOMPARE(again->instrumentPanel()->telemetryShiftMs(), qint64(0));
    QCOMPARE(answers.messages, QStringList());
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerGpsShift test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_viewer_gps_shift.moc"
