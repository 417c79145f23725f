// Seamless play inside a trip, in the real window on real clips: the next
// clip of the trip is ready before the end, the player goes on with it
// without the list's reopening, and what the user chose stays.

#include <QtTest>

#include "viewer_fixture.h"

#include "app/preferences.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/sound_volume.h"
#include "player/video_renderer.h"
#include "player/video_view.h"
#include "viewer/main_window.h"
#include "viewer/playing_speed.h"
#include "viewer/trip_playback.h"
#include "viewer/view_modes.h"
#include "widgets/clear_button.h"
#include "widgets/widget_progress_a.h"
#include "widgets/widget_volume.h"

#include "map/web_engine_environment.h"

#include <QApplication>

#include <gst/gst.h>

#include <memory>

namespace {



// Every frame presented on a surface: which renderer, and the frame number.
struct Presented : FrameObserver {
    struct Shown {
        quint64 renderer;
        int frame;
    };
    QVector<Shown> frames;
    RendererWidget* surface;
    explicit Presented(RendererWidget* s) : surface(s) { VideoRenderer::setFrameObserver(this); }
    ~Presented() override { VideoRenderer::setFrameObserver(nullptr); }
    void framePresented(const VideoRenderer& r, qint64, int) override
    {
        if (r.surface() == surface)
            frames.append({r.serial(), frameNumber(r.lastFrame())});
    }
    // A switch hands the surface the new renderer's prerolled picture at
    // once, outside the renderer's own delivery: what the surface holds now.
    void switched(const Player& player)
    {
        for (int c = 0; c < Player::Channels; ++c) {
            const VideoRenderer* r = player.renderer(c);
            if (r && r->surface() == surface && !surface->currentFrame().isNull())
                frames.append({r->serial(), frameNumber(surface->currentFrame())});
        }
    }
};

// Whether a surface ever painted nothing once it had shown a picture.
struct BlankWatch : QObject {
    explicit BlankWatch(RendererWidget* s) : surface(s) { s->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            shown = shown || !surface->currentFrame().isNull();
            blanked = blanked || (shown && surface->currentFrame().isNull());
        }
        return false;
    }
    RendererWidget* surface;
    bool shown = false;
    bool blanked = false;
};

// A folder with copies of `source` under the given camera names.
struct NamedClips {
    QTemporaryDir dir;
    NamedClips(const QString& source, const QStringList& names)
    {
        for (const QString& n : names) {
            QFile::copy(clipPath(source), dir.filePath(n));
            QFile::setPermissions(dir.filePath(n), QFile::ReadOwner | QFile::WriteOwner);
        }
    }
};

} // namespace

class TestViewerTripPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { keepMapOffline(); }
    void init() { drives = freshViewerState(); }
    void cleanup() { drives.reset(); }

    void playsOnWithoutReopening();
    void carriesChoicesOver();
    void otherTripReopensAsBefore();

private:
    std::unique_ptr<FakeDrives> drives;
};

void TestViewerTripPlayback::playsOnWithoutReopening()
{
    // Three 2 s clips, one trip (each starts a second after the one before).
    ClipFolderFixture clips({"frame_numbers.mp4", "frame_numbers.mp4", "frame_numbers.mp4"});
    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    Presented presented(w->mainVideoView()->surface());
    BlankWatch blank(w->mainVideoView()->surface());
    Player* const player = w->playbackSession()->player();
    listFolder(*w, clips.path());
    QSignalSpy rowChanges(w->clipListWidget(), &QListWidget::currentItemChanged);
    QSignalSpy continued(w->tripPlayback(), &TripPlayback::continued);
    // Right after the switch, before the new renderer delivers a frame of
    // its own (a busy GUI thread takes only the newest of those).
    QObject::connect(w->tripPlayback(), &TripPlayback::continued, [&] { presented.switched(*player); });
    // The next clip is ready while the first still plays.
    bool readyBeforeEnd = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const Player* p = w->currentPlayer();
        if (w->clipListWidget()->currentRow() == 0 && p->positionMs() < p->durationMs()
            && w->tripPlayback()->isNextPrepared())
            readyBeforeEnd = true;
    });
    look.start(20);
    QTRY_COMPARE_WITH_TIMEOUT(w->clipListWidget()->currentRow(), 2, 10000);
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 500);
    QVERIFY(readyBeforeEnd);
    QCOMPARE(continued.size(), 2);
    QCOMPARE(continued.at(1).at(1).toInt(), 2);
    QCOMPARE(rowChanges.size(), 0); // the list never reopened a clip
    QCOMPARE(w->currentPlayer(), player);
    QCOMPARE(w->currentPlayer()->clip(), w->clipListWidget()->clipAt(2));
    QVERIFY(w->isPlaying());
    QVERIFY(!blank.blanked);
    // Frame by frame: the first clip to its last frame, straight on into
    // the next one's first, each clip by a renderer of its own.
    QVector<quint64> renderers;
    for (const auto& f : presented.frames)
        if (renderers.isEmpty() || renderers.back() != f.renderer)
            renderers.append(f.renderer);
    QCOMPARE(renderers.size(), 3);
    for (int cut = 1; cut < 3; ++cut) {
        int lastBefore = -1, firstAfter = -1;
        for (const auto& f : presented.frames) {
            if (f.renderer == renderers[cut - 1])
                lastBefore = f.frame;
            else if (f.renderer == renderers[cut] && firstAfter < 0)
                firstAfter = f.frame;
        }
        QVERIFY2(lastBefore >= 58, qPrintable(QString("clip %1 ended on frame %2").arg(cut).arg(lastBefore)));
        QCOMPARE(firstAfter, 0);
    }
    // The panel tells of the clip on screen.
    QCOMPARE(w->instrumentPanel()->rangeMaximum(), int(w->currentPlayer()->durationMs()));
}

void TestViewerTripPlayback::carriesChoicesOver()
{
    writePreference(QStringLiteral("viewer/viewmode"), QStringLiteral("front"));
    ClipFolderFixture clips({"two_tracks.mp4", "two_tracks.mp4"});
    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    listFolder(*w, clips.path());
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);
    pressKey(Qt::Key_V); // the rear camera as an inset
    pressKey(Qt::Key_BracketRight);
    pressKey(Qt::Key_BracketRight); // twice the speed
    pressKey(Qt::Key_Down);
    pressKey(Qt::Key_M);
    const ViewMode mode = w->viewModes()->mode();
    const int level = w->volumeLevel()->level();
    QCOMPARE(w->speed()->rate(), 2.0);
    QVERIFY(w->secondVideoView()->isVisible());
    QSignalSpy rowChanges(w->clipListWidget(), &QListWidget::currentItemChanged);
    w->OnSlotsProgress(int(w->currentPlayer()->durationMs()) - 2500);
    QTRY_COMPARE_WITH_TIMEOUT(w->clipListWidget()->currentRow(), 1, 8000);
    QCOMPARE(rowChanges.size(), 0);
    Player* p = w->currentPlayer();
    QCOMPARE(p->clip(), w->clipListWidget()->clipAt(1));
    QCOMPARE(p->currentRate(), 2.0);
    QCOMPARE(w->viewModes()->mode(), mode);
    QCOMPARE(w->secondVideoView()->sourceChannel(), 1);
    QVERIFY(w->secondVideoView()->isVisible());
    QVERIFY(p->isChannelDecoded(0) && p->isChannelDecoded(1));
    // Both cameras of the new clip reach their views.
    const int front = p->renderer(0)->presentedCount(), rear = p->renderer(1)->presentedCount();
    QTRY_VERIFY(p->renderer(0)->presentedCount() > front + 3 && p->renderer(1)->presentedCount() > rear + 3);
    QCOMPARE(w->mainVideoView()->surface()->currentFrame().isNull(), false);
    QCOMPARE(w->secondVideoView()->surface()->currentFrame().isNull(), false);
    QVERIFY(w->button(MainWindow::Volume)->latched);
    QCOMPARE(SoundVolume::instance().value(), 0u);
    QCOMPARE(w->volumeLevel()->level(), level);
    QVERIFY(w->isPlaying());
}

void TestViewerTripPlayback::otherTripReopensAsBefore()
{
    // An hour apart: two drives.
    NamedClips clips("frame_numbers.mp4", {"REC_2013_03_25_14_05_00.mp4", "REC_2013_03_25_15_05_00.mp4"});
    DialogAnswers answers;
    auto w = activeViewerWindow(answers);
    QVERIFY(w);
    listFolder(*w, clips.dir.path());
    QCOMPARE(w->tripPlayback()->nextInTrip(0), -1);
    QSignalSpy rowChanges(w->clipListWidget(), &QListWidget::currentItemChanged);
    bool prepared = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] { prepared = prepared || w->playbackSession()->preparedClip(); });
    look.start(20);
    QTRY_COMPARE_WITH_TIMEOUT(w->clipListWidget()->currentRow(), 1, 8000);
    QCOMPARE(rowChanges.size(), 1);
    QVERIFY(!prepared);
    QTRY_VERIFY(w->currentPlayer()->positionMs() > 0);
    QVERIFY(w->isPlaying());
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestViewerTripPlayback test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_viewer_trip_playback.moc"
