#include "clip_paths.h"
#include "ffmpeg_reference.h"
#include "pipeline_elements.h"

#include "clips/clip.h"
#include "player/av_video_decoder.h"
#include "player/pixel_routines.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/sample_filter.h"
#include "player/sample_handler.h"
#include "player/video_renderer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace {

// Counts the frames that pass, as the view's handler would see them.
class CountingFilter : public SampleFilter {
public:
    // The mask keeps the index inside the two counters whatever channel number arrives.
    void sampleReceived(int channel, double sampleTime, uint8_t*, int length) override
    {
        // An empty sample updates the time but is not counted, so a count above zero means that
        // picture data really arrived.
        if (length > 0)
            ++frames[channel & 1];
        lastTime[channel & 1] = sampleTime;
    }
    // Atomic so that a test can poll the counts while another thread is still adding to them. The
    // braces start both at zero.
    std::atomic<int> frames[2]{};
    std::atomic<double> lastTime[2]{};
};

// The pixel format the renderer was last handed.
QString rendererFormat(const VideoRenderer& renderer)
{
    // Both this call and the one for the caps hand out a reference of their own, so each result
    // goes into a holder object instead of a bare pointer.
    PadRef pad(gst_element_get_static_pad(renderer.sinkElement(), "sink"));
    CapsRef caps(gst_pad_get_current_caps(pad.get()));
    // A pad has no current caps until a format has been negotiated; the empty string then matches
    // no format name a test asks for.
    if (!caps || gst_caps_get_size(caps.get()) == 0)
        return QString();
    return QString::fromUtf8(gst_structure_get_string(gst_caps_get_structure(caps.get(), 0), "format"));
}

// A clip's front channel playing through the engine's owner, as the viewer
// plays it, with the failures it reports.
struct PlayingFront {
    // Has to stay declared before the spy: members are initialised in the order of declaration,
    // and the spy connects to this session's player.
    PlaybackSession session;
    std::unique_ptr<Clip> clip;
    // Connected from construction on, so a failure reported during the open is recorded too.
    QSignalSpy failed{session.player(), &Player::playbackFailed};
    // Belongs to the player and is only set by a successful open, so framesGoOn may be called only
    // after start has returned true.
    VideoRenderer* renderer = nullptr;

    bool start(const QString& path)
    {
        clip = std::make_unique<Clip>(QFileInfo(path));
        // Held before the open, the same order as in the colour test and the test of decoding on
        // demand.
        session.player()->holdChannel(0);
        if (!session.open(clip.get()))
            return false;
        renderer = session.player()->renderer(0);
        return renderer && session.player()->run();
    }
    // Some more frames shown, within 10 s.
    bool framesGoOn() const
    {
        // Counts from the moment of the call, so it proves that playback is still going on, not
        // that it once did. With 40 frames presented so far it waits for the 46th. The wait runs
        // the event loop, so queued signals are delivered meanwhile.
        const int seen = renderer->presentedCount();
        return QTest::qWaitFor([&] { return renderer->presentedCount() > seen + 5; }, 10000);
    }
};

} // namespace

class TestPlayer : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Clip> clipOf(const QString& path) { return std::make_unique<Clip>(QFileInfo(path)); }
    // Compares the whole buffer with zero, row padding included. A null frame does not count as
    // black, otherwise a missing picture would pass.
    static bool isBlack(const Frame& frame)
    {
        const uchar* bits = frame.constBits();
        return !frame.isNull() && std::all_of(bits, bits + frame.sizeInBytes(), [](uchar b) { return b == 0; });
    }

private slots:
    void initTestCase()
    {
        // GStreamer has to be initialised before its other calls, and QtTest runs this slot before
        // the first test. If the check below fails, the tests are not run at all; one clip stands
        // for the whole fixture folder.
        gst_init(nullptr, nullptr);
        QVERIFY2(QFile::exists(clipPath("one_track.mp4")), "clips fixture missing");
    }

    void opensChannels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QSize>("size0");
        QTest::addColumn<QSize>("size1");
        QTest::addColumn<bool>("sound");
        QTest::newRow("two tracks") << "two_tracks.mp4" << 2 << QSize(1280, 720) << QSize(640, 360) << true;
        QTest::newRow("one track") << "one_track.mp4" << 1 << QSize(640, 360) << QSize(0, 0) << true;
        // The camera's "Sound Recording: Off".
        QTest::newRow("mp4 without sound") << "no_audio.mp4" << 1 << QSize(640, 360) << QSize(0, 0) << false;
        QTest::newRow("avi") << "mjpeg_pcm.avi" << 1 << QSize(640, 360) << QSize(0, 0) << true;
        QTest::newRow("avi without sound") << "video_only.avi" << 1 << QSize(640, 360) << QSize(0, 0) << false;
    }
    void opensChannels()
    {
        QFETCH(QString, name);
        QFETCH(int, channels);
        QFETCH(QSize, size0);
        QFETCH(QSize, size1);
        QFETCH(bool, sound);
        Player::setChannelCount(0);
        auto clip = clipOf(clipPath(name));
        CountingFilter filter;
        SampleHandler h0(&filter), h1(&filter);
        h0.setChannel(0);
        h1.setChannel(1);
        SampleHandler* handlers[2] = {&h0, &h1};
        Player player;
        QVERIFY(player.open(clip.get(), handlers, nullptr));
        QCOMPARE(player.clip(), clip.get());
        QCOMPARE(Player::channelCount(), channels);
        QCOMPARE(player.channelSize(0), size0);
        QCOMPARE(player.channelSize(1), size1);
        QCOMPARE(player.durationMs(), 5000);
        QCOMPARE(player.hasSound(), sound);
        QVERIFY(!player.isStopped() && !player.isPaused());
        // Until a picture is taken, each channel's picture is black, at its size.
        for (int c = 0; c < channels; ++c) {
            QCOMPARE(player.picture(c, false)->size(), c == 0 ? size0 : size1);
            QVERIFY(isBlack(*player.picture(c, false)));
        }
        // Both channels deliver frames while it plays.
        QVERIFY(player.run());
        QTRY_VERIFY(filter.frames[0] > 5);
        if (channels == 2)
            QTRY_VERIFY(filter.frames[1] > 5);
        else
            QCOMPARE(filter.frames[1].load(), 0);
        QTRY_VERIFY(player.renderer(0)->presentedCount() > 2);
        QCOMPARE(player.renderer(0)->lastFrame().size(), size0);
        // The clock runs with sound or without: the clip plays on to its end.
        QVERIFY(player.seekMs(4500));
        QVERIFY(player.run());
        QSignalSpy ended(&player, &Player::endOfStream);
        QVERIFY(ended.wait(5000));
        QCOMPARE(player.positionMs(), 5000);
    }

    // No sound device can be made (a sink that does not exist here): the
    // pictures play on, silently, as with a clip that has no sound.
    void soundThatCannotBeBuiltLeavesPicturesPlaying()
    {
        const QByteArray sink = qgetenv("QB731_AUDIO_SINK");
        qputenv("QB731_AUDIO_SINK", "qb731nosuchsink");
        auto clip = clipOf(clipPath("one_track.mp4"));
        Player player;
        const bool opened = player.open(clip.get(), nullptr, nullptr);
        qputenv("QB731_AUDIO_SINK", sink);
        QVERIFY(opened);
        QVERIFY(!player.hasSound());
        QVERIFY(player.seekMs(4500));
        QCOMPARE(QImage(*player.picture(0, true)).isNull(), false);
        QSignalSpy ended(&player, &Player::endOfStream);
        QVERIFY(player.run());
        QVERIFY(ended.wait(5000));
    }

    void failedMp4KeepsChannelCount_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("no video") << "no_video.mp4";
        QTest::newRow("empty") << "empty.mp4";
    }
    void failedMp4KeepsChannelCount()
    {
        QFETCH(QString, name);
        auto good = clipOf(clipPath("two_tracks.mp4"));
        auto bad = clipOf(clipPath(name));
        Player player;
        QVERIFY(player.open(good.get(), nullptr, nullptr));
        player.close();
        QCOMPARE(Player::channelCount(), 2);
        QVERIFY(!player.open(bad.get(), nullptr, nullptr));
        QCOMPARE(Player::channelCount(), 2);
        QVERIFY(!player.isOpen());
        QCOMPARE(player.clip(), nullptr);
        QCOMPARE(player.channelSize(0), QSize(0, 0));
        QVERIFY(!player.run());
    }

    void commandsWithoutClip()
    {
        Player player;
        // A null clip is refused with false; the commands below must then refuse as well, without
        // a pipeline to act on.
        QVERIFY(!player.open(nullptr, nullptr, nullptr));
        QVERIFY(!player.run());
        QVERIFY(!player.pause());
        QVERIFY(!player.stop());
        QVERIFY(!player.seekToStart());
        QVERIFY(!player.stepForward());
        QVERIFY(!player.stepBack());
        QVERIFY(!player.seekMs(1000));
        // setRate reports with numbers where the other commands return a bool: -1 without a clip,
        // 0 on success as flagsFollowCommands shows.
        QCOMPARE(player.setRate(1.0), -1);
        QCOMPARE(player.positionMs(), 0);
        QCOMPARE(player.durationMs(), 0);
        QVERIFY(!player.isRunning());
        QVERIFY(!player.hideVideo(0));
        // Even with nothing open, picture returns a pointer that can be dereferenced; the frame
        // behind it is what is null.
        QVERIFY(player.picture(0, true)->isNull());
    }

    void flagsFollowCommands()
    {
        auto clip = clipOf(clipPath("one_track.mp4"));
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        // Neither flag is set after an open, yet the clip is not running. "Not stopped and not
        // paused" therefore does not mean that it plays.
        QVERIFY(!player.isRunning());
        QVERIFY(player.run());
        // Polled because run may return before the pipeline has reached the playing state; the
        // checks after pause and stop expect their effect at once.
        QTRY_VERIFY(player.isRunning());
        QVERIFY(!player.isStopped() && !player.isPaused());
        QVERIFY(player.pause());
        QVERIFY(!player.isRunning());
        QVERIFY(!player.isStopped() && player.isPaused());
        QVERIFY(player.stop());
        QVERIFY(player.isStopped() && !player.isPaused());
        // A rewind clears the stopped flag but does not set the paused one, so both are off
        // afterwards.
        QVERIFY(player.seekToStart());
        QVERIFY(!player.isStopped() && !player.isPaused());
        QCOMPARE(player.positionMs(), 0);
        // What the main window does after every open.
        QVERIFY(player.stop());
        // The order matters: the rewind clears the stopped flag, and only the pause after it
        // leaves the player marked as paused.
        QVERIFY(player.seekToStart());
        QVERIFY(player.pause());
        QVERIFY(!player.isStopped() && player.isPaused());
        // Steps and seeks leave the flags alone.
        QVERIFY(player.seekMs(1000));
        QVERIFY(player.stepForward());
        QVERIFY(!player.isStopped() && player.isPaused());
        // Setting the normal rate again succeeds and returns 0, the counterpart of the -1 without
        // a clip.
        QCOMPARE(player.setRate(1.0), 0);
        player.close();
        QVERIFY(!player.isOpen());
        QCOMPARE(player.clip(), nullptr);
    }

    void seekRightAfterOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("mp4") << "one_track.mp4";
        QTest::newRow("two tracks") << "two_tracks.mp4";
        QTest::newRow("avi") << "mjpeg_pcm.avi";
    }

    // The open does not wait for its first picture; a seek made at once (a
    // click on the bar or on the route right after choosing a clip) must
    // still land, not be swallowed by the preroll.
    void seekRightAfterOpen()
    {
        QFETCH(QString, name);
        // Whether the seek meets the preroll is a matter of timing, so the race is run five times,
        // each with a new clip object and player.
        for (int round = 0; round < 5; ++round) {
            auto clip = clipOf(clipPath(name));
            Player player;
            QVERIFY(player.open(clip.get(), nullptr, nullptr));
            QVERIFY(player.seekMs(3000));
            // Compared without polling: when seekMs returns true, the position must already be the
            // target.
            QCOMPARE(player.positionMs(), 3000);
        }
    }

    void seekShowsTheFrame()
    {
        const QString path = clipPath("one_track.mp4");
        auto clip = clipOf(path);
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(2000));
        // Paused and settled, so the position is the requested one to the millisecond and the
        // picture taken next belongs to it.
        QCOMPARE(player.positionMs(), 2000);
        // Points to a picture the player keeps, so it is used up before the next one is taken
        // further down.
        const Frame* frame = player.picture(0, true);
        QVERIFY(frame && !frame->isNull());
        QCOMPARE(frame->size(), QSize(640, 360));
        // The reference is decoded at the same 2.0 s from the same file, so only differences in
        // decoding and colour conversion remain.
        const QImage reference = ffmpegFrame(path, 2.0, QSize(640, 360));
        QVERIFY(!reference.isNull());
        qint64 sum[3] = {0, 0, 0};
        for (int y = 0; y < 360; ++y) {
            const uchar* a = frame->constScanLine(y);
            const uchar* b = reference.constScanLine(y);
            // Three bytes make a pixel, so x % 3 picks the channel: bytes 0, 3 and 6 go to the
            // first sum, bytes 1, 4 and 7 to the second.
            for (int x = 0; x < 640 * 3; ++x)
                sum[x % 3] += qAbs(int(a[x]) - int(b[x]));
        }
        for (qint64 s : sum) {
            // The mean for one channel over 230,400 pixels. The limit of 3 levels leaves room for
            // rounding in the conversion but not for another frame, as the check at the end shows.
            const double mean = double(s) / (640 * 360);
            QVERIFY2(mean <= 3.0, qPrintable(QString("mean difference %1").arg(mean)));
        }
        // A different frame differs: the comparison can fail.
        QVERIFY(player.seekMs(1000));
        // Copied into an image of its own, unlike the pointer above. The difference from the
        // reference at 2 s now has to exceed the limit that the right frame stayed under.
        const QImage other = *player.picture(0, true);
        qint64 diff = 0;
        for (int y = 0; y < 360; ++y)
            for (int x = 0; x < 640 * 3; ++x)
                diff += qAbs(int(other.constScanLine(y)[x]) - int(reference.constScanLine(y)[x]));
        QVERIFY(double(diff) / (640 * 360 * 3) > 3.0);
    }

    // What the window does after every open (rate 1, stop, rewind, pause)
    // leaves the first picture as the open made it: no second preroll.
    void openPrerollsOnce()
    {
        auto clip = clipOf(clipPath("one_track.mp4"));
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        VideoRenderer* renderer = player.renderer(0);
        QVERIFY(renderer);
        // The picture arrives some time after the open has returned, hence the polling. Once it is
        // there, the count is the baseline for the commands below.
        QTRY_COMPARE(renderer->presentedCount(), 1);
        QCOMPARE(player.setRate(1.0), 0);
        QVERIFY(player.stop());
        QVERIFY(player.seekToStart());
        QVERIFY(player.pause());
        QVERIFY(player.isPaused());
        // Polling would succeed at once, as the count is already 1. The fixed wait gives an
        // unwanted second preroll time to show itself.
        QTest::qWait(200);
        QCOMPARE(renderer->presentedCount(), 1);
        QCOMPARE(player.positionMs(), 0);
        // Away from the start a rewind is a seek again.
        QVERIFY(player.seekMs(1000));
        // One seek presents exactly one more picture while the clip does not run: 2 here, then 3
        // after the rewind from 1000 ms.
        QTRY_COMPARE(renderer->presentedCount(), 2);
        QVERIFY(player.seekToStart());
        QCOMPARE(player.positionMs(), 0);
        QTRY_COMPARE(renderer->presentedCount(), 3);
    }

    void frameSteps()
    {
        auto clip = clipOf(clipPath("one_track.mp4"));
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(1000));
        QCOMPARE(player.positionUnits(), 10000000);
        // 666,666 units on is frame 32 of this 30 fps clip, which starts at
        // 10,666,666.7 units; the step lands 1 us inside it.
        QVERIFY(player.stepForward());
        QCOMPARE(player.positionUnits(), 10666676);
        QCOMPARE(player.positionMs(), 1066);
        QVERIFY(player.stepBack());
        QCOMPARE(player.positionUnits(), 10000010);
        // Past the start: lands on the start.
        QVERIFY(player.seekMs(50));
        QVERIFY(player.stepBack());
        QCOMPARE(player.positionUnits(), 0);
    }

    // Every step shows a new frame: the one that starts at or after the
    // step's target (frame_numbers.mp4: 30 fps, 60 frames, luma 16 + 3n).
    void frameStepsShowNewFrames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("start"); // open, seekToStart or a seek in ms
        QTest::addColumn<QString>("steps"); // f/b: 666,666 units on/back; +/-: one frame
        QTest::addColumn<QList<int>>("frames"); // the frame shown after each step
        const QString h264 = "frame_numbers.mp4", h265 = "frame_numbers_hevc.mp4";
        // From 0 the target is 666,666 units, just short of frame 2 at 666,666.7, so frame 2 is
        // the first to start at or after it. Each further step moves on by two frames.
        QTest::newRow("open, forward") << h264 << "open" << "ffff" << QList<int>{2, 4, 6, 8};
        QTest::newRow("open, one frame on") << h264 << "open" << "+++" << QList<int>{1, 2, 3};
        QTest::newRow("open, back stays at the start") << h264 << "open" << "b-" << QList<int>{0, 0};
        QTest::newRow("seekToStart, mixed") << h264 << "start" << "f+b-" << QList<int>{2, 3, 1, 0};
        QTest::newRow("whole second, forward") << h264 << "1000" << "ff" << QList<int>{32, 34};
        // The target is 9,333,334 units, a fraction of a unit past the start of frame 28 at
        // 9,333,333.3. Frame 28 is still expected, so a rounding error of one unit must not push
        // the step on to 29.
        QTest::newRow("whole second, back") << h264 << "1000" << "bb" << QList<int>{28, 26};
        QTest::newRow("whole second, one frame") << h264 << "1000" << "++--" << QList<int>{31, 32, 31, 30};
        // 1234 ms lies just inside frame 37. The target, 1300.67 ms, is past the start of frame 39
        // at 1300 ms, so frame 40 is the first to start after it.
        QTest::newRow("mid-frame, forward") << h264 << "1234" << "f+" << QList<int>{40, 41};
        // The target, 1167.33 ms, is just past the start of frame 35 at 1166.67 ms, so the step
        // ends on 36 and not on 35. The single frame back then reaches 35.
        QTest::newRow("mid-frame, back") << h264 << "1234" << "b-" << QList<int>{36, 35};
        QTest::newRow("mid-frame, one frame") << h264 << "1234" << "+-" << QList<int>{38, 37};
        // 1990 ms is inside frame 59, the last one. A step on has nowhere to go, but it must still
        // succeed and keep showing 59.
        QTest::newRow("last frame") << h264 << "1990" << "+" << QList<int>{59};
        QTest::newRow("h265, open, one frame on") << h265 << "open" << "+++" << QList<int>{1, 2, 3};
        QTest::newRow("h265, whole second, one frame") << h265 << "1000" << "++--" << QList<int>{31, 32, 31, 30};
        QTest::newRow("h265, last frame") << h265 << "1990" << "+" << QList<int>{59};
    }
    void frameStepsShowNewFrames()
    {
        QFETCH(QString, name);
        QFETCH(QString, start);
        QFETCH(QString, steps);
        QFETCH(QList<int>, frames);
        auto clip = clipOf(clipPath(name));
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        QCOMPARE(player.frameRate(0).num, 30);
        // The frame number the grabber last passed on, and the one on screen.
        auto number = [](const QImage& image) {
            // Turns the brightness back into the frame number. Luma 16 + 3n becomes 3n * 255 / 219
            // in RGB: frame 32 has luma 112, shows as about 112, and 112 * 219 / 255 / 3 = 32.06
            // rounds to 32. Neighbouring frames lie about 3.5 levels apart, so an error of one
            // level does no harm.
            const int r = qRed(image.pixel(image.width() / 2, image.height() / 2));
            return qRound(r * 219.0 / 255.0 / 3.0);
        };
        auto shown = [&] { return number(*player.picture(0, true)); };
        auto onScreen = [&] { return number(player.renderer(0)->lastFrame()); };
        // For "open" neither branch runs: the steps start from the state the open leaves, without
        // a pause or a seek first.
        if (start == "start") {
            QVERIFY(player.stop());
            QVERIFY(player.seekToStart());
            QVERIFY(player.pause());
        } else if (start != "open") {
            QVERIFY(player.pause());
            QVERIFY(player.seekMs(start.toInt()));
        }
        for (int i = 0; i < steps.size(); ++i) {
            const QChar step = steps[i];
            // 'f' and 'b' are the steps of fixed length, '+' is one frame on, and any other
            // character counts as one frame back.
            QVERIFY(step == 'f'   ? player.stepForward()
                    : step == 'b' ? player.stepBack()
                                  : player.stepFrames(step == '+' ? 1 : -1));
            // The picture taken must be right as soon as the step returns, while the renderer
            // presents its copy a little later and is polled.
            QCOMPARE(shown(), frames[i]);
            QTRY_COMPARE(onScreen(), frames[i]);
        }
    }

    // What the screen shows and what a snapshot saves agree with each other
    // and with ffmpeg's RGB decode honouring the clip's own colour tags,
    // whether the frames pass as the decoder gives them (I420) or repacked
    // into YUY2; with the card's adjustment, with the adjustment routines
    // applied to the decoder's studio-range YUY2.
    void coloursMatchTheDecode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("adjusted");
        QTest::addColumn<bool>("planar"); // I420 allowed through the grabber
        QTest::addColumn<QString>("format"); // what the renderer is handed
        const char* const clips[][2] = {{"mjpeg avi, full range", "colours_mjpeg.avi"},
                                        {"sd h264", "colours_sd.mp4"},
                                        {"hd h264 tagged bt709", "colours_hd709.mp4"},
                                        {"hd h264 untagged", "colours_hd.mp4"},
                                        {"sd h264 full range", "colours_full.mp4"},
                                        {"sd h264 10 bits", "colours_10bit.mp4"},
                                        {"sd h265", "colours_hevc.mp4"},
                                        {"sd h265, hev1", "colours_hev1.mp4"}};
        // Each clip gives two rows, one with planar frames allowed and one without, so both
        // conversion paths are held to the same reference.
        for (const auto& [row, name] : clips) {
            // (jpegdec gives even the 4:2:2 MJPEG clip as I420.)
            QTest::addRow("%s", row) << name << false << true << "I420";
            QTest::addRow("%s, YUY2", row) << name << false << false << "YUY2";
        }
        // With an adjustment the frames are handed on as YUY2, and the expected picture is built
        // in another way, so these rows stand apart.
        QTest::newRow("card adjustment, sd h264") << "colours_sd.mp4" << true << false << "YUY2";
        QTest::newRow("card adjustment, mjpeg avi") << "colours_mjpeg.avi" << true << false << "YUY2";
    }
    void coloursMatchTheDecode()
    {
        QFETCH(QString, name);
        QFETCH(bool, adjusted);
        QFETCH(bool, planar);
        QFETCH(QString, format);
        constexpr int Brightness = -20, Contrast = 140; // card levels 3 and 6
        const QString path = clipPath(name);
        auto clip = clipOf(path);
        PlaybackSession session;
        // The adjustment, the planar choice and the held channel are set before the open, so the
        // first negotiation already takes them into account.
        if (adjusted)
            session.setAdjustment(Brightness, Contrast);
        Player* player = session.player();
        player->setPlanarFramesAllowed(planar);
        player->holdChannel(0); // as the view that shows it does
        QVERIFY(session.open(clip.get()));
        const QSize size = player->channelSize(0);
        QVERIFY(player->pause());
        // Read before the seek, so that the wait below is for a picture presented after it and not
        // for the one from the open.
        const int seen = player->renderer(0)->presentedCount();
        QVERIFY(player->seekMs(500));
        QTRY_VERIFY(player->renderer(0)->presentedCount() > seen);
        const QImage shown = player->renderer(0)->lastFrame();
        const QImage snapshot = *player->picture(0, true);
        QCOMPARE(shown.size(), size);
        QCOMPARE(rendererFormat(*player->renderer(0)), format);

        QImage expected(size, QImage::Format_RGB888);
        if (!adjusted) {
            const QByteArray rgb = ffmpegRaw(path, 0.5, "rgb24");
            // Stops here if ffmpeg failed or gave another size; the row copies below would
            // otherwise read past the end of the data.
            QCOMPARE(rgb.size(), size.width() * size.height() * 3);
            for (int y = 0; y < size.height(); ++y)
                memcpy(expected.scanLine(y), rgb.constData() + y * size.width() * 3, size.width() * 3);
        } else {
            QByteArray yuy2 = ffmpegRaw(path, 0.5, "yuyv422", "scale=out_range=tv");
            QCOMPARE(yuy2.size(), size.width() * size.height() * 2);
            // Works in place on ffmpeg's bytes with the same two values the session was given.
            adjustYuy2(reinterpret_cast<uint8_t*>(yuy2.data()), int(yuy2.size()), Brightness, Contrast);
            // The values are already in the bytes, so the conversion gets 0 and 100, the pair that
            // means no change. Passing the real ones would apply them twice.
            yuy2ToRgb24(expected.bits(), reinterpret_cast<const uint8_t*>(yuy2.constData()), size.width(),
                        size.height(), 0, 100);
        }
        // Screen and snapshot are measured against the same reference. If each stays within 3
        // levels of it, they can differ from each other by 6 at most.
        const double screen = worstChannelDifference(shown, expected);
        const double saved = worstChannelDifference(snapshot, expected);
        QVERIFY2(screen <= 3 && saved <= 3, qPrintable(QString("screen %1, snapshot %2").arg(screen).arg(saved)));

        // Shown smaller, the renderer scales the same frame as it converts
        // it; the snapshot keeps the full frame.
        const QSize small(size.width() / 3 + 1, size.height() / 3 + 1);
        player->renderer(0)->setOutputSize(small);
        const int before = player->renderer(0)->presentedCount();
        // A paused clip sends no new frames, so the new size needs a seek, here to the same
        // position, to bring a picture through the scaler.
        QVERIFY(player->seekMs(500));
        QTRY_VERIFY(player->renderer(0)->presentedCount() > before);
        const QImage scaled = player->renderer(0)->lastFrame();
        QCOMPARE(scaled.size(), small);
        QCOMPARE(player->picture(0, true)->size(), size);
        const double smallScreen =
            worstChannelDifference(scaled, expected.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Twice the limit used at full size, because Qt's smooth scaling and the renderer's need
        // not weigh neighbouring pixels alike.
        QVERIFY2(smallScreen <= 6, qPrintable(QString::number(smallScreen)));
    }

    // H.264 and H.265 are decoded by our own element, whose pictures reach
    // the renderer in the memory they were decoded into (read-only: the codec
    // may still read them); other video keeps the other decoders.
    void decodedPicturesAreNotCopied_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ours");
        QTest::newRow("h264") << "one_track.mp4" << true;
        QTest::newRow("h264 with B-frames") << "frame_numbers.mp4" << true;
        QTest::newRow("h265") << "colours_hevc.mp4" << true;
        QTest::newRow("h264 above 1080p, frame threads") << "large.mp4" << true;
        QTest::newRow("mjpeg avi") << "mjpeg_pcm.avi" << false;
    }
    void decodedPicturesAreNotCopied()
    {
        QFETCH(QString, name);
        QFETCH(bool, ours);
        auto clip = clipOf(clipPath(name));
        Player player;
        player.setPlanarFramesAllowed(true);
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        VideoRenderer* renderer = player.renderer(0);
        QVERIFY(renderer);
        GstElement* decoder = pipelineElementOfType(
            player, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO | GST_ELEMENT_FACTORY_TYPE_MEDIA_IMAGE);
        QVERIFY(decoder);
        const QString factory = GST_OBJECT_NAME(gst_element_get_factory(decoder));
        QCOMPARE(factory == AvVideoDecoderName, ours);

        // The memories the decoder gives out, and whether each buffer that
        // reaches the renderer is one of them.
        struct Seen {
            std::mutex lock;
            std::set<GstMemory*> decoded;
            int pushed = 0, readOnly = 0, arrived = 0, fromDecoder = 0;
        } seen;
        auto onDecoded = [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* s = static_cast<Seen*>(data);
            GstMemory* memory = gst_buffer_peek_memory(GST_PAD_PROBE_INFO_BUFFER(info), 0);
            std::lock_guard<std::mutex> l(s->lock);
            s->decoded.insert(memory);
            ++s->pushed;
            s->readOnly += GST_MEMORY_IS_READONLY(memory) ? 1 : 0;
            return GST_PAD_PROBE_OK;
        };
        auto onArrived = [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* s = static_cast<Seen*>(data);
            GstMemory* memory = gst_buffer_peek_memory(GST_PAD_PROBE_INFO_BUFFER(info), 0);
            std::lock_guard<std::mutex> l(s->lock);
            ++s->arrived;
            s->fromDecoder += s->decoded.count(memory) ? 1 : 0;
            return GST_PAD_PROBE_OK;
        };
        GstPad* decoded = gst_element_get_static_pad(decoder, "src");
        GstPad* arriving = gst_element_get_static_pad(renderer->element(), "sink");
        const gulong a = gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, onDecoded, &seen, nullptr);
        const gulong b = gst_pad_add_probe(arriving, GST_PAD_PROBE_TYPE_BUFFER, onArrived, &seen, nullptr);
        QVERIFY(player.run());
        // (Counted where they arrive: the picture shown at the open came
        // before the probes.)
        auto arrived = [&seen] {
            std::lock_guard<std::mutex> l(seen.lock);
            return seen.arrived;
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived() > 10, 10000);
        QVERIFY(player.pause());
        gst_pad_remove_probe(decoded, a);
        gst_pad_remove_probe(arriving, b);
        gst_object_unref(decoded);
        gst_object_unref(arriving);
        gst_object_unref(decoder);
        std::lock_guard<std::mutex> l(seen.lock);
        QVERIFY(seen.arrived > 10);
        QCOMPARE(seen.fromDecoder == seen.arrived, ours);
        QCOMPARE(seen.readOnly == seen.pushed, ours);
    }

    // An element after the decoder that does not read video meta (a plain
    // appsink) gets the first picture in the plain layout, the rows of
    // ffmpeg's decode byte for byte.
    void decoderCopiesForReadersWithoutMeta_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("640x360") << "one_track.mp4";
        QTest::newRow("322x180, odd chroma rows") << "odd_width.mp4";
    }
    void decoderCopiesForReadersWithoutMeta()
    {
        QFETCH(QString, name);
        const QString path = clipPath(name);
        // The pipeline text names the decoder by its factory name, so it has to be registered
        // before the text is parsed.
        QVERIFY(registerAvVideoDecoder());
        // The quotes keep a path with spaces in one piece, and sync=false lets the sink take
        // pictures without waiting for the clock.
        const QByteArray description = "filesrc location=\"" + QFile::encodeName(path) + "\" ! qtdemux ! "
            + AvVideoDecoderName + " ! appsink name=sink sync=false";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.constData(), &error);
        // The parser can return a pipeline and still report an error, so both are checked.
        QVERIFY2(pipeline && !error, error ? error->message : "no pipeline");
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        GstSample* sample = nullptr;
        // The change to PAUSED goes on in the background. This call blocks until the first picture
        // is there, or returns null if the stream ends without one. The sample then belongs to the
        // test and is released below.
        g_signal_emit_by_name(sink, "pull-preroll", &sample);
        QByteArray shown;
        GstVideoInfo info;
        if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            shown.resize(int(gst_buffer_get_size(buffer)));
            gst_buffer_extract(buffer, 0, shown.data(), size_t(shown.size()));
            // The size follows from the caps alone, so equal sizes mean no extra padding beyond
            // the plain layout those caps describe.
            QVERIFY(GST_VIDEO_INFO_SIZE(&info) == gsize(shown.size()));
        }
        if (sample)
            gst_sample_unref(sample);
        // An element has to be back in the NULL state before its last reference is dropped.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
        // The video info is filled only when a sample came, so this check has to stand before the
        // lines that read it.
        QVERIFY(!shown.isEmpty());
        QCOMPARE(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_I420);
        const QByteArray expected = ffmpegRaw(path, 0, "yuv420p");
        // I420's plain rows are 4-byte aligned: compare row by row.
        const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
        // Position in ffmpeg's packed bytes; it moves on by the row's width while the other side
        // moves by its stride.
        int at = 0;
        for (int plane = 0; plane < 3; ++plane) {
            // The chroma planes are half as wide and high, rounded up. For 322 x 180 they are 161
            // x 90, and a row of 161 bytes takes 164 in the plain layout.
            const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
            for (int y = 0; y < h; ++y, at += w) {
                const char* row = shown.constData() + GST_VIDEO_INFO_PLANE_OFFSET(&info, plane)
                    + long(y) * GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
                QVERIFY2(expected.mid(at, w) == QByteArray(row, w),
                         qPrintable(QString("plane %1 row %2").arg(plane).arg(y)));
            }
        }
        // Ends at the full length, so the planes compared account for all of ffmpeg's output:
        // 57,960 bytes of luma and twice 14,490 of chroma for 322 x 180.
        QCOMPARE(at, expected.size());
    }

    // Broken data in the middle plays to the end (or stops with a failure),
    // never hangs, and the pictures after the damage show. (Picture formats
    // our decoder has no layout for: test_av_video_decoder.)
    void brokenPicturesPlayToTheEnd()
    {
        auto clip = clipOf(clipPath("corrupt.mp4"));
        Player player;
        QSignalSpy failed(&player, &Player::playbackFailed);
        QSignalSpy ended(&player, &Player::endOfStream);
        if (player.open(clip.get(), nullptr, nullptr))
            QVERIFY(player.run());
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() + failed.count() > 0, 15000);
        QVERIFY(player.renderer(0)->presentedCount() > 100);
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(4000));
        QVERIFY(!player.picture(0, true)->isNull());
    }

    // A change of the adjustment while the clip plays renegotiates the
    // frames' layout on the fly: playback goes on without a failure, and
    // the frames shown follow the adjustment each way.
    void adjustmentSwitchesLayoutWhilePlaying()
    {
        PlayingFront playing;
        QVERIFY(playing.start(clipPath("one_track.mp4")));
        PlaybackSession& session = playing.session;
        VideoRenderer* renderer = playing.renderer;
        // Mean grey level from 0 to 255 of the picture last presented, used to tell whether the
        // adjustment really reaches the screen.
        auto level = [renderer] {
            const QImage image = renderer->lastFrame().convertToFormat(QImage::Format_Grayscale8);
            double sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += image.constScanLine(y)[x];
            return sum / (double(image.width()) * image.height());
        };
        // Some frames on in the given layout; the level they show.
        auto playOn = [&](const char* format) {
            // The order matters: first new frames, then the format, then the level, so that none
            // is read from before the change. A stall or a wrong format gives -1, which fails the
            // "above 0" check of the caller.
            return playing.framesGoOn() && rendererFormat(*renderer) == format ? level() : -1.0;
        };
        const double plain = playOn("I420");
        QVERIFY(plain > 0);
        session.setAdjustment(-60, 100);
        const double dark = playOn("YUY2");
        // A brightness of -60 has to darken the picture by more than 30 levels. Back at neutral
        // only 15 levels of difference are allowed, which leaves room for the clip's own changes
        // as it moves on.
        QVERIFY2(dark > 0 && dark < plain - 30, qPrintable(QString("%1 -> %2").arg(plain).arg(dark)));
        session.setAdjustment(0, 100);
        const double again = playOn("I420");
        QVERIFY2(again > 0 && qAbs(again - plain) < 15, qPrintable(QString("%1 -> %2").arg(plain).arg(again)));
        QVERIFY(session.player()->isRunning());
        QCOMPARE(playing.failed.count(), 0);
    }

    // The layout switch races the scaler's own renegotiation when the view
    // is resized at the same time: neither may stop the clip, and the last
    // choice is the one that holds.
    void adjustmentStormKeepsPlaying()
    {
        PlayingFront playing;
        QVERIFY(playing.start(clipPath("one_track.mp4")));
        PlaybackSession& session = playing.session;
        VideoRenderer* renderer = playing.renderer;
        const QSignalSpy& failed = playing.failed;
        QElapsedTimer timer;
        timer.start();
        // Ends after 2 s or at the first failure. Counting rounds makes the settings repeat in a
        // fixed pattern, although the number of rounds depends on the machine.
        for (int round = 0; timer.elapsed() < 2000 && failed.isEmpty(); ++round) {
            session.setAdjustment(round % 2 ? -60 : 0, 100);
            // The cycles of 7 and 5 have no common factor, so 35 different sizes come up, from 160
            // x 90 to 256 x 126. Round 8 gives 176 x 117 with the neutral adjustment.
            renderer->setOutputSize(QSize(160 + round % 7 * 16, 90 + round % 5 * 9));
            // Without this no queued signal would be delivered inside the loop, and a failure
            // would be noticed only after it.
            QCoreApplication::processEvents();
        }
        QCOMPARE(failed.count(), 0);
        QVERIFY(session.player()->isRunning());
        // Set once more, because the loop may have ended on either choice. Only after new frames
        // have come does the format show that the last choice holds.
        session.setAdjustment(-60, 100);
        QVERIFY(playing.framesGoOn());
        QCOMPARE(rendererFormat(*renderer), QStringLiteral("YUY2"));
        QCOMPARE(failed.count(), 0);
    }

    void channelNotHeldIsNotDecoded()
    {
        auto clip = clipOf(clipPath("two_tracks.mp4"));
        CountingFilter counts;
        SampleHandler h0(&counts), h1(&counts);
        h0.setChannel(0);
        h1.setChannel(1);
        SampleHandler* const handlers[2] = {&h0, &h1};
        Player player;
        // On-demand decoding and the held channel are set before the open, so channel 1 is not
        // decoded from the start.
        player.setDecodeOnDemand(true);
        player.holdChannel(0);
        QVERIFY(player.open(clip.get(), handlers, nullptr));
        QVERIFY(player.isChannelDecoded(0));
        QVERIFY(!player.isChannelDecoded(1));
        // Seeks settle and the clip plays although channel 1 never prerolls.
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(1000));
        QVERIFY(player.run());
        QTRY_VERIFY(counts.frames[0] > 15);
        // Channel 0 has delivered more than 15 frames by now, so channel 1 would have had time to
        // deliver one.
        QCOMPARE(counts.frames[1].load(), 0);

        // Its picture (a snapshot) is still the frame at the position; the
        // channel stays undecoded.
        Player reference;
        QVERIFY(reference.open(clip.get(), nullptr, nullptr));
        QVERIFY(reference.pause());
        QVERIFY(reference.seekMs(2000));
        const QImage expected = *reference.picture(1, true);
        QVERIFY(!expected.isNull());
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(2000));
        // Compared for equality and not within a limit: both players decode the same frame of the
        // same file, so the bytes must match.
        QCOMPARE(QImage(*player.picture(1, true)), expected);
        QVERIFY(!player.isChannelDecoded(1));

        // Held again: decoded from the frame where the clip stands.
        player.holdChannel(1);
        // Holding a channel takes effect at once and must not move the clip, as the position check
        // below confirms.
        QVERIFY(player.isChannelDecoded(1));
        QCOMPARE(player.positionMs(), 2000);
        QCOMPARE(QImage(*player.picture(1, true)), expected);
        // Holding the channel may already have delivered the frame at the position, so the
        // progress is counted from here.
        const int held = counts.frames[1];
        QVERIFY(player.run());
        QTRY_VERIFY(counts.frames[1] > held + 10);

        // Let go: the decoder gets nothing more (what it holds drains first).
        player.releaseChannel(1);
        QVERIFY(!player.isChannelDecoded(1));
        // The first wait lets frames already under way come out. The count must then stay the same
        // over a second, longer wait.
        QTest::qWait(300);
        const int released = counts.frames[1];
        QTest::qWait(400);
        QCOMPARE(counts.frames[1].load(), released);
        QVERIFY(counts.frames[0] > held + 20);
    }

    void endOfStreamPositionIsDuration()
    {
        auto clip = clipOf(clipPath("mjpeg_pcm.avi"));
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        QSignalSpy ended(&player, &Player::endOfStream);
        // Leaves only 400 ms of the 5000 ms clip to play, which keeps the test short.
        QVERIFY(player.seekMs(4600));
        QVERIFY(player.run());
        QVERIFY(ended.wait(5000));
        // At the end the position must equal the duration exactly, in milliseconds and in units,
        // not the start time of the last frame.
        QCOMPARE(player.positionMs(), player.durationMs());
        QCOMPARE(player.positionUnits(), player.durationUnits());
        // A seek leaves the end again.
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(1000));
        QCOMPARE(player.positionMs(), 1000);
    }

    void oneTrackKeepsSecondPicture()
    {
        auto two = clipOf(clipPath("two_tracks.mp4"));
        auto one = clipOf(clipPath("one_track.mp4"));
        Player player;
        QVERIFY(player.open(two.get(), nullptr, nullptr));
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(500));
        // Copied by value, because the second open further down may change the picture the player
        // keeps.
        const Frame before = *player.picture(1, true);
        QCOMPARE(before.size(), QSize(640, 360));
        player.close();
        QVERIFY(player.open(one.get(), nullptr, nullptr));
        // The new clip has no second channel, so even asking for a fresh picture leaves the one
        // kept from the clip before.
        QCOMPARE(player.picture(1, true)->size(), QSize(640, 360));
        QCOMPARE(*player.picture(1, false), before);
        // The front channel has the new clip's black picture, not the old one's.
        QCOMPARE(player.picture(0, false)->size(), QSize(640, 360));
        QVERIFY(isBlack(*player.picture(0, false)));
    }

    void oddWidthGivesNoPicture()
    {
        auto clip = clipOf(clipPath("odd_width.mp4"));
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        // The clip opens and reports its true size; only taking a picture from it fails. The
        // result is then a null frame, not a null pointer.
        QCOMPARE(player.channelSize(0), QSize(322, 180));
        QVERIFY(!player.picture(0, false)->isNull()); // black until asked
        QVERIFY(player.picture(0, true)->isNull());
    }

    void badClips_data()
    {
        QTest::addColumn<QString>("name");
        // A single "/" asks for a folder of that name in place of a file.
        QTest::addColumn<QString>("source"); // fixture clip copied under `name`; empty: none
        QTest::addColumn<bool>("opens");
        QTest::newRow("truncated mp4") << "truncated.mp4" << "truncated.mp4" << false;
        QTest::newRow("random mp4") << "random.mp4" << "random.mp4" << false;
        QTest::newRow("empty mp4") << "empty.mp4" << "empty.mp4" << false;
        QTest::newRow("missing mp4") << "missing.mp4" << "" << false;
        QTest::newRow("folder mp4") << "folder.mp4" << "/" << false;
        // The same content is refused as .mp4 but opens as .avi, so the name's ending decides how
        // early a bad clip is noticed. Even a missing AVI opens and simply shows nothing.
        QTest::newRow("random avi") << "random.avi" << "random.mp4" << true;
        QTest::newRow("empty avi") << "empty.avi" << "empty.mp4" << true;
        QTest::newRow("missing avi") << "missing.avi" << "" << true;
    }
    void badClips()
    {
        QFETCH(QString, name);
        QFETCH(QString, source);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (source == "/")
            QVERIFY(QDir(dir.path()).mkdir(name));
        else if (!source.isEmpty())
            QVERIFY(QFile::copy(clipPath(source), path));
        auto clip = clipOf(path);
        // None of the clips has five channels, so a 5 afterwards proves that a refused open left
        // the count alone, and a 1 that a successful one set it.
        Player::setChannelCount(5);
        // Taken before the player exists; the inner block destroys the player, so its threads have
        // to be gone afterwards.
        const int threadsBefore = threadCount();
        QElapsedTimer timer;
        timer.start();
        {
            Player player;
            QCOMPARE(player.open(clip.get(), nullptr, nullptr), opens);
            QCOMPARE(Player::channelCount(), opens ? 1 : 5);
            if (opens) {
                // The results are ignored on purpose: with such a clip the commands may succeed or
                // fail, as long as they return and no picture appears.
                player.run();
                player.pause();
                QVERIFY(player.picture(0, true)->isNull());
                QVERIFY(!player.renderer(0) || player.renderer(0)->presentedCount() == 0);
            }
        }
        // Covers the open, the commands and the destruction of the player, so a hang in any of
        // them shows here.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // Threads may take a moment to end, hence the polling. "At most" allows for unrelated
        // threads that ended in the meantime.
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 5000);
    }

    void unreadableClip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("locked.mp4");
        QVERIFY(QFile::copy(clipPath("one_track.mp4"), path));
        QFile::setPermissions(path, QFileDevice::Permissions());
        // An account with full rights can read the file in spite of the removed permissions; the
        // test would prove nothing there and is skipped.
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("running with rights that read any file");
        auto clip = clipOf(path);
        Player player;
        QVERIFY(!player.open(clip.get(), nullptr, nullptr));
    }

    // A clip that breaks while it plays stops once with the reason, even
    // where the framework sees only an early end of stream.
    void clipBreaksWhilePlaying_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("reason");
        QTest::newRow("emptied and removed") << "one_track.mp4" << true << int(PlaybackFailure::Missing);
        QTest::newRow("cut to a third") << "two_tracks.mp4" << false << int(PlaybackFailure::Shortened);
        QTest::newRow("avi cut to a third") << "mjpeg_pcm.avi" << false << int(PlaybackFailure::Shortened);
    }
    void clipBreaksWhilePlaying()
    {
        QFETCH(QString, source);
        QFETCH(bool, removed);
        QFETCH(int, reason);
        QTemporaryDir dir;
        // Keeps the ending of the source, since MP4 and AVI are opened in different ways. The work
        // is done on a copy because the test destroys it.
        const QString path = dir.filePath("going." + QFileInfo(source).suffix());
        QVERIFY(QFile::copy(clipPath(source), path));
        auto clip = clipOf(path);
        const int threadsBefore = threadCount();
        {
            Player player;
            QSignalSpy failed(&player, &Player::playbackFailed);
            QSignalSpy ended(&player, &Player::endOfStream);
            QVERIFY(player.open(clip.get(), nullptr, nullptr));
            QVERIFY(player.run());
            // Lets the clip get under way, so the file changes during playback and not during the
            // open.
            QTest::qWait(300);
            QFile file(path);
            if (removed) {
                // Emptied and removed: the open descriptor no longer reaches the data.
                QVERIFY(file.resize(0));
                QVERIFY(file.remove());
            } else {
                QVERIFY(file.resize(file.size() / 3));
            }
            QTRY_VERIFY_WITH_TIMEOUT(failed.count() > 0, 8000);
            // The polling stops at the first failure; this wait gives a second one, or a late end
            // of stream, time to arrive before the counts are compared.
            QTest::qWait(200);
            QCOMPARE(failed.count(), 1);
            QCOMPARE(int(failed.at(0).at(0).value<PlaybackFailure>()), reason);
            QCOMPARE(ended.count(), 0);
            // The failure itself sets the stopped flag, with no stop command given. Closing
            // afterwards must still work.
            QVERIFY(player.isStopped());
            player.close();
            QVERIFY(!player.isOpen());
        }
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 5000);
    }
};

// Runs with a core application only: the tests need its event loop for signals and timed waits,
// but no window or display. The generated .moc is included below because the class with Q_OBJECT
// is defined in this source file.
QTEST_GUILESS_MAIN(TestPlayer)
#include "test_player.moc"
