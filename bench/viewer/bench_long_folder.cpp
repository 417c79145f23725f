// Long folders and long trips in the real viewer window: what choosing and
// opening the folder and each change of clip cost the GUI thread.
//   folder20000  20,000 one-minute clips, drives of 30 clips (a full card)
//   folder3000   3,000 clips the same way
//   trip600      600 one-minute clips in one trip (10 hours of driving)
// Every clip is a hard link of one 2 s clip with telemetry, named a minute
// after the one before it, so every drive is one trip on the map.
// Figures per folder, each as min / median / max of the runs:
//   dialog_stall_ms     the folder button's dialog with the folder as the
//                       last folder, shown for 1.5 s: the longest the event
//                       loop did not run
//   dialog_enter_stall_ms
//                       the dialog shown in the folder above, then the
//                       folder entered in it (a double click), for 1.5 s
//   choice_stall_ms     from Choose in that dialog until the list is full
//                       and 1 s after: the longest the event loop did not run
//   choice_first_rows_ms, choice_full_ms
//                       from Choose until the list shows a row, every row
//   open_call_ms        the open-folder call itself on the GUI thread (a
//                       folder given on the command line, without the dialog)
//   open_stall_ms, first_rows_ms, list_full_ms
//                       the same figures for that call
//   change_stall_ms     the longest the event loop did not run in the 800 ms
//                       after a next-clip command, the command itself included
// and once per folder, on its first choice (clips live until the program
// ends, so later opens add theirs to the first's):
//   rss_per_clip_kb, pss_per_clip_kb
//                       resident and proportional memory 4 s after the list
//                       is full, against the window with a folder of one
//                       clip 4 s after it opened, per clip more (the heaps
//                       kept trimmed as the program keeps them)
//   heap_per_clip_kb    the growth of what the heaps hand out, the same way:
//                       what the clips and rows hold, without the heaps'
//                       own holes
// The event loop is watched by a 1 ms timer: stalls are read to about 1 ms.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/viewer/bench_long_folder [changes [runs [folder]]]
// (folder: one of the three names, to measure only that one; needs ffmpeg;
// sound to a fake sink unless QB731_AUDIO_SINK says otherwise)

#include "../bench_clip.h"
#include "app/preferences.h"
#include "clips/my_list_widget.h"
#include "fixtures/telemetry/telemetry_writer.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "player/memory_trim.h"
#include "viewer/folder_chooser.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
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
#include <malloc.h>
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

// Resident and proportional set of the process, in MB.
struct Memory {
    double rss = 0;
    double pss = 0;
    double heap = 0; // bytes the C library's heaps hand out now
};

Memory memoryNow()
{
    Memory m;
    m.heap = double(mallinfo2().uordblks) / (1024.0 * 1024.0);
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "Rss:")
            m.rss = parts[1].toDouble() / 1024.0;
        else if (parts[0] == "Pss:")
            m.pss = parts[1].toDouble() / 1024.0;
    }
    return m;
}

bool makeClip(const QString& path)
{
    if (!makeBenchClip(path, QSize(320, 180), 2))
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

// The list's filling, watched from a request on.
class ListFill {
public:
    ListFill(MyListWidget* list, int clips) : list(list), clips(clips)
    {
        poll.setTimerType(Qt::PreciseTimer);
        QObject::connect(&poll, &QTimer::timeout, [this] { look(); });
    }
    void start()
    {
        firstNs = fullNs = -1;
        since.start();
        poll.start(1);
    }
    void look()
    {
        if (firstNs < 0 && this->list->count() > 0)
            firstNs = since.nsecsElapsed();
        if (fullNs < 0 && this->list->count() == clips)
            fullNs = since.nsecsElapsed();
    }
    // False when the list did not fill within a minute.
    bool waitFull()
    {
        const bool full = QTest::qWaitFor([this] { return fullNs >= 0; }, 60000);
        poll.stop();
        return full;
    }
    double firstMs() const { return firstNs / 1e6; }
    double fullMs() const { return fullNs / 1e6; }

private:
    MyListWidget* list;
    int clips;
    QTimer poll;
    QElapsedTimer since;
    qint64 firstNs = -1;
    qint64 fullNs = -1;
};

void measure(const char* label, const QString& folder, const QString& one, int clips, int changes, int runs)
{
    MainWindow window(nullptr, Qt::FramelessWindowHint);
    window.show();
    QTest::qWait(3000); // the map's page loads
    MyListWidget* list = window.clipListWidget();
    LoopWatch watch;
    ListFill fill(list, clips);
    QVector<double> dialogStalls, choiceStalls, choiceFirst, choiceFull;
    QVector<double> callMs, openStalls, openFirst, openFull;
    Memory before, after;

    // Through the folder button: the dialog offers the last folder, and
    // Choose takes it.
    window.setDialogRunner([&](QDialog& dialog) {
        dialog.show();
        watch.start();
        QTest::qWait(1500);
        dialogStalls.append(watch.stop());
        watch.start();
        fill.start();
        dialog.accept();
        return dialog.result();
    });
    // Memory is counted against the window with a folder of one clip, its
    // clip playing as the big folder's first one will.
    window.openFolder(one);
    if (!QTest::qWaitFor([&] { return list->count() == 1; }, 10000)) {
        std::printf("%s: the one clip was not listed\n", label);
        return;
    }
    QTest::qWait(4000);
    before = memoryNow();
    for (int run = 0; run < runs; ++run) {
        writeLastFolder(folder);
        QTimer::singleShot(0, &window, [&] { window.OnSlotsfolder_open(); });
        if (!QTest::qWaitFor([&] { return !dialogStalls.isEmpty() && int(dialogStalls.size()) > int(choiceStalls.size()); }, 10000)
            || !fill.waitFull()) {
            std::printf("%s: the folder was not listed through the dialog\n", label);
            return;
        }
        QTest::qWait(1000);
        choiceStalls.append(watch.stop());
        choiceFirst.append(fill.firstMs());
        choiceFull.append(fill.fullMs());
        if (run == 0) {
            QTest::qWait(3000); // the program's memory trims after a clip opens
            after = memoryNow();
        }
    }
    window.setDialogRunner([](QDialog&) { return 0; });

    // The user goes into the folder in the dialog: its model takes in every
    // entry there.
    QVector<double> enterStalls;
    for (int run = 0; run < runs; ++run) {
        ClipFolderDialog dialog(&window);
        dialog.setDirectory(QFileInfo(folder).absolutePath());
        dialog.show();
        QTest::qWait(500);
        watch.start();
        dialog.setDirectory(folder);
        QTest::qWait(1500);
        enterStalls.append(watch.stop());
    }

    // The open-folder call itself, as the command line and a drop make it.
    for (int run = 0; run < runs; ++run) {
        watch.start();
        fill.start();
        QTimer::singleShot(0, &window, [&] {
            QElapsedTimer call;
            call.start();
            window.openFolder(folder);
            callMs.append(double(call.nsecsElapsed()) / 1e6);
            fill.look();
        });
        if (!fill.waitFull()) {
            std::printf("%s: the list never filled\n", label);
            return;
        }
        QTest::qWait(1000);
        openStalls.append(watch.stop());
        openFirst.append(fill.firstMs());
        openFull.append(fill.fullMs());
    }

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
    std::printf("%s (%d clips, min / median / max of %d runs):\n"
                "  dialog_stall_ms %s\n  dialog_enter_stall_ms %s\n  choice_stall_ms %s\n  choice_first_rows_ms %s\n  choice_full_ms %s\n"
                "  open_call_ms %s\n  open_stall_ms %s\n  first_rows_ms %s\n  list_full_ms %s\n"
                "  rss_per_clip_kb %.2f  pss_per_clip_kb %.2f  heap_per_clip_kb %.2f (first choice)\n"
                "  change_stall_ms (of %d changes) %s\n",
                label, clips, runs, qPrintable(spread(dialogStalls)), qPrintable(spread(enterStalls)),
                qPrintable(spread(choiceStalls)),
                qPrintable(spread(choiceFirst)), qPrintable(spread(choiceFull)), qPrintable(spread(callMs)),
                qPrintable(spread(openStalls)), qPrintable(spread(openFirst)), qPrintable(spread(openFull)),
                (after.rss - before.rss) * 1024.0 / (clips - 1), (after.pss - before.pss) * 1024.0 / (clips - 1),
                (after.heap - before.heap) * 1024.0 / (clips - 1),
                int(stalls.size()), qPrintable(spread(stalls)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int changes = argc > 1 ? std::max(3, atoi(argv[1])) : 12;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QTemporaryDir home;
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        qputenv(name, QDir(home.path()).filePath(QLatin1String(name)).toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QB731_AUDIO_SINK"))
        qputenv("QB731_AUDIO_SINK", "fakesink sync=true");
    keepHeapsTrimmed();
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));

    QTemporaryDir media;
    const QString clip = QDir(media.path()).filePath(QStringLiteral("clip.mp4"));
    const QString one = QDir(media.path()).filePath(QStringLiteral("one"));
    if (!makeClip(clip) || !QDir().mkpath(one) || !makeFolder(one, clip, 1, 1)) {
        std::printf("could not make the clip\n");
        return 1;
    }
    struct Folder {
        const char* name;
        int clips;
        int drive;
    };
    for (const Folder& f : { Folder{"trip600", 600, 600}, Folder{"folder3000", 3000, 30}, Folder{"folder20000", 20000, 30} }) {
        if (!only.isEmpty() && only != QLatin1String(f.name))
            continue;
        const QString path = QDir(media.path()).filePath(QLatin1String(f.name));
        if (!QDir().mkpath(path) || !makeFolder(path, clip, f.clips, f.drive)) {
            std::printf("could not make the folders\n");
            return 1;
        }
        measure(f.name, path, one, f.clips, changes, runs);
    }
    return 0;
}
