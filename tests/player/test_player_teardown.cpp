#include "clip_paths.h"

#include "clips/clip.h"
#include "player/player.h"
#include "player/sample_filter.h"
#include "player/sample_handler.h"
#include "player/video_renderer.h"

#include <QtTest>

#include <gst/gst.h>

#include <atomic>
#include <memory>

namespace {

// GStreamer objects of closed clips still alive. Weak notifies may come on
// any thread, and after the test function that counted them has returned.
std::atomic<int> liveObjects{0};

void forget(gpointer, GObject*)
{
    --liveObjects;
}

void track(GstObject* object)
{
    ++liveObjects;
    g_object_weak_ref(G_OBJECT(object), &forget, nullptr);
}

// Tracks the pipeline of the open clip and every element in it, reached
// through channel 0's renderer. False when there is no pipeline to track.
bool trackPipeline(const Player& player)
{
    VideoRenderer* renderer = player.renderer(0);
    if (!renderer)
        return false;
    GstObject* pipeline = gst_object_get_parent(GST_OBJECT(renderer->element()));
    if (!pipeline)
        return false;
    track(pipeline);
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    gst_iterator_foreach(
        it, [](const GValue* item, gpointer) { track(GST_OBJECT(g_value_get_object(item))); }, nullptr);
    gst_iterator_free(it);
    gst_object_unref(pipeline);
    return true;
}

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

class NullFilter : public SampleFilter {
public:
    void sampleReceived(int, double, uint8_t*, int) override { ++frames; }
    std::atomic<int> frames{0};
};

} // namespace

// Opening and closing clips leaves nothing behind: no pipeline, no element,
// no descriptor (the buffer pools of a pipeline hold socket pairs).
class TestPlayerTeardown : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY2(QFile::exists(clipPath("one_track.mp4")), "clips fixture missing");
    }

    void closedClipsAreFreed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ends"); // played to its end before it is closed
        QTest::newRow("two tracks") << "two_tracks.mp4" << false;
        QTest::newRow("one track to its end") << "one_track.mp4" << true;
        QTest::newRow("avi") << "mjpeg_pcm.avi" << false;
    }
    void closedClipsAreFreed()
    {
        QFETCH(QString, name);
        QFETCH(bool, ends);
        constexpr int Cycles = 20;
        Clip clip{QFileInfo(clipPath(name))};
        NullFilter filter;
        SampleHandler h0(&filter), h1(&filter);
        h0.setChannel(0);
        h1.setChannel(1);
        SampleHandler* handlers[2] = {&h0, &h1};
        Player player;
        // One clip first: plug-ins, the registry and the clock are loaded once per process.
        QVERIFY(player.open(&clip, handlers, nullptr));
        player.close();
        const int liveBefore = liveObjects; // what an earlier row left, so rows fail alone
        const int descriptorsBefore = openDescriptors();
        const int threadsBefore = threadCount();

        for (int i = 0; i < Cycles; ++i) {
            QVERIFY(player.open(&clip, handlers, nullptr));
            QVERIFY(trackPipeline(player));
            const int seen = filter.frames;
            if (ends) {
                QSignalSpy ended(&player, &Player::endOfStream);
                QVERIFY(player.seekMs(int(player.durationMs()) - 100));
                QVERIFY(player.run());
                QVERIFY(ended.wait(5000));
            } else {
                QVERIFY(player.run());
                QTRY_VERIFY(filter.frames > seen + 1);
                QTRY_VERIFY(player.renderer(0)->presentedCount() > 0);
            }
            player.close();
        }
        QTRY_VERIFY2(liveObjects <= liveBefore,
                     qPrintable(QString("%1 objects of closed clips alive").arg(liveObjects - liveBefore)));
        QTRY_VERIFY2(openDescriptors() <= descriptorsBefore + 2,
                     qPrintable(QString("%1 descriptors before, %2 after").arg(descriptorsBefore).arg(openDescriptors())));
        QTRY_VERIFY(threadCount() <= threadsBefore);
    }
};

QTEST_GUILESS_MAIN(TestPlayerTeardown)
#include "test_player_teardown.moc"
