// Cards of several cameras through the real window: the views show every
// camera at the front's moment wherever the user seeks, and the view modes
// of three and four cameras place and decode them. The fixture cards' frames
// carry their moment (luma 16 + 3 x the frame of the card's time).

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "clips/clip.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "player/video_renderer.h"
#include "player/video_view.h"
#include "viewer/main_window.h"
#include "viewer/view_modes.h"
#include "widgets/clear_button.h"
#include "widgets/widget_progress_a.h"

#include <QApplication>

#include <gst/gst.h>

#include <memory>

namespace {

// Releases the left button on the bar where it names `ms` of its range.
void clickBar(WidgetProgressA* panel, qint64 ms)
{
    const int x = int(2 + ms * (panel->width() - 14) / panel->rangeMaximum());
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(x, 20));
}

// The card frame a channel's renderer put on screen last; -1 for none.
int onScreen(const Player& player, int channel)
{
    const VideoRenderer* r = player.renderer(channel);
    return r ? frameNumber(r->lastFrame()) : -1;
}

} // namespace

class TestViewerCameras : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { keepMapOffline(); }
    void init() { drives = freshViewerState(); }
    void cleanup() { drives.reset(); }

    void insetShowsTheFrontsMoment_data();
    void insetShowsTheFrontsMoment();

private:
    std::unique_ptr<FakeDrives> drives;
};

void TestViewerCameras::insetShowsTheFrontsMoment_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("frontFirst"); // the front's first frame on the card's time
    QTest::addColumn<int>("rearFirst");
    QTest::addColumn<int>("rearFrames");
    // ms into the clip; card frames up to 72 only (luma 235 is the top).
    QTest::addColumn<QList<int>>("seeks");
    // The rear's last pictures lie past the front's end: seeks into the
    // front's last quarter second.
    QTest::newRow("rear 1 s later, the front's last frames") << "cards/named" << 0 << 30 << 45
                                                             << QList<int>{1510, 1960, 1910, 1985};
    QTest::newRow("rear 2 s later, folders") << "cards/siblings" << 0 << 60 << 15 << QList<int>{2110, 2410};
    // The rear's key frame lies before the front's start.
    QTest::newRow("rear 1 s earlier, key frames 2 s apart") << "cards/longgop" << 30 << 0 << 90
                                                            << QList<int>{210, 0, 910, 1310};
}

void TestViewerCameras::insetShowsTheFrontsMoment()
{
    QFETCH(QString, card);
    QFETCH(int, frontFirst);
    QFETCH(int, rearFirst);
    QFETCH(int, rearFrames);
    QFETCH(QList<int>, seeks);
    writePreference(QStringLiteral("viewer/viewmode"), QStringLiteral("frontlarge"));
    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    w->openFolder(clipPath(card));
    Player* player = w->currentPlayer();
    QVERIFY(player && player->clip() && player->clip()->hasSeveralFiles());
    QCOMPARE(w->secondVideoView()->sourceChannel(), 1);
    QVERIFY(w->secondVideoView()->isVisible());
    // The bar takes the clip's length from the update tick while it plays.
    QTRY_COMPARE(w->instrumentPanel()->rangeMaximum(), int(player->durationMs()));
    w->button(MainWindow::Pause)->click();

    auto rearHas = [&](int frame) { return frame >= rearFirst && frame < rearFirst + rearFrames; };
    auto checkMoment = [&](const QString& where) {
        QTRY_VERIFY2_WITH_TIMEOUT(onScreen(*player, 0) >= frontFirst, qPrintable(where), 5000);
        const int front = onScreen(*player, 0);
        if (rearHas(front))
            QTRY_COMPARE_WITH_TIMEOUT(onScreen(*player, 1), front, 3000);
    };
    // The first picture, as the clip opened.
    checkMoment(QStringLiteral("at the open"));
    for (int ms : seeks) {
        if (QTest::currentTestFailed())
            return;
        clickBar(w->instrumentPanel(), ms);
        // A click lands on a pixel of the bar, perhaps a frame's very start.
        const int sought = frontFirst + int(player->positionMs() * 30 / 1000);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(onScreen(*player, 0) - sought) <= 1, 5000);
        checkMoment(QStringLiteral("at %1 ms").arg(ms));
    }
    QCOMPARE(answers.messages, QStringList());
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerCameras test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_viewer_cameras.moc"
