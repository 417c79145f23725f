#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// What ffmpeg makes of a clip, for tests to hold the player's pictures to.

// ffmpeg's own decode of the frame at `seconds`, as RGB888.
inline QImage ffmpegFrame(const QString& path, double seconds, QSize size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-i", path, "-ss", QString::number(seconds, 'f', 3),
                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (!ffmpeg.waitForFinished(20000))
        return QImage();
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    if (bytes.size() != size.width() * size.height() * 3)
        return QImage();
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        memcpy(image.scanLine(y), bytes.constData() + y * size.width() * 3, size.width() * 3);
    return image;
}

// ffmpeg's own decode of the frame at `seconds` in a raw pixel format,
// through an optional filter.
inline QByteArray ffmpegRaw(const QString& path, double seconds, const char* pixelFormat, const QString& filter = {})
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-i", path, "-ss", QString::number(seconds, 'f', 3),
                     "-frames:v", "1"};
    if (!filter.isEmpty())
        args << "-vf" << filter;
    args << "-f" << "rawvideo" << "-pix_fmt" << pixelFormat << "-";
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(20000))
        return QByteArray();
    return ffmpeg.readAllStandardOutput();
}

// The largest of the mean absolute differences of R, G and B.
inline double worstChannelDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.isNull() || x.size() != y.size())
        return 1e9;
    double sum[3] = {};
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum[0] += std::abs(qRed(p[col]) - qRed(q[col]));
            sum[1] += std::abs(qGreen(p[col]) - qGreen(q[col]));
            sum[2] += std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    return std::max({sum[0], sum[1], sum[2]}) / (double(x.width()) * x.height());
}
