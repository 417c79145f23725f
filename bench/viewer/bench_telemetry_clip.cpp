// Gives an MP4 clip the camera's telemetry (a steady drive: a fix a second,
// ten accelerometer records a second), so the whole viewer has speed, map and
// graph to follow while it plays the clip:
//   bench_telemetry_clip <clip.mp4> <seconds>
#include "fixtures/telemetry/telemetry_writer.h"

#include <QDateTime>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_telemetry_clip <clip.mp4> <seconds>\n");
        return 2;
    }
    const qint64 start = QDateTime(QDate(2026, 5, 14), QTime(8, 30, 0), Qt::UTC).toMSecsSinceEpoch();
    using namespace TelemetryWriter;
    if (!insertBeforeMoov(QString::fromLocal8Bit(argv[1]), telemetryBox(steadyDrive(start, std::atoi(argv[2]))))) {
        std::fprintf(stderr, "bench_telemetry_clip: %s does not end in moov after mdat\n", argv[1]);
        return 1;
    }
    return 0;
}
