// The viewer's keys and mouse as the user sends them: keys to whatever widget
// holds the focus (QApplication::focusWidget()), wheel turns to the widget
// under the pointer, in the normal window and in full screen, on real clips.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/my_list_widget.h"
#include "fixtures/drives/fake_drives.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/video_view.h"
#include "widgets/widget_progress_a.h"
#include "widgets/widget_volume.h"
#include "viewer/key_help.h"
#include "viewer/key_table.h"
#include "viewer/main_window.h"
#include "widgets/clear_button.h"

#include <QApplication>
#include <QWebEngineView>
#include <QtTest/qtestspontaneevent.h>

#include <gst/gst.h>

#include <memory>

namespace {

// Drives the viewer's window with key, wheel and mouse events and compares the state of the
// player, the panel, the list and the views afterwards. A data row names the outcome it expects
// with one of these values, and keysThroughFocus() branches on it after a single key press. The
// tests that play clips open their window through openWindow() and pause it before they measure
// positions, so that the picture stands still. QtTest calls init() and cleanup() around each data
// row, so a row starts from fresh viewer state and its own set of drives. Dialogs and messages are
// gathered in a DialogAnswers object, which the tests read to see that nothing unexpected was
// asked.
enum class Effect {
    PlayToggles,   // paused before, running after
    Position,      // `value` ms (-1: the last frame)
    Row,           // the list's current row is `value`, and it plays
    VolumeLevel,   // the level is `value`
    Mute,          // the sound is muted
    FullScreen,    // full screen toggles
    Escape,        // full screen is left; nothing else changes
    Zoom,          // the large view's zoom is `value` tenths
    Pan,           // pan mode on
    Dialog,        // the dialog of class `dialog` is asked for first
    Help,          // the help overlay shows
};

// The start leaves room both ways: 2000 ms less or plus a step of 1000 gives 1000 and 3000, both
// inside the clip.
constexpr int kStartMs = 2000;
// The middle of three rows, so PageUp has row 0 to go to and PageDown has row 2.
constexpr int kStartRow = 1;
constexpr int kStartLevel = 5;

// A wheel turn as the window system delivers it: to the deepest widget under
// the pointer, passed up to its parents while they ignore it.
void turnWheel(QWidget* window, QPoint at, int delta)
{
    // childAt() gives null where no child covers the point, and the window itself then takes the
    // turn.
    QWidget* child = window->childAt(at);
    QWidget* target = child ? child : window;
    const QPointF local = target->mapFrom(window, QPointF(at));
    // The turn is given as an angle, 120 for one notch of a common wheel, and the pixel delta
    // stays empty. The receiver needs its own local position as well as the global one.
    QWheelEvent wheel(local, window->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Only a spontaneous wheel event travels up to the parents; sendEvent()
    // would clear the mark, so it goes to notify() as QTest's own events do.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
}

// Where a point of the picture shown at `before` is shown at `after`.
QPointF samePicturePoint(QPointF at, const QRect& before, const QRect& after)
{
    // The point becomes a fraction of the old picture and is laid out again on the new one. With
    // (160, 90) on a picture of 640x360 at (0, 0), both fractions are 0.25; on 832x468 at (-96,
    // -54) that is (112, 63). The old picture must not be empty, since its sizes are divisors.
    const double fx = (at.x() - before.x()) / before.width();
    const double fy = (at.y() - before.y()) / before.height();
    return {after.x() + fx * after.width(), after.y() + fy * after.height()};
}

} // namespace

// Lets the test table carry the enum through addColumn() and QFETCH(). The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Effect)

class TestViewerInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keysThroughFocus_data();
    void keysThroughFocus();
    void keysWhateverHoldsTheFocus_data();
    void keysWhateverHoldsTheFocus();
    void panelFollowsPlayAfterFullScreen();
    void sharedKeyRunsRowsInOrder();
    void tooltipsNameTheirKeys();
    void helpListsEveryKey();
    void wheelZoomKeepsThePointUnderThePointer_data();
    void wheelZoomKeepsThePointUnderThePointer();
    void wheelOverProgressBarSeeks();
    void doubleClickTogglesFullScreen();
    void moveAreaEdges_data();
    void buttonsHaveTheirPictures();
    void moveAreaEdges();

private:
    // Returns null when no active window could be had, and the folder is then not listed, so
    // callers check the result first. They declare the answers and the clips before the window;
    // locals are destroyed in reverse order, so both outlive it.
    std::unique_ptr<MainWindow> openWindow(DialogAnswers& answers, const ClipFolderFixture& clips)
    {
        auto w = activeViewerWindow(answers);
        if (w)
            listFolder(*w, clips.path());
        return w;
    }

    // Replaced by init() and released by cleanup() for each data row, so no drive set is carried
    // from one row to the next.
    std::unique_ptr<FakeDrives> drives;
};

void TestViewerInput::initTestCase()
{
    keepMapOffline();
}

void TestViewerInput::init()
{
    drives = freshViewerState();
}

void TestViewerInput::cleanup()
{
    drives.reset();
}

// Makes each row twice, once for the normal window and once for full screen, since a key has to
// act alike in both.
void TestViewerInput::keysThroughFocus_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<Effect>("effect");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("fullScreen");

    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        Effect effect;
        // Read by the Position, Row, VolumeLevel and Zoom effects; the others leave it at 0.
        int value;
        const char* dialog;
    };
    // The zoom values count from the 1.6 the test sets up: one step of 0.3 up is 1.9 (19), one
    // down is 1.3 (13), and the 0 key returns to 1.0 (10). The keypad's Enter carries
    // KeypadModifier, as a real keypad press does.
    const Row rows[] = {
        {"Space", Qt::Key_Space, {}, Effect::PlayToggles, 0, ""},
        {"Left", Qt::Key_Left, {}, Effect::Position, 0, ""},
        {"Right", Qt::Key_Right, {}, Effect::Position, -1, ""},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, Effect::Position, kStartMs - 1000, ""},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, Effect::Position, kStartMs + 1000, ""},
        {"Home", Qt::Key_Home, {}, Effect::Position, 0, ""},
        {"End", Qt::Key_End, {}, Effect::Position, -1, ""},
        {"PageUp", Qt::Key_PageUp, {}, Effect::Row, kStartRow - 1, ""},
        {"PageDown", Qt::Key_PageDown, {}, Effect::Row, kStartRow + 1, ""},
        {"Up", Qt::Key_Up, {}, Effect::VolumeLevel, kStartLevel + 1, ""},
        {"Down", Qt::Key_Down, {}, Effect::VolumeLevel, kStartLevel - 1, ""},
        {"M", Qt::Key_M, {}, Effect::Mute, 0, ""},
        {"F", Qt::Key_F, {}, Effect::FullScreen, 0, ""},
        {"Return", Qt::Key_Return, {}, Effect::FullScreen, 0, ""},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, Effect::FullScreen, 0, ""},
        {"Esc", Qt::Key_Escape, {}, Effect::Escape, 0, ""},
        {"Plus", Qt::Key_Plus, {}, Effect::Zoom, 19, ""},
        {"Equal", Qt::Key_Equal, {}, Effect::Zoom, 19, ""},
        {"Minus", Qt::Key_Minus, {}, Effect::Zoom, 13, ""},
        {"0", Qt::Key_0, {}, Effect::Zoom, 10, ""},
        {"P", Qt::Key_P, {}, Effect::Pan, 0, ""},
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, Effect::Dialog, 0, "QFileDialog"},
        {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, Effect::Dialog, 0, "QPrintDialog"},
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, Effect::Dialog, 0, "ClipFolderDialog"},
        {"Ctrl+Shift+O", Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, Effect::Dialog, 0, "QFileDialog"},
        {"F1", Qt::Key_F1, {}, Effect::Help, 0, ""},
        {"?", Qt::Key_Question, {}, Effect::Help, 0, ""},
    };
    for (bool full : {false, true})
        for (const Row& r : rows)
            QTest::addRow("%s %s", full ? "full screen" : "window", r.name)
                << r.key << int(r.modifiers) << r.effect << r.value << QString::fromLatin1(r.dialog) << full;
}

// Brings the window to a known state, sends one key to the focused widget, and then checks
// dialogs, full screen and the row's own effect, in that order. At the end it leaves full screen,
// whatever the key did.
void TestViewerInput::keysThroughFocus()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(Effect, effect);
    QFETCH(int, value);
    QFETCH(QString, dialog);
    QFETCH(bool, fullScreen);

    ClipFolderFixture clips({"one_track.mp4", "one_track.mp4", "one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers, clips);
    QVERIFY(w);
    MyListWidget* list = w->clipListWidget();
    list->setCurrentRow(kStartRow);
    // The start position and the 3000 ms that Shift+Right expects must lie inside the range, so
    // the test waits until the panel has it.
    QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 4000);
    // Paused before the key: PlayToggles and Row can then prove that the key started playback, and
    // Position compares with a picture that does not run on.
    w->button(MainWindow::Pause)->click();
    w->OnSlotsProgress(kStartMs);
    w->volumeLevel()->setLevel(kStartLevel);

    // The user's path: the list has the focus (it took the clicks), then a
    // right-click on the video switches to full screen.
    list->setFocus();
    // Focus can arrive later than setFocus() returns, and a key sent too early would go to another
    // widget.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    if (fullScreen) {
        // The release alone is sent, because the switch happens on the right button's release. The
        // point is the centre of the 640x360 view.
        QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
        QVERIFY(w->isFullScreen());
        QTRY_VERIFY(w->mainVideoView()->width() > 640);
        // Keys go to the focused widget, so after the switch it must be one that is visible. A
        // button will not do, as Qt's buttons take Space as a press.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && focus->isVisible());
        QVERIFY2(!qobject_cast<QAbstractButton*>(focus), focus->metaObject()->className());
    }
    // Zoomed twice, so that both directions show.
    w->button(MainWindow::ZoomIn)->click();
    w->button(MainWindow::ZoomIn)->click();
    VideoView* large = w->mainVideoView();
    // Two steps of 0.3 from 1.0. The factor is a float sum, so it is compared with a small
    // tolerance.
    QVERIFY(qAbs(large->zoomFactor() - 1.6f) < 1e-4);
    QCOMPARE(w->secondVideoView()->zoomFactor(), 1.0f);
    Player* player = w->currentPlayer();
    // The clips are copies of the same file, so the pointer tells whether the viewer stayed on
    // this one or moved to its neighbour.
    const Clip* clipBefore = player->clip();
    // The last frame starts one frame step before the end. Dividing by 10000 turns the step's
    // units into the milliseconds of durationMs().
    const qint64 lastFrame = player->durationMs() - Player::FrameStepUnits / 10000;
    QVERIFY(!player->isRunning());

    // Asked for again here, because full screen and the button clicks may have moved the focus
    // since the list had it.
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // Only the keys that open a dialog opened one.
    if (dialog.isEmpty())
        QCOMPARE(answers.asked, QStringList());
    else
        QCOMPARE(answers.asked.value(0), dialog);

    // A full screen key inverts the state, Esc ends in the window from either state, and any other
    // key keeps what was there. So F in the window expects true, and Esc in the window expects
    // false.
    const bool fullAfter = effect == Effect::FullScreen ? !fullScreen : effect == Effect::Escape ? false : fullScreen;
    QCOMPARE(w->isFullScreen(), fullAfter);
    switch (effect) {
    case Effect::PlayToggles:
        QVERIFY(w->currentPlayer()->isRunning());
        QVERIFY(w->isPlaying());
        break;
    case Effect::Position: {
        const qint64 expected = value < 0 ? lastFrame : value;
        // 70 ms either way are allowed: Shift+Left from 2000 passes with anything from 930 to
        // 1070.
        QVERIFY2(qAbs(w->currentPlayer()->positionMs() - expected) <= 70,
                 qPrintable(QString::number(w->currentPlayer()->positionMs())));
        QVERIFY(!w->currentPlayer()->isRunning());
        // Jumping to the last frame must not run over into the next clip. The position alone would
        // not show it, as the clips are alike.
        QCOMPARE(w->currentPlayer()->clip(), clipBefore);
        break;
    }
    case Effect::Row:
        QCOMPARE(list->currentRow(), value);
        // The row and the player are checked separately: the list could move its mark without the
        // player opening that clip.
        QCOMPARE(w->currentPlayer()->clip(), list->clipAt(value));
        QVERIFY(w->currentPlayer()->isRunning());
        break;
    case Effect::VolumeLevel:
        QCOMPARE(w->volumeLevel()->level(), value);
        break;
    case Effect::Mute:
        QVERIFY(w->button(MainWindow::Volume)->latched);
        QVERIFY(!w->volumeLevel()->isEnabled());
        break;
    case Effect::FullScreen:
        // The view gets its new size after the state flag changes, so both directions wait. 640 is
        // the view's width in the normal window, hence anything wider means full screen.
        if (!fullScreen)
            QTRY_VERIFY(w->mainVideoView()->width() > 640);
        else
            QTRY_COMPARE(w->mainVideoView()->geometry(), QRect(22, 32, 640, 360));
        break;
    case Effect::Escape:
        // In the normal window there is no layout change to wait for, and only the clip and the
        // pause are checked.
        if (fullScreen)
            QTRY_COMPARE(w->mainVideoView()->geometry(), QRect(22, 32, 640, 360));
        QVERIFY(!w->currentPlayer()->isRunning());
        QCOMPARE(w->currentPlayer()->clip(), clipBefore);
        break;
    case Effect::Zoom: {
        QVERIFY2(qAbs(large->zoomFactor() - value / 10.0f) < 1e-4, qPrintable(QString::number(large->zoomFactor())));
        QCOMPARE(w->secondVideoView()->zoomFactor(), 1.0f);
        // Zoomed by key or button, the picture stays centred in the view.
        const QPoint off = large->surface()->geometry().center() - large->rect().center();
        // One pixel is allowed because QRect::center() rounds to whole pixels when a size is even.
        QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        break;
    }
    case Effect::Pan:
        QVERIFY(w->isPanMode());
        break;
    // The dialog's class was compared before the switch, so nothing is left to check here.
    case Effect::Dialog:
        break;
    case Effect::Help:
        QVERIFY(w->keyHelp()->isVisible());
        // The overlay covers the whole window, not just the card drawn in its middle.
        QCOMPARE(w->keyHelp()->geometry(), w->rect());
        // The same key again, or Esc, closes it; Esc leaves full screen only
        // when the help is gone.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w->keyHelp()->isVisible());
        QCOMPARE(w->isFullScreen(), fullScreen);
        // Opens the help once more so that the same key can be seen closing it. The help ends
        // closed, which the Esc further down relies on to reach full screen.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(w->keyHelp()->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(!w->keyHelp()->isVisible());
        break;
    }
    // Only messages with "Failed" in them count against the row; a key may leave other messages.
    QCOMPARE(answers.messages.filter(QStringLiteral("Failed")), QStringList());

    // From any state Esc returns to the window.
    if (w->isFullScreen()) {
        // A single Esc has to be enough, also with pan mode on, the picture zoomed or a dialog
        // just answered.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w->isFullScreen());
        QTRY_COMPARE(w->mainVideoView()->geometry(), QRect(22, 32, 640, 360));
        // Play and Pause show one at a time, following the player, even when playback changed
        // while full screen was on.
        QCOMPARE(w->button(MainWindow::Pause)->isVisible(), w->currentPlayer()->isRunning());
        QCOMPARE(w->button(MainWindow::Play)->isVisible(), !w->currentPlayer()->isRunning());
    }
}

void TestViewerInput::keysWhateverHoldsTheFocus_data()
{
    QTest::addColumn<QString>("holder");
    for (const char* holder : {"list", "stop button", "map", "window"})
        QTest::newRow(holder) << QString::fromLatin1(holder);
}

void TestViewerInput::keysWhateverHoldsTheFocus()
{
    // The widget a click left the focus on does not take the table's keys:
    // Space on a focused button plays instead of pressing it.
    QFETCH(QString, holder);
    ClipFolderFixture clips({"one_track.mp4", "one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers, clips);
    QVERIFY(w);
    QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 4000);
    w->button(MainWindow::Pause)->click();
    // Away from 0 on purpose: if Space pressed the focused Stop button, the position would fall
    // back to the start and show below 900.
    w->OnSlotsProgress(1000);
    // The default serves the "window" row; the other holders replace it.
    QWidget* focus = w.get();
    if (holder == QLatin1String("list"))
        focus = w->clipListWidget();
    else if (holder == QLatin1String("stop button"))
        focus = w->button(MainWindow::Stop);
    else if (holder == QLatin1String("map")) {
        // The web view hands its focus to an inner widget, its focus proxy. focusWidget() reports
        // that one, so comparing with the view itself would never match. The view must be visible
        // before it can take the focus, which can take a while.
        QWebEngineView* web = w->map()->webEngineView();
        QTRY_VERIFY_WITH_TIMEOUT(web->isVisible(), 15000);
        focus = web->focusProxy() ? web->focusProxy() : web;
    }
    focus->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), focus);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(w->currentPlayer()->isRunning());
    QVERIFY(w->currentPlayer()->positionMs() >= 900); // not stopped and rewound
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!w->currentPlayer()->isRunning());
    // Read after the second Space, because the clip ran a little between the two and is no longer
    // at 1000.
    const qint64 before = w->currentPlayer()->positionMs();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right, Qt::ShiftModifier);
    QVERIFY(qAbs(w->currentPlayer()->positionMs() - (before + 1000)) <= 70);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F);
    QVERIFY(w->isFullScreen());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!w->isFullScreen());
    QCOMPARE(answers.asked, QStringList());
}

// Changes clip and playback while in full screen and checks that the panel, the buttons and
// isPlaying() agree with the player once the window is back, first paused and then playing.
void TestViewerInput::panelFollowsPlayAfterFullScreen()
{
    ClipFolderFixture clips({"one_track.mp4", "one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers, clips);
    QVERIFY(w);
    QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
    QVERIFY(w->isFullScreen());
    // A clip change in full screen (stop, open, play), then a pause there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    QCOMPARE(w->clipListWidget()->currentRow(), 1);
    // PageDown started the new clip, so this Space pauses it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!w->currentPlayer()->isRunning());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!w->isFullScreen());
    WidgetProgressA* panel = w->instrumentPanel();
    QVERIFY(panel->isEnabled());
    QVERIFY(!panel->isAnimating());
    QVERIFY(!w->isPlaying());
    QVERIFY(w->button(MainWindow::Play)->isVisible());
    QVERIFY(!w->button(MainWindow::Pause)->isVisible());

    // Played again in full screen: the window comes back playing, with its tick.
    QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
    // From pause, Space plays; F then leaves full screen, where the first half used Esc.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F);
    QVERIFY(!w->isFullScreen());
    QVERIFY(panel->isEnabled());
    QVERIFY(panel->isAnimating());
    QVERIFY(w->isPlaying());
    QVERIFY(w->button(MainWindow::Pause)->isVisible());
    QVERIFY(w->updateTick().isActive());
    // The progress bar takes clicks again.
    const int x = 2 + (panel->width() - 14) / 2;
    QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
    // The expected position comes from the same x through the panel's own conversion, so the check
    // does not depend on the panel's width.
    const int target = WidgetProgressA::seekTarget(x, 0, panel->rangeMaximum(), panel->width());
    // The clip is playing here, so the tolerance also covers the time between the click and the
    // reading.
    QVERIFY(qAbs(w->currentPlayer()->positionMs() - target) < 150);
}

void TestViewerInput::sharedKeyRunsRowsInOrder()
{
    // A key in two rows: the first row that did its job ends the key press.
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    QStringList ran;
    // The first row's action captures this by reference, so changing it between two dispatches
    // changes what that row reports.
    bool firstDoes = false;
    const QList<KeyRow> rows = {
        {{Qt::Key_X}, ExtraText::KeyEscape, [&](MainWindow&) { ran << "first"; return firstDoes; }},
        {{Qt::Key_X, Qt::Key_Y}, ExtraText::KeyHelp, [&](MainWindow&) { ran << "second"; }},
    };
    KeyTable table(w.get(), rows);
    // The first row reports false, so the search goes on to the second. That one returns nothing,
    // which counts as done, and dispatch() gives true.
    QVERIFY(table.dispatch(QKeySequence(Qt::Key_X)));
    QCOMPARE(ran, (QStringList{"first", "second"}));
    ran.clear();
    firstDoes = true;
    QVERIFY(table.dispatch(QKeySequence(Qt::Key_X)));
    QCOMPARE(ran, QStringList{"first"});
    // No row has Z, so the press is reported as not taken.
    QVERIFY(!table.dispatch(QKeySequence(Qt::Key_Z)));
    QCOMPARE(keyNames(rows[1]), QStringLiteral("X or Y"));
    // Looked up in the viewer's own rows, not in the two above. The keypad's Enter toggles full
    // screen too but is not named.
    QCOMPARE(keyNamesFor(ExtraText::KeyFullScreen), QStringLiteral("F or Return"));
}

void TestViewerInput::tooltipsNameTheirKeys()
{
    DialogAnswers answers;
    ClipFolderFixture clips;
    auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    // A button with a key shows it in brackets after its text; Stop, below, shows the text alone.
    QCOMPARE(w->button(MainWindow::Play)->tipText, uiText(48) + QStringLiteral(" (Space)"));
    QCOMPARE(w->button(MainWindow::Snapshot)->tipText, uiText(61) + QStringLiteral(" (Ctrl+S)"));
    QCOMPARE(w->button(MainWindow::FolderOpen)->tipText, QStringLiteral("Open a folder (Ctrl+O)"));
    QCOMPARE(w->button(MainWindow::Stop)->tipText, uiText(50));
    setCurrentLanguage(QStringLiteral("ru"));
    // The buttons already exist, so the new language reaches their tips through this call. The key
    // names stay as they were.
    w->retranslateButtons();
    QCOMPARE(w->button(MainWindow::FileOpen)->tipText, QStringLiteral("Открыть файл (Ctrl+Shift+O)"));
}

void TestViewerInput::helpListsEveryKey()
{
    // Every row of the table shows, with its keys, in each language.
    for (const char* language : {"en", "kr", "ru"}) {
        // Set before the window is built, so that the window starts in this language.
        setCurrentLanguage(QLatin1String(language));
        auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
        w->show();
        w->toggleKeyHelp();
        QVERIFY(w->keyHelp()->isVisible());
        const QStringList lines = w->keyHelp()->lines();
        // The sizes are compared first, and a mismatch ends the test before the loop could index
        // past the rows.
        QCOMPARE(lines.size(), viewerKeyRows().size());
        for (int i = 0; i < lines.size(); ++i) {
            const KeyRow& row = viewerKeyRows().at(i);
            QCOMPARE(lines[i], keyNames(row) + QLatin1Char('\t') + extraText(row.help));
        }
        // Drawn: a dark card in the middle, the keys on it in the accent colour.
        const QImage shot = w->grab().toImage();
        QCOMPARE(QColor(shot.pixel(w->width() / 2, w->height() - 150)), QColor(14, 14, 14));
        int keyPixels = 0; // inside the card only: the buttons' pictures have the accent too
        // 310 pixels to either side of the middle and from y 180 to 509. Only exact matches of the
        // colour count, so blended edges of the letters are left out, and the total is compared
        // with a low bound instead of an exact number.
        const QRect rows(w->width() / 2 - 310, 180, 620, 330);
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            for (int x = rows.left(); x <= rows.right(); ++x)
                keyPixels += QColor(shot.pixel(x, y)) == QColor(38, 160, 218);
        QVERIFY2(keyPixels > 500, qPrintable(QString::number(keyPixels)));
        // A click closes it.
        QTest::mouseClick(w->keyHelp(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QVERIFY(!w->keyHelp()->isVisible());
    }
}

// The pointer is given in eighths of the view, so (4, 4) is its centre. A notch is 120: the row
// "edge in, out" turns three notches in, to 1.9, then goes back over 1.6 to 1.3.
void TestViewerInput::wheelZoomKeepsThePointUnderThePointer_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<QPoint>("at"); // in the large view, as a fraction in 1/8
    QTest::addColumn<QList<int>>("turns");
    QTest::newRow("centre in") << false << QPoint(4, 4) << QList<int>{120, 120, 120};
    QTest::newRow("corner in") << false << QPoint(1, 1) << QList<int>{120, 240};
    QTest::newRow("edge in, out") << false << QPoint(7, 3) << QList<int>{360, -120, -120};
    QTest::newRow("half notches") << false << QPoint(2, 6) << QList<int>{60, 60, 60, 60};
    QTest::newRow("full screen") << true << QPoint(6, 2) << QList<int>{120, 120, -120};
}

void TestViewerInput::wheelZoomKeepsThePointUnderThePointer()
{
    QFETCH(bool, fullScreen);
    QFETCH(QPoint, at);
    QFETCH(QList<int>, turns);
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers, clips);
    QVERIFY(w);
    w->button(MainWindow::Pause)->click();
    if (fullScreen) {
        QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
        QTRY_VERIFY(w->mainVideoView()->width() > 640);
    }
    VideoView* view = w->mainVideoView();
    // In window coordinates, as turnWheel() expects. For (1, 1) and a 640x360 view at (22, 32),
    // the offset is (80, 45) and the pointer (102, 77).
    const QPoint pointer = view->geometry().topLeft() + QPoint(view->width() * at.x() / 8, view->height() * at.y() / 8);
    int sum = 0;
    for (int delta : turns) {
        const QRect before = view->surface()->geometry();
        const float zoomBefore = view->zoomFactor();
        sum += delta;
        turnWheel(w.get(), pointer, delta);
        const QRect after = view->surface()->geometry();
        // Whole notches count, and the rest waits for later turns: with four turns of 60 the sum
        // gives 0, 1, 1 and 2 notches, so 1.0, 1.3, 1.3 and 1.6. The zoom is held between 1 and 4.
        const float expected = qBound(1.0f, 1.0f + 0.3f * (sum / 120), 4.0f);
        QVERIFY2(qAbs(view->zoomFactor() - expected) < 1e-4, qPrintable(QString::number(view->zoomFactor())));
        // At 1.0 the picture is back in its unzoomed place and the point cannot be held, and a
        // half notch changes nothing; both are left out.
        if (view->zoomFactor() > 1.0f && view->zoomFactor() != zoomBefore) {
            QVERIFY(after.size() != before.size());
            const QPointF shown = samePicturePoint(QPointF(pointer - view->pos()), before, after);
            // The surface has whole-pixel geometry, so the point may be off by up to one pixel.
            QVERIFY2(qAbs(shown.x() - (pointer - view->pos()).x()) <= 1.0 && qAbs(shown.y() - (pointer - view->pos()).y()) <= 1.0,
                     qPrintable(QStringLiteral("%1,%2").arg(shown.x()).arg(shown.y())));
        }
    }
    QCOMPARE(w->isFullScreen(), fullScreen);
    QCOMPARE(w->secondVideoView()->zoomFactor(), 1.0f);
}

void TestViewerInput::wheelOverProgressBarSeeks()
{
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers, clips);
    QVERIFY(w);
    QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 4000);
    w->button(MainWindow::Pause)->click();
    w->OnSlotsProgress(0);
    WidgetProgressA* panel = w->instrumentPanel();
    // 20 pixels below the panel's top is on the bar; 120 is still on the panel but under the bar.
    const QPoint onBar = panel->pos() + QPoint(panel->width() / 3, 20);
    const QPoint belowBar = panel->pos() + QPoint(panel->width() / 3, 120);
    // A notch is 5 s, kept within the clip (5 s long); half notches add up.
    struct Turn {
        int delta;
        qint64 expected;
    };
    const qint64 last = w->currentPlayer()->durationMs() - Player::FrameStepUnits / 10000;
    // From 0, the first half notch does nothing and the second completes 5 s, cut to the last
    // frame. One notch back would pass the start and is held at 0; two forward are held at the
    // last frame again.
    for (Turn t : {Turn{60, 0}, Turn{60, last}, Turn{-120, 0}, Turn{240, last}}) {
        turnWheel(w.get(), onBar, t.delta);
        QVERIFY2(qAbs(w->currentPlayer()->positionMs() - t.expected) <= 70,
                 qPrintable(QString::number(w->currentPlayer()->positionMs())));
        QCOMPARE(panel->currentValue(), int(t.expected));
    }
    // Below the bar the wheel does nothing, and the video does not zoom.
    w->OnSlotsProgress(2000);
    turnWheel(w.get(), belowBar, 120);
    QVERIFY(qAbs(w->currentPlayer()->positionMs() - 2000) <= 70);
    QCOMPARE(w->mainVideoView()->zoomFactor(), 1.0f);
    QVERIFY(!w->isPlaying());
}

void TestViewerInput::doubleClickTogglesFullScreen()
{
    ClipFolderFixture clips({"one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers, clips);
    QVERIFY(w);
    const QRect before = w->geometry();
    // On the picture itself (the renderer surface), as the user clicks.
    QWidget* picture = w->mainVideoView()->surface();
    QTest::mouseDClick(picture, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QVERIFY(w->isFullScreen());
    QTRY_VERIFY(w->mainVideoView()->width() > 640);
    // Waits out the double-click interval, so that the next clicks are not joined with the
    // previous ones.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseDClick(w->mainVideoView()->surface(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QVERIFY(!w->isFullScreen());
    QTRY_COMPARE(w->geometry(), before);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // A single left click in the window does not switch; the right-click
    // release still does, and any click returns.
    QTest::mouseClick(picture, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QVERIFY(!w->isFullScreen());
    QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
    QVERIFY(w->isFullScreen());
    // In full screen a single left click is enough to leave, unlike the one in the window above.
    QTest::mouseClick(w->mainVideoView(), Qt::LeftButton, Qt::NoModifier, QPoint(320, 180));
    QVERIFY(!w->isFullScreen());
    QCOMPARE(answers.asked, QStringList());
}

// The move area runs from (22, 32) to (760, 460), both included. The failing rows lie one pixel
// outside on the right, at the bottom and on the left.
void TestViewerInput::moveAreaEdges_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("reaches");
    QTest::newRow("top left") << QPoint(22, 32) << true;
    QTest::newRow("bottom right") << QPoint(760, 460) << true;
    QTest::newRow("right of it") << QPoint(761, 300) << false;
    QTest::newRow("below it") << QPoint(300, 461) << false;
    QTest::newRow("left of it") << QPoint(21, 100) << false;
}

void TestViewerInput::moveAreaEdges()
{
    // Moves on the window's background inside the move area go to the large
    // view, edges included, and not one pixel beyond.
    QFETCH(QPoint, at);
    QFETCH(bool, reaches);
    auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    // Counts the moves that reach the view. Returning false passes them on, so the view still
    // handles them as usual.
    struct Counter : QObject {
        int moves = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            moves += e->type() == QEvent::MouseMove;
            return false;
        }
    } counter;
    w->mainVideoView()->installEventFilter(&counter);
    // A move with the left button held: no button changes in the event itself, so that argument is
    // NoButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // Sent straight to the window, which is never shown here, so the window gets the event even at
    // points where a child lies. Delivery is finished when the call returns, and the count can be
    // read at once.
    QApplication::sendEvent(w.get(), &move);
    QCOMPARE(counter.moves, reaches ? 1 : 0);
}

void TestViewerInput::buttonsHaveTheirPictures()
{
    // Built from the art tables: every button finds its three pictures, each
    // of the button's own size.
    auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
    for (int i = 0; i < MainWindow::ButtonCount; ++i) {
        ClearButton* b = w->button(MainWindow::Button(i));
        for (PictureRole role : {PictureRole::Normal, PictureRole::Hover, PictureRole::Pressed}) {
            const QPixmap& p = b->pictureFor(role);
            QVERIFY2(!p.isNull() && p.size() == b->size(), qPrintable(b->objectName()));
        }
        // Compared as images, pixel by pixel, so a hover picture that merely repeats the normal
        // one does not pass.
        QVERIFY(b->pictureFor(PictureRole::Hover).toImage() != b->pictureFor(PictureRole::Normal).toImage());
    }
}

int main(int argc, char** argv)
{
    // The web engine's environment is prepared before the application exists. gst_init() takes the
    // arguments by pointer and removes its own options, so the test runner does not see them. The
    // test object comes after the application and is therefore destroyed before it.
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerInput test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_viewer_input.moc"
