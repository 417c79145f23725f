// Telemetry loading against reading the same bytes raw.
//   MP4: a 1-minute clip (8 MB of media) with its telemetry box; the loader
//        (box walk, NMEA and accelerometer parsing, 611 queries) vs one read
//        of the telemetry box's bytes.
//   AVI: a 5 MB clip with a 60-record trailer; the loader vs one read of the
//        33006-byte window it searches.
//   Layouts/<name>: a 3-minute clip (8 MB of media) in each layout the
//        loader reads; the loader (1801 queries) vs a raw read of the bytes
//        that hold its telemetry (the same ranges, one read each), and vs
//        `exiftool -ee -n -j` on the same file (when installed).
#include "fixtures/telemetry/telemetry_writer.h"
#include "telemetry/avi_trailer.h"
#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <utility>
#include <vector>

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

// --- One 3-minute clip per layout.
struct LayoutFile {
    QString name;
    QString path;
    std::vector<std::pair<qint64, qint64>> ranges; // offset, bytes of the telemetry
};

std::vector<LayoutFile> layoutFiles()
{
    static QTemporaryDir dir;
    constexpr qint64 start = 1364220309000ll;
    constexpr int seconds = 180;
    QVector<W::GpsFix> fixes;
    for (int s = 0; s < seconds; ++s) {
        W::GpsFix f = W::steadyFix(start, s);
        f.altitude = 40.0;
        f.course = s % 360;
        fixes.append(f);
    }
    const QByteArray media = W::skeletonMp4(8 * 1024 * 1024);
    std::vector<LayoutFile> out;
    auto add = [&](const char* name, const QString& file, const QByteArray& bytes, std::vector<std::pair<qint64, qint64>> ranges) {
        const QString path = dir.filePath(file);
        W::writeFile(path, bytes);
        out.push_back({QString::fromLatin1(name), path, std::move(ranges)});
    };
    W::Mp4Telemetry own = W::steadyDrive(start, seconds);
    own.gpsText = W::gpsText(fixes);
    const QByteArray ownBox = W::telemetryBox(own);
    add("camera_boxes", "own.mp4", media + ownBox, {{media.size(), ownBox.size()}});

    const QByteArray records = W::withGpsRecordsBox(media, fixes, start);
    add("gps_records_box", "records.mp4", records, {{media.size(), records.size() - media.size()}});

    // freeGPS: the moov's index box, then the head of each block.
    const QByteArray free = W::withFreeGps(media, fixes, W::FreeGpsForm::Offset48);
    const qsizetype index = free.indexOf("gps ", free.lastIndexOf("moov")) - 4;
    std::vector<std::pair<qint64, qint64>> blocks{{index, qFromBigEndian<quint32>(free.constData() + index)}};
    for (int i = 0; i < seconds; ++i)
        blocks.push_back({qFromBigEndian<quint32>(free.constData() + index + 16 + 8 * i), 256});
    add("free_gps", "free.mp4", free, blocks);

    // Text track: its trak box and the samples in the last mdat.
    const QByteArray text = W::withNmeaTextTrack(media, fixes, true);
    const qsizetype trak = text.lastIndexOf("trak") - 4;
    const qsizetype mdat = text.lastIndexOf("mdat") - 4;
    add("text_track", "text.mp4", text,
        {{trak, qFromBigEndian<quint32>(text.constData() + trak)}, {mdat, text.size() - mdat}});

    // Sidecars: the clip has no telemetry; the whole sidecar is read.
    const QByteArray gpx = W::gpxTrack(fixes);
    W::writeFile(dir.filePath(QStringLiteral("REC_2013_03_25_14_05_09.gpx")), gpx);
    add("gpx_sidecar", "REC_2013_03_25_14_05_09.mp4", media, {{0, gpx.size()}});
    QDir().mkpath(dir.filePath(QStringLiteral("nmea")));
    const QByteArray nmea = W::nmeaLog(fixes);
    W::writeFile(dir.filePath(QStringLiteral("nmea/REC_2013_03_25_14_05_09.nmea")), nmea);
    add("nmea_sidecar", "nmea/REC_2013_03_25_14_05_09.mp4", media, {{0, nmea.size()}});
    return out;
}

QString rawPath(const LayoutFile& f)
{
    // Sidecar layouts: their telemetry is the sidecar file.
    const QFileInfo clip(f.path);
    for (const char* ext : {".gpx", ".nmea"}) {
        const QString side = clip.dir().filePath(clip.completeBaseName() + QLatin1String(ext));
        if (QFileInfo::exists(side))
            return side;
    }
    return f.path;
}

void registerLayouts()
{
    static const std::vector<LayoutFile> files = layoutFiles();
    static const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    for (const LayoutFile& f : files) {
        const std::string n = f.name.toStdString();
        benchmark::RegisterBenchmark(("Layouts/" + n + "/load").c_str(), [&f](benchmark::State& state) {
            for (auto _ : state) {
                TelemetrySeries series;
                TelemetryLoader::load(series, f.path, 180000);
                if (!series.loaded || series.samples.size() != 1801)
                    state.SkipWithError("the loader did not read the layout");
                benchmark::DoNotOptimize(series.samples.size());
            }
        });
        benchmark::RegisterBenchmark(("Layouts/" + n + "/raw_read").c_str(), [&f](benchmark::State& state) {
            const QString path = rawPath(f);
            qint64 total = 0;
            for (auto _ : state) {
                QFile file(path);
                file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
                total = 0;
                for (const auto& [offset, bytes] : f.ranges) {
                    file.seek(offset);
                    total += file.read(bytes).size();
                }
                benchmark::DoNotOptimize(total);
            }
            state.counters["bytes_read"] = double(total);
        });
        if (exiftool.isEmpty() || f.name.endsWith(QLatin1String("sidecar")))
            continue; // ExifTool reads no sidecar track
        benchmark::RegisterBenchmark(("Layouts/" + n + "/exiftool_ee").c_str(), [&f](benchmark::State& state) {
            for (auto _ : state) {
                QProcess p;
                p.start(exiftool, {QStringLiteral("-ee"), QStringLiteral("-n"), QStringLiteral("-j"), f.path});
                p.waitForFinished(60000);
                benchmark::DoNotOptimize(p.readAllStandardOutput().size());
            }
        })->Unit(benchmark::kMillisecond)->Iterations(3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    registerLayouts();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
