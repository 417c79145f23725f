// Long folders and long trips in the real viewer window: what opening the
// folder and each change of clip cost the GUI thread.
//   folder20000  20,000 one-minute clips, drives of 30 clips (a full card)
//   trip600      600 one-minute clips in one trip (10 hours of driving)
// Every clip is a hard link of one 2 s clip with telemetry, named a minute
// after the one before it, so every drive is one trip on the map.
// Figures per folder:
//   open_call_ms        the open-folder call itself on the GUI thread
//   open_stall_ms       the longest the event loop did not run, from the
//                       open request until the list is full and 1 s after
//   first_rows_ms       from the open request until the list shows a row
//   list_full_ms        from the open request until every row is listed
//   change_stall_ms     the longest the event loop did not run in the 800 ms
//                       after a next-clip command (min / median / max of
//                       the changes), the command itself included
//   rss_per_clip_kb     resident memory growth of the open, per listed clip
// The event loop is watched by a 1 ms timer: stalls are read to about 1 ms.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/viewer/bench_long_folder [changes]
// (needs ffmpeg; sound to a fake sink unless QB731_AUDIO_SINK says otherwise)

#include "app/preferences.h"
#include "clips/my_list_widget.h"
#include "fixtures/telemetry/telemetry_writer.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "viewer/main_window.h"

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
#include <unistd.h>

namespace {

// The longest time between two rounds of the event loop while it runs.
class LoopWatch {
public:
    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
    }
    void start()
    {
        longest = 0;
        last = clock.nsecsElapsed();
        timer.start(1);
    }
    // The longest gap beyond the timer's own period, in ms.
    double stop()
    {
        timer.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        return std::max(0.0, double(longest) / 1e6 - 1.0);
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

bool makeClip(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 { "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=320x180:rate=30:duration=2", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "veryfast",
                   "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac", path });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return false;
    using namespace TelemetryWriter;
    const qint64 start = QDateTime(QDate(2013, 3, 25), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch();
    return insertBeforeMoov(path, telemetryBox(steadyDrive(start, 2)));
}

// `count` links of `clip`, a minute apart, a new drive after every `drive` clips.
bool makeFolder(const QString& folder, const QString& clip, int count, int drive)
{
    QDateTime at(QDate(2013, 3, 25), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % drive == 0)
            at = at.addSecs(3600);
        const QString name = at.toString(QStringLiteral("'REC_'yyyy_MM_dd_hh_mm_ss'.mp4'"));
        if (::link(QFile::encodeName(clip).constData(), QFile::encodeName(QDir(folder).filePath(name))) != 0)
            return false;
        at = at.addSecs(60);
    }
    return true;
}

QString spread(QVector<double> v)
{
    if (v.isEmpty())
        return QStringLiteral("n/a");
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 / %2 / %3").arg(v.first(), 0, 'f', 1).arg(v[v.size() / 2], 0, 'f', 1).arg(v.last(), 0, 'f', 1);
}

void measure(const char* label, const QString& folder, int clips, int changes)
{
    MainWindow window(nullptr, Qt::FramelessWindowHint);
    window.setDialogRunner([](QDialog&) { return 0; });
    window.show();
    QTest::qWait(3000); // the map's page loads
    MyListWidget* list = window.clipListWidget();
    LoopWatch watch;
    QElapsedTimer since;
    qint64 firstRowsNs = -1, fullNs = -1;
    QTimer rows;
    rows.setTimerType(Qt::PreciseTimer);
    QObject::connect(&rows, &QTimer::timeout, [&] {
        if (firstRowsNs < 0 && list->count() > 0)
            firstRowsNs = since.nsecsElapsed();
        if (fullNs < 0 && list->count() == clips)
            fullNs = since.nsecsElapsed();
    });
    const double rssBefore = residentMb();
    double callMs = 0;
    watch.start();
    rows.start(1);
    QTimer::singleShot(0, [&] {
        since.start();
        QElapsedTimer call;
        call.start();
        window.openFolder(folder);
        callMs = double(call.nsecsElapsed()) / 1e6;
        if (firstRowsNs < 0 && list->count() > 0)
            firstRowsNs = since.nsecsElapsed();
        if (fullNs < 0 && list->count() == clips)
            fullNs = since.nsecsElapsed();
    });
    if (!QTest::qWaitFor([&] { return fullNs >= 0; }, 60000))
        std::printf("%s: the list never filled\n", label);
    QTest::qWait(1000);
    const double openStall = watch.stop();
    rows.stop();
    const double rssPerClipKb = (residentMb() - rssBefore) * 1024.0 / clips;

    QVector<double> stalls;
    for (int i = 0; i < changes; ++i) {
        const int next = list->currentRow() + 1;
        watch.start();
        QTimer::singleShot(0, [&] { window.OnSlotsnext_file(); });
        QTest::qWait(800);
        const double stall = watch.stop();
        if (list->currentRow() != next) {
            std::printf("%s: the clip did not change\n", label);
            return;
        }
        if (i >= 2) // the first changes warm the caches of the page and the decoder
            stalls.append(stall);
    }
    std::printf("%s (%d clips): open_call_ms %.1f  open_stall_ms %.1f  first_rows_ms %.1f  list_full_ms %.1f  "
                "rss_per_clip_kb %.2f\n  change_stall_ms (min / median / max of %d) %s\n",
                label, clips, callMs, openStall, firstRowsNs / 1e6, fullNs / 1e6, rssPerClipKb, int(stalls.size()),
                qPrintable(spread(stalls)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int changes = argc > 1 ? std::max(3, atoi(argv[1])) : 12;
    QTemporaryDir home;
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        qputenv(name, QDir(home.path()).filePath(QLatin1String(name)).toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QB731_AUDIO_SINK"))
        qputenv("QB731_AUDIO_SINK", "fakesink sync=true");
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));

    QTemporaryDir media;
    const QString clip = QDir(media.path()).filePath(QStringLiteral("clip.mp4"));
    const QString card = QDir(media.path()).filePath(QStringLiteral("folder20000"));
    const QString trip = QDir(media.path()).filePath(QStringLiteral("trip600"));
    if (!makeClip(clip) || !QDir().mkpath(card) || !QDir().mkpath(trip) || !makeFolder(card, clip, 20000, 30)
        || !makeFolder(trip, clip, 600, 600)) {
        std::printf("could not make the folders\n");
        return 1;
    }
    measure("trip600", trip, 600, changes);
    measure("folder20000", card, 20000, changes);
    return 0;
}
