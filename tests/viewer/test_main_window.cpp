// The viewer window driven as a user drives it: real clips, the real
// pipeline (sound to a fake sink), dialogs answered by DialogAnswers.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/sound_volume.h"
#include "player/video_view.h"
#include "settings/config_window.h"
#include "settings/card_files.h"
#include "fixtures/drives/fake_drives.h"
#include "fixtures/drives/hostile_entries.h"
#include "fixtures/drives/tmpfs_mount.h"
#include "fixtures/faults/write_faults.h"
#include "app/extra_text.h"
#include "app/safe_file_write.h"
#include "widgets/widget_progress_a.h"
#include "widgets/widget_volume.h"
#include "viewer/folder_chooser.h"
#include "viewer/front_window.h"
#include "viewer/folder_fill.h"
#include "viewer/main_window.h"
#include "viewer/card_notes.h"
#include "viewer/on_screen_note.h"
#include "viewer/snapshot_layout.h"
#include "widgets/clear_button.h"
#include "widgets/icon_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QWebEngineView>
#include <QProcess>
#include <QSignalSpy>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <gst/gst.h>

#include <memory>
#include <optional>

using TelemetryWriter::TrailerRecord;

namespace {

// The runner keeps a reference to the answers, so they must outlive the window. The tests declare
// DialogAnswers before the window for this reason: locals are destroyed in reverse order, and the
// window goes first.
std::unique_ptr<MainWindow> makeWindow(DialogAnswers& answers)
{
    auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    w->setDialogRunner([&answers](QDialog& d) { return answers(d); });
    w->move(40, 30);
    w->show();
    return w;
}

// Tests compare this pointer with the player's clip. A fixture may list the same video file
// several times, so identity tells which row is playing where the content could not.
Clip* clipOfRow(MainWindow& w, int row)
{
    return w.clipListWidget()->clipAt(row);
}

// Plays the current clip from just before its end.
void seekNearEnd(MainWindow& w)
{
    // Leaves 250 ms to play, so a 5000 ms clip is moved to 4750. The duration must be known by
    // now, or the target falls below zero; callers first wait for the panel's range or for a
    // position above 0.
    w.OnSlotsProgress(int(w.currentPlayer()->durationMs()) - 250);
}

// The weights add up to 1, so a grey pixel keeps its value: (100, 100, 100) gives 100.
// cardAdjustmentFromStart relies on that scale for its formula.
double luma(QRgb c)
{
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

// The image is null until the surface has received a frame, so a test waits for a non-null one
// before it compares pictures.
QImage shownFrame(MainWindow& w)
{
    return w.mainVideoView()->surface()->currentFrame();
}

} // namespace

// Drives a MainWindow through its buttons, mouse events and slots and checks what its widgets,
// player and files show afterwards. Qt Test runs the private slots in the order declared, with
// init and cleanup around each one and around each row of a _data function. The drives are shared
// through a member that those two renew; windows and answers are locals of each test, so a window
// is gone before cleanup takes the drives away.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsEmptyWithControlsOff();
    void folderOfThreeClipsLoops();
    void oneClipStopsAtItsEnd();
    void nextAndPreviousWrap();
    void progressClickMovesWithoutPlayChange_data();
    void progressClickMovesWithoutPlayChange();
    void telemetryGatesMapAndSpeed();
    void cardAdjustmentFromStart();
    void cardAdjustmentAfterSettings();
    void hostileCardDoesNotHang();
    void settingsTakeSpeedUnitBack();
    void cameraCardComesAndGoes();
    void settingsEditorIsOneInstance();
    void fullScreenAndBack();
    void rightReleaseOutsideVideoStaysNormal();
    void panModeLocksListAndMap();
    void zoomActsOnMainView();
    void volumeButtonMutes();
    void snapshot_data();
    void snapshot();
    void snapshotOfTwoChannels();
    void snapshotBeforePlaying();
    void snapshotAsksBeforeReplacing_data();
    void snapshotAsksBeforeReplacing();
    void snapshotNeverLeavesAPartialFile_data();
    void snapshotNeverLeavesAPartialFile();
    void printToPdf();
    void openFileAppendsWithoutPlaying();
    void folderDialog();
    void dropOpensFolderOrClips_data();
    void dropOpensFolderOrClips();
    void emptyFolderIsRefused();
    void unopenableClipIsReportedAndSkipped();
    void unknownLanguageShowsKorean();
    void logoOpensHomePage();
    void focusRequestBringsWindowBack();

private:
    // A card whose value files give these brightness and contrast levels.
    bool addCard(char brightLevel, char contrastLevel)
    {
        // Each value file holds one byte with the level as its numeric value: 1 is the byte 1, not
        // the digit '1'. Returns false when a write fails, and the second file is not tried if the
        // first failed, so callers wrap the call in QVERIFY.
        const QString card = drives->add(QStringLiteral("CARD"), QStringLiteral("QB731"));
        drives->install();
        return writeBytes(card + "/setting/setbrightvalue.dat", QByteArray(1, brightLevel))
            && writeBytes(card + "/setting/setcontrastvalue.dat", QByteArray(1, contrastLevel));
    }

    // Set by init and released by cleanup, so it is valid in a test body and a card added by one
    // test is gone for the next.
    std::unique_ptr<FakeDrives> drives;
    // Collects what openUrl receives and is not emptied between tests. logoOpensHomePage compares
    // the whole list, so another test that registers openUrl would have to clear it.
    QStringList opened;

public slots:
    // Kept out of the private slots because Qt Test would run it as a test there. It still has to
    // be a slot, since QDesktopServices calls it by name.
    void openUrl(const QUrl& url) { opened << url.toString(); }
};

// Runs once before the first test, so the map is kept offline before a window with a map view
// exists.
void TestMainWindow::initTestCase()
{
    keepMapOffline();
}

void TestMainWindow::init()
{
    // The new state is built before the assignment would destroy an old one, so cleanup has to
    // have emptied the pointer first; otherwise two sets of fake drives would overlap.
    drives = freshViewerState();
}

void TestMainWindow::cleanup()
{
    // Qt Test calls this after a failed or skipped test too, so fake drives do not leak into the
    // next one.
    drives.reset();
}

// The state before any clip is listed: commands that need a clip are off, while opening a folder
// is possible. The last check makes sure that starting up asked or reported nothing.
void TestMainWindow::startsEmptyWithControlsOff()
{
    DialogAnswers answers;
    auto w = makeWindow(answers);
    QCOMPARE(w->size(), QSize(1024, 645));
    QCOMPARE(w->windowTitle(), QStringLiteral("QB731 Viewer"));
    QVERIFY(w->button(MainWindow::Play)->isVisible());
    QVERIFY(!w->button(MainWindow::Pause)->isVisible());
    for (auto b : {MainWindow::Play, MainWindow::Stop, MainWindow::NextFile, MainWindow::Snapshot, MainWindow::Print})
        QVERIFY(!w->button(b)->isEnabled());
    QVERIFY(!w->volumeLevel()->isEnabled());
    QVERIFY(w->button(MainWindow::FolderOpen)->isEnabled());
    // Only the beginning is compared, so the key named in the brackets is left open here. The next
    // line pins a whole tip, key included.
    QVERIFY(w->button(MainWindow::Play)->tipText.startsWith(uiText(48) + QLatin1String(" (")));
    QCOMPARE(w->button(MainWindow::ZoomOne)->tipText, uiText(63) + QLatin1String(" (0)"));
    QVERIFY(!w->secondVideoView()->isVisible());
    // The normal place of the main view, x from 22 to 661 and y from 32 to 391. fullScreenAndBack
    // and rightReleaseOutsideVideoStaysNormal use the same numbers, so a change of layout touches
    // all three.
    QCOMPARE(w->mainVideoView()->geometry(), QRect(22, 32, 640, 360));
    // No context menu anywhere, the list's scroll bar included.
    for (QWidget* child : w->findChildren<QWidget*>())
        QVERIFY2(child->contextMenuPolicy() == Qt::NoContextMenu, qPrintable(child->objectName()));
    QVERIFY(answers.messages.isEmpty());
}

// Runs each clip out to its end and expects the next row to start by itself, with the last row
// followed by the first. The middle clip is an AVI between two MP4 files, so the change of clip
// also crosses container formats.
void TestMainWindow::folderOfThreeClipsLoops()
{
    ClipFolderFixture clips({"one_track.mp4", "mjpeg_pcm.avi", "one_track.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    QCOMPARE(w->clipListWidget()->count(), 3);
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 0));
    QVERIFY(w->isPlaying());
    QVERIFY(w->button(MainWindow::Pause)->isVisible());
    QVERIFY(w->button(MainWindow::Stop)->isEnabled());
    QCOMPARE(w->folderPathLabel()->text(), clips.path());
    // The panel's range follows the clip's length, so a maximum above 4000 shows that the length
    // is known. seekNearEnd needs it in the loop below.
    QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 4000);

    // Expected rows after the ends of rows 0, 1 and 2; the final 0 is the wrap from last to first.
    for (int next : {1, 2, 0}) {
        seekNearEnd(*w);
        // Polls because the change comes from the clip's real end: 250 ms are still to be played,
        // and then the next clip has to open.
        QTRY_COMPARE_WITH_TIMEOUT(w->clipListWidget()->currentRow(), next, 5000);
        QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, next));
        QVERIFY(w->isPlaying());
        QVERIFY(w->updateTick().isActive());
        // Waits until the new clip really runs, so the next round's seek does not act on a clip
        // that is still starting.
        QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);
    }
    QVERIFY(answers.messages.isEmpty());
}

// The counterpart of folderOfThreeClipsLoops: with one row there is no other clip to go to, so the
// end stops playback, rewinds to 0 and keeps the row selected instead of playing it again.
void TestMainWindow::oneClipStopsAtItsEnd()
{
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);
    seekNearEnd(*w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isPlaying(), 5000);
    QVERIFY(w->button(MainWindow::Play)->isVisible());
    QVERIFY(!w->button(MainWindow::Pause)->isVisible());
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    QCOMPARE(w->clipListWidget()->count(), 1);
    QCOMPARE(w->currentPlayer()->positionMs(), 0);
    // Polled, unlike the checks above, because the tick may still be active for a moment after
    // playback has stopped.
    QTRY_VERIFY(!w->updateTick().isActive());
}

// Steps 2, 0, 2, 1: forward over the end, back over the beginning, then an ordinary step back. The
// three files are copies of one clip, so clipOfRow's pointers show that the player changed along
// with the selection.
void TestMainWindow::nextAndPreviousWrap()
{
    ClipFolderFixture clips({"one_track.mp4", "one_track.mp4", "one_track.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    // Selecting a row opens its clip before the call returns, which is why the next line checks
    // the player without waiting.
    w->clipListWidget()->setCurrentRow(2);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 2));
    w->button(MainWindow::NextFile)->click();
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 0));
    QVERIFY(w->isPlaying());
    w->button(MainWindow::PreviousFile)->click();
    QCOMPARE(w->clipListWidget()->currentRow(), 2);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 2));
    w->button(MainWindow::PreviousFile)->click();
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
}

void TestMainWindow::progressClickMovesWithoutPlayChange_data()
{
    QTest::addColumn<bool>("playing");
    QTest::newRow("paused") << false;
    QTest::newRow("playing") << true;
}

// A click on the progress bar must move the player, the panel, the map and the speed together and
// leave playing or paused as it was. Both states are run because a seek that pauses or resumes
// would go unnoticed in one of them.
void TestMainWindow::progressClickMovesWithoutPlayChange()
{
    QFETCH(bool, playing);
    QVector<TrailerRecord> records;
    // Gives 37.50/127.00 at speed 40 up to 37.54/127.04 at speed 44. No two records share a value,
    // so the map and the speed show which one was chosen.
    for (int i = 0; i < 5; ++i)
        records.append({37.5 + i * 0.01, 127.0 + i * 0.01, 40 + i, 0, 0, 128});
    ClipFolderFixture clips;
    clips.add("mjpeg_pcm.avi", TelemetryWriter::aviTrailer(records));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    WidgetProgressA* panel = w->instrumentPanel();
    QTRY_VERIFY(panel->rangeMaximum() > 4000);
    QCOMPARE(panel->series().samples.size(), 5);
    if (!playing)
        w->button(MainWindow::Pause)->click();
    QTRY_VERIFY(!shownFrame(*w).isNull());
    // Kept for the comparison after the click, which proves that the picture on screen changed and
    // not just the numbers.
    const QImage before = shownFrame(*w);

    // A click at 70 % of the bar, through the window's own routing of the
    // panel's mouse events.
    const int x = 2 + (panel->width() - 14) * 7 / 10;
    QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
    // The expected time comes from the same x through the panel's own conversion, so a change to
    // the bar's margins does not need a second formula here.
    const int target = WidgetProgressA::seekTarget(x, 0, panel->rangeMaximum(), panel->width());
    // The 150 ms leave room for the seek and, in the playing row, for the time that passes before
    // this check.
    QVERIFY(qAbs(w->currentPlayer()->positionMs() - target) < 150);
    // Exact only when paused: while playing, the panel may already have moved on from the target.
    if (!playing)
        QCOMPARE(panel->currentValue(), target);
    const TelemetrySample expected = panel->series().sampleAt(target);
    QCOMPARE(w->map()->currentLatitude(), expected.latitude);
    QCOMPARE(w->map()->currentLongitude(), expected.longitude);
    QCOMPARE(panel->speedShown().value, expected.speed);
    QTRY_VERIFY(meanDifference(shownFrame(*w), before) > 1.0);
    QCOMPARE(w->isPlaying(), playing);
    // A change of state that arrives late, after the seek has settled, would slip past the check
    // above, so the state is looked at again after 300 ms.
    QTest::qWait(300);
    QCOMPARE(w->isPlaying(), playing);
    QCOMPARE(w->currentPlayer()->isPaused(), !playing);
}

// Visits the samples in order on one window, because a rejected sample shows itself by what stays
// from the one before. Taken alone or in another order, the expected values below would not hold.
void TestMainWindow::telemetryGatesMapAndSpeed()
{
    // lat/lon 0 is no position: neither the map nor the speed moves; a speed
    // above 241 is shown as 0.
    const QVector<TrailerRecord> records = {
        {37.50, 127.00, 100, 0, 0, 128},
        {0.0, 127.10, 50, 0, 0, 128},
        {37.52, 0.0, 60, 0, 0, 128},
        {37.53, 127.03, 250, 0, 0, 128},
        {37.54, 127.04, 241, 0, 0, 128},
    };
    struct Expect {
        double lat, lon;
        int speed;
    };
    // Record 1 has latitude 0 and record 2 longitude 0, so both keep what record 0 set. Record 3
    // moves the map, but its 250 shows as 0. Record 4 sits exactly on the limit of 241 and is
    // still shown.
    const Expect shown[] = {{37.50, 127.00, 100}, {37.50, 127.00, 100}, {37.50, 127.00, 100},
                            {37.53, 127.03, 0},   {37.54, 127.04, 241}};
    ClipFolderFixture clips;
    clips.add("mjpeg_pcm.avi", TelemetryWriter::aviTrailer(records));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    // Paused so that playback does not move the map or the speed between a seek and its checks.
    w->button(MainWindow::Pause)->click();
    const QVector<TelemetrySample> samples = w->instrumentPanel()->series().samples;
    QCOMPARE(samples.size(), 5);
    for (int i = 0; i < 5; ++i) {
        // 20 ms past the sample's own time, so the lookup lands inside that sample and not on its
        // edge, where rounding could choose the one before.
        w->OnSlotsProgress(samples[i].timeMs + 20);
        QVERIFY2(qAbs(w->map()->currentLatitude() - shown[i].lat) < 1e-6, qPrintable(QString::number(i)));
        QVERIFY(qAbs(w->map()->currentLongitude() - shown[i].lon) < 1e-6);
        QCOMPARE(w->instrumentPanel()->speedShown().value, shown[i].speed);
    }
}

// Takes the frame at 1000 ms once without a card and once with one, then checks the pixels against
// the adjustment worked out by hand. The card is in place before the second window is made, so the
// values must be there from the start, without the settings dialog.
void TestMainWindow::cardAdjustmentFromStart()
{
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    // The same frame without a card, for comparison.
    auto plain = makeWindow(answers);
    listFolder(*plain, clips.path());
    // Both windows pause and seek to the same time. Otherwise the two pictures could be different
    // frames, and the comparison by pixel would mean nothing.
    plain->button(MainWindow::Pause)->click();
    plain->OnSlotsProgress(1000);
    const QImage reference = *plain->currentPlayer()->picture(0, true);
    QCOMPARE(plain->videoBrightness(), 0);
    QCOMPARE(plain->videoContrast(), 100);
    // The first window goes before the card is added, so it cannot react to the card and just one
    // window is alive at a time.
    plain.reset();

    QVERIFY(addCard(1, 7));
    auto w = makeWindow(answers);
    // Levels 1 and 7 on the card become -60 and 160 in the window. These are the numbers used in
    // the formula further down.
    QCOMPARE(w->videoBrightness(), -60);
    QCOMPARE(w->videoContrast(), 160);
    listFolder(*w, clips.path());
    w->button(MainWindow::Pause)->click();
    w->OnSlotsProgress(1000);
    const QImage adjusted = *w->currentPlayer()->picture(0, true);
    QCOMPARE(adjusted.size(), reference.size());

    // Through the adjustment the luma becomes (Y - 16) x 1.6 - 60 in studio
    // range, that is 1.6 L - 69.8 on the RGB luma, and every channel moves by
    // the same amount (the chroma stays). Measured inside flat areas (a pixel
    // pair shares its chroma), channel by channel with the clipping at 0 and 255.
    double error = 0;
    int counted = 0;
    // Every third pixel is enough for a mean. The margin of 2 keeps the neighbours, which are read
    // two pixels away, inside the picture.
    for (int y = 2; y < reference.height() - 2; y += 3) {
        for (int x = 2; x < reference.width() - 2; x += 3) {
            const QRgb r = reference.pixel(x, y);
            bool flat = true;
            // A pixel counts as flat when its neighbours two pixels to the left, right, above and
            // below have exactly its colour. At an edge the shared chroma would mix two colours
            // and spoil the per-channel prediction.
            for (QPoint d : {QPoint(-2, 0), QPoint(2, 0), QPoint(0, -2), QPoint(0, 2)})
                flat = flat && reference.pixel(x + d.x(), y + d.y()) == r;
            if (!flat)
                continue;
            // The change of luma, 1.6 L - 69.8 less L itself. Grey 100 moves by -9.8 to 90.2; grey
            // 20 would reach -37.8 and is bounded to 0; grey 250 would reach 330.2 and is bounded
            // to 255.
            const double shift = 0.6 * luma(r) - 69.8;
            const QRgb a = adjusted.pixel(x, y);
            error += qAbs(qRed(a) - qBound(0.0, qRed(r) + shift, 255.0))
                + qAbs(qGreen(a) - qBound(0.0, qGreen(r) + shift, 255.0))
                + qAbs(qBlue(a) - qBound(0.0, qBlue(r) + shift, 255.0));
            // Counts channels, not pixels, so error / counted is the mean error of one channel.
            counted += 3;
        }
    }
    // Makes sure that enough was measured, at least 167 flat pixels with three channels each, and
    // keeps the division below away from zero.
    QVERIFY(counted > 500);
    QVERIFY2(error / counted < 8.0, qPrintable(QString::number(error / counted)));
}

// Passes when the window treats these files as missing and goes on to play a clip from an ordinary
// folder. The guard is set up before the window, so it covers reads at start as well as those when
// the card appears and the clip opens.
void TestMainWindow::hostileCardDoesNotHang()
{
    // A crafted card: pipes as the version file and a level file, the other
    // level linking to /dev/zero. The viewer reads the card at start, when it
    // opens a clip and when the card comes; none of it may hang.
    ClipFolderFixture clips({"one_track.mp4"});
    const QString card = drives->add(QStringLiteral("CARD"), QStringLiteral("QB731"));
    QVERIFY(QDir().mkpath(card + "/update"));
    QVERIFY(QDir().mkpath(card + "/setting"));
    // Opening a pipe for reading normally blocks until someone opens it for writing, and nobody
    // does here, so a plain open and read would stop the window.
    QVERIFY(makeFifo(card + "/update/version.txt"));
    QVERIFY(makeFifo(card + "/setting/setbrightvalue.dat"));
    // /dev/zero has no end, so code that reads a file until its end would not come back from this
    // one.
    QVERIFY(QFile::link("/dev/zero", card + "/setting/setcontrastvalue.dat"));
    QVERIFY(QFile::link("/dev/zero", card + "/setting/setting.dat"));

    HangGuard guard({card + "/update/version.txt", card + "/setting/setbrightvalue.dat"}, 5);
    DialogAnswers answers;
    auto w = makeWindow(answers);
    drives->install();
    QTest::qWait(200);   // the card comes while the window is open
    listFolder(*w, clips.path());
    QVERIFY2(!guard.fired(), "the viewer hung on the card");
    QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.messages.join(";")));
    QVERIFY(w->currentPlayer());
    // The clip has to run as well: a window that merely survived the card but could not play would
    // fail here.
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 300);
    // Read as missing: the levels and the model keep their defaults.
    QCOMPARE(w->videoBrightness(), 0);
    QCOMPARE(w->videoContrast(), 100);
    QCOMPARE(w->instrumentPanel()->modelTextShown(), QStringLiteral("unknown"));
}

// The card's values are taken over in two steps: closing the settings with OK marks a reload as
// pending, and the next Play reads the card and clears the mark. cardAdjustmentFromStart covers
// the other way, with the card there before the window.
void TestMainWindow::cardAdjustmentAfterSettings()
{
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    QCOMPARE(w->videoBrightness(), 0);

    QVERIFY(addCard(1, 7));
    // The card alone changes nothing until the settings closed with OK.
    listFolder(*w, clips.path());
    QCOMPARE(w->videoBrightness(), 0);

    // Answers as if OK had been pressed, without running the editor's own OK. What is tested is
    // the window's reaction to the result.
    answers.settings = [](ConfigWindow&) { return int(QDialog::Accepted); };
    w->button(MainWindow::Settings)->click();
    // The values are not checked at this point, only that the reload waits and that opening the
    // settings stopped playback.
    QVERIFY(w->isAdjustReloadPending());
    QVERIFY(!w->isPlaying());
    w->button(MainWindow::Play)->click();
    QCOMPARE(w->videoBrightness(), -60);
    QCOMPARE(w->videoContrast(), 160);
    QVERIFY(!w->isAdjustReloadPending());
}

// Follows one card from its arrival, through opening its clips from the note, to its removal
// during playback. The language is Russian because the note's texts are compared with Russian
// strings; the last line sets English again.
void TestMainWindow::cameraCardComesAndGoes()
{
    setCurrentLanguage(QStringLiteral("ru"));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    QCOMPARE(w->instrumentPanel()->modelTextShown(), QStringLiteral("unknown"));
    QVERIFY(!w->cardNotes()->frame());

    // A stick comes: no note. The camera's card comes: a note offers its clips.
    drives->add(QStringLiteral("STICK"), QStringLiteral("STICK"));
    const QString card = drives->add(QStringLiteral("CARD"), QStringLiteral("QB731"));
    // The panel is expected to show QB7X2, the first word of this text without its final E. The
    // card's files are written before install, so the window finds the card complete.
    QVERIFY(writeBytes(card + "/update/version.txt", "QB7X2E 1.0 0.1 12V"));
    QVERIFY(QDir().mkpath(card + "/video"));
    QVERIFY(QFile::copy(clipPath("one_track.mp4"), card + "/video/REC_2013_03_25_14_05_00.mp4"));
    drives->install();
    QTRY_VERIFY_WITH_TIMEOUT(w->cardNotes()->frame() && w->cardNotes()->frame()->isVisible(), 5000);
    // Two drives appear at once, so the offered folder is what shows that the note is about the
    // camera's card and not the stick.
    QCOMPARE(w->cardNotes()->offeredFolder(), card + "/video");
    QCOMPARE(w->instrumentPanel()->modelTextShown(), QStringLiteral("QB7X2"));
    // Text and button are used again after the card is removed. That holds because the note's
    // frame is hidden and shown again with the same children, not built anew.
    auto* text = w->cardNotes()->frame()->findChild<QLabel*>(QStringLiteral("cardNoteText"));
    auto* open = w->cardNotes()->frame()->findChild<QAbstractButton*>(QStringLiteral("cardNoteOpen"));
    QVERIFY(text->text().contains(QStringLiteral("Новая карта камеры")));
    QCOMPARE(open->text(), QStringLiteral("Открыть"));
    QVERIFY(!text->geometry().intersects(open->geometry()));
    // The camera's card may go into the library from here too.
    auto* import = w->cardNotes()->frame()->findChild<QAbstractButton*>(QStringLiteral("cardNoteImport"));
    QVERIFY(import->isVisible() && !import->geometry().intersects(open->geometry()));
    QCOMPARE(import->text(), QStringLiteral("Импорт"));

    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(!w->cardNotes()->frame()->isVisible());
    QTRY_COMPARE(w->clipListWidget()->count(), 1);
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);

    // Taken out while it plays: stopped and closed, its rows gone, said so.
    QVERIFY(QDir(card).removeRecursively());
    // The folder is emptied before the drive goes, so the playing clip's file has no name left by
    // the time the window learns of the removal.
    QVERIFY(drives->unmount(card));
    QTRY_VERIFY_WITH_TIMEOUT(!w->currentPlayer()->clip(), 5000);
    QVERIFY(!w->isPlaying());
    QCOMPARE(w->clipListWidget()->count(), 0);
    QVERIFY(!w->button(MainWindow::Play)->isEnabled());
    QVERIFY(w->cardNotes()->frame()->isVisible());
    // With the card gone there is no folder to offer, so the same note appears without its open
    // button.
    QVERIFY(!open->isVisible());
    QVERIFY(text->text().contains(QStringLiteral("Карта извлечена")));
    // Gives late errors from the stopped playback time to arrive; none of them may end up as a
    // message box on top of the note.
    QTest::qWait(300);
    QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.messages.join(';')));
    setCurrentLanguage(QStringLiteral("en"));
}

// At most one settings editor may run across processes, whoever opened it: first the viewer's own
// against a second program, then an editor elsewhere against the viewer's button. The local opened
// counts editors shown by this window and hides the member of the same name.
void TestMainWindow::settingsEditorIsOneInstance()
{
    DialogAnswers answers;
    auto w = makeWindow(answers);
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    // The viewer's editor is open: the real program started in settings mode
    // ends at once and raises it.
    int opened = 0;
    // Stays -1 if the callback did not get as far as the second program; -2 means that it crashed
    // or did not end in time. A proper end gives its exit code, expected to be 0.
    int secondExit = -1;
    bool raised = false;
    // Runs inside the click on the settings button, in place of the modal dialog. QVERIFY cannot
    // return from here with a value, so results go into the captured variables and are checked
    // after the click.
    answers.settings = [&](ConfigWindow& c) {
        ++opened;
        c.show();
        // The main window is made active first, so when the editor is active again later, it was
        // the second program that raised it.
        w->activateWindow();
        if (!QTest::qWaitFor([&] { return w->isActiveWindow(); }, 5000))
            return int(QDialog::Rejected);
        QProcess second;
        second.setProgram(QStringLiteral(QB731_EXE));
        second.setArguments({QStringLiteral("--settings")});
        second.start();
        // qWaitFor keeps handling events while it waits. This process has to react to the second
        // program's request, so a blocking wait could hold up both.
        const bool ended = QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000);
        secondExit = ended && second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
        raised = QTest::qWaitFor([&] { return c.isActiveWindow(); }, 5000);
        // A program that did not end is killed here, so it does not stay behind and hold up the
        // rest of the run.
        if (second.state() != QProcess::NotRunning) {
            second.kill();
            second.waitForFinished(5000);
        }
        // Rejected, so the viewer does not take this visit to the editor as a change of settings.
        return int(QDialog::Rejected);
    };
    w->button(MainWindow::Settings)->click();
    QCOMPARE(opened, 1);
    QCOMPARE(secondExit, 0);
    QVERIFY(raised);

    // An editor runs already: the button raises that one and opens none.
    {
        // Plays the part of an editor in another process by holding the instance name, which is
        // the settings window's title. The block's end releases it, and the last click depends on
        // that.
        SingleInstance running(windowTitleFor(RunMode::Settings));
        QCOMPARE(running.start(), SingleInstance::Outcome::First);
        QSignalSpy focus(&running, &SingleInstance::focusRequested);
        w->button(MainWindow::Settings)->click();
        // The request arrives through the event loop, so it is polled. The count of 1 shows that
        // the button asked the running editor to come forward.
        QTRY_COMPARE(focus.count(), 1);
        QCOMPARE(opened, 1);
    }
    // It has ended: the button opens the viewer's own again.
    w->button(MainWindow::Settings)->click();
    // The callback ran in full a second time, second program included; only the count of openings
    // is checked for it.
    QCOMPARE(opened, 2);
}

// Covers both directions of the speed unit: the window hands its current unit to the editor, and
// takes the editor's unit back after OK but not after Cancel. Panel and stored preference are both
// checked, since they could drift apart.
void TestMainWindow::settingsTakeSpeedUnitBack()
{
    DialogAnswers answers;
    auto w = makeWindow(answers);
    QCOMPARE(w->instrumentPanel()->speedUnit(), SpeedUnit::Kmh);
    // Starts as Mph, the wrong answer, so the later check for Kmh also proves that the callback
    // ran.
    SpeedUnit offered = SpeedUnit::Mph;
    // The settings window's own OK, as the user leaves it: it stores the
    // unit, and the viewer takes it over without writing it again.
    answers.settings = [&offered](ConfigWindow& c) {
        offered = c.speedUnit;
        c.setDialogRunner([](QDialog&) {});   // no card: its note is answered
        c.speedUnit = SpeedUnit::Mph;
        // The editor's real OK and its real result are used here, unlike in
        // cardAdjustmentAfterSettings, because storing the unit is the editor's own work.
        c.OnSlotsOK();
        return c.result();
    };
    w->button(MainWindow::Settings)->click();
    QCOMPARE(offered, SpeedUnit::Kmh);
    QCOMPARE(w->instrumentPanel()->speedUnit(), SpeedUnit::Mph);
    QString unit;
    QVERIFY(readSpeedUnit(unit));
    QCOMPARE(unit, QStringLiteral("mph"));

    // Cancelled: nothing changes.
    answers.settings = [](ConfigWindow& c) {
        // Differs from the unit in force, so if Cancel let it through, both the panel and the
        // stored value would show it.
        c.speedUnit = SpeedUnit::Kmh;
        c.OnSlotsCancel();
        return c.result();
    };
    w->button(MainWindow::Settings)->click();
    QCOMPARE(w->instrumentPanel()->speedUnit(), SpeedUnit::Mph);
    QVERIFY(readSpeedUnit(unit));
    QCOMPARE(unit, QStringLiteral("mph"));
    // Puts the stored unit back to kilometres, written as "km", for whatever reads the preference
    // next.
    writeSpeedUnit(QStringLiteral("km"));
}

// Enters full screen twice with the right button and leaves once by a key and once by the left
// button. Each time the window must return to the geometry it had before.
void TestMainWindow::fullScreenAndBack()
{
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    const QRect before = w->geometry();
    QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
    QVERIFY(w->isFullScreen());
    QCOMPARE(w->savedNormalGeometry(), before);
    // The window system resizes the window some time after isFullScreen turns true, so the new
    // size is waited for before anything is measured against it.
    QTRY_VERIFY(w->width() > 0 && w->geometry() != before);
    // One pixel stays free on each side: in a 1920 x 1080 window the view is 1918 x 1078 at (1,
    // 1).
    QTRY_COMPARE(w->mainVideoView()->geometry(), QRect(1, 1, w->width() - 2, w->height() - 2));
    // Play and Pause are both in the list although just one of them shows in the normal window, so
    // full screen may not bring back either.
    for (QWidget* chrome : std::initializer_list<QWidget*>{w->clipListWidget(), w->instrumentPanel(), w->map(),
                                                            w->button(MainWindow::Play), w->button(MainWindow::Pause),
                                                            w->button(MainWindow::Exit), w->folderPathLabel()})
        QVERIFY(!chrome->isVisible());
    QVERIFY(w->mainVideoView()->isVisible());
    QVERIFY(w->logo()->isVisible()); // the logo and the open-file button stay

    // A key outside the key table returns, sent where the user's key goes.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_X);
    QVERIFY(!w->isFullScreen());
    QTRY_COMPARE(w->geometry(), before);
    QCOMPARE(w->mainVideoView()->geometry(), QRect(22, 32, 640, 360));
    QVERIFY(w->clipListWidget()->isVisible());
    // Exactly one of the two may show, whichever fits the play state. Returning must not simply
    // show every button that full screen had hidden.
    QVERIFY(w->button(MainWindow::Pause)->isVisible() != w->button(MainWindow::Play)->isVisible());

    // And a click of the left button too.
    QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(w->isFullScreen());
    QTest::mouseRelease(w->mainVideoView(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(!w->isFullScreen());
    QTRY_COMPARE(w->geometry(), before);
}

// The right button enters full screen only over the video. The first three releases land on the
// panel, the list and the bare window, and the last one on the view's corner.
void TestMainWindow::rightReleaseOutsideVideoStaysNormal()
{
    DialogAnswers answers;
    auto w = makeWindow(answers);
    QTest::mouseRelease(w->instrumentPanel(), Qt::RightButton, Qt::NoModifier, QPoint(300, 100));
    // Sent to the viewport because that is the part of a list widget which receives mouse events.
    QTest::mouseRelease(w->clipListWidget()->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
    QTest::mouseRelease(w.get(), Qt::RightButton, Qt::NoModifier, QPoint(600, 420));
    QVERIFY(!w->isFullScreen());
    // The view's bottom-right corner still counts as inside.
    QTest::mouseRelease(w.get(), Qt::RightButton, Qt::NoModifier, QPoint(22 + 640, 32 + 360));
    // The point (662, 392) is one past the last pixel of the view's rectangle, where
    // QRect::contains would say no. The limit tested here includes it.
    QVERIFY(w->isFullScreen());
}

// While panning, a drag belongs to the picture, so the list and the map are switched off. Ends
// with the ways out of the mode: the button itself, Stop, and a change of clip.
void TestMainWindow::panModeLocksListAndMap()
{
    ClipFolderFixture clips({"one_track.mp4", "one_track.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    w->button(MainWindow::Pause)->click();
    // Zoomed first, because panning moves a picture that is larger than its view.
    w->button(MainWindow::ZoomIn)->click();
    w->button(MainWindow::Pan)->click();
    QVERIFY(w->isPanMode());
    QVERIFY(w->button(MainWindow::Pan)->latched);
    QVERIFY(!w->clipListWidget()->isEnabled());
    QVERIFY(!w->map()->isEnabled());

    // A drag on the window's background moves the zoomed picture, not the window.
    const QPoint windowPos = w->pos();
    const QRect videoBefore = w->mainVideoView()->surface()->geometry();
    // y = 415 is below the view, which ends at 392, so the drag starts on the window's own ground.
    // It goes 40 px right and 25 px down.
    QTest::mousePress(w.get(), Qt::LeftButton, Qt::NoModifier, QPoint(600, 415));
    QTest::mouseMove(w.get(), QPoint(640, 440));
    QTest::mouseRelease(w.get(), Qt::LeftButton, Qt::NoModifier, QPoint(640, 440));
    QCOMPARE(w->pos(), windowPos);
    QVERIFY(w->mainVideoView()->surface()->geometry() != videoBefore);

    w->button(MainWindow::Pan)->click();
    QVERIFY(!w->isPanMode());
    QVERIFY(w->clipListWidget()->isEnabled());
    QVERIFY(w->map()->isEnabled());
    QVERIFY(!w->button(MainWindow::Pan)->latched);

    // Stop and choosing a clip switch it off as well.
    w->button(MainWindow::Pan)->click();
    w->button(MainWindow::Stop)->click();
    QVERIFY(!w->isPanMode());
    w->button(MainWindow::Pan)->click();
    w->button(MainWindow::NextFile)->click();
    QVERIFY(!w->isPanMode());
}

// Uses a clip with two channels so that there is a second view to compare with; its factor must
// stay at 1 whatever the buttons do.
void TestMainWindow::zoomActsOnMainView()
{
    ClipFolderFixture clips({"two_tracks.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    w->button(MainWindow::ZoomIn)->click();
    w->button(MainWindow::ZoomIn)->click();
    // Each step adds 0.3, from 1.0 to 1.3 and 1.6. The steps are summed as floats, hence the small
    // tolerance; ZoomOne sets the factor outright, so 1.0 is compared exactly further down.
    QVERIFY(qAbs(w->mainVideoView()->zoomFactor() - 1.6f) < 1e-4);
    QCOMPARE(w->secondVideoView()->zoomFactor(), 1.0f);
    w->button(MainWindow::ZoomOut)->click();
    QVERIFY(qAbs(w->mainVideoView()->zoomFactor() - 1.3f) < 1e-4);
    w->button(MainWindow::ZoomOne)->click();
    QCOMPARE(w->mainVideoView()->zoomFactor(), 1.0f);
}

// Muting sets the sound to 0 and disables the level control without losing its level, so the
// second click can work the volume out again from that level.
void TestMainWindow::volumeButtonMutes()
{
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    QVERIFY(w->volumeLevel()->isEnabled());
    w->button(MainWindow::Volume)->click();
    QVERIFY(!w->volumeLevel()->isEnabled());
    QVERIFY(w->button(MainWindow::Volume)->latched);
    QCOMPARE(SoundVolume::instance().value(), 0u);
    w->button(MainWindow::Volume)->click();
    QVERIFY(w->volumeLevel()->isEnabled());
    QVERIFY(!w->button(MainWindow::Volume)->latched);
    QCOMPARE(SoundVolume::instance().value(), WidgetVolume::volumeForLevel(w->volumeLevel()->level()));
    // Without this the check above would also pass for a level of 0, where muted and unmuted sound
    // alike.
    QVERIFY(SoundVolume::instance().value() > 0);
}

void TestMainWindow::snapshot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("tolerance"); // mean difference allowed; < 0: nothing saved
    QTest::addColumn<QString>("saved");
    // PNG is lossless, so the saved picture must match the frame exactly; JPEG changes pixels, and
    // the rows that save one allow a mean difference of 6.
    QTest::newRow("png") << "a.png" << 0.0 << "a.png";
    QTest::newRow("jpg") << "a.jpg" << 6.0 << "a.jpg";
    QTest::newRow("no extension") << "abc" << 6.0 << "abc.jpg";
    // A bare extension is no file name, so it ends like a cancelled dialog.
    QTest::newRow("four letters") << ".png" << -1.0 << "";
    QTest::newRow("cancelled") << "" << -1.0 << "";
}

// The clip stays paused after the snapshot, and the check at the end builds on this: the player
// still holds the saved frame, so file and frame can be compared by pixel.
void TestMainWindow::snapshot()
{
    QFETCH(QString, name);
    QFETCH(double, tolerance);
    QFETCH(QString, saved);
    ClipFolderFixture clips({"one_track.mp4"});
    QTemporaryDir out;
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 500);
    // An empty name must stay an empty answer. filePath("") would give the folder itself, which is
    // a choice and not a cancelled dialog.
    answers.fileNames << (name.isEmpty() ? QString() : out.filePath(name));
    w->button(MainWindow::Snapshot)->click();
    // Paused by the command, and it stays paused.
    QVERIFY(!w->isPlaying());
    QVERIFY(w->currentPlayer()->isPaused());
    // Hidden files are listed too, because a file named ".png" is hidden on Unix and would be
    // missed otherwise.
    const QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    if (tolerance < 0) {
        QCOMPARE(answers.messages, QStringList{"QB731|Save File Cancelled"});
        QVERIFY(files.isEmpty());
        return;
    }
    QVERIFY(answers.messages.isEmpty());
    QCOMPARE(files, QStringList{saved});
    const QImage picture(out.filePath(saved));
    const QImage frame = *w->currentPlayer()->picture(0, false);
    QCOMPARE(picture.size(), QSize(640, 360));
    QVERIFY2(meanDifference(picture, frame) <= tolerance, qPrintable(QString::number(meanDifference(picture, frame))));
}

// One typed name yields a file for each channel: the front picture as b.png at 1280 x 720 and the
// second channel's as b_2.png at 640 x 360.
void TestMainWindow::snapshotOfTwoChannels()
{
    ClipFolderFixture clips({"two_tracks.mp4"});
    QTemporaryDir out;
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    answers.fileNames << out.filePath("b.png");
    w->button(MainWindow::Snapshot)->click();
    QCOMPARE(QImage(out.filePath("b.png")).size(), QSize(1280, 720));
    QCOMPARE(QImage(out.filePath("b_2.png")).size(), QSize(640, 360));
    // Zero difference is possible because PNG is lossless and the command left the player paused
    // on the saved frame.
    QCOMPARE(meanDifference(QImage(out.filePath("b_2.png")), *w->currentPlayer()->picture(1, false)), 0.0);
}

// The slots are called directly because the buttons are disabled without a clip. Snapshot and
// print must each refuse with a message of their own.
void TestMainWindow::snapshotBeforePlaying()
{
    DialogAnswers answers;
    auto w = makeWindow(answers);
    w->OnSlotssnapshot();
    w->OnSlotsprint();
    QCOMPARE(answers.messages, (QStringList{"QB731 Viewer|Play first", "QB731 Viewer|Play first"}));
}

void TestMainWindow::snapshotAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("clip");
    // Given in name order, since the test compares this list with a folder listing sorted by name.
    QTest::addColumn<QStringList>("existing"); // files there before, holding "old"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("reply");            // to the question; -1: none expected
    QTest::addColumn<QStringList>("asked");    // the files the question names
    // The unrelated other.jpg shows that a question depends on the exact target names and not on
    // the folder holding files.
    QTest::newRow("nothing there: no question")
        << "one_track.mp4" << QStringList{"other.jpg"} << "a.png" << -1 << QStringList{};
    QTest::newRow("extension added to the typed name: kept")
        << "one_track.mp4" << QStringList{"shot.jpg"} << "shot" << int(QMessageBox::No) << QStringList{"shot.jpg"};
    QTest::newRow("extension added to the typed name: replaced")
        << "one_track.mp4" << QStringList{"shot.jpg"} << "shot" << int(QMessageBox::Yes) << QStringList{"shot.jpg"};
    QTest::newRow("only the rear picture's file: kept")
        << "two_tracks.mp4" << QStringList{"b_2.png"} << "b.png" << int(QMessageBox::No) << QStringList{"b_2.png"};
    QTest::newRow("both files: replaced")
        << "two_tracks.mp4" << QStringList{"b.png", "b_2.png"} << "b.png" << int(QMessageBox::Yes)
        << QStringList{"b.png", "b_2.png"};
}

// The question must name the files that will really be written, after the extension and the second
// picture's name have been worked out, and not the name as typed. One reply covers all of them.
void TestMainWindow::snapshotAsksBeforeReplacing()
{
    QFETCH(QString, clip);
    QFETCH(QStringList, existing);
    QFETCH(QString, typed);
    QFETCH(int, reply);
    QFETCH(QStringList, asked);
    ClipFolderFixture clips({clip});
    QTemporaryDir out;
    for (const QString& f : existing)
        QVERIFY(writeBytes(out.filePath(f), "old"));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 300);
    answers.fileNames << out.filePath(typed);
    // Queued only when a question is expected. An unexpected one still shows up in the messages
    // compared below.
    if (reply >= 0)
        answers.replies << reply;
    w->button(MainWindow::Snapshot)->click();

    QStringList question;
    for (const QString& f : asked)
        question << out.filePath(f);
    // One question lists every file that would be replaced, joined by line breaks, and its wording
    // depends on whether there is one or more.
    const ExtraText text = asked.size() > 1 ? ExtraText::SnapshotReplaceBoth : ExtraText::SnapshotReplaceOne;
    QCOMPARE(answers.messages,
             asked.isEmpty() ? QStringList() : QStringList{"QB731|" + extraText(text).arg(question.join('\n'))});
    // Kept: every old file as it was, and no new one beside them either.
    // Replaced, or nothing there: every picture written whole.
    const QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    if (reply == QMessageBox::No) {
        QCOMPARE(files, existing);
        for (const QString& f : existing)
            QCOMPARE(readBytes(out.filePath(f)), QByteArray("old"));
        return;
    }
    // Typed without an extension, "shot" is saved as shot.jpg. The text "old" is no picture, so
    // loading the file as an image also proves that it was replaced.
    const QString saved = QFileInfo(typed).suffix().isEmpty() ? typed + ".jpg" : typed;
    QVERIFY(!QImage(out.filePath(saved)).isNull());
    if (clip == "two_tracks.mp4")
        QVERIFY(!QImage(out.filePath(snapshotFileName(saved, 1))).isNull());
}

void TestMainWindow::snapshotNeverLeavesAPartialFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("failing"); // the file whose write fails
    // The error whose text the message must carry. The row for an unknown format has 0 because its
    // reason is a text of its own and not an error number.
    QTest::addColumn<int>("error");
    QTest::newRow("full disk (tmpfs)") << "full" << "one_track.mp4" << "a.png" << ENOSPC;
    // Covers the same failure as the row above where mounting is not allowed and that row is
    // skipped.
    QTest::newRow("full disk (injected)") << "inject" << "one_track.mp4" << "a.png" << ENOSPC;
    // The second picture fails although the first could be written. Both old files must survive,
    // so the pair is replaced together or not at all.
    QTest::newRow("rear picture fails: front kept too") << "inject" << "two_tracks.mp4" << "a_2.png" << ENOSPC;
    QTest::newRow("a folder of that name") << "folder" << "one_track.mp4" << "a.png" << EISDIR;
    QTest::newRow("a pipe of that name") << "pipe" << "one_track.mp4" << "a.png" << int(SafeFileWrite::NotRegularFile);
    QTest::newRow("no image format for the extension") << "format" << "one_track.mp4" << "a.xyz" << 0;
}

// Puts old snapshots in place, makes one target impossible to write, and compares the whole folder
// before and after. The comparison also reveals a temporary file left behind, not just a damaged
// snapshot.
void TestMainWindow::snapshotNeverLeavesAPartialFile()
{
    QFETCH(QString, how);
    QFETCH(QString, clip);
    QFETCH(QString, failing);
    QFETCH(int, error);
    ClipFolderFixture clips({clip});
    QTemporaryDir out;
    // Declared after the temporary folder it is mounted on and before the window, so it is
    // unmounted before the folder is removed and after the window is gone.
    std::optional<TmpfsMount> fs;
    if (how == "full") {
        // Mounted before any file is written, since a mount hides what the folder held before.
        fs.emplace(out.path(), 256);
        if (!fs->isMounted())
            QSKIP(qPrintable("cannot mount a tmpfs here (the injected row covers it): " + fs->refusal()));
    }
    const QString typed = how == "format" ? "a.xyz" : "a.png";
    const QString target = out.filePath(failing);
    // The old snapshots, which a failed write must leave whole.
    QVERIFY(writeBytes(out.filePath("a.png"), "old front"));
    if (clip == "two_tracks.mp4")
        QVERIFY(writeBytes(out.filePath("a_2.png"), "old rear"));
    if (how == "folder") {
        QVERIFY(QFile::remove(target));
        QVERIFY(QDir().mkpath(target));
    } else if (how == "pipe") {
        QVERIFY(QFile::remove(target));
        QVERIFY(makeFifo(target));
    } else if (how == "full") {
        // Filled last: the old snapshots need room on the small file system too.
        QVERIFY(TmpfsMount::fill(out.filePath("filler")));
    }
    // Taken after all preparation, so the folder, the pipe or the filler file belongs to the state
    // that must not change.
    const FolderContents before = folderContents(out.path());

    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 300);
    answers.fileNames << out.filePath(typed);
    // For the question about replacing the old files. A row whose target does not exist yet leaves
    // this reply unused.
    answers.replies << QMessageBox::Yes;
    {
        // Lives only for the click, so the injected failure cannot reach the file reads that
        // follow.
        std::optional<WriteFault> fault;
        if (how == "inject")
            fault.emplace(SafeFileWrite::Step::Write, error, failing);
        // Watches the pipe in the one row that has it; in the others the list is empty.
        HangGuard guard(how == "pipe" ? QStringList{target} : QStringList{}, 5);
        w->button(MainWindow::Snapshot)->click();
        QVERIFY2(!guard.fired(), "the snapshot hung on a pipe");
    }

    const QString reason = how == "format" ? extraText(ExtraText::SnapshotNoFormat) : writeErrorText(error);
    // Only the last message counts, as the question about replacing may come before it. value()
    // gives an empty string for an index outside the list, so no message at all fails the
    // comparison and does not crash.
    QCOMPARE(answers.messages.value(answers.messages.size() - 1),
             "QB731|" + extraText(ExtraText::SnapshotNotSaved).arg(target, reason));
    QCOMPARE(folderContents(out.path()), before);
}

// Prints to a PDF file, renders the page back to an image and compares it with the paused frame.
// pdftoppm does the rendering, so the test is skipped without it.
void TestMainWindow::printToPdf()
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed");
    ClipFolderFixture clips({"one_track.mp4"});
    QTemporaryDir out;
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 500);
    int resolution = 0;
    QRect paint;
    // Stands in for the user's choices in the print dialog. Resolution and printable area are read
    // after the orientation is set, because turning the page changes the area.
    answers.print = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath("page.pdf"));
        printer.setPageOrientation(QPageLayout::Portrait);
        resolution = printer.resolution();
        paint = printer.pageLayout().paintRectPixels(resolution);
    };
    w->button(MainWindow::Print)->click();
    QVERIFY(!w->isPlaying());
    QVERIFY(QFileInfo(out.filePath("page.pdf")).size() > 0);
    // Rendered at the printer's own resolution, so one pixel of the image is one device pixel and
    // the placement can be used on it unchanged.
    QProcess render;
    render.start(pdftoppm, {"-r", QString::number(resolution), "-png", "-singlefile", out.filePath("page.pdf"),
                            out.filePath("page")});
    QVERIFY(render.waitForFinished(30000));
    const QImage page(out.filePath("page.png"));
    QVERIFY(!page.isNull());

    // Centred across the printable width, 20 px below its top.
    const QImage frame = *w->currentPlayer()->picture(0, false);
    // Worked out for an area that starts at (0, 0), as painting does. The position on the whole
    // page follows by adding the printable area's top left corner. The empty size says that there
    // is no second picture.
    const PrintPlacement placement = printPlacement(QRect(QPoint(0, 0), paint.size()), frame.size(), QSize());
    QCOMPARE(placement.first.width(), paint.width());
    QCOMPARE(placement.first.top(), 20);
    // Two pixels are cut off on each side, where scaling blends the picture with the paper. The
    // expected image is cut from (2, 2) to match.
    const QRect onPage = placement.first.translated(paint.topLeft()).adjusted(2, 2, -2, -2);
    const QImage printed = page.copy(onPage);
    const QImage expected = frame.scaled(placement.first.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .copy(QRect(QPoint(2, 2), onPage.size()));
    // The printed picture was scaled by the printing path and drawn again by another program, so
    // it comes close to the Qt-scaled frame but does not equal it.
    QVERIFY2(meanDifference(printed, expected) < 12.0, qPrintable(QString::number(meanDifference(printed, expected))));
    // Paper above the picture stays white.
    QCOMPARE(QColor(page.pixel(onPage.center().x(), paint.top() + 5)), QColor(Qt::white));
}

// Adds a file to the list without touching the selection or the playing clip; it plays once its
// row is chosen. The second click finds no file name queued, which counts as a cancelled dialog.
void TestMainWindow::openFileAppendsWithoutPlaying()
{
    ClipFolderFixture clips({"one_track.mp4"});
    ClipFolderFixture other({"mjpeg_pcm.avi"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    Clip* first = clipOfRow(*w, 0);
    // The fixture names its files by recording time, the first ending in _00 and the next in _01,
    // so the name is known without listing the folder.
    const QString file = other.filePath(QStringLiteral("REC_2013_03_25_14_05_00.avi"));
    answers.fileNames << file;
    w->button(MainWindow::FileOpen)->click();
    QCOMPARE(w->clipListWidget()->count(), 2);
    QCOMPARE(w->clipListWidget()->item(1)->text(), QStringLiteral("REC_2013_03_25_14_05_00.avi"));
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    QCOMPARE(w->currentPlayer()->clip(), first);
    w->clipListWidget()->setCurrentRow(1);
    QCOMPARE(w->currentPlayer()->clip()->fileInfo().absoluteFilePath(), file);
    QVERIFY(w->isPlaying());

    // Cancelled: nothing changes.
    w->button(MainWindow::FileOpen)->click();
    QCOMPARE(w->clipListWidget()->count(), 2);
}

void TestMainWindow::dropOpensFolderOrClips_data()
{
    // What is dropped: "folder" (the clip folder), "clips" (two clip files of
    // another folder), "mixed" (a clip and a text file), "text" (the text file
    // alone), "web" (a web address).
    // Where: a point of the window, over a child (video, map, list) or not.
    QTest::addColumn<QString>("dropped");
    // (300, 200) is inside the video, (800, 120) on the map and (800, 400) on the list. (10, 300)
    // is left of the video, which begins at x = 22, and so on the window itself.
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("folder on the video") << "folder" << QPoint(300, 200) << true;
    QTest::newRow("folder on the map") << "folder" << QPoint(800, 120) << true;
    QTest::newRow("clips on the list") << "clips" << QPoint(800, 400) << true;
    QTest::newRow("clips on the panel ground") << "clips" << QPoint(10, 300) << true;
    QTest::newRow("clip and text file") << "mixed" << QPoint(300, 200) << true;
    QTest::newRow("text file") << "text" << QPoint(300, 200) << false;
    QTest::newRow("web address") << "web" << QPoint(300, 200) << false;
}

// A dropped folder replaces the list and plays, as the folder dialog does; dropped clips are
// appended without playing. What is not a clip is refused when it comes alone and named in a note
// when it comes with clips.
void TestMainWindow::dropOpensFolderOrClips()
{
    QFETCH(QString, dropped);
    QFETCH(QPoint, at);
    QFETCH(bool, accepted);
    ClipFolderFixture clips({"one_track.mp4", "mjpeg_pcm.avi"});
    ClipFolderFixture other({"one_track.mp4", "mjpeg_pcm.avi"});
    QFile text(other.filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.close();
    DialogAnswers answers;
    auto w = makeWindow(answers);
    // The drag is handed to the native window, which has to be on screen before it can pass events
    // on to its widgets.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The map's web view shows once its page loaded; shown, it would take
    // drops for itself.
    if (at.x() > 680 && at.y() < 240)
        QVERIFY(QTest::qWaitFor([&] { return w->map()->webEngineView()->isVisible(); }, 20000));

    QList<QUrl> urls;
    if (dropped == QLatin1String("folder"))
        urls << QUrl::fromLocalFile(clips.path());
    else if (dropped == QLatin1String("clips"))
        urls << QUrl::fromLocalFile(other.filePath(QStringLiteral("REC_2013_03_25_14_05_00.mp4")))
             << QUrl::fromLocalFile(other.filePath(QStringLiteral("REC_2013_03_25_14_05_01.avi")));
    else if (dropped == QLatin1String("mixed"))
        urls << QUrl::fromLocalFile(other.filePath(QStringLiteral("REC_2013_03_25_14_05_00.mp4")))
             << QUrl::fromLocalFile(text.fileName());
    else if (dropped == QLatin1String("text"))
        urls << QUrl::fromLocalFile(text.fileName());
    else
        urls << QUrl(QStringLiteral("https://example.org/clip.mp4"));
    QMimeData mime;
    mime.setUrls(urls);

    // Through the window system, as a file manager's drag arrives: the
    // widget under the point gets it first, then its parents.
    QWindow* window = w->windowHandle();
    // Qt delivers a drop to the widget that took the drag before it, so the move has to come first
    // and at the same point.
    const auto move = QWindowSystemInterface::handleDrag(window, &mime, at, Qt::CopyAction | Qt::LinkAction,
                                                         Qt::LeftButton, {});
    QCOMPARE(move.isAccepted(), accepted);
    const auto drop = QWindowSystemInterface::handleDrop(window, &mime, at, Qt::CopyAction | Qt::LinkAction,
                                                         Qt::LeftButton, {});
    QCOMPARE(drop.isAccepted(), accepted);
    // The folders are scanned on a worker; their clips come after.
    QTRY_VERIFY(!w->folderFill()->isBusy());

    QString last;
    // The result is not checked, because a folder need not be stored in the rows that open none;
    // last is then empty.
    readLastFolder(last);
    if (dropped == QLatin1String("folder")) {
        QCOMPARE(w->clipListWidget()->count(), 2);
        QCOMPARE(w->folderPathLabel()->text(), clips.path());
        QCOMPARE(last, clips.path());
        QVERIFY(w->isPlaying());
    } else if (dropped == QLatin1String("clips")) {
        // Appended as by the open-file button: listed, not played.
        QCOMPARE(w->clipListWidget()->count(), 2);
        QCOMPARE(w->clipListWidget()->item(1)->text(), QStringLiteral("REC_2013_03_25_14_05_01.avi"));
        QVERIFY(!w->isPlaying());
        // Clips opened one by one do not change the remembered folder, which belongs to opening a
        // folder.
        QVERIFY(last != other.path());
    } else if (dropped == QLatin1String("mixed")) {
        // The clip is listed; a note names the file that is not a clip.
        QCOMPARE(w->clipListWidget()->count(), 1);
        QVERIFY(w->onScreenNote()->isVisible());
        QVERIFY2(w->onScreenNote()->text().contains(text.fileName()), qPrintable(w->onScreenNote()->text()));
    } else {
        QCOMPARE(w->clipListWidget()->count(), 0);
    }
    QVERIFY(answers.messages.isEmpty());
}

// First walks the dialog through folders with and without clips while it is open, then checks that
// a new window's dialog starts at the chosen folder.
void TestMainWindow::folderDialog()
{
    ClipFolderFixture clips({"one_track.mp4"});
    QTemporaryDir empty;
    QTemporaryDir onlyEmptyClip;
    // An empty file with an upper-case extension. The dialog goes by the name and enables OK for
    // it; emptyFolderIsRefused shows that opening such a folder is then refused.
    QFile(onlyEmptyClip.filePath("REC_2013_03_25_14_05_00.MP4")).open(QIODevice::WriteOnly);

    DialogAnswers answers;
    auto w = makeWindow(answers);
    QStringList seen;
    answers.folder = [&](ClipFolderDialog& d) {
        seen << d.directory().absolutePath();
        d.show();
        d.setDirectory(empty.path());
        // The folder's content is listed after setDirectory returns, so the button's state is
        // waited for after each change.
        const bool offOnEmpty = QTest::qWaitFor([&] { return !d.okEnabled(); }, 2000);
        d.setDirectory(onlyEmptyClip.path());
        const bool onForEmptyFile = QTest::qWaitFor([&] { return d.okEnabled(); }, 2000);
        d.setDirectory(empty.path());
        QTest::qWait(50);
        // Enter can bypass the disabled button, so accept itself has to refuse. The dialog staying
        // visible is the proof.
        d.accept(); // Enter in the name field: refused
        const bool stillOpen = d.isVisible();
        d.setDirectory(clips.path());
        const bool onAgain = QTest::qWaitFor([&] { return d.okEnabled(); }, 2000);
        if (!stillOpen)
            return int(QDialog::Rejected);
        // QVERIFY cannot be used in a function that returns a value, so a failed step rejects the
        // dialog. The list then stays empty and the count check after the click fails.
        if (!offOnEmpty || !onForEmptyFile || !onAgain)
            return int(QDialog::Rejected);
        return int(QDialog::Accepted);
    };
    w->button(MainWindow::FolderOpen)->click();
    QTRY_COMPARE(w->clipListWidget()->count(), 1);
    QString last;
    QVERIFY(readLastFolder(last));
    QCOMPARE(last, clips.path());

    // The next dialog, also in a new window (a restart), starts there.
    w.reset();
    auto again = makeWindow(answers);
    // It is preselected in the folder above, whose listing holds only it:
    // the dialog's model never takes in the clips of a card's folder.
    QString shown;
    answers.folder = [&](ClipFolderDialog& d) {
        shown = d.directory().absolutePath();
        seen << d.currentFolder();
        return int(QDialog::Rejected);
    };
    again->button(MainWindow::FolderOpen)->click();
    // The first entry is where the first dialog started, the second the folder preselected in the
    // new window's dialog.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1], clips.path());
    QCOMPARE(shown, QFileInfo(clips.path()).absolutePath());
    QCOMPARE(again->clipListWidget()->count(), 0);
}

// The folder holds a clip by name but without content. It is refused with a message and the list
// is emptied, yet the clip that was playing keeps playing although its row is gone.
void TestMainWindow::emptyFolderIsRefused()
{
    ClipFolderFixture clips({"one_track.mp4"});
    QTemporaryDir onlyEmptyClip;
    QFile(onlyEmptyClip.filePath("REC_2013_03_25_14_05_00.mp4")).open(QIODevice::WriteOnly);
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    // Remembered now because the row cannot be asked for it once the list is empty. It is only
    // compared afterwards.
    Clip* playing = w->currentPlayer()->clip() ? clipOfRow(*w, 0) : nullptr;
    QVERIFY(playing);
    listFolder(*w, onlyEmptyClip.path());
    QCOMPARE(answers.messages, QStringList{"QB731 Viewer|Please select proper folder"});
    QCOMPARE(w->clipListWidget()->count(), 0);
    QVERIFY(!w->clipFolder());
    // The clip that played plays on.
    QCOMPARE(w->currentPlayer()->clip(), playing);
    QVERIFY(w->isPlaying());
}

// Row 1 holds random.mp4, which the fixture names with _01. Moving to it must report once, leave
// the player without a clip and keep the row selected, so that the next click goes on to row 2 and
// not back to the start.
void TestMainWindow::unopenableClipIsReportedAndSkipped()
{
    ClipFolderFixture clips({"one_track.mp4", "random.mp4", "one_track.mp4"});
    DialogAnswers answers;
    auto w = makeWindow(answers);
    listFolder(*w, clips.path());
    w->button(MainWindow::NextFile)->click();
    QCOMPARE(answers.messages, QStringList{"QB731 Viewer|Failed to open clip file REC_2013_03_25_14_05_01.mp4: "
                                           "it is not a clip that can be played."});
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    QVERIFY(!w->currentPlayer()->clip());
    // Nothing plays, and the controls say so.
    QVERIFY(!w->isPlaying());
    QVERIFY(w->button(MainWindow::Play)->isVisible());
    QVERIFY(!w->button(MainWindow::Pause)->isVisible());
    QTest::qWait(250); // ticks with no clip just keep the panel at 0
    QCOMPARE(w->instrumentPanel()->rangeMaximum(), 0);
    w->button(MainWindow::NextFile)->click();
    QCOMPARE(w->clipListWidget()->currentRow(), 2);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 2));
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);
    // Going on to a good clip and playing it adds no second report.
    QCOMPARE(answers.messages.size(), 1);
}

// "de" has no texts of its own, so the window must show the Korean ones. They are fetched first
// under "kr" to compare with.
void TestMainWindow::unknownLanguageShowsKorean()
{
    setCurrentLanguage(QStringLiteral("kr"));
    const QString korean = uiText(48);
    setCurrentLanguage(QStringLiteral("de"));
    DialogAnswers answers;
    auto w = makeWindow(answers);
    QVERIFY(w->button(MainWindow::Play)->tipText.startsWith(korean));
    setCurrentLanguage(QStringLiteral("ru"));
    // Puts the new language on the buttons of the open window, whose tips were filled in while the
    // Korean texts applied.
    w->retranslateButtons();
    QVERIFY(w->button(MainWindow::Play)->tipText.startsWith(uiText(48)));
    QVERIFY(!w->button(MainWindow::Play)->tipText.startsWith(korean));
}

void TestMainWindow::logoOpensHomePage()
{
    writePreference(QLatin1String(kHomePageKey), QStringLiteral("https://example.com/qb731"));
    // Sends https addresses to openUrl instead of a browser, so the test can see what would have
    // been opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    DialogAnswers answers;
    auto w = makeWindow(answers);
    w->logo()->click();
    // Taken back before the comparison: a failing QCOMPARE returns at once and would leave the
    // handler registered for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(opened, QStringList{"https://example.com/qb731"});
}

// A window brought to the front must also leave the minimised state. It becomes active only when
// the window system grants it, hence the polling on the last line.
void TestMainWindow::focusRequestBringsWindowBack()
{
    DialogAnswers answers;
    auto w = makeWindow(answers);
    w->showMinimized();
    QTRY_VERIFY(w->isMinimized());
    bringToFront(w.get());
    QVERIFY(!w->isMinimized());
    QVERIFY(w->isVisible());
    QTRY_VERIFY(w->isActiveWindow());
}

// Written out, not left to QTEST_MAIN, because the order matters: the web engine's environment
// must be set before QApplication exists, and gst_init takes its own options out of the arguments
// before Qt Test reads them.
int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestMainWindow test;
    // Returns the number of failed tests, so the program ends with 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
