#include "telemetry/counting_file.h"

#include <QBuffer>
#include <QFile>

#include <cerrno>
#include <unistd.h>

bool CountingFile::open(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: QFile's read-ahead would pull media bytes we never asked for.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    totalSize = file->size();
    fd = file->handle();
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

void CountingFile::keep(qint64 offset, qint64 len)
{
    kept.clear();
    if (offset < 0 || len <= 0 || offset >= totalSize)
        return;
    len = qMin(len, totalSize - offset);
    QByteArray head = lastOffset == offset ? last.left(len) : QByteArray();
    const QByteArray rest = readFromDevice(offset + head.size(), len - head.size());
    readTotal += rest.size();
    kept = head + rest;
    keptOffset = offset;
}

QByteArray CountingFile::readAt(qint64 offset, qint64 len)
{
    if (!device || offset < 0 || len <= 0 || offset >= totalSize)
        return QByteArray();
    len = qMin(len, totalSize - offset);
    if (offset >= keptOffset && offset + len <= keptOffset + kept.size())
        return kept.mid(offset - keptOffset, len);
    QByteArray bytes = readFromDevice(offset, len);
    readTotal += bytes.size();
    if (bytes.size() <= 16) {
        last = bytes;
        lastOffset = offset;
    }
    return bytes;
}

QByteArray CountingFile::readFromDevice(qint64 offset, qint64 len)
{
    QByteArray bytes;
    if (len <= 0)
        return bytes;
    if (fd >= 0) {
        bytes.resize(len);
        qint64 got = 0;
        while (got < len) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(len - got), off_t(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    } else if (device->seek(offset)) {
        bytes = device->read(len);
    }
    return bytes;
}
