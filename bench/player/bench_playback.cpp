// Playback in real views, for run.sh to set beside mpv.
//   bench_playback play <clip>   CPU seconds per second of video, to the end, and PSS
//                                (BENCH_FRAMES=yuy2: frames repacked into YUY2 at any adjustment)
//   bench_playback open <clip>   ms from open to the first picture on screen (median of 5)
//   bench_playback seek <clip>   ms from seekMs to the new picture on screen, paused (median of 10)
//   bench_playback window <clip> <views>  CPU seconds per second of video in the real viewer window
//                                (map, panel, list) in view mode <views> (local.ini's names:
//                                front, frontlarge, rearlarge, sidebyside); the clip's folder is
//                                opened as the user opens it. Run with a private XDG_CONFIG_HOME.
// Prints "name value" lines.
#include "app/preferences.h"
#include "clips/clip.h"
#include "map/web_engine_environment.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/video_renderer.h"
#include "player/video_view.h"
#include "viewer/folder_fill.h"
#include "viewer/main_window.h"
#include "viewer/view_layout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTimer>

#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Proportional set size of this process in MB (the pipeline still up).
double pssMb()
{
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Waits until the renderer of `channel` presents a frame, at most 10 s.
bool waitForFrame(Player* player, int channel)
{
    VideoRenderer* renderer = player->renderer(channel);
    if (!renderer)
        return false;
    QEventLoop loop;
    QObject::connect(renderer, &VideoRenderer::framePresented, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    const int before = renderer->presentedCount();
    loop.exec();
    return renderer->presentedCount() > before;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Views {
    PlaybackSession session;
    VideoView main;
    VideoView second;
    Player* player() { return session.player(); }
    bool load(const Clip* clip)
    {
        main.resize(640, 360);
        main.show();
        // BENCH_FRAMES=yuy2: every frame repacked into YUY2, as an adjusted clip plays.
        if (qgetenv("BENCH_FRAMES") == "yuy2")
            player()->setPlanarFramesAllowed(false);
        if (!session.open(clip))
            return false;
        main.setSource(player(), 0);
        main.setPictureSize(player()->channelSize(0));
        main.fitVideo();
        if (Player::channelCount() > 1) {
            second.resize(640, 360);
            second.move(650, 0);
            second.setSource(player(), 1);
            second.setPictureSize(player()->channelSize(1));
            second.show();
            second.fitVideo();
        }
        return true;
    }
    // Loaded, paused and its first picture on screen.
    bool loadPaused(const Clip* clip)
    {
        if (!load(clip))
            return false;
        player()->pause();
        return player()->renderer(0)->presentedCount() > 0 || waitForFrame(player(), 0);
    }
};

} // namespace

// The real window on the clip's folder, paused at the start of its first clip
// in the given view mode; then played to the end.
int playInWindow(const QString& path, const QString& views)
{
    storeViewMode(viewModeFromName(views));
    // As the program makes its window: the map's composition chosen first.
    chooseMapComposition();
    MainWindow window(nullptr, Qt::FramelessWindowHint);
    window.show();
    window.openFolder(QFileInfo(path).absolutePath());
    while (window.folderFill()->isBusy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    Player* player = window.currentPlayer();
    if (!player || !player->clip())
        return 1;
    window.OnSlotspause();
    window.OnSlotsProgress(0);
    if (!waitForFrame(player, 0))
        return 1;
    QEventLoop loop;
    QObject::connect(player, &Player::endOfStream, &loop, &QEventLoop::quit);
    const double start = cpuSeconds();
    window.OnSlotsplay();
    loop.exec();
    const double cpu = cpuSeconds() - start;
    std::printf("cpu_per_video_second %.4f\n", cpu / (player->durationMs() / 1000.0));
    for (int c = 0; c < 2; ++c)
        std::printf("frames_presented_%d %d\n", c, player->renderer(c) ? player->renderer(c)->presentedCount() : 0);
    std::printf("pss_mb %.1f\n", pssMb());
    return 0;
}

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    gst_init(&argc, &argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_playback play|open|seek <clip>\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    Clip clip{QFileInfo(QString::fromLocal8Bit(argv[2]))};

    if (mode == "window" && argc >= 4)
        return playInWindow(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (mode == "play") {
        Views views;
        if (!views.loadPaused(&clip))
            return 1;
        Player* player = views.player();
        QEventLoop loop;
        QObject::connect(player, &Player::endOfStream, &loop, &QEventLoop::quit);
        const double start = cpuSeconds();
        player->run();
        loop.exec();
        const double cpu = cpuSeconds() - start;
        std::printf("cpu_per_video_second %.4f\n", cpu / (player->durationMs() / 1000.0));
        std::printf("frames_presented %d\n", player->renderer(0)->presentedCount());
        std::printf("pss_mb %.1f\n", pssMb());
        return 0;
    }
    if (mode == "open") {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            Views views;
            QElapsedTimer timer;
            timer.start();
            if (!views.loadPaused(&clip))
                return 1;
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("open_to_first_picture_ms %.2f\n", median(times));
        return 0;
    }
    if (mode == "seek") {
        Views views;
        if (!views.loadPaused(&clip))
            return 1;
        Player* player = views.player();
        std::vector<double> times;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer timer;
            timer.start();
            player->seekMs(500 + 400 * i);
            if (!waitForFrame(player, 0))
                return 1;
            times.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("seek_to_new_picture_ms %.2f\n", median(times));
        return 0;
    }
    return 2;
}
