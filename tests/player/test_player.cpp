#include "clip_paths.h"

#include "clips/clip.h"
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

#include <atomic>
#include <memory>

namespace {

// Counts the frames that pass, as the view's handler would see them.
class CountingFilter : public SampleFilter {
public:
    void sampleReceived(int channel, double sampleTime, uint8_t*, int length) override
    {
        if (length > 0)
            ++frames[channel & 1];
        lastTime[channel & 1] = sampleTime;
    }
    std::atomic<int> frames[2]{};
    std::atomic<double> lastTime[2]{};
};

// ffmpeg's own decode of the frame at `seconds`, as RGB888.
QImage ffmpegFrame(const QString& path, double seconds, QSize size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-i", path, "-ss", QString::number(seconds, 'f', 3),
                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(20000))
        return QImage();
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    if (bytes.size() != size.width() * size.height() * 3)
        return QImage();
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        memcpy(image.scanLine(y), bytes.constData() + y * size.width() * 3, size.width() * 3);
    return image;
}

} // namespace

class TestPlayer : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Clip> clipOf(const QString& path) { return std::make_unique<Clip>(QFileInfo(path)); }

private slots:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY2(QFile::exists(clipPath("one_track.mp4")), "clips fixture missing");
    }

    void opensChannels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QSize>("size0");
        QTest::addColumn<QSize>("size1");
        QTest::newRow("two tracks") << "two_tracks.mp4" << 2 << QSize(1280, 720) << QSize(640, 360);
        QTest::newRow("one track") << "one_track.mp4" << 1 << QSize(640, 360) << QSize(0, 0);
        QTest::newRow("avi") << "mjpeg_pcm.avi" << 1 << QSize(640, 360) << QSize(0, 0);
        QTest::newRow("avi without sound") << "video_only.avi" << 1 << QSize(640, 360) << QSize(0, 0);
    }
    void opensChannels()
    {
        QFETCH(QString, name);
        QFETCH(int, channels);
        QFETCH(QSize, size0);
        QFETCH(QSize, size1);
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
        QVERIFY(!player.isStopped() && !player.isPaused());
        // Both channels deliver frames while it plays.
        QVERIFY(player.run());
        QTRY_VERIFY(filter.frames[0] > 5);
        if (channels == 2)
            QTRY_VERIFY(filter.frames[1] > 5);
        else
            QCOMPARE(filter.frames[1].load(), 0);
        QTRY_VERIFY(player.renderer(0)->presentedCount() > 2);
        QCOMPARE(player.renderer(0)->lastFrame().size(), size0);
    }

    void failedMp4KeepsChannelCount_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("no video") << "no_video.mp4";
        QTest::newRow("no sound") << "no_audio.mp4";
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
        QVERIFY(!player.open(nullptr, nullptr, nullptr));
        QVERIFY(!player.run());
        QVERIFY(!player.pause());
        QVERIFY(!player.stop());
        QVERIFY(!player.seekToStart());
        QVERIFY(!player.stepForward());
        QVERIFY(!player.stepBack());
        QVERIFY(!player.seekMs(1000));
        QCOMPARE(player.setRate(1.0), -1);
        QCOMPARE(player.positionMs(), 0);
        QCOMPARE(player.durationMs(), 0);
        QVERIFY(!player.isRunning());
        QVERIFY(!player.hideVideo(0));
        QVERIFY(player.picture(0, true)->isNull());
    }

    void flagsFollowCommands()
    {
        auto clip = clipOf(clipPath("one_track.mp4"));
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        QVERIFY(!player.isRunning());
        QVERIFY(player.run());
        QTRY_VERIFY(player.isRunning());
        QVERIFY(!player.isStopped() && !player.isPaused());
        QVERIFY(player.pause());
        QVERIFY(!player.isRunning());
        QVERIFY(!player.isStopped() && player.isPaused());
        QVERIFY(player.stop());
        QVERIFY(player.isStopped() && !player.isPaused());
        QVERIFY(player.seekToStart());
        QVERIFY(!player.isStopped() && !player.isPaused());
        QCOMPARE(player.positionMs(), 0);
        // What the main window does after every open.
        QVERIFY(player.stop());
        QVERIFY(player.seekToStart());
        QVERIFY(player.pause());
        QVERIFY(!player.isStopped() && player.isPaused());
        // Steps and seeks leave the flags alone.
        QVERIFY(player.seekMs(1000));
        QVERIFY(player.stepForward());
        QVERIFY(!player.isStopped() && player.isPaused());
        QCOMPARE(player.setRate(1.0), 0);
        player.close();
        QVERIFY(!player.isOpen());
        QCOMPARE(player.clip(), nullptr);
    }

    void seekShowsTheFrame()
    {
        const QString path = clipPath("one_track.mp4");
        auto clip = clipOf(path);
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(2000));
        QCOMPARE(player.positionMs(), 2000);
        const Frame* frame = player.picture(0, true);
        QVERIFY(frame && !frame->isNull());
        QCOMPARE(frame->size(), QSize(640, 360));
        const QImage reference = ffmpegFrame(path, 2.0, QSize(640, 360));
        QVERIFY(!reference.isNull());
        qint64 sum[3] = {0, 0, 0};
        for (int y = 0; y < 360; ++y) {
            const uchar* a = frame->constScanLine(y);
            const uchar* b = reference.constScanLine(y);
            for (int x = 0; x < 640 * 3; ++x)
                sum[x % 3] += qAbs(int(a[x]) - int(b[x]));
        }
        for (qint64 s : sum) {
            const double mean = double(s) / (640 * 360);
            QVERIFY2(mean <= 3.0, qPrintable(QString("mean difference %1").arg(mean)));
        }
        // A different frame differs: the comparison can fail.
        QVERIFY(player.seekMs(1000));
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
        QTRY_COMPARE(renderer->presentedCount(), 1);
        QCOMPARE(player.setRate(1.0), 0);
        QVERIFY(player.stop());
        QVERIFY(player.seekToStart());
        QVERIFY(player.pause());
        QVERIFY(player.isPaused());
        QTest::qWait(200);
        QCOMPARE(renderer->presentedCount(), 1);
        QCOMPARE(player.positionMs(), 0);
        // Away from the start a rewind is a seek again.
        QVERIFY(player.seekMs(1000));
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
        QVERIFY(player.stepForward());
        QCOMPARE(player.positionUnits(), 10666666);
        QCOMPARE(player.positionMs(), 1066);
        QVERIFY(player.stepBack());
        QCOMPARE(player.positionUnits(), 10000000);
        // Past the start: lands on the start.
        QVERIFY(player.seekMs(50));
        QVERIFY(player.stepBack());
        QCOMPARE(player.positionUnits(), 0);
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
        QCOMPARE(QImage(*player.picture(1, true)), expected);
        QVERIFY(!player.isChannelDecoded(1));

        // Held again: decoded from the frame where the clip stands.
        player.holdChannel(1);
        QVERIFY(player.isChannelDecoded(1));
        QCOMPARE(player.positionMs(), 2000);
        QCOMPARE(QImage(*player.picture(1, true)), expected);
        const int held = counts.frames[1];
        QVERIFY(player.run());
        QTRY_VERIFY(counts.frames[1] > held + 10);

        // Let go: the decoder gets nothing more (what it holds drains first).
        player.releaseChannel(1);
        QVERIFY(!player.isChannelDecoded(1));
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
        QVERIFY(player.seekMs(4600));
        QVERIFY(player.run());
        QVERIFY(ended.wait(5000));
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
        const Frame before = *player.picture(1, true);
        QCOMPARE(before.size(), QSize(640, 360));
        player.close();
        QVERIFY(player.open(one.get(), nullptr, nullptr));
        QCOMPARE(player.picture(1, true)->size(), QSize(640, 360));
        QCOMPARE(*player.picture(1, false), before);
    }

    void oddWidthGivesNoPicture()
    {
        auto clip = clipOf(clipPath("odd_width.mp4"));
        Player player;
        QVERIFY(player.open(clip.get(), nullptr, nullptr));
        QCOMPARE(player.channelSize(0), QSize(322, 180));
        QVERIFY(!player.picture(0, false)->isNull()); // black until asked
        QVERIFY(player.picture(0, true)->isNull());
    }

    void badClips_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("source"); // fixture clip copied under `name`; empty: none
        QTest::addColumn<bool>("opens");
        QTest::newRow("truncated mp4") << "truncated.mp4" << "truncated.mp4" << false;
        QTest::newRow("random mp4") << "random.mp4" << "random.mp4" << false;
        QTest::newRow("empty mp4") << "empty.mp4" << "empty.mp4" << false;
        QTest::newRow("missing mp4") << "missing.mp4" << "" << false;
        QTest::newRow("folder mp4") << "folder.mp4" << "/" << false;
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
        Player::setChannelCount(5);
        const int threadsBefore = threadCount();
        QElapsedTimer timer;
        timer.start();
        {
            Player player;
            QCOMPARE(player.open(clip.get(), nullptr, nullptr), opens);
            QCOMPARE(Player::channelCount(), opens ? 1 : 5);
            if (opens) {
                player.run();
                player.pause();
                QVERIFY(player.picture(0, true)->isNull());
                QVERIFY(!player.renderer(0) || player.renderer(0)->presentedCount() == 0);
            }
        }
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 5000);
    }

    void unreadableClip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("locked.mp4");
        QVERIFY(QFile::copy(clipPath("one_track.mp4"), path));
        QFile::setPermissions(path, QFileDevice::Permissions());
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
            QTest::qWait(200);
            QCOMPARE(failed.count(), 1);
            QCOMPARE(int(failed.at(0).at(0).value<PlaybackFailure>()), reason);
            QCOMPARE(ended.count(), 0);
            QVERIFY(player.isStopped());
            player.close();
            QVERIFY(!player.isOpen());
        }
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 5000);
    }
};

QTEST_GUILESS_MAIN(TestPlayer)
#include "test_player.moc"
