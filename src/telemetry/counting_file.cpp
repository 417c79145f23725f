#include "telemetry/counting_file.h"

#include <QBuffer>
#include <QFile>

bool CountingFile::open(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: QFile's read-ahead would pull media bytes we never asked for.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    totalSize = file->size();
    device = std::move(file);
    return true;
}

bool CountingFile::openBytes(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    if (!buffer->open(QIODevice::ReadOnly))
        return false;
    totalSize = bytes.size();
    device = std::move(buffer);
    return true;
}

QByteArray CountingFile::readAt(qint64 offset, qint64 len)
{
    if (!device || offset < 0 || len <= 0 || offset >= totalSize || !device->seek(offset))
        return QByteArray();
    QByteArray bytes = device->read(qMin(len, totalSize - offset));
    readTotal += bytes.size();
    return bytes;
}
