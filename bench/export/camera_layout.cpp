// Lays an ffmpeg MP4 out as the camera writes it (telemetry blocks in the
// media data, the drive's box and moov at the end) and writes a copy cut
// at a share of its bytes, for the rescue bench.
//   camera_layout IN.mp4 SECONDS OUT_WHOLE.mp4 OUT_CUT.mp4 PERCENT
#include "fixtures/telemetry/camera_clip.h"
#include "fixtures/telemetry/telemetry_writer.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: camera_layout IN.mp4 SECONDS OUT_WHOLE.mp4 OUT_CUT.mp4 PERCENT\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const CameraClip::Made made = CameraClip::fromMp4(in.readAll(), 1364220300000ll, std::atoi(argv[2]));
    if (made.bytes.isEmpty())
        return 1;
    const qint64 cut = made.bytes.size() * std::atoi(argv[5]) / 100;
    return TelemetryWriter::writeFile(QString::fromLocal8Bit(argv[3]), made.bytes) &&
                   TelemetryWriter::writeFile(QString::fromLocal8Bit(argv[4]), made.bytes.left(cut))
               ? 0
               : 1;
}
