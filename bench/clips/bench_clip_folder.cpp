// Folder scan of 10,000 clip files against a sorted listing of the same
// folder, and proof that the scan reads no file contents (read calls counted
// through /proc/self/io around one scan).
//
// The anchor is BM_SortedListing: the regular files in the scan's order
// (case-sensitive by name) with the size of each, which is what the scan needs
// to know to skip empty files. BM_BareListing, names only in the default
// case-insensitive order and no stat per file, is kept for comparison with
// earlier figures.
#include "clips/clip.h"
#include "clips/clip_folder.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int clipCount = 10000;

QString clipFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const QDateTime start(QDate(2013, 3, 25), QTime(8, 0));
        for (int i = 0; i < clipCount; ++i) {
            const char* prefix = i % 10 == 0 ? "EVS_" : "REC_";
            const QString name = QLatin1String(prefix) + start.addSecs(60 * i).toString("yyyy_MM_dd_hh_mm_ss") + ".mp4";
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write("0123456789abcdef") != 16)
                qFatal("cannot make the bench folder");
        }
    }
    return dir.path();
}

struct IoCounts {
    long long readCalls = -1;
    long long readBytes = -1;
};

// One read() call per sample, so the sampling itself costs a fixed amount.
IoCounts sampleIo()
{
    IoCounts counts;
    const int fd = ::open("/proc/self/io", O_RDONLY);
    if (fd < 0)
        return counts;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0)
        return counts;
    text[n] = 0;
    const QList<QByteArray> lines = QByteArray(text).split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("syscr: "))
            counts.readCalls = line.mid(7).toLongLong();
        else if (line.startsWith("rchar: "))
            counts.readBytes = line.mid(7).toLongLong();
    }
    return counts;
}

void BM_BareListing(benchmark::State& state)
{
    const QString path = clipFolder();
    for (auto _ : state) {
        const QStringList names = QDir(path).entryList();
        benchmark::DoNotOptimize(names.size());
    }
}

void BM_SortedListing(benchmark::State& state)
{
    const QString path = clipFolder();
    for (auto _ : state) {
        const QFileInfoList entries = QDir(path, QString(), QDir::Name, QDir::Files).entryInfoList();
        qint64 bytes = 0;
        for (const QFileInfo& entry : entries)
            bytes += entry.size();
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_BareListingUnsorted(benchmark::State& state)
{
    const QString path = clipFolder();
    for (auto _ : state) {
        const QStringList names = QDir(path, QString(), QDir::Unsorted).entryList();
        benchmark::DoNotOptimize(names.size());
    }
}

void BM_FolderScan(benchmark::State& state)
{
    const QString path = clipFolder();
    { const ClipFolder warmUp(path); } // first-use reads (time zone data) are not the scan's

    const IoCounts a = sampleIo();
    const IoCounts b = sampleIo();
    { const ClipFolder once(path); benchmark::DoNotOptimize(once.values().size()); }
    const IoCounts c = sampleIo();
    // (c - b) holds one scan plus one sample; (b - a) is one sample alone.
    state.counters["content_reads"] = double((c.readCalls - b.readCalls) - (b.readCalls - a.readCalls));
    state.counters["content_bytes"] = double((c.readBytes - b.readBytes) - (b.readBytes - a.readBytes));

    int clips = 0;
    for (auto _ : state) {
        const ClipFolder folder(path);
        clips = int(folder.values().size());
        benchmark::DoNotOptimize(clips);
    }
    state.counters["clips"] = clips;
}
}

// Clips live for the whole process, so the scan runs a bounded number of times.
BENCHMARK(BM_SortedListing)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_BareListing)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_BareListingUnsorted)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond)->Iterations(30);

BENCHMARK_MAIN();
