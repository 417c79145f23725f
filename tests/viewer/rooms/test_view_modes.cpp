// The view modes room: the cycle through the modes over a clip's channels,
// which channel each view shows and where, the channels decoded from a
// clip's open, and the mode kept for the next start.

#include "room_parts.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "player/video_renderer.h"
#include "player/video_view.h"
#include "viewer/on_screen_note.h"
#include "viewer/view_modes.h"

#include <QSignalSpy>
#include <QWidget>

#include <atomic>

namespace {
const QRect kArea(0, 0, 640, 360);

// The two views and the note in a window of the area's size, as the window
// has them, and the room on them.
struct ModesInWindow {
    explicit ModesInWindow(PlaybackSession* session)
        : modes(session, mainView, secondView, note)
    {
        window.resize(kArea.size());
    }
    QWidget window;
    VideoView* mainView = new VideoView(&window);
    VideoView* secondView = new VideoView(&window);
    OnScreenNote* note = new OnScreenNote(&window, mainView);
    ViewModes modes;
};
} // namespace

class TestViewModes : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cycleOverChannels_data();
    void cycleOverChannels();
    void channelsDecodedFromTheOpen_data();
    void channelsDecodedFromTheOpen();
    void modeIsKept();
};

void TestViewModes::init()
{
    storeViewMode(ViewMode::FrontOnly);
}

void TestViewModes::cycleOverChannels_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("largeChannel");
    QTest::addColumn<int>("smallChannel"); // -1: the second view hidden
    QTest::addColumn<bool>("inset");
    QTest::addColumn<QString>("noteText");

    const QString two = QStringLiteral("two_tracks.mp4");
    const QString one = QStringLiteral("one_track.mp4");
    QTest::newRow("two: front alone") << two << 0 << int(ViewMode::FrontOnly) << 0 << -1 << false << QString();
    QTest::newRow("two: rear inset") << two << 1 << int(ViewMode::FrontLarge) << 0 << 1 << true
                                     << extraText(ExtraText::ViewFrontLarge);
    QTest::newRow("two: front inset") << two << 2 << int(ViewMode::RearLarge) << 1 << 0 << true
                                      << extraText(ExtraText::ViewRearLarge);
    QTest::newRow("two: side by side") << two << 3 << int(ViewMode::SideBySide) << 0 << 1 << false
                                       << extraText(ExtraText::ViewSideBySide);
    QTest::newRow("two: round again") << two << 4 << int(ViewMode::FrontOnly) << 0 << -1 << false
                                      << extraText(ExtraText::ViewFrontOnly);
    // One channel: every mode shows the front alone, and the mode still steps.
    QTest::newRow("one: inset mode") << one << 1 << int(ViewMode::FrontLarge) << 0 << -1 << false
                                     << extraText(ExtraText::ViewFrontLarge);
    QTest::newRow("one: side by side") << one << 3 << int(ViewMode::SideBySide) << 0 << -1 << false
                                       << extraText(ExtraText::ViewSideBySide);
}

void TestViewModes::cycleOverChannels()
{
    QFETCH(QString, clip);
    QFETCH(int, presses);
    QFETCH(int, mode);
    QFETCH(int, largeChannel);
    QFETCH(int, smallChannel);
    QFETCH(bool, inset);
    QFETCH(QString, noteText);

    OpenedClip open;
    QVERIFY(open.open(clip));
    ModesInWindow w(&open.session);
    ViewModes& modes = w.modes;
    VideoView* mainView = w.mainView;
    VideoView* secondView = w.secondView;
    // The owner places the views again in its area, as the window does.
    QSignalSpy placed(&modes, &ViewModes::placeAgain);
    QObject::connect(&modes, &ViewModes::placeAgain, [&] { modes.arrange(kArea); });
    w.window.show();
    modes.arrange(kArea);
    for (int i = 0; i < presses; ++i)
        modes.cycle();

    QCOMPARE(placed.count(), presses);
    QCOMPARE(int(modes.mode()), mode);
    QCOMPARE(mainView->sourcePlayer(), open.session.player());
    QCOMPARE(mainView->sourceChannel(), largeChannel);
    QVERIFY(kArea.contains(mainView->geometry()));
    QCOMPARE(secondView->isVisible(), smallChannel >= 0);
    if (smallChannel >= 0) {
        QCOMPARE(secondView->sourceChannel(), smallChannel);
        QVERIFY(kArea.contains(secondView->geometry()));
        // An inset lets clicks through to the large picture under it.
        QCOMPARE(secondView->testAttribute(Qt::WA_TransparentForMouseEvents), inset);
        QCOMPARE(mainView->geometry().intersects(secondView->geometry()), inset);
    }
    QCOMPARE(w.note->isVisible(), !noteText.isEmpty());
    if (!noteText.isEmpty())
        QCOMPARE(w.note->text(), noteText);
}

void TestViewModes::channelsDecodedFromTheOpen_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rearDecoded");
    QTest::newRow("front alone") << int(ViewMode::FrontOnly) << false;
    QTest::newRow("rear inset") << int(ViewMode::FrontLarge) << true;
    QTest::newRow("front inset") << int(ViewMode::RearLarge) << true;
    QTest::newRow("side by side") << int(ViewMode::SideBySide) << true;
}

// The first clip after none, as the window opens it: the views stand as for
// no clip (the second one hidden) until the clip is open. The channels the
// mode shows are decoded from the first frame; a channel started only when
// its view appears needs a seek, which prerolls every channel again (a
// flush through the front's sink) while the window waits.
void TestViewModes::channelsDecodedFromTheOpen()
{
    QFETCH(int, mode);
    QFETCH(bool, rearDecoded);
    storeViewMode(ViewMode(mode));

    OpenedClip open;
    ModesInWindow w(&open.session);
    ViewModes& modes = w.modes;
    const VideoView* secondView = w.secondView;
    w.window.show();
    modes.arrange(kArea);
    QVERIFY(!secondView->isVisible());

    modes.holdForOpen();
    QVERIFY(open.open(QStringLiteral("two_tracks.mp4")));
    Player* player = open.session.player();
    std::atomic<int> flushes{0};
    GstPad* frontSink = gst_element_get_static_pad(player->renderer(0)->sinkElement(), "sink");
    QVERIFY(frontSink);
    gst_pad_add_probe(
        frontSink, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
        [](GstPad*, GstPadProbeInfo* info, gpointer count) {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_START)
                ++*static_cast<std::atomic<int>*>(count);
            return GST_PAD_PROBE_OK;
        },
        &flushes, nullptr);
    gst_object_unref(frontSink);
    modes.arrange(kArea);

    QCOMPARE(secondView->isVisible(), rearDecoded);
    QCOMPARE(player->isChannelDecoded(1), rearDecoded);
    QTRY_VERIFY(player->renderer(0)->presentedCount() > 0);
    if (rearDecoded)
        QTRY_VERIFY(player->renderer(1)->presentedCount() > 0);
    QCOMPARE(flushes.load(), 0);
    // Once placed, the views alone hold: the front alone again stops the rear.
    while (modes.mode() != ViewMode::FrontOnly)
        modes.cycle();
    modes.arrange(kArea);
    QVERIFY(!player->isChannelDecoded(1));
    open.session.close();
}

void TestViewModes::modeIsKept()
{
    OpenedClip open;
    QWidget window;
    auto* mainView = new VideoView(&window);
    auto* secondView = new VideoView(&window);
    auto* note = new OnScreenNote(&window, mainView);
    {
        ViewModes modes(&open.session, mainView, secondView, note);
        modes.cycle();
        modes.cycle();
    }
    QCOMPARE(storedViewMode(), ViewMode::RearLarge);
    ViewModes next(&open.session, mainView, secondView, note);
    QCOMPARE(next.mode(), ViewMode::RearLarge);
}

QB731_ROOM_TEST_MAIN(TestViewModes)
#include "test_view_modes.moc"
