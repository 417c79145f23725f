// Playback in the viewer window as the user meets it: failures, frame keys,
// the rear camera's view modes and the playing speed, on real clips through
// the real pipeline. Keys go to whatever widget holds the focus.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "app/startup.h"
#include "app/ui_text.h"
#include "clips/my_list_widget.h"
#include "fixtures/drives/fake_drives.h"
#include "map/map_page.h"
#include "map/map_page_eval.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "player/sound_volume.h"
#include "player/renderer_widget.h"
#include "player/video_view.h"
#include "widgets/widget_progress_a.h"
#include "widgets/widget_volume.h"
#include "viewer/main_window.h"
#include "viewer/playing_speed.h"
#include "viewer/view_modes.h"
#include "viewer/snapshot_layout.h"
#include "viewer/view_layout.h"
#include "viewer/on_screen_note.h"
#include "widgets/clear_button.h"

#include <QApplication>
#include <QJsonArray>
#include <QElapsedTimer>

#include <gst/gst.h>

#include <memory>

namespace {

// Gives the Clip object behind a list row. The tests compare it with the player's clip() by
// pointer, so a match means that very list entry is playing, not just one with the same name.
Clip* clipOfRow(MainWindow& w, int row)
{
    return w.clipListWidget()->clipAt(row);
}

// Plays the current clip from just before its end.
void seekNearEnd(MainWindow& w)
{
    // Seeks through the same slot the progress bar uses. A 5000 ms clip lands at 4750, leaving 250
    // ms to play before the list has to move on. A player with a known duration must already be
    // there.
    w.OnSlotsProgress(int(w.currentPlayer()->durationMs()) - 250);
}



// A 5 s test clip with a drive recorded in it: speed, positions, G-sensor.
QByteArray driveTelemetry()
{
    // The tests append this box to a clip so that the panel and the map have something to show,
    // and hence something to lose when the clip goes.
    return TelemetryWriter::telemetryBox(TelemetryWriter::steadyDrive(1364220309000, 5));
}

// Opens the folder once the map's page is there and waits until the clip's
// route is on the map and its readouts are lit.
bool playWithRoute(MainWindow& w, const QString& folder)
{
    // A spy records only what is emitted after it is made, so this helper has to be called before
    // the map's page has finished loading.
    QSignalSpy loaded(w.map()->webEngineView(), &QWebEngineView::loadFinished);
    if (!loaded.wait(20000))
        return false;
    // Made only after the page has loaded. wait() below counts just the emissions that arrive
    // while it waits, so the route has to be drawn after listFolder() has returned.
    QSignalSpy drawn(w.map(), &MapView::routeDrawn);
    listFolder(w, folder);
    WidgetProgressA* panel = w.instrumentPanel();
    // The route can arrive before the readouts, so these get a wait of their own. A latitude away
    // from the home position proves that the marker has left its starting place, which
    // verifyNoClipShown() later relies on to mean something.
    return drawn.wait(10000) && QTest::qWaitFor([&] { return panel->speedShown().value > 0 && panel->positionShown(); })
        && w.map()->currentLatitude() != kMapHomeLatitude;
}

// Nothing of a clip is on screen: picture, readouts, telemetry, date, time,
// route and marker are as at the start.
void verifyNoClipShown(MainWindow& w)
{
    // A failed check in here leaves this helper but not the test that called it. The failure is
    // still recorded, and the caller simply runs on. Having no player at all counts as showing
    // nothing, hence the null test first.
    QVERIFY(!w.currentPlayer() || !w.currentPlayer()->isOpen());
    QVERIFY(!w.isPlaying());
    QVERIFY(w.mainVideoView()->surface()->currentFrame().isNull());
    const WidgetProgressA* panel = w.instrumentPanel();
    QVERIFY(!panel->isEnabled());
    QCOMPARE(panel->speedShown().value, 0);
    QVERIFY(!panel->positionShown());
    QVERIFY(panel->series().samples.isEmpty());
    QVERIFY(panel->marks().isEmpty());
    QCOMPARE(panel->date(), QString());
    QCOMPARE(panel->rangeMaximum(), 0);
    QCOMPARE(panel->timeTextShown(), QStringLiteral("00:00/00:00"));
    QWebEnginePage* page = w.map()->webEngineView()->page();
    // Asks the page itself rather than MapView, so a route still drawn in the browser is found
    // even if the C++ side believes it has gone.
    QVERIFY(evalJson(page, QStringLiteral("ORBITMAP.routeLayers()"))[QStringLiteral("lines")].toArray().isEmpty());
    const QJsonObject marker = evalJson(page, QStringLiteral("ORBITMAP.marker().getLatLng()"));
    // The position has been through JavaScript and JSON, so it is compared with a tolerance: 1e-5
    // degrees of latitude is about one metre.
    QVERIFY(qAbs(marker[QStringLiteral("lat")].toDouble() - kMapHomeLatitude) < 1e-5);
    QVERIFY(qAbs(marker[QStringLiteral("lng")].toDouble() - kMapHomeLongitude) < 1e-5);
}

QList<int> selectedRows(const QListWidget& list)
{
    QList<int> rows;
    // The rows come in the order of the selection model, not sorted. That is enough here, since
    // the callers expect one row or none.
    for (const QModelIndex& i : list.selectionModel()->selectedIndexes())
        rows << i.row();
    return rows;
}

} // namespace

// Qt Test runs the private slots as tests in the order declared, with init() and cleanup() around
// each one. A slot whose name ends in _data fills the table for its namesake and is not run as a
// test. Helpers therefore belong in the plain private section, or they would be run as tests as
// well.
class TestViewerPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clipBreakingWhilePlayingIsReported();
    void clipWithoutSoundPlaysSilently();
    void failedOpenShowsTheTrueState_data();
    void failedOpenShowsTheTrueState();
    void deletedFolderIsNoticedAtOnce();
    void pulledCardLeavesNothingBehind();
    void listPlayingOnSkipsUnopenableClip();
    void frameKeysStepOneFrame();
    void viewModeGeometry_data();
    void viewModeGeometry();
    void viewModeIsKept();
    void pictureUnderInsetRepaintsAlone_data();
    void pictureUnderInsetRepaintsAlone();
    void speedKeys();
    void snapshotNames_data();
    void snapshotNames();

private:
    // Callers declare the answers before the window. Locals are destroyed in reverse order, so the
    // answers outlive the window that reports to them.
    std::unique_ptr<MainWindow> openWindow(DialogAnswers& answers) { return activeViewerWindow(answers); }
    // A window on the folder's first clip in view mode `mode`, reached as
    // the user does from the front camera alone; null where it fails.
    std::unique_ptr<MainWindow> openInMode(DialogAnswers& answers, const ClipFolderFixture& clips, int mode,
                                           bool fullScreen);

    // Made anew by init() and dropped by cleanup(), so that drives added in one test do not show
    // up in the next.
    std::unique_ptr<FakeDrives> drives;
};

std::unique_ptr<MainWindow> TestViewerPlayback::openInMode(DialogAnswers& answers, const ClipFolderFixture& clips,
                                                           int mode, bool fullScreen)
{
    // Has to be written before the window is made, because the V presses below are counted from
    // the front camera. With any other starting mode the same number of presses would end
    // somewhere else.
    writePreference(QStringLiteral("viewer/viewmode"), QStringLiteral("front"));
    auto w = openWindow(answers);
    if (!w)
        return nullptr;
    listFolder(*w, clips.path());
    if (fullScreen) {
        // Releasing the right button over the picture is what switches to full screen. The new
        // size arrives through the event loop, so it is waited for before any key is pressed.
        QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
        if (!QTest::qWaitFor([&] { return w->size() == QSize(800, 800); }))
            return nullptr;
    }
    // V, pressed on whatever holds the focus.
    for (int i = 0; i < mode; ++i)
        pressKey(Qt::Key_V);
    // The mode number doubles as the number of presses: 0 stays on the front camera, 2 gives the
    // large rear picture, 3 side by side. Callers compare mode() with the number again, which
    // catches a change in the order of the modes.
    return w;
}

void TestViewerPlayback::initTestCase()
{
    keepMapOffline();
}

void TestViewerPlayback::init()
{
    drives = freshViewerState();
}

void TestViewerPlayback::cleanup()
{
    // Runs after the test function has returned, so the test's window and clip folders are already
    // gone when the drives go.
    drives.reset();
}

void TestViewerPlayback::clipBreakingWhilePlayingIsReported()
{
    // The fixture stores its clips under recording names one second apart, in the order given:
    // two_tracks.mp4 becomes REC_2013_03_25_14_05_00.mp4 and one_track.mp4 becomes
    // REC_2013_03_25_14_05_01.mp4.
    ClipFolderFixture clips({"two_tracks.mp4", "one_track.mp4"});
    const QString breaking = clips.filePath("REC_2013_03_25_14_05_00.mp4");
    DialogAnswers answers;
    auto w = openWindow(answers);
    // How long the GUI thread keeps a 20 ms timer waiting, at worst.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ping;
    QObject::connect(&ping, &QTimer::timeout, [&] {
        // restart() returns the time since the previous tick and begins the next measurement. A
        // free event loop gives about 20 ms each time, while a blocked one delivers its tick late
        // and shows up as a single large gap.
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    listFolder(*w, clips.path());
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 300);
    // Started before the timer, since restart() on a timer that was never started gives no defined
    // value.
    sinceTick.start();
    ping.start(20);
    QFile file(breaking);
    // Cuts the file under a running player: the opening has succeeded and playback is past 300 ms,
    // so the failure can only be met while reading on.
    QVERIFY(file.resize(file.size() / 3));
    QTRY_VERIFY_WITH_TIMEOUT(!answers.messages.isEmpty(), 8000);
    // Leaves time for a second message to appear and keeps the gap measurement running through the
    // handling of the failure. The comparison below is with the whole list, so exactly one message
    // is allowed.
    QTest::qWait(500);
    ping.stop();
    QCOMPARE(answers.messages,
             QStringList{"QB731 Viewer|Playback of REC_2013_03_25_14_05_00.mp4 stopped: the file has been cut short."});
    QVERIFY2(longestGap < 200, qPrintable(QString("GUI thread silent for %1 ms").arg(longestGap)));
    QVERIFY(!w->isPlaying());
    QVERIFY(w->button(MainWindow::Play)->isVisible());
    // The broken clip stays the current row: a file that breaks while playing stops the list,
    // unlike one that cannot be opened when the list plays on by itself.
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    // The viewer goes on: the next clip plays, with no further message.
    w->button(MainWindow::NextFile)->click();
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 1));
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 300);
    QVERIFY(w->isPlaying());
    QCOMPARE(answers.messages.size(), 1);
}

void TestViewerPlayback::clipWithoutSoundPlaysSilently()
{
    ClipFolderFixture clips({"one_track.mp4", "no_audio.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers);
    QVERIFY(w);
    listFolder(*w, clips.path());
    ClearButton* volume = w->button(MainWindow::Volume);
    QVERIFY(volume->isEnabled() && w->volumeLevel()->isEnabled());
    // Muting happens on the clip with sound, so that the later checks can tell a muted state that
    // was kept from one caused by the silent clip.
    pressKey(Qt::Key_M);
    QVERIFY(volume->latched);
    QCOMPARE(SoundVolume::instance().value(), 0u);
    // The camera's "Sound Recording: Off": the clip plays, and the volume
    // controls have nothing to act on.
    pressKey(Qt::Key_PageDown);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 1));
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 500);
    QVERIFY(w->isPlaying());
    QVERIFY(!volume->isEnabled());
    QVERIFY(!w->volumeLevel()->isEnabled());
    // Both keys have to be without effect here. Had M still toggled, the button would come
    // unlatched and the volume would be above zero when the next clip with sound starts.
    pressKey(Qt::Key_M);
    pressKey(Qt::Key_Up);
    QVERIFY(volume->latched);
    QCOMPARE(SoundVolume::instance().value(), 0u);
    // Back to a clip with sound: still muted, until the user says otherwise.
    pressKey(Qt::Key_PageUp);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 0));
    QVERIFY(volume->isEnabled());
    // The two controls are disabled for different reasons. The button depends on whether the clip
    // has sound, the level on being unmuted as well, so at this point only the button is back.
    QVERIFY(!w->volumeLevel()->isEnabled());
    pressKey(Qt::Key_M);
    QVERIFY(w->volumeLevel()->isEnabled());
    QVERIFY(SoundVolume::instance().value() > 0);
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerPlayback::failedOpenShowsTheTrueState_data()
{
    QTest::addColumn<QString>("broken"); // the clip chosen; empty: a clip whose file went since it was listed
    // The test puts the full stop after the reason itself, so the rows are written without one.
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a clip") << "random.mp4" << "it is not a clip that can be played";
    QTest::newRow("no video") << "no_video.mp4" << "it has no video";
    QTest::newRow("file gone") << "" << "the file is no longer there (was the memory card removed?)";
}

void TestViewerPlayback::failedOpenShowsTheTrueState()
{
    QFETCH(QString, broken);
    QFETCH(QString, reason);
    ClipFolderFixture clips;
    // The first clip carries a drive, so picture, route and readouts are all lit before the
    // failure. Without it, verifyNoClipShown() would pass with nothing having been cleared.
    clips.add(QStringLiteral("one_track.mp4"), driveTelemetry());
    const QString chosen = clips.add(broken.isEmpty() ? QStringLiteral("one_track.mp4") : broken);
    DialogAnswers answers;
    auto w = openWindow(answers);
    QVERIFY(w);
    QVERIFY(playWithRoute(*w, clips.path()));
    // Removed only after the folder has been listed, so the row exists and the failure comes from
    // opening it, not from listing.
    if (broken.isEmpty())
        QVERIFY(QFile::remove(chosen));

    // The user clicks the row; what the list shows while the box is up.
    MyListWidget* list = w->clipListWidget();
    QList<int> selectedWhileAsked;
    int currentWhileAsked = -1;
    // This runs while the message box would be open, the one moment at which the list's state
    // behind it can be seen. It then passes the dialog on to the usual answers, so the message is
    // still recorded.
    w->setDialogRunner([&](QDialog& d) {
        selectedWhileAsked = selectedRows(*list);
        currentWhileAsked = list->currentRow();
        return answers(d);
    });
    const QPoint row = list->visualItemRect(list->item(1)).center();
    // mouseClick() only sends events and leaves the pointer where it was. Moving it as well makes
    // QCursor::pos() agree with the click.
    QCursor::setPos(list->viewport()->mapToGlobal(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    QCOMPARE(answers.messages,
             QStringList{"QB731 Viewer|Failed to open clip file REC_2013_03_25_14_05_01.mp4: " + reason + "."});
    QCOMPARE(currentWhileAsked, 1);
    QCOMPARE(selectedWhileAsked, QList<int>{1});
    // The choice stays on the clip that failed, during the box and after it, rather than jumping
    // back to row 0, which was playing before.
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(selectedRows(*list), QList<int>{1});
    verifyNoClipShown(*w);
}

void TestViewerPlayback::deletedFolderIsNoticedAtOnce()
{
    // A 10 s clip: its end is far from the moment its folder goes.
    auto folder = std::make_unique<ClipFolderFixture>();
    // Held by a unique_ptr so that the folder can be deleted in the middle of the test while the
    // window lives on.
    const QString clip = folder->add(QStringLiteral("frame_bits_30.mp4"), driveTelemetry());
    DialogAnswers answers;
    auto w = openWindow(answers);
    QVERIFY(w);
    QVERIFY(playWithRoute(*w, folder->path()));
    // Rules out the end of the clip as the cause of the message: from below 4 s, with 1 s allowed
    // for noticing, playback gets to about 5 s of 10.
    QVERIFY(w->currentPlayer()->positionMs() < 4000);
    folder.reset();
    QVERIFY(!QFile::exists(clip));
    QTRY_VERIFY_WITH_TIMEOUT(!answers.messages.isEmpty(), 1000);
    QCOMPARE(answers.messages, QStringList{"QB731 Viewer|Playback of REC_2013_03_25_14_05_00.mp4 stopped: "
                                           "the file is no longer there (was the memory card removed?)."});
    verifyNoClipShown(*w);
    // The same grey marks a row whose file has gone and one that could not be opened, as in
    // listPlayingOnSkipsUnopenableClip().
    QCOMPARE(w->clipListWidget()->item(0)->foreground().color(), QColor(120, 120, 120));
}

void TestViewerPlayback::pulledCardLeavesNothingBehind()
{
    // The card's clips in the list, and after them a clip of this computer.
    const QString card = drives->add(QStringLiteral("CARD"), QStringLiteral("QB731"));
    QVERIFY(QDir().mkpath(card + "/update") && QDir().mkpath(card + "/video"));
    QFile version(card + "/update/version.txt");
    // The panel takes its model text from this card: the line begins with QB7X2E and the window is
    // expected to show QB7X2.
    QVERIFY(version.open(QIODevice::WriteOnly) && version.write("QB7X2E 1.0 0.1 12V") > 0);
    version.close();
    for (const char* name : {"REC_2013_03_25_14_05_00.mp4", "REC_2013_03_25_14_05_05.mp4"}) {
        const QString path = card + "/video/" + name;
        QVERIFY(QFile::copy(clipPath(QStringLiteral("one_track.mp4")), path));
        // QFile::copy() copies the permissions too. If the test clip is read-only, its copy would
        // be as well, and the telemetry could not be appended.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        TelemetryWriter::appendToFile(path, driveTelemetry());
    }
    // Installed once the card's files are complete and before the window is made, so the window
    // finds the card already in place when it starts.
    drives->install();
    // This clip has the same file name as the first one on the card. Clearing the card's rows
    // therefore has to go by path: going by name would take this one too.
    ClipFolderFixture local({"one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers);
    QVERIFY(w);
    QTRY_COMPARE(w->instrumentPanel()->modelTextShown(), QStringLiteral("QB7X2"));
    QVERIFY(playWithRoute(*w, card + "/video"));
    // Adds to the list instead of replacing it: two clips of the card and one local clip make
    // three rows, and the folder label keeps naming the card.
    listPaths(*w, openRequestFor({local.filePath("REC_2013_03_25_14_05_00.mp4")}));
    MyListWidget* list = w->clipListWidget();
    QCOMPARE(list->count(), 3);
    QCOMPARE(w->folderPathLabel()->text(), card + "/video");

    // The files go first and then the drive, so the window meets both signs of a pulled card: a
    // playing file that is missing and a volume that is no longer mounted.
    QVERIFY(QDir(card).removeRecursively());
    QVERIFY(drives->unmount(card));
    // Clearing the clip is the end of the clean-up that can be waited for. The checks after it are
    // immediate, so list, label and model text must have changed by then.
    QTRY_VERIFY_WITH_TIMEOUT(!w->currentPlayer()->clip(), 5000);
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentRow(), -1);
    QVERIFY(selectedRows(*list).isEmpty());
    QCOMPARE(w->folderPathLabel()->text(), QString());
    QCOMPARE(w->instrumentPanel()->modelTextShown(), QStringLiteral("unknown"));
    verifyNoClipShown(*w);
    QTest::qWait(600); // no box follows the note, not even from the file watch
    // Unlike a deleted folder, which is reported in a message box, a pulled card is allowed no box
    // at all.
    QVERIFY2(answers.messages.isEmpty(), qPrintable(answers.messages.join(';')));
    // The clip that is left plays at a click.
    const QPoint row = list->visualItemRect(list->item(0)).center();
    QCursor::setPos(list->viewport()->mapToGlobal(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    // Row 0 is the local clip now that the card's two rows have gone. Playing it shows that the
    // player is still usable after losing its file.
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 0));
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);
}

void TestViewerPlayback::listPlayingOnSkipsUnopenableClip()
{
    ClipFolderFixture clips({"one_track.mp4", "random.mp4", "one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers);
    listFolder(*w, clips.path());
    // The list moves on by itself only at the end of a clip, so the test jumps there instead of
    // playing the whole of row 0.
    seekNearEnd(*w);
    // Row 1 cannot be opened: marked, noted without a box, and row 2 plays.
    QTRY_COMPARE_WITH_TIMEOUT(w->clipListWidget()->currentRow(), 2, 5000);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 2));
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);
    QVERIFY(w->isPlaying());
    // A box would halt playing on until somebody answers it, so a clip skipped this way may only
    // leave a note and a mark in the list.
    QVERIFY(answers.messages.isEmpty());
    QListWidgetItem* skipped = w->clipListWidget()->item(1);
    QCOMPARE(skipped->toolTip(), QStringLiteral("it is not a clip that can be played"));
    QCOMPARE(skipped->foreground().color(), QColor(120, 120, 120));
    const QLabel* note = qobject_cast<const QLabel*>(w->onScreenNote());
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("REC_2013_03_25_14_05_01.mp4 could not be opened: "
                                          "it is not a clip that can be played. Playing the next clip."));
    // Only the top left corner is checked, so a long text that runs past the edge of the picture
    // does not fail the test.
    QVERIFY(w->mainVideoView()->geometry().contains(note->geometry().topLeft()));
    // The clip that played to its end must not be marked along with the one that was skipped.
    QVERIFY(w->clipListWidget()->item(0)->toolTip().isEmpty());
}

void TestViewerPlayback::frameKeysStepOneFrame()
{
    ClipFolderFixture clips({"frame_numbers.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers);
    QVERIFY(w);
    listFolder(*w, clips.path());
    // A range above zero means that the panel has the clip's duration. The seek below goes through
    // the window, so it waits for that.
    QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 0);
    w->button(MainWindow::Pause)->click();
    w->OnSlotsProgress(1000);
    Player* player = w->currentPlayer();
    // The pictures of this clip carry their own frame number. At 30 frames a second, 1000 ms is
    // frame 30, so each step can be checked exactly instead of by a position in milliseconds.
    QCOMPARE(frameNumber(*player->picture(0, true)), 30);
    pressKey(Qt::Key_Period);
    QCOMPARE(frameNumber(*player->picture(0, true)), 31);
    QVERIFY(player->isPaused());
    QVERIFY(w->button(MainWindow::Play)->isVisible());
    pressKey(Qt::Key_Period);
    pressKey(Qt::Key_Comma);
    // Forward to 32 and back to 31: the two keys must undo each other without drift.
    QCOMPARE(frameNumber(*player->picture(0, true)), 31);
    // A step made while paused has to move the panel too, although no playback is running to carry
    // it along.
    QCOMPARE(w->instrumentPanel()->currentValue(), int(player->positionMs()));
    // The buttons step 666,666 units: two frames of this 30 fps clip.
    w->button(MainWindow::FrameForward)->click();
    // Two frames at 30 fps last 66.7 ms, which makes one unit 100 ns. From 31 the button goes to
    // 33, and the one below comes back to 31.
    QCOMPARE(frameNumber(*player->picture(0, true)), 33);
    w->button(MainWindow::FrameBack)->click();
    QCOMPARE(frameNumber(*player->picture(0, true)), 31);
    // From a playing clip, the key pauses on the next frame.
    w->button(MainWindow::Play)->click();
    // Frame 31 is at about 1033 ms, so passing 1300 shows that the clip is really running before
    // the key is pressed.
    QTRY_VERIFY(player->positionMs() > 1300);
    pressKey(Qt::Key_Period);
    QVERIFY(player->isPaused());
    QVERIFY(!w->isPlaying());
    QCOMPARE(answers.messages, QStringList());
}


// One expected layout of the two video views. The view rectangles and the picture rectangles use
// different origins, so a picture has to be moved by its view's position before the two can be
// compared on screen.
struct ViewRects {
    QRect main, mainPicture; // in the window; the picture inside the view
    QRect second, secondPicture; // empty: hidden
};
// Qt Test stores table values through the metatype system, so the struct has to be registered for
// addColumn() and QFETCH. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(ViewRects)

void TestViewerPlayback::viewModeGeometry_data()
{
    // two_tracks.mp4: channel 0 is 1280 x 720 colour bars, channel 1 a
    // 640 x 360 test picture. Full screen is the offscreen screen, 800 x 800.
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fullScreen");
    // The channel in the main view. The second view, where shown, must have the other one, which
    // the test works out as 1 - largeChannel.
    QTest::addColumn<int>("largeChannel");
    QTest::addColumn<ViewRects>("rects");
    // A default QRect is empty, which the test takes to mean that the second view is hidden.
    const QRect none;
    QTest::newRow("front, window") << "two_tracks.mp4" << int(ViewMode::FrontOnly) << false << 0
                                   << ViewRects{{22, 32, 640, 360}, {1, 1, 638, 358}, none, none};
    // The inset is a quarter of the view's width, 640 / 4 = 160, and sits 6 pixels in from the top
    // right corner: 22 + 640 - 160 - 6 = 496 and 32 + 6 = 38. Inside its one-pixel border the
    // picture is 158 wide, and 158 * 9 / 16 gives 89 high, so the view is 91.
    QTest::newRow("front large, window") << "two_tracks.mp4" << int(ViewMode::FrontLarge) << false << 0
                                         << ViewRects{{22, 32, 640, 360}, {1, 1, 638, 358}, {496, 38, 160, 91},
                                                      {1, 1, 158, 89}};
    QTest::newRow("rear large, window") << "two_tracks.mp4" << int(ViewMode::RearLarge) << false << 1
                                        << ViewRects{{22, 32, 640, 360}, {3, 1, 634, 359}, {496, 38, 160, 91},
                                                     {1, 1, 158, 89}};
    // Each half is 640 / 2 = 320 wide with a picture of 318 x 178, centred in the height: (360 -
    // 178) / 2 = 91.
    QTest::newRow("side by side, window") << "two_tracks.mp4" << int(ViewMode::SideBySide) << false << 0
                                          << ViewRects{{22, 32, 320, 360}, {1, 91, 318, 178}, {342, 32, 320, 360},
                                                       {1, 91, 318, 178}};
    // With a single channel there is nothing to put beside it, so the mode stays chosen but the
    // main view takes the full width.
    QTest::newRow("one channel, side by side") << "one_track.mp4" << int(ViewMode::SideBySide) << false << 0
                                               << ViewRects{{22, 32, 640, 360}, {3, 1, 634, 359}, none, none};
    // Full screen keeps every picture's proportions: 16:9 on a square screen is letterboxed.
    QTest::newRow("front, full screen") << "two_tracks.mp4" << int(ViewMode::FrontOnly) << true << 0
                                        << ViewRects{{1, 1, 798, 798}, {1, 175, 796, 447}, none, none};
    // The same inset rule on the large screen: 798 / 4 gives 199, 1 + 798 - 199 - 6 = 594, and 197
    // * 9 / 16 rounds to 111, with the border 113. The main picture is 796 * 9 / 16 = 447 high,
    // starting at (798 - 447) / 2 = 175, rounded down.
    QTest::newRow("front large, full screen") << "two_tracks.mp4" << int(ViewMode::FrontLarge) << true << 0
                                              << ViewRects{{1, 1, 798, 798}, {1, 175, 796, 447}, {594, 7, 199, 113},
                                                           {1, 1, 197, 111}};
    QTest::newRow("rear large, full screen") << "two_tracks.mp4" << int(ViewMode::RearLarge) << true << 1
                                             << ViewRects{{1, 1, 798, 798}, {1, 175, 796, 447}, {594, 7, 199, 113},
                                                          {1, 1, 197, 111}};
    // The two halves touch: 1 + 399 = 400. Each picture is 397 x 223 and starts at (798 - 223) / 2
    // = 287, rounded down.
    QTest::newRow("side by side, full screen") << "two_tracks.mp4" << int(ViewMode::SideBySide) << true << 0
                                               << ViewRects{{1, 1, 399, 798}, {1, 287, 397, 223}, {400, 1, 399, 798},
                                                            {1, 287, 397, 223}};
}

void TestViewerPlayback::viewModeGeometry()
{
    QFETCH(QString, clip);
    QFETCH(int, mode);
    QFETCH(bool, fullScreen);
    QFETCH(int, largeChannel);
    QFETCH(ViewRects, rects);
    ClipFolderFixture clips({clip});
    DialogAnswers answers;
    auto w = openInMode(answers, clips, mode, fullScreen);
    QVERIFY(w);
    QCOMPARE(int(w->viewModes()->mode()), mode);
    QCOMPARE(w->isFullScreen(), fullScreen);
    VideoView* main = w->mainVideoView();
    VideoView* second = w->secondVideoView();
    // The layout may settle only once events have run, so the first comparison retries. The ones
    // after it are immediate and rely on this one having passed.
    QTRY_COMPARE(main->geometry(), rects.main);
    QCOMPARE(main->surface()->geometry(), rects.mainPicture);
    QCOMPARE(main->sourceChannel(), largeChannel);
    QCOMPARE(second->isVisible(), !rects.second.isEmpty());
    // The pixel comparison below needs two pictures to tell apart, so the modes with a single
    // picture end here.
    if (rects.second.isEmpty())
        return;
    QCOMPARE(second->geometry(), rects.second);
    QCOMPARE(second->surface()->geometry(), rects.secondPicture);
    QCOMPARE(second->sourceChannel(), 1 - largeChannel);

    // Pixels: each picture on screen shows its own channel. The decoded
    // frames, scaled to the shown size, against what the window shows.
    w->button(MainWindow::Pause)->click();
    // Paused at a fixed position, so that the frames fetched from the player and those in the
    // window are the same ones.
    w->OnSlotsProgress(1000);
    Player* player = w->currentPlayer();
    const QImage channel[2] = {*player->picture(0, true), *player->picture(1, true)};
    // Lets the paint events for the new frames run before the window is grabbed.
    QTest::qWait(100);
    const QImage screen = w->grab().toImage();
    auto shownIn = [&](VideoView* view) {
        // The surface's geometry is relative to its view. Adding the view's position gives the
        // place in the grabbed window.
        const QRect r = view->surface()->geometry().translated(view->pos());
        return screen.copy(r);
    };
    auto expected = [&](int c, QSize size) {
        // Scaled to exactly the shown size, ignoring proportions, because rounding can make the
        // shown picture slightly off 16:9 and the comparison needs equal sizes.
        return channel[c].scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage inSecond = shownIn(second);
    const QImage inMain = shownIn(main);
    const int secondChannel = 1 - largeChannel;
    const double right = meanDifference(inSecond, expected(secondChannel, inSecond.size()));
    const double wrong = meanDifference(inSecond, expected(largeChannel, inSecond.size()));
    // Closeness alone could also be met by two channels that look alike, so the other channel must
    // be at least three times as far off: with 4 to its own channel, the other has to differ by
    // more than 12.
    QVERIFY2(right < 12 && wrong > 3 * right,
             qPrintable(QString("second view: %1 to its channel, %2 to the other").arg(right).arg(wrong)));
    // The large picture's left half, clear of the inset.
    const QImage mainLeft = inMain.copy(0, 0, inMain.width() / 2, inMain.height());
    // The whole frame is scaled first and then cropped, the same order as on screen. Scaling a
    // cropped half would shift pixels at the cut.
    const QImage mainExpected = expected(largeChannel, inMain.size());
    QVERIFY(meanDifference(mainLeft, mainExpected.copy(0, 0, inMain.width() / 2, inMain.height())) < 12);
    // Side by side, both views are equally wide and there is no inset, so the check of the border
    // colour is left out.
    if (rects.second.width() < rects.main.width()) {
        // The inset's thin border.
        QCOMPARE(screen.pixelColor(second->pos()), QColor(200, 200, 200));
    }
}

void TestViewerPlayback::viewModeIsKept()
{
    writePreference(QStringLiteral("viewer/viewmode"), QStringLiteral("front"));
    ClipFolderFixture clips({"two_tracks.mp4", "two_tracks.mp4"});
    DialogAnswers answers;
    {
        auto w = openWindow(answers);
        QVERIFY(w);
        listFolder(*w, clips.path());
        pressKey(Qt::Key_V);
        pressKey(Qt::Key_V);
        QCOMPARE(w->viewModes()->mode(), ViewMode::RearLarge);
        QString stored;
        // Read back while the window is still open: the mode is stored when it is chosen, not when
        // the window closes.
        QVERIFY(readPreference(QStringLiteral("viewer/viewmode"), stored));
        QCOMPARE(stored, QStringLiteral("rearlarge"));
        const QLabel* note = qobject_cast<const QLabel*>(w->onScreenNote());
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QStringLiteral("Rear camera, front inset"));
        // The next clip opens in the same mode, and at once: the front
        // channel, let go by the main view before the inset takes it, does
        // not hold the pipeline's preroll (and each seek after it) back.
        QElapsedTimer opening;
        opening.start();
        w->button(MainWindow::NextFile)->click();
        // click() returns only after its handlers have run, so the elapsed time is the time during
        // which the window could not react.
        QVERIFY2(opening.elapsed() < 2000, qPrintable(QString("the window was blocked %1 ms").arg(opening.elapsed())));
        QCOMPARE(w->mainVideoView()->sourceChannel(), 1);
        QVERIFY(w->secondVideoView()->isVisible());
    }
    auto again = openWindow(answers);
    QVERIFY(again);
    // The first window has been destroyed at the end of its block, so the mode can only come from
    // the stored preference. It is in place before any clip has been opened.
    QCOMPARE(again->viewModes()->mode(), ViewMode::RearLarge);
    QElapsedTimer opening;
    opening.start();
    listFolder(*again, clips.path());
    QVERIFY2(opening.elapsed() < 2000, qPrintable(QString("the window was blocked %1 ms").arg(opening.elapsed())));
    QCOMPARE(again->mainVideoView()->sourceChannel(), 1);
    // Four presses come back round.
    for (int i = 0; i < 2; ++i)
        pressKey(Qt::Key_V);
    // Two presses in the first window and two in this one: the cycle has four modes and goes on
    // from the restored one.
    QCOMPARE(again->viewModes()->mode(), ViewMode::FrontOnly);
    QVERIFY(!again->secondVideoView()->isVisible());
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerPlayback::pictureUnderInsetRepaintsAlone_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fullScreen");
    // Between them the two rows cover both channels as the large picture and both window sizes,
    // without running every combination.
    QTest::newRow("front large, window") << int(ViewMode::FrontLarge) << false;
    QTest::newRow("rear large, full screen") << int(ViewMode::RearLarge) << true;
}

void TestViewerPlayback::pictureUnderInsetRepaintsAlone()
{
    QFETCH(int, mode);
    QFETCH(bool, fullScreen);
    ClipFolderFixture clips({"two_tracks.mp4"});
    DialogAnswers answers;
    auto w = openInMode(answers, clips, mode, fullScreen);
    QVERIFY(w);
    QCOMPARE(int(w->viewModes()->mode()), mode);
    // Paused, so that the one new frame comes from the key press further down and nothing else
    // repaints the pictures while the logs are running.
    w->button(MainWindow::Pause)->click();
    w->OnSlotsProgress(1000);
    // The note naming the mode lies over the picture until it goes.
    QTRY_VERIFY_WITH_TIMEOUT(!w->onScreenNote()->isVisible(), 5000);
    // The vanishing note uncovers part of the picture and causes paints of its own. They have to
    // be over before the logs begin.
    QTest::qWait(100);

    VideoView* main = w->mainVideoView();
    // Each log belongs to one widget: the window, the large view, the surface inside it and the
    // inset. That separates a repaint of the picture from one of the widgets beneath or above it.
    PaintLog window(w.get()), view(main), picture(main->surface()), inset(w->secondVideoView());
    pressKey(Qt::Key_Period); // a new frame in both pictures
    QTRY_VERIFY(!picture.areas.isEmpty());
    // The unwanted paints might come after the wanted one. Without this pause the empty logs below
    // could merely be early.
    QTest::qWait(100);
    // Neither the large view's background nor the window's under it is
    // painted again, nor the inset for the large picture's sake.
    QVERIFY(view.areas.isEmpty());
    // The window may paint elsewhere, since the panel moves with the frame, so only areas that
    // touch the large view count.
    QVERIFY(!window.all().intersects(main->geometry()));
    QVERIFY(inset.areas.isEmpty());
    // And the screen shows what a whole repaint of the window draws.
    const QImage screen = w->screen()->grabWindow(w->winId()).toImage().copy(main->geometry());
    // grabWindow() reads what is already on the screen, while grab() makes the widgets draw
    // themselves afresh. A difference would be a stale or missing patch left by painting only part
    // of the window.
    const QImage whole = w->grab(main->geometry()).toImage();
    // Images in different formats never compare equal, so both are brought to one format, which
    // also leaves alpha out of the comparison.
    QCOMPARE(screen.convertToFormat(QImage::Format_RGB32), whole.convertToFormat(QImage::Format_RGB32));
}

void TestViewerPlayback::speedKeys()
{
    ClipFolderFixture clips({"one_track.mp4", "frame_numbers.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers);
    QVERIFY(w);
    listFolder(*w, clips.path());
    Player* player = w->currentPlayer();
    const QLabel* note = qobject_cast<const QLabel*>(w->onScreenNote());
    // One key press and the state expected after it: the rate, the text of the note and whether
    // the sound is off.
    struct Step {
        int key;
        double speed;
        const char* shown;
        bool muted;
    };
    // Each row starts from the speed the previous one left, so the order matters. The speeds run
    // 0.25, 0.5, 1, 1.5, 2, 4, 8, both ends hold when pressed again, and Backspace goes straight
    // to 1. Sound is kept up to 2 and muted from 4 on.
    const Step steps[] = {
        {Qt::Key_BracketRight, 1.5, "Speed ×1.5", false}, {Qt::Key_BracketRight, 2, "Speed ×2", false},
        {Qt::Key_BracketRight, 4, "Speed ×4", true},      {Qt::Key_BracketRight, 8, "Speed ×8", true},
        {Qt::Key_BracketRight, 8, "Speed ×8", true},      {Qt::Key_Backspace, 1, "Speed ×1", false},
        {Qt::Key_BracketLeft, 0.5, "Speed ×0.5", false},  {Qt::Key_BracketLeft, 0.25, "Speed ×0.25", false},
        {Qt::Key_BracketLeft, 0.25, "Speed ×0.25", false}, {Qt::Key_BracketRight, 0.5, "Speed ×0.5", false},
    };
    for (const Step& step : steps) {
        pressKey(step.key);
        QCOMPARE(w->speed()->rate(), step.speed);
        // Checked apart from the window's setting above, so a speed that is chosen and displayed
        // but never reaches the player is caught.
        QCOMPARE(player->currentRate(), step.speed);
        QCOMPARE(player->isSoundMuted(), step.muted);
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), QString::fromUtf8(step.shown));
    }
    // The note goes after a moment.
    QTRY_VERIFY_WITH_TIMEOUT(!note->isVisible(), 3000);

    // Four times as fast: 1.5 s of the clip pass in well under 1.5 s, and the
    // panel follows the position.
    pressKey(Qt::Key_Backspace);
    pressKey(Qt::Key_BracketRight);
    pressKey(Qt::Key_BracketRight);
    pressKey(Qt::Key_BracketRight);
    // From 1 the three presses go to 1.5, 2 and 4.
    QCOMPARE(player->currentRate(), 4.0);
    w->OnSlotsProgress(500);
    QVERIFY(w->isPlaying());
    QElapsedTimer wall;
    wall.start();
    // From 500 to 2000 ms is 1.5 s of video, which takes 375 ms at four times the speed. The limit
    // of 1200 ms below leaves room for the seek and is still less than the 1500 ms that normal
    // speed would need.
    QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() >= 2000, 5000);
    QVERIFY2(wall.elapsed() < 1200, qPrintable(QString("1.5 s of video took %1 ms").arg(wall.elapsed())));
    // At this speed 600 ms of the clip pass in 150 ms, so the tolerance allows for the panel being
    // updated at intervals.
    QTRY_VERIFY(qAbs(w->instrumentPanel()->currentValue() - int(player->positionMs())) < 600);

    // The choice holds for the next clip, and frame steps stay exact.
    w->button(MainWindow::NextFile)->click();
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 1));
    // The pointer was fetched during the first clip, so this also relies on the window keeping one
    // Player for all its clips.
    QCOMPARE(player->currentRate(), 4.0);
    QVERIFY(player->isSoundMuted());
    w->button(MainWindow::Pause)->click();
    w->OnSlotsProgress(1000);
    pressKey(Qt::Key_Period);
    // Frame 30 at 1000 ms plus one step: the higher rate must not turn a single step into several
    // frames.
    QCOMPARE(frameNumber(*player->picture(0, true)), 31);
    QCOMPARE(player->currentRate(), 4.0);
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerPlayback::snapshotNames_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("fourth"); // a clip of four cameras
    QTest::newRow("jpg") << "/p/a.jpg" << "/p/a_2.jpg" << "/p/a_4.jpg";
    QTest::newRow("jpeg") << "/p/a.jpeg" << "/p/a_2.jpeg" << "/p/a_4.jpeg";
    // The number goes before the last dot of the file name, so the earlier dot stays part of the
    // name.
    QTest::newRow("two dots") << "/p/trip.day1.png" << "/p/trip.day1_2.png" << "/p/trip.day1_4.png";
    QTest::newRow("no extension") << "/p/snap" << "/p/snap_2" << "/p/snap_4";
    // The dot is looked for in the file name alone. Otherwise the number would end up inside the
    // folder's name.
    QTest::newRow("dot in the folder only") << "/p.d/snap" << "/p.d/snap_2" << "/p.d/snap_4";
}

void TestViewerPlayback::snapshotNames()
{
    QFETCH(QString, chosen);
    QFETCH(QString, second);
    QFETCH(QString, fourth);
    QCOMPARE(snapshotFileName(chosen, 0), chosen);
    // Channels count from 0 but the names from 1: channel 1 adds _2 and channel 3 adds _4, while
    // channel 0 keeps the name the user chose.
    QCOMPARE(snapshotFileName(chosen, 1), second);
    QCOMPARE(snapshotFileName(chosen, 3), fourth);
}

int main(int argc, char** argv)
{
    // Written out instead of using Qt's ready-made test main, because the web engine's environment
    // has to be set before QApplication exists.
    prepareWebEngineEnvironment();
    // Takes GStreamer's own options out of the arguments, so that QApplication and Qt Test see
    // only the rest. It has to come before any player is made.
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerPlayback test;
    // The result is the number of failed tests, so the process ends with 0 only if all have
    // passed.
    return QTest::qExec(&test, argc, argv);
}
#include "test_viewer_playback.moc"
