// Rescue of a cut 3-minute two-track clip (1080p front, 720p rear, AAC,
// telemetry blocks) against reading the same cut file once, both from the
// page cache, and against copying it once (the copy a rescue must write,
// beside the clip, synced).
//   bench_rescue [benchmark flags] CUT.mp4 REFERENCE.mp4
#include "export/clip_rescue.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

QString cutClip, reference;

void readOnce(benchmark::State& state)
{
    std::vector<char> block(8 << 20);
    for (auto _ : state) {
        QFile f(cutClip);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the clip");
            return;
        }
        qint64 total = 0, n = 0;
        unsigned sum = 0;
        while ((n = f.read(block.data(), qint64(block.size()))) > 0) {
            total += n;
            sum += unsigned(block[0]);
        }
        benchmark::DoNotOptimize(sum);
        state.SetBytesProcessed(state.bytes_processed() + total);
    }
}

// The least a rescue must do besides reading: write a copy of the bytes
// (beside the clip, synced, renamed into place).
void copyOnce(benchmark::State& state)
{
    const QString target = QFileInfo(cutClip).absolutePath() + QStringLiteral("/copied.mp4");
    std::vector<char> block(8 << 20);
    for (auto _ : state) {
        QFile in(cutClip);
        QSaveFile out(target);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot copy the clip");
            return;
        }
        qint64 n = 0, total = 0;
        while ((n = in.read(block.data(), qint64(block.size()))) > 0) {
            out.write(block.data(), n);
            total += n;
        }
        if (!out.commit()) {
            state.SkipWithError("cannot write the copy");
            return;
        }
        state.SetBytesProcessed(state.bytes_processed() + total);
    }
    QFile::remove(target);
}

void rescue(benchmark::State& state)
{
    const QString target = QFileInfo(cutClip).absolutePath() + QStringLiteral("/rescued.mp4");
    for (auto _ : state) {
        const ClipRescue::Outcome o = ClipRescue::rescue({cutClip, target, reference});
        if (!o.ok) {
            state.SkipWithError(qPrintable(o.error));
            return;
        }
        state.counters["rescued_s"] = double(o.rescuedMs) / 1000.0;
        state.counters["pictures"] = o.pictures;
        state.SetBytesProcessed(state.bytes_processed() + o.fileBytes);
    }
    QFile::remove(target);
}

} // namespace

BENCHMARK(readOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copyOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rescue)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_rescue [benchmark flags] CUT.mp4 REFERENCE.mp4\n");
        return 2;
    }
    cutClip = QString::fromLocal8Bit(argv[1]);
    reference = QString::fromLocal8Bit(argv[2]);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
