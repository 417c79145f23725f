// What the trip on the map costs while a clip plays, in the real viewer
// window: the CPU of the web engine's processes (renderer, zygotes) and of
// the whole program per second of playback, for a 20 s clip with telemetry
// (1 Hz positions at 50 km/h, as the camera writes them), in two modes:
//   before  every changed position sent to the page, no route drawn
//   after   the one-pixel rule and the trip's route as one layer
// at the page's zoom (15) and zoomed out by the user (12); then the time
// from choosing a clip in the list to its route on screen.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/map/bench_map_trip [runs]
// (or under xvfb-run -a without QT_QPA_PLATFORM). Needs ffmpeg.

#include "../bench_clip.h"
#include "app/preferences.h"
#include "clips/my_list_widget.h"
#include "fixtures/process_tree.h"
#include "fixtures/telemetry/telemetry_writer.h"
#include "map/map_settings.h"
#include "map/map_view.h"
#include "map/tile_server.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "viewer/folder_fill.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <gst/gst.h>
#include <unistd.h>

using namespace TelemetryWriter;

namespace {

constexpr int kClipSeconds = 20;

bool makeClip(const QString& path, double lat0)
{
    if (!makeBenchClip(path, QSize(640, 360), kClipSeconds))
        return false;
    const qint64 start = 1714557600000;
    Mp4Telemetry t;
    t.startWallMs = start;
    QVector<GpsFix> fixes;
    for (int s = 0; s < kClipSeconds; ++s) // 50 km/h north: 13.9 m a second
        fixes.append(GpsFix{ start + s * 1000, lat0 + s * 0.000125, 127.0, 50 / 1.852, true });
    t.gpsText = gpsText(fixes);
    for (int i = 0; i < kClipSeconds * 10; ++i)
        t.acc.append(AccRecord{ quint32(i * 100), qint16(i % 7 - 3), qint16(i % 5 - 2), 128 });
    return appendToFile(path, telemetryBox(t));
}

// CPU seconds (user + system) of a process from /proc/<pid>/stat.
double cpuSeconds(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (f.value(11).toDouble() + f.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

struct Cpu {
    double engine = 0; // child processes
    double whole = 0;  // our process (its threads include the engine's browser side)
};

Cpu cpuNow()
{
    Cpu c;
    for (qint64 p : descendantProcesses())
        c.engine += cpuSeconds(pid_t(p));
    c.whole = cpuSeconds(getpid());
    return c;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 3;

    TileServer tiles(QColor(225, 225, 225));
    if (!tiles.start(3600000, 1000000))
        return 1;
    writePreference(QLatin1String(kTileUrlKey), tiles.urlTemplate());
    QTemporaryDir folder;
    // Two clips of one trip: the second one's route is the dimmer neighbour.
    if (!makeClip(folder.filePath(QStringLiteral("REC_2024_05_01_10_00_00.mp4")), 37.5)
        || !makeClip(folder.filePath(QStringLiteral("REC_2024_05_01_10_00_20.mp4")), 37.5025)) {
        fprintf(stderr, "ffmpeg could not make the clips\n");
        return 1;
    }

    MainWindow window(nullptr, Qt::FramelessWindowHint);
    window.setDialogRunner([](QDialog&) { return 0; });
    window.show();
    MapView* map = window.map();
    QSignalSpy loaded(map->webEngineView(), &QWebEngineView::loadFinished);
    if (!loaded.wait(30000))
        return 1;
    window.openFolder(folder.path());
    if (!QTest::qWaitFor([&] { return !window.folderFill()->isBusy(); }, 60000))
        std::printf("the folder was not listed\n");
    MyListWidget* list = window.clipListWidget();

    printf("mode    zoom  engine CPU s/s (min / median)  whole CPU s/s (min / median)  scripts/s\n");
    for (const int zoom : { 15, 12 }) {
        for (const bool after : { false, true }) {
            QVector<double> engine, whole, scripts;
            for (int r = 0; r < runs; ++r) {
                map->setPixelRule(after);
                QSignalSpy drawn(map, &MapView::routeDrawn);
                list->setCurrentRow(-1);
                list->setCurrentRow(0);
                drawn.wait(10000);
                if (!after)
                    map->setRoute({}, SpeedUnit::Kmh);
                map->webEngineView()->page()->runJavaScript(QStringLiteral("ORBITMAP.map().setZoom(%1, { animate: false })").arg(zoom));
                QTest::qWait(1500); // tiles of the new zoom settle
                window.OnSlotsProgress(0);
                window.OnSlotsplay();
                const Cpu a = cpuNow();
                const int sentBefore = map->moveScriptsSent();
                QElapsedTimer played;
                played.start();
                // Until the clip ends and the next one opens.
                if (!QTest::qWaitFor([&] { return list->currentRow() != 0; }, (kClipSeconds + 10) * 1000)) {
                    fprintf(stderr, "bench_map_trip: the clip did not end within %d s\n", kClipSeconds + 10);
                    return 1;
                }
                const double seconds = played.elapsed() / 1000.0;
                const Cpu b = cpuNow();
                window.OnSlotspause();
                engine << (b.engine - a.engine) / seconds;
                whole << (b.whole - a.whole) / seconds;
                scripts << (map->moveScriptsSent() - sentBefore) / seconds;
            }
            printf("%-7s %4d  %8.3f / %.3f                 %8.3f / %.3f                %6.2f\n", after ? "after" : "before",
                   zoom, *std::min_element(engine.begin(), engine.end()), median(engine),
                   *std::min_element(whole.begin(), whole.end()), median(whole), median(scripts));
            fflush(stdout);
        }
    }

    // Choosing a clip to its route on screen.
    map->setPixelRule(true);
    QVector<double> ms;
    for (int i = 0; i < 10; ++i) {
        QSignalSpy drawn(map, &MapView::routeDrawn);
        QElapsedTimer t;
        t.start();
        list->setCurrentRow(i % 2);
        if (!drawn.wait(10000))
            continue;
        ms << t.nsecsElapsed() / 1e6;
        window.OnSlotspause();
        QTest::qWait(200);
    }
    if (!ms.isEmpty())
        printf("clip chosen to route drawn: min %.1f ms, median %.1f ms over %lld\n",
               *std::min_element(ms.begin(), ms.end()), median(ms), (long long)ms.size());
    return 0;
}
