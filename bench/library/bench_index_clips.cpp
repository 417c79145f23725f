// bench_index_clips [--clips N] [--runs N] [--keep DIR]
// The index of a folder of real small clips, through the command line the
// user runs: ffmpeg makes two short clips (one and two cameras), each copy
// gets the camera's telemetry of its own drive (its time, fixes once a
// second, now and then a hard brake), so every file is a different
// recording, laid out by day as the library does. Then
// `qb731-library index FOLDER` is timed (a first index and an unchanged
// second one; the first reads the clips from the disk, their cached pages
// dropped), and the searches on that index: in the process (min, median
// and max of the runs) and one `qb731-library search` with its start-up.
// The folder is removed at the end unless --keep names one.
//   QB731_LIBRARY_EXE: the command (default: beside this bench's build).
#include "fixtures/telemetry/telemetry_writer.h"
#include "library/library_index.h"
#include "search_timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace TelemetryWriter;

namespace {

// Measures the way from clip files to search results. main has makeClip render two base videos
// once, writes each clip as one of them plus telemetry of its own, drops the files' cached pages
// and has runCommand index the folder twice. It then opens the same index in this process and
// searches around places sampled while the clips were made. The order counts: the pages are
// dropped before the first index, and the searches need what that index stored. A fixed seed gives
// the same drives for the same arguments.
constexpr int kClipSeconds = 3;

// Returns the bytes of the finished file, or an empty array when ffmpeg fails, takes more than two
// minutes or leaves nothing readable, so the caller has a single thing to check.
QByteArray makeClip(const QString& path, bool twoCameras)
{
    QStringList args{ QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y") };
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("testsrc2=size=320x180:rate=10:duration=%1").arg(kClipSeconds);
    if (twoCameras)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("smptebars=size=320x180:rate=10:duration=%1").arg(kClipSeconds);
    args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
         << QStringLiteral("sine=frequency=440:sample_rate=16000:duration=%1").arg(kClipSeconds);
    args << QStringLiteral("-map") << QStringLiteral("0:v");
    if (twoCameras)
        args << QStringLiteral("-map") << QStringLiteral("1:v");
    // The tone is the last input, so its number follows the videos: 1 with one camera, 2 with two.
    // The maps are explicit because ffmpeg by default keeps one video stream, which would lose the
    // second camera.
    args << QStringLiteral("-map") << QStringLiteral("%1:a").arg(twoCameras ? 2 : 1) << QStringLiteral("-c:v")
         << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-b:v")
         << QStringLiteral("40k") << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
         << QStringLiteral("16k") << path;
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return QByteArray();
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the command to its end, with no time limit, and returns the wall time in ms, process start
// included, or -1 on failure. The command's stderr goes to the console, so stdout can be handed
// over unmixed; output is replaced, not appended to.
double runCommand(const QStringList& args, QByteArray* output = nullptr)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(qEnvironmentVariable("QB731_LIBRARY_EXE", QStringLiteral(QB731_LIBRARY_EXE)), args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "qb731-library %s failed\n", qPrintable(args.join(QLatin1Char(' '))));
        return -1;
    }
    if (output)
        *output = p.readAllStandardOutput();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int clips = 10000, runs = 21;
    QString keep;
    const QStringList args = app.arguments();
    // Options are read in pairs, so an unknown one is skipped with its value and a last one
    // without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--clips"))
            clips = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--keep"))
            keep = args[i + 1];
    }
    // Holds the two base videos even with --keep, and goes with all its contents when main
    // returns.
    QTemporaryDir tmp;
    const QString folder = keep.isEmpty() ? tmp.filePath(QStringLiteral("clips")) : keep;
    QDir().mkpath(folder);

    const QByteArray bases[2] = { makeClip(tmp.filePath(QStringLiteral("one.mp4")), false),
                                  makeClip(tmp.filePath(QStringLiteral("two.mp4")), true) };
    if (bases[0].isEmpty() || bases[1].isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the clips\n");
        return 1;
    }

    // Drives of 1 to 40 clips in a 1.8 x 2.3 degree square, hours or days apart.
    QRandomGenerator random(731);
    const double lat0 = 37.0, lon0 = 126.5;
    qint64 start = QDateTime(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    double lat = lat0 + 0.9, lon = lon0 + 1.1, heading = 0;
    qint64 bytes = 0;
    // Places and days of clips spread over the folder, to search around.
    struct Sample {
        double lat, lon;
        QDate day;
    };
    std::vector<Sample> samples;
    // One sample every so many clips, taken from the middle of each stretch: 10000 clips and 21
    // runs give 476, so clips 238, 714 and so on up to 9758. The inner max avoids a division by
    // zero, the outer one a step of 0 when there are fewer clips than runs.
    const int every = std::max(1, clips / std::max(1, runs));
    QStringList paths;
    QElapsedTimer made;
    made.start();
    for (int c = 0; c < clips; ++c) {
        // One clip in twenty on average opens a new drive, 2 to 59 hours later and somewhere else.
        if (random.bounded(20) == 0) {
            start += qint64(random.bounded(2, 60)) * 3600000;
            lat = lat0 + random.generateDouble() * 1.8;
            lon = lon0 + random.generateDouble() * 2.3;
        } else {
            // The next clip of a drive starts as the last one ends. The start grows by at least 3
            // s either way, so names made from whole seconds cannot collide.
            start += kClipSeconds * 1000;
        }
        const bool event = random.bounded(30) == 0;
        Mp4Telemetry t;
        t.startWallMs = start;
        QVector<GpsFix> fixes;
        for (int s = 0; s < kClipSeconds; ++s) {
            heading += (random.generateDouble() - 0.5) * 0.3;
            // In km/h, from 35 to 134: a slow wave over the whole run of clips plus a jitter of 0
            // to 9. The peaks pass 120, which gives the speed search something to find.
            const int speed = 30 + int(50 + 45 * std::sin((c * kClipSeconds + s) / 200.0)) + random.bounded(0, 10);
            // Degrees of latitude covered in one second: at 90 km/h that is 25 m, or about
            // 0.000225 degrees.
            const double step = speed / 3.6 / 111195.0;
            lat = std::clamp(lat + step * std::cos(heading), lat0, lat0 + 1.8);
            // A degree of longitude is shorter than one of latitude by the cosine of the latitude,
            // about 0.79 in the middle of the square. The clamps hold a drive at the edge instead
            // of letting it leave.
            lon = std::clamp(lon + step * std::sin(heading) / 0.79, lon0, lon0 + 2.3);
            GpsFix f;
            f.wallMs = start + s * 1000;
            f.latitude = lat;
            f.longitude = lon;
            f.knots = speed / 1.852;
            fixes.append(f);
        }
        t.gpsText = gpsText(fixes);
        // The place is the clip's first fix and the day its UTC start, so the searches look where
        // and when a clip was really made.
        if (c % every == every / 2 && int(samples.size()) < runs)
            samples.push_back({ fixes[0].latitude, fixes[0].longitude,
                                QDateTime::fromMSecsSinceEpoch(start, QTimeZone::utc()).date() });
        const bool jolt = random.bounded(15) == 0;
        // Ten records a second over the clip. In a jolt clip just one stands out, record 15, at
        // 1500 ms.
        for (int i = 0; i < kClipSeconds * 10; ++i) {
            AccRecord a;
            a.ms = quint32(i * 100);
            a.z = 128;
            a.x = jolt && i == 15 ? 100 : 0;
            t.acc.append(a);
        }
        // UTC here too, so that folders and names do not depend on the time zone of the machine.
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(start, QTimeZone::utc());
        const QString day = wall.toString(QStringLiteral("yyyy/yyyy-MM-dd"));
        // The quoted parts are literal text to Qt's date format: REC_2024_01_01_08_00_03.mp4, in
        // the folder 2024/2024-01-01.
        const QString name = wall.toString(event ? QStringLiteral("'EVS_'yyyy_MM_dd_hh_mm_ss'.mp4'")
                                                 : QStringLiteral("'REC_'yyyy_MM_dd_hh_mm_ss'.mp4'"));
        QDir(folder).mkpath(day);
        // Every seventh clip has two cameras. The box goes after the complete MP4, because the
        // chunk offsets in its moov count from the start of the file and must not shift.
        const QByteArray clip = bases[c % 7 == 0 ? 1 : 0] + telemetryBox(t);
        if (!writeFile(QDir(folder).filePath(day + QLatin1Char('/') + name), clip)) {
            std::fprintf(stderr, "cannot write the clips (disk full?)\n");
            return 1;
        }
        bytes += clip.size();
        paths << QDir(folder).filePath(day + QLatin1Char('/') + name);
    }
    // The first index reads the clips from the disk, as after a reboot.
    for (const QString& path : std::as_const(paths)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        // The sync comes first because the kernel drops only clean pages; without it, freshly
        // written clips could stay in memory and the first index would not read them from the
        // disk.
        if (fd >= 0) {
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
    std::printf("made %d clips of %d s (%.1f MB) in %.1f s\n", clips, kClipSeconds, bytes / 1e6, made.elapsed() / 1000.0);

    const QStringList library{ QStringLiteral("--library"), folder };
    QByteArray said;
    const double first = runCommand(QStringList(library) << QStringLiteral("index") << folder, &said);
    if (first < 0)
        return 1;
    std::printf("qb731-library index, first:     %8.1f s, %.2f ms a clip (%s)\n", first / 1000.0, first / clips,
                said.trimmed().constData());
    const double again = runCommand(QStringList(library) << QStringLiteral("index") << folder, &said);
    std::printf("qb731-library index, unchanged: %8.1f s, %.3f ms a clip (%s)\n", again / 1000.0, again / clips,
                said.trimmed().constData());

    LibraryIndex index(folder);
    if (!index.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(index.errorString()));
        return 1;
    }
    std::printf("index: %lld clips, %lld fixes, %d trips\n", index.clipCount(), index.fixCount(), int(index.trips().size()));
    // The queries use samples[i] for each run, so a short list is filled up. The size modulo
    // itself is 0, so the first sample is repeated: 10 clips and 21 runs give 10 samples and 11
    // copies of the first.
    while (int(samples.size()) < runs)
        samples.push_back(samples[samples.size() % std::max<size_t>(1, samples.size())]);
    // The box reaches 0.09 degrees of latitude and 0.11 of longitude each way, about 10 km. The
    // speed limit moves between 120 and 122 so that successive runs do not repeat one query.
    const std::vector<SearchKind> kinds = {
        { "date range, one week", [&](int i) { LibraryQuery q; q.fromDay = samples[i].day; q.toDay = q.fromDay->addDays(6); return q; } },
        { "place, 2 km radius", [&](int i) { LibraryQuery q; q.near = PlaceCircle{ samples[i].lat, samples[i].lon, 2000 }; return q; } },
        { "visible area, 20 km", [&](int i) { LibraryQuery q; q.box = PlaceBox{ samples[i].lat - 0.09, samples[i].lon - 0.11, samples[i].lat + 0.09, samples[i].lon + 0.11 }; return q; } },
        { "speed above 120 km/h", [&](int i) { LibraryQuery q; q.speedAboveKmh = 120 + i % 3; return q; } },
        { "event: jolt", [&](int) { LibraryQuery q; q.event = EventKind::Acceleration; return q; } },
        { "event clips", [&](int) { LibraryQuery q; q.event = EventKind::EventClip; return q; } },
    };
    printSearchTimes(index, runs, kinds);
    // Each of the five runs starts a new process, so these times include opening the index and
    // writing the JSON. Hits are counted by the "path" keys in that output.
    const SearchFigures cli = timeSearch(5, [&](int i) {
        QByteArray out;
        runCommand(QStringList(library) << QStringLiteral("search") << QStringLiteral("--near")
                                        << QStringLiteral("%1,%2").arg(samples[i].lat, 0, 'f', 6).arg(samples[i].lon, 0, 'f', 6)
                                        << QStringLiteral("--radius") << QStringLiteral("2000") << QStringLiteral("--json"),
                   &out);
        return int(out.count("\"path\""));
    });
    std::printf("%-26s %8.2f %8.2f %8.2f %8d\n", "qb731-library search", cli.minMs, cli.medianMs, cli.maxMs, cli.hits);
    return 0;
}
