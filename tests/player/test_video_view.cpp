#include "clip_paths.h"

#include "clips/clip.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/video_renderer.h"
#include "player/video_view.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include <gst/gst.h>

namespace {

double meanLevel(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    qint64 sum = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width() * 3; ++x)
            sum += rgb.constScanLine(y)[x];
    return double(sum) / (rgb.width() * rgb.height() * 3);
}

void sendMouse(QWidget* w, QEvent::Type type, QPoint pos)
{
    QMouseEvent event(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

} // namespace

class TestVideoView : public QObject {
    Q_OBJECT
private:
    Clip* clip(const QString& name)
    {
        clips.push_back(std::make_unique<Clip>(QFileInfo(clipPath(name))));
        return clips.back().get();
    }
    // A shown 640 x 360 view of channel 0 of the session's clip, paused at its start.
    std::unique_ptr<VideoView> openView(const QString& name = "one_track.mp4")
    {
        auto view = std::make_unique<VideoView>();
        view->resize(640, 360);
        view->show();
        if (!session->open(clip(name)))
            return nullptr;
        view->setSource(session->player(), 0);
        view->setPictureSize(session->player()->channelSize(0));
        view->fitVideo();
        return view;
    }
    std::vector<std::unique_ptr<Clip>> clips;
    std::unique_ptr<PlaybackSession> session;

private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void init() { session = std::make_unique<PlaybackSession>(); }
    void cleanup() { session.reset(); }

    void fitting_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("1280x720") << QSize(1280, 720) << QRect(1, 1, 638, 358);
        QTest::newRow("640x480") << QSize(640, 480) << QRect(81, 1, 478, 359);
        QTest::newRow("640x360") << QSize(640, 360) << QRect(3, 1, 634, 359);
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(1, 1, 638, 359);
    }
    void fitting()
    {
        QFETCH(QSize, picture);
        QFETCH(QRect, rect);
        auto view = openView();
        QVERIFY(view);
        view->zoomStep(1);
        view->setPictureSize(picture);
        view->fitVideo();
        QCOMPARE(view->surface()->geometry(), rect);
        QVERIFY(view->surface()->isVisibleTo(view.get()));
        QVERIFY(view->zoomFactor() == 1.0f); // exact, not fuzzy
    }

    void fitWithoutPictureWidthChangesNothing()
    {
        auto view = openView();
        QVERIFY(view);
        view->zoomStep(1);
        const QRect before = view->surface()->geometry();
        view->setPictureSize(QSize(0, 360));
        view->fitVideo();
        QCOMPARE(view->surface()->geometry(), before);
        QVERIFY(view->zoomFactor() == 1.3f); // exact, not fuzzy
    }

    void zoomSteps()
    {
        auto view = openView();
        QVERIFY(view);
        view->zoomStep(1);
        QVERIFY(view->zoomFactor() == 1.29999995f); // exact, not fuzzy
        QCOMPARE(view->surface()->geometry(), QRect(-96, -53, 832, 467));
        QVERIFY(view->hasFocus() || !view->isActiveWindow());
        for (int i = 1; i < 10; ++i)
            view->zoomStep(1);
        QVERIFY(view->zoomFactor() == 3.9999995f); // exact, not fuzzy
        view->zoomStep(1);
        QVERIFY(view->zoomFactor() == 4.0f); // exact, not fuzzy
        QCOMPARE(view->surface()->size(), QSize(2560, 1440));
        for (int i = 0; i < 10; ++i)
            view->zoomStep(-1);
        QVERIFY(view->zoomFactor() == 1.0000005f); // exact, not fuzzy
        QCOMPARE(view->surface()->geometry(), QRect(0, 0, 640, 360)); // still zoomed, not fitted
        view->zoomStep(-1);
        QVERIFY(view->zoomFactor() == 1.0f); // exact, not fuzzy
        QCOMPARE(view->surface()->geometry(), QRect(3, 1, 634, 359));
        view->zoomStep(1);
        view->zoomStep(0);
        QVERIFY(view->zoomFactor() == 1.0f); // exact, not fuzzy
        QCOMPARE(view->surface()->geometry(), QRect(3, 1, 634, 359));
    }

    void panLimits_data()
    {
        // At zoom 2.19999981 (four steps in) in a 640 x 360 view the video is
        // 1407.99988 x 791.999939: it may leave at most 50 pixels uncovered
        // at any edge of the 640 x 360 reference area.
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<bool>("moves");
        QTest::newRow("corner") << 50 << 50 << true;
        QTest::newRow("too far right") << 51 << 0 << false;
        QTest::newRow("too far down") << 0 << 51 << false;
        QTest::newRow("far left") << -700 << 0 << true;
        QTest::newRow("left and top limits") << -817 << -481 << true;
        QTest::newRow("past the left limit") << -818 << 0 << false;
        QTest::newRow("past the top limit") << 0 << -482 << false;
    }
    void panLimits()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(bool, moves);
        auto view = openView();
        QVERIFY(view);
        QVERIFY(!view->panTo(0, 0)); // zoom 1.0 never pans
        for (int i = 0; i < 4; ++i)
            view->zoomStep(1);
        QVERIFY(view->zoomFactor() == 2.19999981f); // exact, not fuzzy
        const QRect before = view->surface()->geometry();
        QCOMPARE(view->panTo(left, top), moves);
        if (moves)
            QCOMPARE(view->surface()->geometry(), QRect(QPoint(left, top), before.size()));
        else
            QCOMPARE(view->surface()->geometry(), before);
    }

    void drag()
    {
        auto view = openView();
        QVERIFY(view);
        view->zoomStep(1);
        const QPoint start = view->surface()->pos();
        // Pan mode off: nothing moves.
        sendMouse(view.get(), QEvent::MouseButtonPress, QPoint(300, 200));
        sendMouse(view.get(), QEvent::MouseMove, QPoint(320, 210));
        QCOMPARE(view->surface()->pos(), start);
        view->setPanEnabled(true);
        sendMouse(view.get(), QEvent::MouseButtonPress, QPoint(300, 200));
        sendMouse(view.get(), QEvent::MouseMove, QPoint(302, 198)); // under 3 pixels both ways
        QCOMPARE(view->surface()->pos(), start);
        // The corner goes to the drag's offset from the press point.
        sendMouse(view.get(), QEvent::MouseMove, QPoint(310, 190));
        QCOMPARE(view->surface()->pos(), QPoint(10, -10));
        // Refused (too far right): stays, and the last position does not advance,
        // so a small move back still counts from (310, 190).
        sendMouse(view.get(), QEvent::MouseMove, QPoint(400, 190));
        QCOMPARE(view->surface()->pos(), QPoint(10, -10));
        sendMouse(view.get(), QEvent::MouseMove, QPoint(308, 190));
        QCOMPARE(view->surface()->pos(), QPoint(10, -10));
        sendMouse(view.get(), QEvent::MouseMove, QPoint(306, 190));
        QCOMPARE(view->surface()->pos(), QPoint(6, -10));
    }

    void heightForWidth() { QCOMPARE(VideoView().heightForWidth(641), 320); }

    void paintsFramesWithAdjustment()
    {
        auto view = openView();
        QVERIFY(view);
        Player* player = session->player();
        QVERIFY(player->run());
        QTRY_VERIFY(player->renderer(0)->presentedCount() > 3);
        QVERIFY(player->pause());
        // The same frame, shown plain and then with the adjustment in force.
        auto frameAt = [&](int ms) {
            const int seen = player->renderer(0)->presentedCount();
            player->seekMs(ms);
            QTRY_VERIFY_WITH_TIMEOUT(player->renderer(0)->presentedCount() > seen, 10000);
        };
        frameAt(1000);
        const double plain = meanLevel(view->surface()->currentFrame());
        const QImage shown = view->surface()->grab().toImage();
        QCOMPARE(shown.size(), QSize(634, 359));
        QVERIFY(meanLevel(shown) > 20);
        session->setAdjustment(80, 100);
        frameAt(1000);
        const double bright = meanLevel(view->surface()->currentFrame());
        QVERIFY2(bright > plain + 40, qPrintable(QString("%1 -> %2").arg(plain).arg(bright)));
        session->setAdjustment(0, 100);
        frameAt(1000);
        QVERIFY(qAbs(meanLevel(view->surface()->currentFrame()) - plain) < 0.5);
        session->close();
        QVERIFY(view->surface()->currentFrame().isNull());
    }

    void secondViewShowsChannelOne()
    {
        auto main = openView("two_tracks.mp4");
        QVERIFY(main);
        VideoView second;
        second.resize(640, 360);
        second.setSource(session->player(), 1);
        second.setPictureSize(session->player()->channelSize(1));
        // A channel is decoded only while a view shows it.
        Player* player = session->player();
        QVERIFY(player->isChannelDecoded(0));
        QVERIFY(!player->isChannelDecoded(1));
        second.show();
        QVERIFY(player->isChannelDecoded(1));
        second.fitVideo();
        QCOMPARE(second.surface()->geometry(), QRect(3, 1, 634, 359));
        QVERIFY(session->player()->pause());
        QVERIFY(session->player()->seekMs(1000));
        // Frames come scaled down to the rectangle they are shown in.
        QTRY_COMPARE(second.surface()->currentFrame().size(), QSize(634, 359));
        QTRY_COMPARE(main->surface()->currentFrame().size(), QSize(638, 358));
        // Zoom acts on the shared channel.
        second.zoomStep(1);
        QCOMPARE(second.surface()->size(), QSize(832, 467));
        // Hiding the channel, then the view.
        second.setVideoShown(false);
        QVERIFY(second.surface()->isHidden());
        QVERIFY(!player->isChannelDecoded(1));
        second.setVideoShown(true);
        QVERIFY(!second.surface()->isHidden());
        QVERIFY(player->isChannelDecoded(1));
        second.hide();
        QVERIFY(second.surface()->isHidden());
        QVERIFY(!player->isChannelDecoded(1));
        main->hide();
        QVERIFY(main->surface()->isHidden());
        QVERIFY(!player->isChannelDecoded(0));
        main->show();
        QVERIFY(!main->surface()->isHidden());
        QVERIFY(player->isChannelDecoded(0));
        // The hold is the view's, not the clip's: the next clip keeps it.
        QVERIFY(session->open(clip("two_tracks.mp4")));
        QVERIFY(player->isChannelDecoded(0));
        QVERIFY(!player->isChannelDecoded(1));
    }

    void resizingWhilePlayingKeepsPlaying()
    {
        // A user dragging the window's edge: both views change size many
        // times a second while the clip plays, and the inset comes and goes
        // (its channel's decoding stops and starts again). Each resize
        // changes the size the frames are scaled to while the streaming
        // threads may be negotiating the last one.
        auto main = openView("two_tracks.mp4");
        QVERIFY(main);
        Player* player = session->player();
        VideoView inset(main.get());
        inset.setSource(player, 1);
        inset.setPictureSize(player->channelSize(1));
        inset.setGeometry(400, 10, 200, 113);
        inset.show();
        QSignalSpy failed(player, &Player::playbackFailed);
        QVERIFY(player->run());
        QElapsedTimer clock;
        clock.start();
        qint64 toggled = 0;
        for (int i = 0; clock.elapsed() < 2500 && failed.isEmpty(); ++i) {
            main->resize(480 + i % 7 * 23, 270 + i % 5 * 17);
            inset.resize(160 + i % 3 * 19, 90 + i % 4 * 11);
            if (clock.elapsed() - toggled > 200) {
                inset.setVisible(!inset.isVisible());
                toggled = clock.elapsed();
            }
            QCoreApplication::processEvents();
        }
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(1).toString()));
        inset.show();
        QVERIFY(player->isRunning());
        // Still playing, both channels at their views' last sizes.
        QTRY_COMPARE(main->surface()->currentFrame().size(), main->surface()->size());
        QTRY_COMPARE(inset.surface()->currentFrame().size(), inset.surface()->size());
        QVERIFY(player->isChannelDecoded(1));
        QVERIFY(failed.isEmpty());
    }

    void failedOpenShowsBackground()
    {
        VideoView view;
        view.resize(640, 360);
        view.show();
        QVERIFY(!session->open(nullptr));
        QVERIFY(!session->open(clip("no_video.mp4")));
        view.setSource(session->player(), 0);
        view.setPictureSize(QSize(640, 360));
        view.fitVideo();
        QVERIFY(view.surface()->isHidden());
        QVERIFY(session->open(clip("one_track.mp4")));
        view.fitVideo();
        QVERIFY(!view.surface()->isHidden());
    }

    // The card's adjustment reaches the frames of both cameras.
    void adjustmentReachesBothChannels()
    {
        Player* player = session->player();
        // Decoded as while views show them.
        player->holdChannel(0);
        player->holdChannel(1);
        QVERIFY(session->open(clip("two_tracks.mp4")));
        QVERIFY(player->pause());
        auto levelsAt = [&](int ms) {
            const int seen[2] = {player->renderer(0)->presentedCount(), player->renderer(1)->presentedCount()};
            player->seekMs(ms);
            for (int c = 0; c < 2; ++c)
                if (!QTest::qWaitFor([&] { return player->renderer(c)->presentedCount() > seen[c]; }, 10000))
                    return std::pair<double, double>(-1, -1);
            return std::pair(meanLevel(player->renderer(0)->lastFrame()), meanLevel(player->renderer(1)->lastFrame()));
        };
        const auto plain = levelsAt(1000);
        QVERIFY(plain.first > 0 && plain.second > 0);
        session->setAdjustment(60, 100);
        const auto bright = levelsAt(1000);
        QVERIFY2(bright.first > plain.first + 30 && bright.second > plain.second + 30,
                 qPrintable(QString("%1 -> %2, %3 -> %4").arg(plain.first).arg(bright.first).arg(plain.second).arg(bright.second)));
    }

    // A view gives its channel up when it is given another: the renderer
    // moves to the view that shows it, and the old view shows its background.
    void channelsChangeViews()
    {
        QVERIFY(session->open(clip("two_tracks.mp4")));
        Player* player = session->player();
        VideoView a, b;
        for (VideoView* v : {&a, &b}) {
            v->resize(640, 360);
            v->setPictureSize(QSize(1280, 720));
            v->show();
        }
        a.setSource(player, 0);
        b.setSource(player, 1);
        a.fitVideo();
        b.fitVideo();
        QVERIFY(player->pause());
        QTRY_VERIFY(!a.surface()->currentFrame().isNull());
        QTRY_VERIFY(!b.surface()->currentFrame().isNull());
        a.setSource(player, 1);
        b.setSource(player, 0);
        a.fitVideo();
        b.fitVideo();
        QCOMPARE(player->renderer(1)->surface(), a.surface());
        QCOMPARE(player->renderer(0)->surface(), b.surface());
        QVERIFY(!a.surface()->currentFrame().isNull());
        QVERIFY(!b.surface()->currentFrame().isNull());
        a.setSource(nullptr, 0);
        QVERIFY(a.surface()->isHidden());
        QVERIFY(a.surface()->currentFrame().isNull());
    }
};

QTEST_MAIN(TestVideoView)
#include "test_video_view.moc"
