// Map latency and memory, with tiles from a local server.
//
//   BM_MoveToDrawn:    moveTo() until the web view has drawn the moved map
//                      (the first frame its Qt Quick surface renders after
//                      the move, once earlier frames have settled).
//   BM_ScriptRoundTrip (anchor): an empty runJavaScript() round trip.
// Counters on BM_MoveToDrawn: resident memory of this process and the sum
// over its web engine helper processes, with the map open.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/map/bench_map
#include "app/preferences.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "map/web_engine_environment.h"
#include "map/tile_server.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <unistd.h>

namespace {

MapView* g_map = nullptr;

QQuickWindow* surfaceOf(QWebEngineView* view)
{
    const auto widgets = view->findChildren<QQuickWidget*>();
    return widgets.isEmpty() ? nullptr : widgets.first()->quickWindow();
}

// One field of /proc/<pid>/status ("VmRSS:", "PPid:"), empty when unknown.
QByteArray statusField(const QString& pid, const QByteArray& name)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed();
    return QByteArray();
}

qint64 residentKb(const QString& pid)
{
    return statusField(pid, "VmRSS:").split(' ').first().toLongLong();
}

QString parentOf(const QString& pid)
{
    return QString::fromLatin1(statusField(pid, "PPid:"));
}

// Sum over the descendants of this process (the web engine's zygote and
// renderer processes).
qint64 helperResidentKb()
{
    const QString self = QString::number(getpid());
    qint64 sum = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toLongLong() <= 0 || pid == self)
            continue;
        for (QString p = parentOf(pid); !p.isEmpty() && p != QLatin1String("0") && p != QLatin1String("1");
             p = parentOf(p)) {
            if (p == self) {
                sum += residentKb(pid);
                break;
            }
        }
    }
    return sum;
}

void waitQuiet(QQuickWindow* surface)
{
    // No frame for 150 ms: nothing from an earlier move is still arriving.
    QSignalSpy frames(surface, &QQuickWindow::afterRendering);
    do {
        frames.clear();
        QTest::qWait(150);
    } while (!frames.isEmpty());
}

void BM_MoveToDrawn(benchmark::State& state)
{
    QQuickWindow* surface = surfaceOf(g_map->webEngineView());
    if (!surface) {
        state.SkipWithError("no Qt Quick surface in the web view");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        waitQuiet(surface);
        QSignalSpy frames(surface, &QQuickWindow::afterRendering);
        ++step;
        QElapsedTimer clock;
        clock.start();
        g_map->moveTo(37.5 + 0.001 * (step % 50), 127.0 + 0.001 * (step % 50));
        if (!frames.wait(5000)) {
            state.SkipWithError("no frame after the move");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["rss_self_MB"] = residentKb(QString::number(getpid())) / 1024.0;
    state.counters["rss_webengine_helpers_MB"] = helperResidentKb() / 1024.0;
}
BENCHMARK(BM_MoveToDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_ScriptRoundTrip(benchmark::State& state)
{
    QWebEnginePage* page = g_map->webEngineView()->page();
    for (auto _ : state) {
        bool done = false;
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        page->runJavaScript(QStringLiteral("0"), [&](const QVariant&) {
            done = true;
            loop.quit();
        });
        loop.exec();
        if (!done) {
            state.SkipWithError("no answer");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_ScriptRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char** argv)
{
    // Preferences and the web engine's storage in a folder of the run's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    prepareWebEngineEnvironment();
    QApplication app(argc, argv);

    TileServer tiles(QColor(120, 180, 90));
    if (!tiles.start(600000, 100000))
        return 1;
    writePreference(QLatin1String(kTileUrlKey), tiles.urlTemplate());

    MapView map;
    map.resize(320, 206);
    map.show();
    QSignalSpy loaded(map.webEngineView(), &QWebEngineView::loadFinished);
    if (!loaded.wait(30000) || !loaded.first().first().toBool())
        return 1;
    QTest::qWait(500);
    g_map = &map;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_map = nullptr;
    return 0;
}
