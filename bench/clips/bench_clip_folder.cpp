// Folder scan of 10,000 clip files against a sorted listing of the same
// folder, and proof that the scan reads no file contents (read calls counted
// through /proc/self/io around one scan).
//
// The anchor is BM_SortedListing: the regular files in the scan's order
// (case-sensitive by name) with the size of each, which is what the scan needs
// to know to skip empty files. BM_BareListing, names only in the default
// case-insensitive order and no stat per file, is kept for comparison with
// earlier figures. BM_RecordingOrder puts fresh clips of the folder in
// recording order (the list's order) by the times in their names;
// BM_RecordingOrderFromHeaders does it for names that hold none, so the rule
// reads each file's MP4 header.
#include "clips/clip.h"
#include "clips/clip_folder.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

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

// Clips named without a time (GRMN00001.MP4), each a small MP4 whose movie
// header holds its creation time: ftyp, mdat, then moov as cameras write it.
QString headerFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        const auto be32 = [](quint32 v) {
            QByteArray b(4, 0);
            for (int i = 0; i < 4; ++i)
                b[i] = char(v >> (24 - 8 * i));
            return b;
        };
        const auto box = [&](const char* type, const QByteArray& payload) {
            return be32(quint32(8 + payload.size())) + type + payload;
        };
        for (int i = 0; i < clipCount; ++i) {
            const quint32 created = 3446784000u + quint32(i) * 60; // 2013 onwards, seconds since 1904
            const QByteArray mvhd = box("mvhd", QByteArray(4, 0) + be32(created) + be32(created) + be32(1000)
                                                    + be32(60000) + QByteArray(80, 0));
            const QByteArray bytes = box("ftyp", "isom" + be32(0x200) + "isomiso2") + box("mdat", QByteArray(4096, 0))
                                     + box("moov", mvhd);
            QFile file(dir.filePath(QStringLiteral("GRMN%1.MP4").arg(i, 5, 10, QLatin1Char('0'))));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("cannot make the bench folder");
        }
    }
    return dir.path();
}

void recordingOrder(benchmark::State& state, const QString& path)
{
    const QFileInfoList files = QDir(path, QString(), QDir::Name, QDir::Files).entryInfoList();
    for (auto _ : state) {
        // Fresh clips: each reads its recording time once.
        state.PauseTiming();
        std::vector<std::unique_ptr<Clip>> clips;
        QList<Clip*> list;
        for (const QFileInfo& f : files) {
            clips.push_back(std::make_unique<Clip>(f));
            list.append(clips.back().get());
        }
        state.ResumeTiming();
        sortByRecording(list);
        benchmark::DoNotOptimize(list.front());
    }
}

void BM_RecordingOrder(benchmark::State& state)
{
    recordingOrder(state, clipFolder());
}

void BM_RecordingOrderFromHeaders(benchmark::State& state)
{
    recordingOrder(state, headerFolder());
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
BENCHMARK(BM_RecordingOrder)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_RecordingOrderFromHeaders)->Unit(benchmark::kMillisecond)->Iterations(30);

BENCHMARK_MAIN();
