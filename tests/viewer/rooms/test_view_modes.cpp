// The view modes room: the cycle through the modes over a clip's channels
// (one to four), which channel each view shows and where, which channels are
// decoded (from a clip's open too), and the mode kept for the next start.

#include "room_parts.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/video_renderer.h"
#include "player/video_view.h"
#include "viewer/on_screen_note.h"
#include "viewer/view_modes.h"

#include <QSignalSpy>
#include <QWidget>

#include <atomic>

namespace {
// The area the views are laid out in. It matches the window's size in ModesInWindow, so a view
// that fits the area also fits the window. layoutGeometry writes out the same 640 x 360 for its
// rectangles.
const QRect kArea(0, 0, 640, 360);

// The two views and the note in a window of the area's size, as the window
// has them, and the room on them.
struct ModesInWindow {
    // The session is only borrowed: the tests declare their OpenedClip before this struct, so it
    // is destroyed after it.
    explicit ModesInWindow(PlaybackSession* session)
        : modes(session, mainView, secondView, note)
    {
        window.resize(kArea.size());
    }
    // Members are built in the order they are declared. The window has to come first, because the
    // views and the note take it as their parent and are deleted with it.
    QWidget window;
    VideoView* mainView = new VideoView(&window);
    VideoView* secondView = new VideoView(&window);
    OnScreenNote* note = new OnScreenNote(&window, mainView);
    // Last on purpose: its initializer reads the three pointers above, which must be set by then.
    // Being last, it is also destroyed first, while the views and the note still exist.
    ViewModes modes;
};
} // namespace

// Qt Test runs each private slot as a test, except init() and the slots ending in _data, which
// supply the rows for the test of the same name. A renamed test needs its _data slot renamed with
// it.
class TestViewModes : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test and again before every data row.
    void init();
    void cycleOverChannels_data();
    void cycleOverChannels();
    void layoutGeometry_data();
    void layoutGeometry();
    void channelsDecodedFromTheOpen_data();
    void channelsDecodedFromTheOpen();
    void modeIsKept();
};

void TestViewModes::init()
{
    // The mode is stored outside the objects under test, so without this a row would start from
    // whatever the row before it left behind. modeIsKept relies on it: its two steps are counted
    // from the front alone.
    storeViewMode(ViewMode::FrontOnly);
}

void TestViewModes::cycleOverChannels_data()
{
    QTest::addColumn<QString>("clip");
    // Stored before the room is built, so a row can start in a mode that the clip's own cycle does
    // not contain.
    QTest::addColumn<int>("kept"); // the mode kept from before
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("mode");
    // One entry per view, four in every row, since the test indexes this list by view. The
    // position is the view and the value is the channel: {1, 0, -1, -1} puts the rear in the main
    // view and the front in the second.
    QTest::addColumn<QList<int>>("shown"); // the channel of each view, main first; -1: hidden
    QTest::addColumn<bool>("inset");       // the views beside the main one are insets
    // Empty means that no note may be visible, which is what the rows without a press expect.
    QTest::addColumn<QString>("noteText");

    const QString one = QStringLiteral("one_track.mp4");
    const QString two = QStringLiteral("two_tracks.mp4");
    const QString three = QStringLiteral("three_tracks.mp4");
    const QString four = QStringLiteral("four_tracks.mp4");
    const int front = int(ViewMode::FrontOnly);
    // The text for a single camera is a pattern with a place for the camera's name, so the
    // expected note is put together from two texts.
    const auto alone = [](ExtraText camera) { return extraText(ExtraText::ViewCameraAlone).arg(extraText(camera)); };
    QTest::newRow("two: front alone") << two << front << 0 << front << QList<int>{0, -1, -1, -1} << false << QString();
    QTest::newRow("two: rear inset") << two << front << 1 << int(ViewMode::FrontLarge) << QList<int>{0, 1, -1, -1}
                                     << true << extraText(ExtraText::ViewFrontLarge);
    QTest::newRow("two: front inset") << two << front << 2 << int(ViewMode::RearLarge) << QList<int>{1, 0, -1, -1}
                                      << true << extraText(ExtraText::ViewRearLarge);
    QTest::newRow("two: side by side") << two << front << 3 << int(ViewMode::SideBySide) << QList<int>{0, 1, -1, -1}
                                       << false << extraText(ExtraText::ViewSideBySide);
    // Two channels have four modes: front alone, front large, rear large, side by side. The fourth
    // press is therefore back at the start.
    QTest::newRow("two: round again") << two << front << 4 << front << QList<int>{0, -1, -1, -1} << false
                                      << extraText(ExtraText::ViewFrontOnly);
    // One channel: every mode shows the front alone, and the mode still steps.
    QTest::newRow("one: inset mode") << one << front << 1 << int(ViewMode::FrontLarge) << QList<int>{0, -1, -1, -1}
                                     << false << extraText(ExtraText::ViewFrontLarge);
    QTest::newRow("one: side by side") << one << front << 3 << int(ViewMode::SideBySide) << QList<int>{0, -1, -1, -1}
                                       << false << extraText(ExtraText::ViewSideBySide);
    // Three and four cameras: their own modes, each camera alone in turn.
    QTest::newRow("three: two insets") << three << front << 1 << int(ViewMode::FrontLarge) << QList<int>{0, 1, 2, -1}
                                       << true << extraText(ExtraText::ViewThreeFrontLarge);
    QTest::newRow("three: grid") << three << front << 2 << int(ViewMode::Grid) << QList<int>{0, 1, 2, -1} << false
                                 << extraText(ExtraText::ViewGrid);
    QTest::newRow("three: rear alone") << three << front << 3 << int(ViewMode::RearOnly) << QList<int>{1, -1, -1, -1}
                                       << false << alone(ExtraText::CameraRear);
    QTest::newRow("three: inside alone") << three << front << 4 << int(ViewMode::InsideOnly)
                                         << QList<int>{2, -1, -1, -1} << false << alone(ExtraText::CameraInside);
    // Three channels have five modes: front alone, front large, grid, rear alone, inside alone.
    // Four channels add the fourth camera alone, so their round takes six presses.
    QTest::newRow("three: round again") << three << front << 5 << front << QList<int>{0, -1, -1, -1} << false
                                        << extraText(ExtraText::ViewFrontOnly);
    QTest::newRow("four: three insets") << four << front << 1 << int(ViewMode::FrontLarge) << QList<int>{0, 1, 2, 3}
                                        << true << extraText(ExtraText::ViewFourFrontLarge);
    QTest::newRow("four: grid") << four << front << 2 << int(ViewMode::Grid) << QList<int>{0, 1, 2, 3} << false
                                << extraText(ExtraText::ViewGrid);
    QTest::newRow("four: the fourth alone") << four << front << 5 << int(ViewMode::FourthOnly)
                                            << QList<int>{3, -1, -1, -1} << false << alone(ExtraText::CameraFourth);
    QTest::newRow("four: round again") << four << front << 6 << front << QList<int>{0, -1, -1, -1} << false
                                       << extraText(ExtraText::ViewFrontOnly);
    // A kept mode the clip has not shows as the one standing for it; V goes
    // on from there.
    QTest::newRow("two, grid kept") << two << int(ViewMode::Grid) << 0 << int(ViewMode::Grid)
                                    << QList<int>{0, 1, -1, -1} << false << QString();
    // With two channels a kept grid is shown side by side, the last mode of their round, so the
    // next press gives the front alone.
    QTest::newRow("two, grid kept, V") << two << int(ViewMode::Grid) << 1 << front << QList<int>{0, -1, -1, -1} << false
                                       << extraText(ExtraText::ViewFrontOnly);
    QTest::newRow("three, side by side kept") << three << int(ViewMode::SideBySide) << 0 << int(ViewMode::SideBySide)
                                              << QList<int>{0, 1, 2, -1} << false << QString();
    // With three channels a kept side by side stands for the grid, so the next press gives what
    // follows the grid, the rear alone.
    QTest::newRow("three, side by side kept, V") << three << int(ViewMode::SideBySide) << 1 << int(ViewMode::RearOnly)
                                                 << QList<int>{1, -1, -1, -1} << false << alone(ExtraText::CameraRear);
    // The missing camera is replaced by the front, channel 0, yet mode() still reports the kept
    // mode: the substitution affects what is shown, not the stored choice.
    QTest::newRow("three, the fourth kept") << three << int(ViewMode::FourthOnly) << 0 << int(ViewMode::FourthOnly)
                                            << QList<int>{0, -1, -1, -1} << false << QString();
}

void TestViewModes::cycleOverChannels()
{
    QFETCH(QString, clip);
    QFETCH(int, kept);
    QFETCH(int, presses);
    QFETCH(int, mode);
    QFETCH(QList<int>, shown);
    QFETCH(bool, inset);
    QFETCH(QString, noteText);

    // Must come before ModesInWindow is built, because ViewModes takes up the stored mode when it
    // is constructed.
    storeViewMode(ViewMode(kept));
    OpenedClip open;
    QVERIFY(open.open(clip));
    ModesInWindow w(&open.session);
    ViewModes& modes = w.modes;
    VideoView* mainView = w.mainView;
    VideoView* secondView = w.secondView;
    // The owner places the views again in its area, as the window does.
    QSignalSpy placed(&modes, &ViewModes::placeAgain);
    // cycle() only asks for a new placing; the views move when the owner answers with arrange().
    // The count compared below also shows that arrange() does not ask again, which would make the
    // two call each other.
    QObject::connect(&modes, &ViewModes::placeAgain, [&] { modes.arrange(kArea); });
    // A child widget counts as visible only when its window is shown, so the isVisible() checks
    // below depend on this.
    w.window.show();
    modes.arrange(kArea);
    for (int i = 0; i < presses; ++i)
        modes.cycle();

    QCOMPARE(placed.count(), presses);
    QCOMPARE(int(modes.mode()), mode);
    const QVector<VideoView*>& views = modes.views();
    QCOMPARE(views.size(), 4);
    QCOMPARE(views[0], mainView);
    QCOMPARE(views[1], secondView);
    QVERIFY(mainView->isVisible());
    // Starts as a null rectangle, which united() ignores, so the first visible view sets it.
    QRect covered;
    for (int i = 0; i < views.size(); ++i) {
        const QString which = QStringLiteral("view %1").arg(i);
        QCOMPARE(views[i]->isVisible(), shown[i] >= 0);
        if (shown[i] < 0)
            continue;
        QCOMPARE(views[i]->sourcePlayer(), open.session.player());
        // Compared inside QVERIFY2 so that a failure names the view, which a plain QCOMPARE in a
        // loop would not.
        QVERIFY2(views[i]->sourceChannel() == shown[i], qPrintable(which));
        // The channel's pictures go to this view's surface.
        QVERIFY2(open.session.player()->renderer(shown[i])->surface() == views[i]->surface(), qPrintable(which));
        QVERIFY2(kArea.contains(views[i]->geometry()), qPrintable(which));
        covered = covered.united(views[i]->geometry());
        if (i == 0)
            continue;
        // An inset lets clicks through to the large picture under it.
        QCOMPARE(views[i]->testAttribute(Qt::WA_TransparentForMouseEvents), inset);
        // Insets lie on the large picture, while views side by side or in a grid may only touch:
        // one ending at x = 319 and one starting at 320 do not intersect.
        QCOMPARE(mainView->geometry().intersects(views[i]->geometry()), inset);
        // Views beside the main one must never overlap each other, even as insets. The loop starts
        // at 1 because the main view was compared just above.
        for (int j = 1; j < i; ++j)
            QVERIFY2(!views[j]->geometry().intersects(views[i]->geometry()), qPrintable(which));
    }
    // The bounding rectangle of the visible views. For three cameras in a grid it is the whole
    // area, the empty lower right quarter included.
    QCOMPARE(modes.shownArea(), covered);
    // Only the channels on screen are decoded.
    const Player* player = open.session.player();
    // Checked in both directions: with the rear alone of three, shown is {1, -1, -1, -1}, so
    // channel 1 must be decoded and channels 0 and 2 must not.
    for (int c = 0; c < modes.channels(); ++c)
        QVERIFY2(player->isChannelDecoded(c) == shown.contains(c), qPrintable(QStringLiteral("channel %1").arg(c)));
    QCOMPARE(w.note->isVisible(), !noteText.isEmpty());
    if (!noteText.isEmpty())
        QCOMPARE(w.note->text(), noteText);
}

// Where the views stand in a 640 x 360 area, by mode and channels (the
// README's table): the inset of a picture follows its proportions, the
// insets of four cameras share the height.
void TestViewModes::layoutGeometry_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("channels");
    // A hidden view must have exactly the default QRect, since the rectangles are compared for
    // equality.
    QTest::addColumn<QList<QRect>>("rects"); // per view, main first; empty: hidden
    QTest::addColumn<QList<int>>("shown");

    const QRect all(0, 0, 640, 360);
    const QRect none;
    QTest::newRow("one, grid kept") << int(ViewMode::Grid) << 1 << QList<QRect>{all, none, none, none}
                                    << QList<int>{0, -1, -1, -1};
    // The inset is a quarter of the width, 640 / 4 = 160, with a gap of 6 at the top and right:
    // 640 - 160 - 6 = 474. Its expected height of 91 is one more than 160 x 9 / 16 = 90.
    QTest::newRow("two, front large") << int(ViewMode::FrontLarge) << 2
                                      << QList<QRect>{all, {474, 6, 160, 91}, none, none} << QList<int>{0, 1, -1, -1};
    QTest::newRow("two, rear large") << int(ViewMode::RearLarge) << 2 << QList<QRect>{all, {474, 6, 160, 91}, none, none}
                                     << QList<int>{1, 0, -1, -1};
    QTest::newRow("two, side by side") << int(ViewMode::SideBySide) << 2
                                       << QList<QRect>{{0, 0, 320, 360}, {320, 0, 320, 360}, none, none}
                                       << QList<int>{0, 1, -1, -1};
    QTest::newRow("two, grid kept") << int(ViewMode::Grid) << 2
                                    << QList<QRect>{{0, 0, 320, 360}, {320, 0, 320, 360}, none, none}
                                    << QList<int>{0, 1, -1, -1};
    // The second inset starts one gap below the first, 6 + 91 + 6 = 103. Its 4:3 picture gives 160
    // x 3 / 4 = 120, again with one added.
    QTest::newRow("three, front large") << int(ViewMode::FrontLarge) << 3
                                        << QList<QRect>{all, {474, 6, 160, 91}, {474, 103, 160, 121}, none}
                                        << QList<int>{0, 1, 2, -1};
    QTest::newRow("three, grid") << int(ViewMode::Grid) << 3
                                 << QList<QRect>{{0, 0, 320, 180}, {320, 0, 320, 180}, {0, 180, 320, 180}, none}
                                 << QList<int>{0, 1, 2, -1};
    QTest::newRow("three, side by side kept") << int(ViewMode::SideBySide) << 3
                                              << QList<QRect>{{0, 0, 320, 180}, {320, 0, 320, 180}, {0, 180, 320, 180}, none}
                                              << QList<int>{0, 1, 2, -1};
    QTest::newRow("three, rear alone") << int(ViewMode::RearOnly) << 3 << QList<QRect>{all, none, none, none}
                                       << QList<int>{1, -1, -1, -1};
    QTest::newRow("three, inside alone") << int(ViewMode::InsideOnly) << 3 << QList<QRect>{all, none, none, none}
                                         << QList<int>{2, -1, -1, -1};
    QTest::newRow("three, the fourth kept") << int(ViewMode::FourthOnly) << 3 << QList<QRect>{all, none, none, none}
                                            << QList<int>{0, -1, -1, -1};
    // Three insets and four gaps of 6 share the height, so none may exceed (360 - 24) / 3 = 112.
    // The 16:9 inset stays at 91, while the 4:3 one is cut from 121 to 112. The upright one, which
    // would be over 280 high, gets 112 too, starting at 103 + 112 + 6 = 221.
    QTest::newRow("four, front large") << int(ViewMode::FrontLarge) << 4
                                       << QList<QRect>{all, {474, 6, 160, 91}, {474, 103, 160, 112}, {474, 221, 160, 112}}
                                       << QList<int>{0, 1, 2, 3};
    QTest::newRow("four, grid") << int(ViewMode::Grid) << 4
                                << QList<QRect>{{0, 0, 320, 180}, {320, 0, 320, 180}, {0, 180, 320, 180}, {320, 180, 320, 180}}
                                << QList<int>{0, 1, 2, 3};
    QTest::newRow("four, the fourth alone") << int(ViewMode::FourthOnly) << 4 << QList<QRect>{all, none, none, none}
                                            << QList<int>{3, -1, -1, -1};
}

void TestViewModes::layoutGeometry()
{
    QFETCH(int, mode);
    QFETCH(int, channels);
    QFETCH(QList<QRect>, rects);
    QFETCH(QList<int>, shown);
    // Front and rear 16:9, inside 4:3, the fourth upright.
    const QSize pictures[ViewCount] = {{1280, 720}, {1280, 720}, {640, 480}, {720, 1280}};
    // The layout is computed from plain values, so this test needs no window, clip or player.
    const ViewLayout layout = viewLayout(ViewMode(mode), QRect(0, 0, 640, 360), channels, pictures);
    for (int i = 0; i < ViewCount; ++i) {
        QCOMPARE(layout.views[i].rect, rects[i]);
        QCOMPARE(layout.views[i].channel, shown[i]);
    }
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
    // Placed once with no clip open, so the second view is hidden even in the modes that would
    // show it.
    modes.arrange(kArea);
    QVERIFY(!secondView->isVisible());

    const Clip clip(QFileInfo(clipPath(QStringLiteral("two_tracks.mp4"))));
    // Has to come before the open: it tells the session which channels the mode will show while
    // the views themselves still show only one.
    modes.holdForOpen(&clip);
    QVERIFY(open.open(QStringLiteral("two_tracks.mp4")));
    Player* player = open.session.player();
    // Atomic because the probe may run on one of GStreamer's own threads while the test reads the
    // count here.
    std::atomic<int> flushes{0};
    GstPad* frontSink = gst_element_get_static_pad(player->renderer(0)->sinkElement(), "sink");
    QVERIFY(frontSink);
    // Flush events reach a probe only when this type is asked for. It matches both the start and
    // the stop of a flush, so the callback counts the start alone, giving one per flush. Returning
    // OK lets the event pass on unchanged.
    gst_pad_add_probe(
        frontSink, GST_PAD_PROBE_TYPE_EVENT_FLUSH,
        [](GstPad*, GstPadProbeInfo* info, gpointer count) {
            if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_START)
                ++*static_cast<std::atomic<int>*>(count);
            return GST_PAD_PROBE_OK;
        },
        &flushes, nullptr);
    // Gives back the reference taken by gst_element_get_static_pad. The pad belongs to its element
    // and keeps the probe.
    gst_object_unref(frontSink);
    // Only now are the views placed for the open clip, with the probe already in position, so a
    // flush caused by the placing would be counted.
    modes.arrange(kArea);

    QCOMPARE(secondView->isVisible(), rearDecoded);
    QCOMPARE(player->isChannelDecoded(1), rearDecoded);
    QTRY_VERIFY(player->renderer(0)->presentedCount() > 0);
    if (rearDecoded)
        QTRY_VERIFY(player->renderer(1)->presentedCount() > 0);
    // Read after pictures have arrived and before the cycling below, so it covers the open and the
    // first placing only.
    QCOMPARE(flushes.load(), 0);
    // Once placed, the views alone hold: the front alone again stops the rear.
    while (modes.mode() != ViewMode::FrontOnly)
        modes.cycle();
    // Nothing is connected to placeAgain in this test, so the new mode takes effect on the views
    // only through this call.
    modes.arrange(kArea);
    QVERIFY(!player->isChannelDecoded(1));
    // Closed by hand because the probe is still attached and writes to flushes, which is declared
    // after open and so would be destroyed before it.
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
        // Lives in its own block so that it is gone before the stored mode is read. No clip is
        // open, and two steps from the front alone lead through front large to rear large.
        ViewModes modes(&open.session, mainView, secondView, note);
        modes.cycle();
        modes.cycle();
    }
    QCOMPARE(storedViewMode(), ViewMode::RearLarge);
    // A second room on the same views stands for the next start: it must pick the mode up from the
    // store, having no link to the first.
    ViewModes next(&open.session, mainView, secondView, note);
    QCOMPARE(next.mode(), ViewMode::RearLarge);
}

QB731_ROOM_TEST_MAIN(TestViewModes)
#include "test_view_modes.moc"
