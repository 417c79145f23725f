// Telemetry loading against reading the same bytes raw.
//   MP4: a 1-minute clip (8 MB of media) with its telemetry box; the loader
//        (box walk, NMEA and accelerometer parsing, 611 queries) vs one read
//        of the telemetry box's bytes.
//   AVI: a 5 MB clip with a 60-record trailer; the loader vs one read of the
//        33006-byte window it searches.
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/avi_trailer.h"
#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_loader.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace W = TelemetryWriter;

namespace {

struct Files {
    QTemporaryDir dir;
    QString mp4, avi;
    qint64 boxOffset = 0, boxBytes = 0, aviSize = 0;
    Files()
    {
        const QByteArray media = W::skeletonMp4(8 * 1024 * 1024);
        const QByteArray box = W::telemetryBox(W::steadyDrive(1364220309000ll, 60));
        mp4 = dir.filePath(QStringLiteral("REC_20130325_140509.mp4"));
        W::writeFile(mp4, media + box);
        boxOffset = media.size();
        boxBytes = box.size();

        QVector<W::TrailerRecord> records;
        for (int i = 0; i < 60; ++i)
            records.append({37.5 + i * 1e-4, 127.0 + i * 1e-4, 40 + i, i, -i, 128});
        const QByteArray aviBytes = W::fakeAvi(5 * 1024 * 1024) + W::aviTrailer(records);
        avi = dir.filePath(QStringLiteral("REC_20130325_140509.avi"));
        W::writeFile(avi, aviBytes);
        aviSize = aviBytes.size();
    }
};

Files& files()
{
    static Files f;
    return f;
}

void rawRead(benchmark::State& state, const QString& path, qint64 offset, qint64 bytes)
{
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        f.seek(offset);
        benchmark::DoNotOptimize(f.read(bytes));
    }
    state.counters["bytes_read"] = double(bytes);
}

void BM_Mp4TelemetryLoad(benchmark::State& state)
{
    for (auto _ : state) {
        TelemetrySeries series;
        TelemetryLoader::load(series, files().mp4, 60000);
        benchmark::DoNotOptimize(series.samples.size());
    }
    state.counters["bytes_read"] = double(Mp4Telemetry::open(files().mp4)->bytesRead());
    state.counters["file_bytes"] = double(QFile(files().mp4).size());
}
BENCHMARK(BM_Mp4TelemetryLoad);

// The box walk and parsing alone, without the 611 queries of the loader.
void BM_Mp4TelemetryOpen(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Mp4Telemetry::open(files().mp4));
}
BENCHMARK(BM_Mp4TelemetryOpen);

void BM_Mp4TelemetryRawRead(benchmark::State& state)
{
    rawRead(state, files().mp4, files().boxOffset, files().boxBytes);
}
BENCHMARK(BM_Mp4TelemetryRawRead);

void BM_AviTrailerLoad(benchmark::State& state)
{
    for (auto _ : state) {
        TelemetrySeries series;
        TelemetryLoader::load(series, files().avi, 60000);
        benchmark::DoNotOptimize(series.samples.size());
    }
    state.counters["bytes_read"] = double(qMin(files().aviSize, AviTrailer::windowBytes));
}
BENCHMARK(BM_AviTrailerLoad);

void BM_AviTrailerRawRead(benchmark::State& state)
{
    const qint64 start = AviTrailer::windowStart(files().aviSize);
    rawRead(state, files().avi, start, files().aviSize - start);
}
BENCHMARK(BM_AviTrailerRawRead);

} // namespace

BENCHMARK_MAIN();
