// Appends the camera's telemetry of a steady drive to a clip, for the export bench.
//   append_telemetry <clip.mp4> <seconds>
#include "fixtures/telemetry/telemetry_writer.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: append_telemetry <clip.mp4> <seconds>\n");
        return 2;
    }
    const int seconds = std::atoi(argv[2]);
    const QByteArray box = TelemetryWriter::telemetryBox(TelemetryWriter::steadyDrive(1364220309000ll, seconds));
    return TelemetryWriter::appendToFile(QString::fromLocal8Bit(argv[1]), box) ? 0 : 1;
}
