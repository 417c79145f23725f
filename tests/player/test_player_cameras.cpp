#include "clip_paths.h"

#include "clips/clip.h"
#include "clips/clip_folder.h"
#include "player/player.h"

#include <QtTest>

#include <gst/gst.h>

// Clips of several cameras played in one pipeline: one file per camera,
// each from its start offset, or several video tracks in one file. The
// fixture cards' frames carry their moment (luma 16 + 3 x the frame of the
// card's time), so every channel of a grabbed moment must show the same one.
class TestPlayerCameras : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void channelsShowOneMoment_data();
    void channelsShowOneMoment();
};

namespace {

int frameOf(const QImage& image)
{
    if (image.isNull())
        return -1;
    return qRound(qRed(image.pixel(image.width() / 2, image.height() / 2)) * 219.0 / 255.0 / 3.0);
}

// The first clip of a card as the viewer lists it, or a clip of one file.
const Clip* clipAt(const QString& path)
{
    if (QFileInfo(path).isFile())
        return ClipStore::make(QFileInfo(path));
    static std::vector<std::unique_ptr<ClipFolder>> folders;
    folders.push_back(ClipFolder::forViewer(path));
    QList<Clip*> clips = folders.back()->values();
    sortByRecording(clips);
    return clips.value(0);
}

} // namespace

void TestPlayerCameras::channelsShowOneMoment_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<int>>("firsts"); // each channel's first frame on the card's time
    QTest::addColumn<QList<int>>("counts"); // and its frames
    QTest::addColumn<QList<int>>("seeks");  // ms into the clip, inside a frame
    QTest::newRow("rear 1 s later") << "cards/named" << 2 << QList<int>{0, 30} << QList<int>{60, 45}
                                    << QList<int>{1010, 1510, 1210, 1740};
    QTest::newRow("rear 2 s later, folders") << "cards/siblings" << 2 << QList<int>{0, 60} << QList<int>{75, 15}
                                             << QList<int>{2010, 2410, 2110};
    QTest::newRow("rear 1 s earlier") << "cards/nested" << 2 << QList<int>{30, 0} << QList<int>{30, 60}
                                      << QList<int>{0, 510, 740, 310};
    QTest::newRow("three files") << "cards/three" << 3 << QList<int>{0, 0, 0} << QList<int>{45, 45, 45}
                                 << QList<int>{0, 710, 1410, 110};
    QTest::newRow("three tracks, one file") << "three_tracks.mp4" << 3 << QList<int>{0, 0, 0}
                                            << QList<int>{45, 45, 45} << QList<int>{0, 710, 1410, 110};
}

void TestPlayerCameras::channelsShowOneMoment()
{
    QFETCH(QString, clip);
    QFETCH(int, channels);
    QFETCH(QList<int>, firsts);
    QFETCH(QList<int>, counts);
    QFETCH(QList<int>, seeks);
    const Clip* opened = clipAt(clipPath(clip));
    QVERIFY(opened);
    Player player;
    QVERIFY(player.open(opened, nullptr, nullptr));
    QCOMPARE(Player::channelCount(), channels);
    for (int c = 0; c < channels; ++c)
        QVERIFY2(!player.channelSize(c).isEmpty(), qPrintable(QString::number(c)));
    QVERIFY(player.channelSize(channels).isEmpty());
    // The clip's length is its first file's.
    QCOMPARE(player.durationMs(), qint64(counts[0] * 1000 / 30));
    QVERIFY(player.pause());
    // Every channel that has the moment shows it; one that has not yet, or
    // no more, shows none of another moment.
    auto checkMoment = [&](const QString& where) {
        const int front = frameOf(*player.picture(0, true));
        QVERIFY2(front >= firsts[0] && front < firsts[0] + counts[0], qPrintable(where));
        for (int c = 1; c < channels; ++c) {
            const int shown = frameOf(*player.picture(c, true));
            if (front >= firsts[c] && front < firsts[c] + counts[c])
                QVERIFY2(shown == front, qPrintable(QStringLiteral("%1: channel %2 shows %3, the front %4")
                                                        .arg(where).arg(c).arg(shown).arg(front)));
        }
    };
    for (int ms : seeks) {
        QVERIFY(player.seekMs(ms));
        QCOMPARE(frameOf(*player.picture(0, true)), firsts[0] + ms * 30 / 1000);
        checkMoment(QStringLiteral("at %1 ms").arg(ms));
        if (QTest::currentTestFailed())
            return;
    }
    // Playing, the channels stay in step: paused anywhere, they agree.
    QVERIFY(player.seekMs(seeks[0]));
    QVERIFY(player.run());
    QTest::qWait(300);
    QVERIFY(player.pause());
    QTest::qWait(100);
    checkMoment(QStringLiteral("after playing"));
    // And one frame on from there.
    QVERIFY(player.stepFrames(1));
    checkMoment(QStringLiteral("a frame on"));
}

QTEST_GUILESS_MAIN(TestPlayerCameras)
#include "test_player_cameras.moc"
