// Playback in the viewer window as the user meets it: failures, frame keys,
// the rear camera's view modes and the playing speed, on real clips through
// the real pipeline. Keys go to whatever widget holds the focus.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/my_list_widget.h"
#include "fixtures/drives/fake_drives.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/video_view.h"
#include "telemetry/widget_progress_a.h"
#include "viewer/main_window.h"
#include "viewer/on_screen_note.h"
#include "widgets/clear_button.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gst/gst.h>

#include <memory>

namespace {

Clip* clipOfRow(MainWindow& w, int row)
{
    return w.clipListWidget()->clipAt(row);
}

// Plays the current clip from just before its end.
void seekNearEnd(MainWindow& w)
{
    w.OnSlotsProgress(int(w.currentPlayer()->durationMs()) - 250);
}

// The frame of frame_numbers.mp4 (luma 16 + 3n) a picture shows.
int frameNumber(const QImage& image)
{
    if (image.isNull())
        return -1;
    return qRound(qRed(image.pixel(image.width() / 2, image.height() / 2)) * 219.0 / 255.0 / 3.0);
}

void pressKey(int key)
{
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, Qt::Key(key));
}

} // namespace

class TestViewerPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clipBreakingWhilePlayingIsReported();
    void listPlayingOnSkipsUnopenableClip();
    void frameKeysStepOneFrame();

private:
    std::unique_ptr<MainWindow> openWindow(DialogAnswers& answers)
    {
        auto w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
        w->setDialogRunner([&answers](QDialog& d) { return answers(d); });
        w->move(40, 30);
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()))
            return nullptr;
        return w;
    }

    std::unique_ptr<FakeDrives> drives;
};

void TestViewerPlayback::initTestCase()
{
    // No tile traffic leaves the machine: the map asks a closed local port.
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
}

void TestViewerPlayback::init()
{
    drives = std::make_unique<FakeDrives>();
    drives->install();
    setCurrentLanguage(QStringLiteral("en"));
    Player::setChannelCount(0);
}

void TestViewerPlayback::cleanup()
{
    drives.reset();
}

void TestViewerPlayback::clipBreakingWhilePlayingIsReported()
{
    ClipFolderFixture clips({"two_tracks.mp4", "one_track.mp4"});
    const QString breaking = clips.filePath("REC_2013_03_25_14_05_00.mp4");
    DialogAnswers answers;
    auto w = openWindow(answers);
    // How long the GUI thread keeps a 20 ms timer waiting, at worst.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ping;
    QObject::connect(&ping, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    w->openFolder(clips.path());
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 300);
    sinceTick.start();
    ping.start(20);
    QFile file(breaking);
    QVERIFY(file.resize(file.size() / 3));
    QTRY_VERIFY_WITH_TIMEOUT(!answers.messages.isEmpty(), 8000);
    QTest::qWait(500);
    ping.stop();
    QCOMPARE(answers.messages,
             QStringList{"QB731 Viewer|Playback of REC_2013_03_25_14_05_00.mp4 stopped: the file has been cut short."});
    QVERIFY2(longestGap < 200, qPrintable(QString("GUI thread silent for %1 ms").arg(longestGap)));
    QVERIFY(!w->isPlaying());
    QVERIFY(w->button(MainWindow::Play)->isVisible());
    QCOMPARE(w->clipListWidget()->currentRow(), 0);
    // The viewer goes on: the next clip plays, with no further message.
    w->button(MainWindow::NextFile)->click();
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 1));
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 300);
    QVERIFY(w->isPlaying());
    QCOMPARE(answers.messages.size(), 1);
}

void TestViewerPlayback::listPlayingOnSkipsUnopenableClip()
{
    ClipFolderFixture clips({"one_track.mp4", "random.mp4", "one_track.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers);
    w->openFolder(clips.path());
    seekNearEnd(*w);
    // Row 1 cannot be opened: marked, noted without a box, and row 2 plays.
    QTRY_COMPARE_WITH_TIMEOUT(w->clipListWidget()->currentRow(), 2, 5000);
    QCOMPARE(w->currentPlayer()->clip(), clipOfRow(*w, 2));
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);
    QVERIFY(w->isPlaying());
    QVERIFY(answers.messages.isEmpty());
    QListWidgetItem* skipped = w->clipListWidget()->item(1);
    QCOMPARE(skipped->toolTip(), QStringLiteral("it is not a clip that can be played"));
    QCOMPARE(skipped->foreground().color(), QColor(120, 120, 120));
    const QLabel* note = qobject_cast<const QLabel*>(w->onScreenNote());
    QVERIFY(note && note->isVisible());
    QCOMPARE(note->text(), QStringLiteral("REC_2013_03_25_14_05_01.mp4 could not be opened: "
                                          "it is not a clip that can be played. Playing the next clip."));
    QVERIFY(w->mainVideoView()->geometry().contains(note->geometry().topLeft()));
    QVERIFY(w->clipListWidget()->item(0)->toolTip().isEmpty());
}

void TestViewerPlayback::frameKeysStepOneFrame()
{
    ClipFolderFixture clips({"frame_numbers.mp4"});
    DialogAnswers answers;
    auto w = openWindow(answers);
    QVERIFY(w);
    w->openFolder(clips.path());
    QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 0);
    w->button(MainWindow::Pause)->click();
    w->OnSlotsProgress(1000);
    Player* player = w->currentPlayer();
    QCOMPARE(frameNumber(*player->picture(0, true)), 30);
    pressKey(Qt::Key_Period);
    QCOMPARE(frameNumber(*player->picture(0, true)), 31);
    QVERIFY(player->isPaused());
    QVERIFY(w->button(MainWindow::Play)->isVisible());
    pressKey(Qt::Key_Period);
    pressKey(Qt::Key_Comma);
    QCOMPARE(frameNumber(*player->picture(0, true)), 31);
    QCOMPARE(w->instrumentPanel()->currentValue(), int(player->positionMs()));
    // The buttons step 666,666 units: two frames of this 30 fps clip.
    w->button(MainWindow::FrameForward)->click();
    QCOMPARE(frameNumber(*player->picture(0, true)), 33);
    w->button(MainWindow::FrameBack)->click();
    QCOMPARE(frameNumber(*player->picture(0, true)), 31);
    // From a playing clip, the key pauses on the next frame.
    w->button(MainWindow::Play)->click();
    QTRY_VERIFY(player->positionMs() > 1300);
    pressKey(Qt::Key_Period);
    QVERIFY(player->isPaused());
    QVERIFY(!w->isPlaying());
    QCOMPARE(answers.messages, QStringList());
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerPlayback test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_viewer_playback.moc"
