#pragma once

#include "fixtures/drives/tmpfs_mount.h"
#include "fixtures/telemetry/telemetry_writer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

// The test clips with the camera's telemetry added, copied into a folder of the test.
inline QString fixtureClip(const QString& name)
{
    return QDir(qEnvironmentVariable("QB731_FIXTURES")).filePath(QStringLiteral("clips/") + name);
}

// Copies a fixture clip to dir/as and appends a steady drive of `seconds`.
inline QString clipWithTelemetry(const QDir& dir, const QString& fixture, const QString& as, qint64 startWallMs,
                                 int seconds)
{
    const QString to = dir.filePath(as);
    QFile::remove(to);
    if (!QFile::copy(fixtureClip(fixture), to))
        qFatal("missing clip %s", qPrintable(fixture));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    if (!TelemetryWriter::appendToFile(to, TelemetryWriter::telemetryBox(TelemetryWriter::steadyDrive(startWallMs, seconds))))
        qFatal("cannot write %s", qPrintable(to));
    return to;
}

// Runs a tool (with these environment variables set, NAME=value); its
// standard output, or a null array when it failed (or did not end within
// timeoutMs: then *exitCode is -1).
inline QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
                          QByteArray* errors = nullptr, const QStringList& environment = {}, int timeoutMs = 120000)
{
    QProcess p;
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& e : environment)
            env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
    }
    p.start(program, arguments);
    if (exitCode)
        *exitCode = -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return QByteArray();
    }
    if (exitCode)
        *exitCode = p.exitCode();
    if (errors)
        *errors = p.readAllStandardError();
    const QByteArray out = p.readAllStandardOutput();
    if (!exitCode && (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0))
        return QByteArray();
    return out.isNull() ? QByteArray("") : out;
}

// A small tmpfs of the test's own, for a disk that fills up or turns
// read-only: mounted when made (root only; isMounted() false otherwise) and
// seen by every thread and by the programs the test starts; unmounted when
// it goes.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes) : disk(dir.path(), kilobytes, TmpfsMount::Seen::ByAll) {}

    bool isMounted() const { return disk.isMounted(); }
    QString filePath(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Takes every free byte.
    void fill() { TmpfsMount::fill(filePath(QStringLiteral("filler"))); }
    bool setReadOnly() { return disk.makeReadOnly(); }

private:
    QTemporaryDir dir;
    TmpfsMount disk;
};

// One picture of a video track of a file at a time, read by ffmpeg as RGB
// (or RGBA) of the given size; a null image when it is not that. The
// fixtures' HD tracks carry no colour tags; GStreamer (and mpv, and
// browsers) read such HD video as BT.709, and re-encoded tracks say so,
// while ffmpeg's converter would guess BT.601: both are read as BT.709.
inline QImage frameOf(const QString& file, int track, double atSeconds, QSize size, bool alpha = false)
{
    const QByteArray bytes = runTool(
        QStringLiteral("ffmpeg"), {"-v", "error", "-ss", QString::number(atSeconds, 'f', 3), "-i", file, "-map",
                                   QStringLiteral("0:v:%1").arg(track), "-frames:v", "1", "-vf", "scale=in_color_matrix=bt709",
                                   "-f", "rawvideo", "-pix_fmt", alpha ? "rgba" : "rgb24", "-"});
    const int depth = alpha ? 4 : 3;
    if (bytes.size() != size.width() * size.height() * depth)
        return QImage();
    return QImage(reinterpret_cast<const uchar*>(bytes.constData()), size.width(), size.height(), size.width() * depth,
                  alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
        .copy();
}

// Mean absolute difference per colour channel inside r.
inline double meanDifference(const QImage& a, const QImage& b, const QRect& r)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = r.top(); row <= r.bottom(); ++row) {
        const uchar* pa = x.constScanLine(row);
        const uchar* pb = y.constScanLine(row);
        for (int i = r.left() * 3; i < (r.right() + 1) * 3; ++i)
            sum += qAbs(int(pa[i]) - int(pb[i]));
    }
    return sum / (r.width() * r.height() * 3.0);
}
