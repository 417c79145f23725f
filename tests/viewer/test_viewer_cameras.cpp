// Cards of several cameras through the real window: the views show every
// camera at the front's moment wherever the user seeks, the view modes of
// three cameras place and decode them, and a snapshot and a print take each
// camera. The fixture cards' frames
// carry their moment (luma 16 + 3 x the frame of the card's time).

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "clips/clip.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/video_renderer.h"
#include "player/video_view.h"
#include "clips/my_list_widget.h"
#include "viewer/main_window.h"
#include "viewer/snapshot_layout.h"
#include "viewer/view_modes.h"
#include "widgets/clear_button.h"
#include "widgets/widget_progress_a.h"

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gst/gst.h>

#include <memory>

namespace {

// The card frame a channel's renderer put on screen last; -1 for none.
int onScreen(const Player& player, int channel)
{
    const VideoRenderer* r = player.renderer(channel);
    return r ? frameNumber(r->lastFrame()) : -1;
}

// The viewer on a fixture card in view mode `mode`, its first clip open and
// paused once the bar knows its length (the update tick tells it while it
// plays); null when it does not get there.
std::unique_ptr<MainWindow> pausedOn(DialogAnswers& answers, const QString& card, const QString& mode)
{
    writePreference(QStringLiteral("viewer/viewmode"), mode);
    auto w = activeViewerWindow(answers);
    if (!w)
        return nullptr;
    listFolder(*w, clipPath(card));
    const Player* player = w->currentPlayer();
    if (!player || !player->clip()
        || !QTest::qWaitFor([&] { return w->instrumentPanel()->rangeMaximum() == int(player->durationMs()); }))
        return nullptr;
    w->button(MainWindow::Pause)->click();
    return w;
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
    void nextPairedClipStartsInStep();
    void threeCamerasInTheViewModes_data();
    void threeCamerasInTheViewModes();
    void snapshotTakesEveryCamera();
    void printTakesEveryCamera();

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
    DialogAnswers answers;
    auto w = pausedOn(answers, card, QStringLiteral("frontlarge"));
    QVERIFY(w);
    Player* player = w->currentPlayer();
    QVERIFY(player && player->clip() && player->clip()->hasSeveralFiles());
    QCOMPARE(w->secondVideoView()->sourceChannel(), 1);
    QVERIFY(w->secondVideoView()->isVisible());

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

// A second clip of one file per camera, opened while the inset shows the
// first one's rear, starts with both cameras at the same moment.
void TestViewerCameras::nextPairedClipStartsInStep()
{
    QTemporaryDir card;
    const QString from = clipPath(QStringLiteral("cards/longgop"));
    for (const QString& minute : {QStringLiteral("30"), QStringLiteral("40")}) {
        QVERIFY(QFile::copy(from + QStringLiteral("/REC_2024_05_14_08_30_01_F.mp4"),
                            card.filePath(QStringLiteral("REC_2024_05_14_08_%1_01_F.mp4").arg(minute))));
        QVERIFY(QFile::copy(from + QStringLiteral("/REC_2024_05_14_08_30_00_R.mp4"),
                            card.filePath(QStringLiteral("REC_2024_05_14_08_%1_00_R.mp4").arg(minute))));
    }
    writePreference(QStringLiteral("viewer/viewmode"), QStringLiteral("frontlarge"));
    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    listFolder(*w, card.path());
    QCOMPARE(w->clipListWidget()->count(), 2);
    for (int row : {0, 1}) {
        w->clipListWidget()->setCurrentRow(row);
        Player* player = w->currentPlayer();
        QVERIFY(player && player->clip() == w->clipListWidget()->clipAt(row) && player->clip()->hasSeveralFiles());
        w->button(MainWindow::Pause)->click();
        QVERIFY(w->secondVideoView()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(*player, 0) >= 30, 5000);
        const int front = onScreen(*player, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(onScreen(*player, 1) == front,
                                  qPrintable(QStringLiteral("row %1: rear %2, front %3").arg(row).arg(onScreen(*player, 1)).arg(front)),
                                  3000);
    }
    QCOMPARE(answers.messages, QStringList());
}

void TestViewerCameras::threeCamerasInTheViewModes_data()
{
    QTest::addColumn<int>("presses"); // of V, from the front alone
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("shown"); // the channel of each view, main first; -1: hidden
    QTest::newRow("front alone") << 0 << int(ViewMode::FrontOnly) << QList<int>{0, -1, -1, -1};
    QTest::newRow("two insets") << 1 << int(ViewMode::FrontLarge) << QList<int>{0, 1, 2, -1};
    QTest::newRow("grid") << 2 << int(ViewMode::Grid) << QList<int>{0, 1, 2, -1};
    QTest::newRow("rear alone") << 3 << int(ViewMode::RearOnly) << QList<int>{1, -1, -1, -1};
    QTest::newRow("inside alone") << 4 << int(ViewMode::InsideOnly) << QList<int>{2, -1, -1, -1};
}

// A card of three files, one per camera: V steps through the modes of three
// cameras; each view stands in the video area, shows its camera at the moment
// sought, and only the channels on screen are decoded.
void TestViewerCameras::threeCamerasInTheViewModes()
{
    QFETCH(int, presses);
    QFETCH(int, mode);
    QFETCH(QList<int>, shown);
    DialogAnswers answers;
    auto w = pausedOn(answers, QStringLiteral("cards/three"), QStringLiteral("front"));
    QVERIFY(w);
    Player* player = w->currentPlayer();
    QVERIFY(player && player->clip() && player->clip()->files().size() == 3);
    QVERIFY2(w->clipListWidget()->currentItem()->text().endsWith(QStringLiteral("(front + rear + inside)")),
             qPrintable(w->clipListWidget()->currentItem()->text()));
    const QRect area = w->mainVideoView()->geometry();
    for (int i = 0; i < presses; ++i)
        pressKey(Qt::Key_V);
    QCOMPARE(int(w->viewModes()->mode()), mode);
    clickBar(w->instrumentPanel(), 710);
    const int moment = int(player->positionMs() * 30 / 1000);

    const QVector<VideoView*>& views = w->viewModes()->views();
    QCOMPARE(views.first(), w->mainVideoView());
    for (int i = 0; i < views.size(); ++i) {
        QCOMPARE(views[i]->isVisible(), shown[i] >= 0);
        if (shown[i] < 0)
            continue;
        QCOMPARE(views[i]->sourceChannel(), shown[i]);
        QCOMPARE(views[i]->parentWidget(), w.get());
        QVERIFY(area.contains(views[i]->geometry()));
        // What the view's own surface paints.
        const auto painted = [&] { return frameNumber(views[i]->surface()->currentFrame()); };
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(painted() - moment) <= 1, 5000);
        QCOMPARE(painted(), onScreen(*player, shown[0]));
    }
    for (int c = 0; c < 3; ++c)
        QCOMPARE(player->isChannelDecoded(c), shown.contains(c));
    QCOMPARE(answers.messages, QStringList());
}

// A snapshot of a clip of three cameras: one picture per camera, all of the
// moment on screen, also of those the mode hides (here the front and rear).
void TestViewerCameras::snapshotTakesEveryCamera()
{
    QTemporaryDir out;
    DialogAnswers answers;
    auto w = pausedOn(answers, QStringLiteral("cards/three"), QStringLiteral("inside"));
    QVERIFY(w);
    clickBar(w->instrumentPanel(), 1010);
    const int moment = int(w->currentPlayer()->positionMs() * 30 / 1000);
    answers.fileNames << out.filePath(QStringLiteral("a.png"));
    w->button(MainWindow::Snapshot)->click();
    QCOMPARE(answers.messages, QStringList());
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList({"a.png", "a_2.png", "a_3.png"}));
    const int front = frameNumber(QImage(out.filePath(QStringLiteral("a.png"))));
    QVERIFY2(qAbs(front - moment) <= 1, qPrintable(QString::number(front)));
    for (const char* name : {"a_2.png", "a_3.png"})
        QCOMPARE(frameNumber(QImage(out.filePath(QLatin1String(name)))), front);
}

// A print of a clip of three cameras: the three pictures in a grid on the
// page, each fitted to its half of the width, all of the moment on screen.
void TestViewerCameras::printTakesEveryCamera()
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed");
    QTemporaryDir out;
    DialogAnswers answers;
    auto w = pausedOn(answers, QStringLiteral("cards/three"), QStringLiteral("grid"));
    QVERIFY(w);
    clickBar(w->instrumentPanel(), 1010);
    int resolution = 0;
    QRect paint;
    answers.print = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath(QStringLiteral("page.pdf")));
        printer.setPageOrientation(QPageLayout::Portrait);
        resolution = printer.resolution();
        paint = printer.pageLayout().paintRectPixels(resolution);
    };
    w->button(MainWindow::Print)->click();
    QProcess render;
    render.start(pdftoppm, {"-r", QString::number(resolution), "-png", "-singlefile", out.filePath("page.pdf"),
                            out.filePath("page")});
    QVERIFY(render.waitForFinished(30000));
    const QImage page(out.filePath(QStringLiteral("page.png")));
    QVERIFY(!page.isNull());

    Player* player = w->currentPlayer();
    QSize sizes[3];
    for (int c = 0; c < 3; ++c)
        sizes[c] = player->picture(c, false)->size();
    const QVector<QRect> places = printPlacements(QRect(QPoint(0, 0), paint.size()), sizes, 3);
    QCOMPARE(places.size(), 3);
    QCOMPARE(places[0].top(), 20);
    QCOMPARE(places[1].top(), 20);
    QCOMPARE(places[2].top(), std::max(places[0].height(), places[1].height()) + 30);
    QVERIFY(places[0].right() < paint.width() / 2 && places[1].left() >= paint.width() / 2);
    const int moment = frameNumber(*player->picture(0, false));
    for (int c = 0; c < 3; ++c) {
        QVERIFY2(places[c].width() <= paint.width() / 2, qPrintable(QString::number(c)));
        const QRect onPage = places[c].translated(paint.topLeft());
        QCOMPARE(frameNumber(page.copy(onPage.adjusted(2, 2, -2, -2))), moment);
        // Paper around each picture stays white.
        QCOMPARE(QColor(page.pixel(onPage.center().x(), onPage.top() - 4)), QColor(Qt::white));
    }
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
