// Soak run of the viewer window: a folder of short clips played in a loop,
// clip after clip, through the window's own commands. Every tenth change is
// a real end of clip (the tick moves on), the others are the next-file
// button. The clips carry telemetry (a steady drive), so every change draws
// the trip's route on the map. Reports, between clip change 20 and the last one:
//   rss_growth_mb        resident memory growth of this process
//   tree_pss_growth_mb   PSS growth of the whole process tree: this process
//                        and the web engine's processes under it (the map's
//                        page lives in its renderer)
//   tree_private_growth_mb  the same for the tree's private pages: PSS also
//                        moves when other programs map the same libraries
//   threads_growth       threads left over
//   fds_growth           open file descriptors left over
// and the memory per clip change. Google Benchmark runs it once.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/viewer/bench_viewer_soak [--changes=N]
// (sound to a fake sink unless QB731_AUDIO_SINK says otherwise; needs ffmpeg)

#include "../bench_clip.h"
#include "app/preferences.h"
#include "clips/my_list_widget.h"
#include "fixtures/process_tree.h"
#include "fixtures/telemetry/telemetry_writer.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "viewer/folder_fill.h"
#include "viewer/main_window.h"
#include "widgets/clear_button.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <gst/gst.h>
#include <unistd.h>

namespace {

int g_changes = 220;
constexpr int kWarmUp = 20;

int entriesIn(const char* folder)
{
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

struct TreeMemory {
    double pssMb = 0;
    double privateMb = 0;
};

TreeMemory treeMemory()
{
    qint64 pss = 0, own = 0;
    for (qint64 pid : QList<qint64>{ qint64(getpid()) } + descendantProcesses()) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const qint64 kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
            if (line.startsWith("Pss:"))
                pss += kb;
            else if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
                own += kb;
        }
    }
    return { pss / 1024.0, own / 1024.0 };
}

bool makeClips(const QString& folder)
{
    for (int i = 0; i < 4; ++i) {
        const QString clip = QDir(folder).filePath(QStringLiteral("REC_2013_03_25_14_05_%1.mp4").arg(i * 2, 2, 10, QChar('0')));
        if (!makeBenchClip(clip, QSize(640, 360), 1.5))
            return false;
        // One trip: each clip starts as the one before it ends.
        using namespace TelemetryWriter;
        const qint64 start = QDateTime(QDate(2013, 3, 25), QTime(14, 5, i * 2), Qt::UTC).toMSecsSinceEpoch();
        if (!insertBeforeMoov(clip, telemetryBox(steadyDrive(start, 2))))
            return false;
    }
    return true;
}

struct Sample {
    double rss;
    TreeMemory tree;
    int threads;
    int fds;
};

Sample sample()
{
    // Let deferred deletions and pipeline teardown finish first.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(20);
    }
    return {residentMb(), treeMemory(), entriesIn("/proc/self/task"), entriesIn("/proc/self/fd")};
}

void BM_ViewerSoak(benchmark::State& state)
{
    QTemporaryDir folder;
    if (!makeClips(folder.path())) {
        state.SkipWithError("ffmpeg could not make the clips");
        return;
    }
    MainWindow window(nullptr, Qt::FramelessWindowHint);
    window.setDialogRunner([](QDialog&) { return 0; });
    window.show();
    window.openFolder(folder.path());
    if (!QTest::qWaitFor([&] { return !window.folderFill()->isBusy(); }, 60000))
        std::printf("the folder was not listed\n");
    MyListWidget* list = window.clipListWidget();

    Sample warm{};
    int changes = 0;
    bool stuck = false;
    for (auto _ : state) {
        while (changes < g_changes && !stuck) {
            const int row = list->currentRow();
            const int next = row + 1 >= list->count() ? 0 : row + 1;
            if (changes % 10 == 9) {
                Player* player = window.currentPlayer();
                window.OnSlotsProgress(int(player->durationMs()) - 150);
            } else {
                QTest::qWait(60);
                window.button(MainWindow::NextFile)->click();
            }
            stuck = !QTest::qWaitFor([&] { return list->currentRow() == next; }, 5000);
            ++changes;
            if (changes == kWarmUp)
                warm = sample();
        }
    }
    const Sample end = sample();
    // SOAK_FDS=1 lists the kinds of descriptors left open, for hunting a leak.
    if (qEnvironmentVariableIsSet("SOAK_FDS")) {
        QDir fd(QStringLiteral("/proc/self/fd"));
        QMap<QString, int> kinds;
        for (const QString& e : fd.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            kinds[QFile::symLinkTarget(fd.filePath(e)).section(QLatin1Char('['), 0, 0).left(60)]++;
        for (auto it = kinds.begin(); it != kinds.end(); ++it)
            if (it.value() > 5)
                fprintf(stderr, "%5d %s\n", it.value(), qPrintable(it.key()));
    }
    if (stuck) {
        state.SkipWithError("the clip did not change");
        return;
    }
    const int measured = changes - kWarmUp;
    state.counters["clip_changes"] = changes;
    state.counters["rss_after_warmup_mb"] = warm.rss;
    state.counters["rss_growth_mb"] = end.rss - warm.rss;
    state.counters["rss_growth_kb_per_change"] = (end.rss - warm.rss) * 1024.0 / measured;
    state.counters["tree_pss_after_warmup_mb"] = warm.tree.pssMb;
    state.counters["tree_pss_growth_mb"] = end.tree.pssMb - warm.tree.pssMb;
    state.counters["tree_pss_growth_mb_per_change"] = (end.tree.pssMb - warm.tree.pssMb) / measured;
    state.counters["tree_private_growth_mb_per_change"] = (end.tree.privateMb - warm.tree.privateMb) / measured;
    state.counters["threads_growth"] = end.threads - warm.threads;
    state.counters["fds_growth"] = end.fds - warm.fds;
}
BENCHMARK(BM_ViewerSoak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--changes="))
            g_changes = qMax(kWarmUp + 1, arg.mid(10).toInt());
    }
    // Preferences and data of this run only; the user's stay untouched.
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, QDir(home.path()).filePath(QLatin1String(name)).toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QB731_AUDIO_SINK"))
        qputenv("QB731_AUDIO_SINK", "fakesink sync=true");
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    // The map asks a closed local port for its tiles: no traffic leaves.
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
