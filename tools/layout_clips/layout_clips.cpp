// Makes one clip folder per telemetry layout the viewer reads, from a real
// video clip: qb731_layout_clips <out-dir> <source.mp4> [seconds]
// Each folder holds REC_2013_03_25_14_05_09.mp4 (and its sidecar where the
// layout is one). The drive goes round a block so the map and the panel move.
#include "fixtures/telemetry/telemetry_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdio>

namespace W = TelemetryWriter;

// Reads the source clip whole into memory and builds one synthetic drive, then writes that drive
// out in several telemetry layouts, each to its own folder under the output directory. The video
// bytes are the same everywhere; only the telemetry and its placement differ. The shared flag ok
// gathers the result of each write and decides the exit code at the end.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: qb731_layout_clips <out-dir> <source.mp4> [seconds]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QFile source(QString::fromLocal8Bit(argv[2]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const QByteArray mp4 = source.readAll();
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    constexpr qint64 clipStart = 1364220309000ll; // 2013-03-25 14:05:09, the camera's local time
    constexpr qint64 zone = 9 * 3600000ll;        // the camera ran on UTC+9

    QVector<W::GpsFix> fixes;
    QVector<W::AccRecord> acc;
    for (int s = 0; s < seconds; ++s) {
        // One full turn over the clip: with 20 seconds, s = 5 gives a quarter turn, so latitude
        // peaks at 37.5705 and longitude is 126.983.
        const double a = s * 2 * M_PI / qMax(seconds, 1);
        W::GpsFix f;
        f.wallMs = clipStart + s * 1000ll;
        f.latitude = 37.5665 + 0.004 * std::sin(a);
        f.longitude = 126.978 + 0.005 * (1 - std::cos(a));
        // Halving the angle keeps the sine from going negative, so speed stays between 15 and 25
        // knots.
        f.knots = 15 + 10 * std::sin(a / 2);
        f.course = std::fmod(90 + a * 180 / M_PI + 360, 360);
        f.altitude = 38 + s * 0.5;
        f.satellites = 7 + s % 4;
        f.talker = "GN";
        fixes.append(f);
        acc.append({quint32(s * 1000), qint16(20 * std::sin(a * 3)), qint16(-10), qint16(128 + 10 * std::cos(a))});
    }
    // The same fixes nine hours earlier (05:05:09 at the start), for the layouts below that are
    // given UTC; the camera boxes and the GPS records box get local time.
    QVector<W::GpsFix> utc = fixes;
    for (W::GpsFix& f : utc)
        f.wallMs -= zone;

    const QString name = QStringLiteral("REC_2013_03_25_14_05_09");
    bool ok = true;
    auto put = [&](const char* folder, const QByteArray& clip, const char* sidecarExt = nullptr,
                   const QByteArray& sidecar = {}) {
        const QString dir = out + QLatin1Char('/') + QLatin1String(folder);
        // The call stands before ok so that it still runs after an earlier failure, while ok, once
        // false, stays false.
        ok = QDir().mkpath(dir) && ok;
        ok = !clip.isEmpty() && W::writeFile(dir + QLatin1Char('/') + name + QStringLiteral(".mp4"), clip) && ok;
        if (sidecarExt)
            ok = W::writeFile(dir + QLatin1Char('/') + name + QLatin1String(sidecarExt), sidecar) && ok;
    };
    W::Mp4Telemetry own;
    own.startWallMs = clipStart;
    own.gpsText = W::gpsText(fixes);
    // Ten samples a second, each repeating its second's reading: i = 37 is stamped 3700 ms and
    // uses acc[3].
    for (int i = 0; i < seconds * 10; ++i)
        own.acc.append({quint32(i * 100), acc[i / 10].x, acc[i / 10].y, acc[i / 10].z});
    put("1-camera-boxes", mp4 + W::telemetryBox(own));
    put("2-free-gps", W::withFreeGps(mp4, utc, W::FreeGpsForm::Offset16));
    put("3-text-track", W::withNmeaTextTrack(mp4, utc, true, acc));
    put("4-gps-records-box", W::withGpsRecordsBox(mp4, fixes, clipStart));
    put("5-gpx-sidecar", mp4, ".gpx", W::gpxTrack(utc, false));
    put("5-nmea-sidecar", mp4, ".nmea", W::nmeaLog(utc));
    if (!ok) {
        std::fprintf(stderr, "could not write every clip (is %s an MP4 whose moov is last?)\n", argv[2]);
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
