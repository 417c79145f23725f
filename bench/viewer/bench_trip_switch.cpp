// The switch from one clip of a trip to the next in the real viewer window
// (with the map): three 6 s clips of one drive, two cameras, sound and
// telemetry, the front picture carrying its frame number and clip index as
// 12 black/white stripes. Per cut:
//   frame_gap_ms     wall time between the first paint of the last frame of
//                    clip N and the first paint of frame 0 of clip N+1 on
//                    the front view's surface (one frame interval is ideal:
//                    the last frame stays for its own length)
//   sound_gap_ms     the audio sink (fakesink sync=true, so buffers are
//                    rendered on the clock) renders each buffer at its time;
//                    gap = wall time clip N+1's sound starts (first buffer's
//                    render time minus its timestamp) minus the wall time
//                    clip N's sound ends (last buffer's render time plus its
//                    length)
//   switch_stall_ms  the longest the event loop did not run from 100 ms
//                    before the cut until 600 ms after it (the old
//                    pipeline is closed 300 ms after the cut)
//   prepare_stall_ms the longest the event loop did not run from the
//                    prepare of the next clip until 1 s after it
// The event loop is watched by a 1 ms timer: stalls are read to about 1 ms.
//
// Run: bench/viewer/trip_switch.sh [build] (also runs mpv on the same files),
// or QT_QPA_PLATFORM=offscreen build/bench/viewer/bench_trip_switch [runs] [keep-dir]

#include "app/preferences.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "fixtures/telemetry/telemetry_writer.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/video_renderer.h"
#include "player/video_view.h"
#include "viewer/main_window.h"
#include "viewer/trip_playback.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <gst/gst.h>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int kClips = 3;
constexpr int kSeconds = 6;
constexpr int kFps = 30;
constexpr int kBits = 12; // 10 bits of frame number, 2 of clip index

qint64 nowNs()
{
    return g_get_monotonic_time() * 1000;
}

bool makeClip(const QString& path, int index, qint64 startWallMs)
{
    const QString stripes = QStringLiteral("color=c=black:s=320x180:r=%1:d=%2,format=yuv420p,"
                                           "geq=lum='if(mod(floor((N+%3)/pow(2\\,floor(X*%4/W)))\\,2)\\,235\\,16)'"
                                           ":cb=128:cr=128")
                                .arg(kFps).arg(kSeconds).arg(index * 1024).arg(kBits);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 { "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i", stripes, "-f", "lavfi",
                   "-i", QStringLiteral("smptebars=size=160x90:rate=%1:duration=%2").arg(kFps).arg(kSeconds), "-f",
                   "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(kSeconds),
                   "-map", "0:v", "-map", "1:v", "-map", "2:a", "-c:v", "libx264", "-preset", "veryfast", "-qp", "10",
                   "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac", "-b:a", "64k", "-shortest", path });
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return false;
    using namespace TelemetryWriter;
    return insertBeforeMoov(path, telemetryBox(steadyDrive(startWallMs, kSeconds)));
}

// Frame number + 1024 * clip index from the stripes, -1 when unreadable.
int stripeValue(const QImage& image)
{
    if (image.isNull() || image.width() < kBits * 2)
        return -1;
    int value = 0;
    const int y = image.height() / 2;
    for (int b = 0; b < kBits; ++b) {
        const int x = int((b + 0.5) * image.width() / kBits);
        const int g = qGreen(image.pixel(x, y));
        if (g > 90 && g < 160)
            return -1;
        if (g >= 160)
            value |= 1 << b;
    }
    return value;
}

// Paints of the front surface: when each new picture was first painted.
struct PaintProbe : QObject {
    struct Paint {
        qint64 ns;
        int value;
    };
    explicit PaintProbe(RendererWidget* s) : surface(s) { s->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && !surface->currentFrame().isNull()) {
            const int v = stripeValue(surface->currentFrame());
            if (v >= 0 && (paints.isEmpty() || paints.back().value != v))
                paints.append({nowNs(), v});
        }
        return false;
    }
    RendererWidget* surface;
    QVector<Paint> paints;
};

// Buffers the audio sinks rendered: wall time, timestamp, length, which sink.
struct SoundProbe {
    struct Buffer {
        qint64 ns;
        qint64 pts;
        qint64 duration;
        const void* sink;
    };
    std::mutex lock;
    QVector<Buffer> buffers;
    QVector<GstElement*> hooked;

    static void handoff(GstElement* sink, GstBuffer* buffer, GstPad*, gpointer self)
    {
        auto* p = static_cast<SoundProbe*>(self);
        const qint64 t = nowNs();
        std::lock_guard<std::mutex> hold(p->lock);
        p->buffers.append({t, qint64(GST_BUFFER_PTS(buffer)), qint64(GST_BUFFER_DURATION(buffer)), sink});
    }
    // Hooks the sound sink of the pipeline the player shows.
    void hook(Player* player)
    {
        if (!player->renderer(0))
            return;
        GstObject* top = GST_OBJECT(player->renderer(0)->sinkElement());
        gst_object_ref(top);
        while (GstObject* parent = gst_object_get_parent(top)) {
            gst_object_unref(top);
            top = parent;
        }
        GstElement* sink = GST_IS_BIN(top) ? gst_bin_get_by_name(GST_BIN(top), "benchsound") : nullptr;
        gst_object_unref(top);
        if (!sink)
            return;
        if (hooked.contains(sink)) {
            gst_object_unref(sink);
            return;
        }
        hooked.append(sink);
        g_signal_connect(sink, "handoff", G_CALLBACK(handoff), this);
    }
    void clear()
    {
        for (GstElement* s : hooked) {
            g_signal_handlers_disconnect_by_data(s, this);
            gst_object_unref(s);
        }
        hooked.clear();
        std::lock_guard<std::mutex> hold(lock);
        buffers.clear();
    }
};

// The event loop's rounds, and every gap between two of them over 3 ms.
struct LoopWatch {
    struct Gap {
        qint64 endNs;
        double ms;
    };
    QTimer timer;
    qint64 last = 0;
    QVector<Gap> gaps;
    std::function<void(qint64 gapNs)> eachRound;
    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = nowNs();
            if (now - last > 3000000)
                gaps.append({now, (now - last) / 1e6 - 1.0});
            if (eachRound)
                eachRound(now - last);
            last = now;
        });
    }
    void start()
    {
        gaps.clear();
        last = nowNs();
        timer.start(1);
    }
    double longestIn(qint64 from, qint64 to) const
    {
        double longest = 0;
        for (const Gap& g : gaps)
            if (g.endNs >= from && g.endNs - qint64(g.ms * 1e6) <= to)
                longest = std::max(longest, g.ms);
        return longest;
    }
};

struct Cut {
    double frameGapMs = -1, soundGapMs = -1, switchStallMs = -1, prepareStallMs = -1;
    int lastFrame = -1, firstFrame = -1;
};

QString spread(QVector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < -1e8; }), v.end());
    if (v.isEmpty())
        return QStringLiteral("n/a");
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 / %2 / %3 (n=%4)")
        .arg(v.first(), 0, 'f', 1).arg(v[v.size() / 2], 0, 'f', 1).arg(v.last(), 0, 'f', 1).arg(v.size());
}

QVector<Cut> runOnce(MainWindow& window, const QString& folder, SoundProbe& sound)
{
    PaintProbe paints(window.mainVideoView()->surface());
    TripPlayback* trip = window.tripPlayback();
    Player* player = window.playbackSession()->player();
    LoopWatch watch;
    QVector<qint64> prepares;
    QVector<qint64> switches;
    bool prepared = false;
    const Clip* shown = nullptr;
    watch.eachRound = [&](qint64) {
        const bool now = trip->isNextPrepared();
        if (now && !prepared)
            prepares.append(nowNs());
        prepared = now;
        if (player->clip() != shown) {
            shown = player->clip();
            sound.hook(player);
            if (shown)
                switches.append(nowNs());
        }
    };
    QObject::connect(trip, &TripPlayback::continued, &paints, [&] { sound.hook(player); });
    sound.clear();
    watch.start();
    window.openFolder(folder);
    if (!QTest::qWaitFor([&] { return window.clipListWidget()->currentRow() == kClips - 1; }, 60000)
        || !QTest::qWaitFor([&] { return player->positionMs() > 1500; }, 10000))
        std::printf("the trip did not play through\n");
    watch.timer.stop();

    QVector<Cut> cuts;
    std::lock_guard<std::mutex> hold(sound.lock);
    for (int n = 0; n + 1 < kClips; ++n) {
        Cut cut;
        qint64 lastNs = -1, firstNs = -1;
        for (const auto& p : paints.paints) {
            if (p.value / 1024 == n && p.value % 1024 >= cut.lastFrame) {
                cut.lastFrame = p.value % 1024;
                lastNs = p.ns;
            }
            if (p.value / 1024 == n + 1 && firstNs < 0) {
                cut.firstFrame = p.value % 1024;
                firstNs = p.ns;
            }
        }
        if (lastNs >= 0 && firstNs >= 0) {
            cut.frameGapMs = (firstNs - lastNs) / 1e6;
            cut.switchStallMs = watch.longestIn(lastNs - 100000000, firstNs + 600000000);
        }
        if (n < prepares.size())
            cut.prepareStallMs = watch.longestIn(prepares[n] - 2000000, prepares[n] + 1000000000);
        // The sinks in the order they played; each one's end and start on the wall clock.
        QVector<const void*> sinks;
        for (const auto& b : sound.buffers)
            if (!sinks.contains(b.sink))
                sinks.append(b.sink);
        if (n + 1 < sinks.size()) {
            qint64 endNs = -1, startNs = -1;
            for (const auto& b : sound.buffers) {
                if (b.sink == sinks[n])
                    endNs = std::max(endNs, b.ns + std::max<qint64>(b.duration, 0));
                if (b.sink == sinks[n + 1] && startNs < 0)
                    startNs = b.ns - std::max<qint64>(b.pts, 0);
            }
            cut.soundGapMs = (startNs - endNs) / 1e6;
        }
        cuts.append(cut);
    }
    return cuts;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString keep = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTemporaryDir home;
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        qputenv(name, QDir(home.path()).filePath(QLatin1String(name)).toLocal8Bit());
    qputenv("QB731_AUDIO_SINK", "fakesink name=benchsound sync=true signal-handoffs=true");
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));

    QTemporaryDir media;
    const QString base = keep.isEmpty() ? media.path() : keep;
    QDir().mkpath(base);
    QStringList clips;
    const QDateTime first(QDate(2013, 3, 25), QTime(8, 0));
    for (int i = 0; i < kClips; ++i) {
        const QDateTime at = first.addSecs(i * kSeconds);
        const QString path = QDir(base).filePath(at.toString(QStringLiteral("'REC_'yyyy_MM_dd_hh_mm_ss'.mp4'")));
        const qint64 wall = QDateTime(at.date(), at.time(), Qt::UTC).toMSecsSinceEpoch();
        if (!makeClip(path, i, wall)) {
            std::printf("could not make the clips (ffmpeg)\n");
            return 1;
        }
        clips.append(path);
    }

    MainWindow window(nullptr, Qt::FramelessWindowHint);
    window.setDialogRunner([](QDialog&) { return 0; });
    window.resize(1280, 800);
    window.show();
    QTest::qWait(3000); // the map's page loads
    SoundProbe sound;
    QVector<double> frame, soundGap, switchStall, prepareStall;
    int wrongFrames = 0;
    for (int run = 0; run < runs; ++run) {
        // A folder of its own per run, so each run opens afresh.
        const QString folder = QDir(media.path()).filePath(QStringLiteral("run%1").arg(run));
        QDir().mkpath(folder);
        for (const QString& c : clips)
            ::link(QFile::encodeName(c).constData(),
                   QFile::encodeName(QDir(folder).filePath(QFileInfo(c).fileName())).constData());
        const QVector<Cut> cuts = runOnce(window, folder, sound);
        for (int n = 0; n < cuts.size(); ++n) {
            const Cut& c = cuts[n];
            std::printf("run %d cut %d: frames %d -> %d  frame_gap_ms %.1f  sound_gap_ms %.1f  switch_stall_ms %.1f  "
                        "prepare_stall_ms %.1f\n",
                        run, n + 1, c.lastFrame, c.firstFrame, c.frameGapMs, c.soundGapMs, c.switchStallMs,
                        c.prepareStallMs);
            if (c.lastFrame != kSeconds * kFps - 1 || c.firstFrame != 0)
                ++wrongFrames;
            frame.append(c.frameGapMs);
            soundGap.append(c.soundGapMs);
            switchStall.append(c.switchStallMs);
            prepareStall.append(c.prepareStallMs);
        }
        std::fflush(stdout);
    }
    sound.clear();
    std::printf("\nthe viewer, %d cuts (min / median / max), one frame interval %.1f ms:\n", int(frame.size()),
                1000.0 / kFps);
    std::printf("  frame_gap_ms      %s\n  sound_gap_ms      %s\n  switch_stall_ms   %s\n  prepare_stall_ms  %s\n"
                "  cuts not from the last frame to frame 0: %d\n",
                qPrintable(spread(frame)), qPrintable(spread(soundGap)), qPrintable(spread(switchStall)),
                qPrintable(spread(prepareStall)), wrongFrames);
    return 0;
}
