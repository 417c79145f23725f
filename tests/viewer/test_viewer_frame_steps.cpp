// Frame steps in the viewer as the user makes them: a camera's two-track clip
// with numbered frames plays, the user pauses it and steps with the frame
// keys sent to the focused widget; the front and rear pictures on screen must
// move together, one frame a key, whichever decoder decodes them.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "map/web_engine_environment.h"
#include "player/av_video_decoder.h"
#include "player/pipeline_elements.h"
#include "player/player.h"
#include "player/video_renderer.h"
#include "viewer/main_window.h"
#include "viewer/view_layout.h"
#include "viewer/view_modes.h"

#include <QApplication>

#include <gst/gst.h>

#include <memory>

namespace {

// The number a frame of frame_bits_*.mp4 shows: nine blocks across, bit 0 on
// the left, white for 1; -1 for no picture.
int frameBits(const QImage& image)
{
    if (image.isNull())
        return -1;
    int n = 0;
    for (int bit = 0; bit < 9; ++bit) {
        const int x = (2 * bit + 1) * image.width() / 18;
        if (qGray(image.pixel(x, image.height() / 2)) > 128)
            n |= 1 << bit;
    }
    return n;
}

// "front/rear": the frame numbers on screen.
QString shownFrames(const Player& player)
{
    return QStringLiteral("%1/%2")
        .arg(frameBits(player.renderer(0)->lastFrame()))
        .arg(frameBits(player.renderer(1)->lastFrame()));
}

QString bothAt(int frame)
{
    return QStringLiteral("%1/%1").arg(frame);
}

// Our decoder out of the search (gst-libav's decodes) for as long as it lives.
class OtherDecoder {
public:
    OtherDecoder()
    {
        registerAvVideoDecoder();
        factory = gst_element_factory_find(AvVideoDecoderName);
        if (!factory)
            return;
        rank = gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory));
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
    }
    ~OtherDecoder()
    {
        if (!factory)
            return;
        gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), rank);
        gst_object_unref(factory);
    }

private:
    GstElementFactory* factory = nullptr;
    guint rank = 0;
};

} // namespace

class TestViewerFrameSteps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { keepMapOffline(); }
    void init() { drives = freshViewerState(); }
    void cleanup() { drives.reset(); }

    void stepsMoveBothTracksOneFrame_data();
    void stepsMoveBothTracksOneFrame();

private:
    std::unique_ptr<FakeDrives> drives;
};

void TestViewerFrameSteps::stepsMoveBothTracksOneFrame_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("fpsNum");
    QTest::addColumn<int>("fpsDen");
    QTest::addColumn<bool>("libav");    // gst-libav's decoder instead of ours
    QTest::addColumn<int>("faster");    // presses of ] before playing: 0 plays at 1x, 4 at 8x
    QTest::addColumn<int>("playedMs"); // how far it plays before the pause
    const struct {
        const char* name;
        int num, den;
    } clips[] = {{"frame_bits_30.mp4", 30, 1}, {"frame_bits_2997.mp4", 30000, 1001}};
    for (const auto& c : clips) {
        for (bool libav : {false, true}) {
            for (int faster : {0, 4}) {
                QTest::addRow("%s fps, %s, after playing at %dx", c.den == 1 ? "30" : "29.97",
                              libav ? "gst-libav" : "ours", faster ? 8 : 1)
                    << c.name << c.num << c.den << libav << faster << (faster ? 5000 : 1500);
            }
        }
    }
}

void TestViewerFrameSteps::stepsMoveBothTracksOneFrame()
{
    QFETCH(QString, clip);
    QFETCH(int, fpsNum);
    QFETCH(int, fpsDen);
    QFETCH(bool, libav);
    QFETCH(int, faster);
    QFETCH(int, playedMs);
    std::unique_ptr<OtherDecoder> other(libav ? new OtherDecoder : nullptr);
    ClipFolderFixture clips({clip});
    writePreference(QStringLiteral("viewer/viewmode"), QStringLiteral("front"));
    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    listFolder(*w, clips.path());
    Player* player = w->currentPlayer();
    QVERIFY(player && player->isOpen());
    // Side by side: both tracks decoded and on screen.
    for (int i = 0; i < int(ViewMode::SideBySide); ++i)
        pressKey(Qt::Key_V);
    QCOMPARE(w->viewModes()->mode(), ViewMode::SideBySide);
    GstElement* decoder = pipelineElementOfType(*player, GST_ELEMENT_FACTORY_TYPE_DECODER
                                                             | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO);
    QVERIFY(decoder);
    const QString factory = GST_OBJECT_NAME(gst_element_get_factory(decoder));
    gst_object_unref(decoder);
    QCOMPARE(factory == AvVideoDecoderName, !libav);

    for (int i = 0; i < faster; ++i)
        pressKey(Qt::Key_BracketRight);
    QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() > playedMs, 10000);
    pressKey(Qt::Key_Space);
    QVERIFY(!w->isPlaying());
    QTRY_VERIFY(frameBits(player->renderer(0)->lastFrame()) > 0);
    QTest::qWait(100); // the pause's last picture is on screen
    const int paused = frameBits(player->renderer(0)->lastFrame());
    // The position is that of the picture, not of a frame before it.
    const auto frameOfPosition = [&] {
        return int((player->positionUnits() + 10) * fpsNum / (qint64(fpsDen) * 10000000));
    };
    QCOMPARE(frameOfPosition(), paused);

    int expected = paused;
    for (int key : {Qt::Key_Period, Qt::Key_Comma}) {
        for (int i = 0; i < 12; ++i) {
            pressKey(key);
            expected += key == Qt::Key_Period ? 1 : -1;
            QTRY_COMPARE_WITH_TIMEOUT(shownFrames(*player), bothAt(expected), 2000);
            QCOMPARE(frameOfPosition(), expected);
        }
    }
    QCOMPARE(answers.messages, QStringList());
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerFrameSteps test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_viewer_frame_steps.moc"
