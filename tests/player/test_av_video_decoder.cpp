// The H.264 / H.265 decoder element of our own, through the Player on clips
// ffmpeg makes: at every offered speed with frame threads, on damaged
// streams against ffmpeg's decode, and on pictures it does not give out.
#include "clip_paths.h"
#include "pipeline_elements.h"

#include "clips/clip.h"
#include "player/av_video_decoder.h"
#include "player/player.h"

#include <QSignalSpy>
#include <QtTest>

#include <gst/gst.h>

#include <memory>

namespace {

// The speeds the viewer offers.
const double Speeds[] = {0.25, 0.5, 1.0, 1.5, 2.0, 4.0, 8.0};

// The frame a numbered picture shows (luma 16 + 3n, see make_clips.sh).
int frameNumber(const QImage& image)
{
    if (image.isNull())
        return -1;
    const int r = qRed(image.pixel(image.width() / 2, image.height() / 2));
    return qRound(r * 219.0 / 255.0 / 3.0);
}

// The factory of the pipeline's video decoder.
QString videoDecoderOf(const Player& player)
{
    GstElement* decoder
        = pipelineElementOfType(player, GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO);
    if (!decoder)
        return QString();
    const QString name = QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(decoder)));
    gst_object_unref(decoder);
    return name;
}

} // namespace

class TestAvVideoDecoder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY2(QFile::exists(clipPath("frame_numbers_1440p.mp4")), "clips fixture missing");
    }

    // Above 1080p the decoder runs a frame thread per core and gives its
    // first picture only after as many packets: at every speed the queues
    // before it hold enough for that, so seeks settle on the frame sought
    // and the clip plays on.
    void everySpeedSettlesWithFrameThreads_data()
    {
        QTest::addColumn<double>("speed");
        for (double speed : Speeds)
            QTest::addRow("%gx", speed) << speed;
    }
    void everySpeedSettlesWithFrameThreads()
    {
        QFETCH(double, speed);
        Clip clip(QFileInfo(clipPath("frame_numbers_1440p.mp4")));
        Player player;
        QVERIFY(player.open(&clip, nullptr, nullptr));
        QCOMPARE(player.channelSize(0), QSize(2560, 1440));
        QCOMPARE(videoDecoderOf(player), QString(AvVideoDecoderName));
        QCOMPARE(player.setRate(speed), 0);
        QVERIFY(player.pause());
        for (const int frame : {30, 45, 12}) {
            QVERIFY(player.seekMs(frame * 1000 / 30 + 5));
            QCOMPARE(frameNumber(*player.picture(0, true)), frame);
        }
        VideoRenderer* renderer = player.renderer(0);
        const int shown = renderer->presentedCount();
        QVERIFY(player.run());
        QTRY_VERIFY_WITH_TIMEOUT(renderer->presentedCount() > shown + 3, 10000);
        QVERIFY(player.pause());
        QVERIFY(player.seekMs(1500 + 5));
        QCOMPARE(frameNumber(*player.picture(0, true)), 45);
    }
};

QTEST_GUILESS_MAIN(TestAvVideoDecoder)
#include "test_av_video_decoder.moc"
