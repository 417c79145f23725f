/*
 * Serves byte ranges of a file or an in-memory array through one interface and counts the bytes
 * fetched. An open call must succeed first, and once a file is open no other source is accepted.
 * readAt answers from the kept range when that covers the whole request, and otherwise fetches
 * into scratch; keep sets the kept range and can take over what scratch holds. For an in-memory
 * source fd stays -1 and the views point straight into the array.
 */
#include "telemetry/counting_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CountingFile::~CountingFile()
{
    if (fd >= 0)
        ::close(fd);
}

bool CountingFile::open(const QString& path)
{
    return openLocal(QFile::encodeName(path).constData());
}

bool CountingFile::openLocal(const char* path)
{
    if (fd >= 0 || !path || !*path)
        return false;
    // A plain descriptor: positioned reads, no read-ahead that would pull
    // media bytes we never asked for, and one stat for the size.
    const int f = ::open(path, O_RDONLY | O_CLOEXEC);
    if (f < 0)
        return false;
    struct stat st;
    if (::fstat(f, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(f);
        return false;
    }
    fd = f;
    // Anything but a regular file gets size 0, so readAt and keep turn down every request on it.
    totalSize = S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    return true;
}

bool CountingFile::openBytes(const QByteArray& bytes)
{
    if (fd >= 0)
        return false;
    memory = bytes;
    totalSize = bytes.size();
    return true;
}

void CountingFile::keep(qint64 offset, qint64 len)
{
    keptSize = 0;
    if (offset < 0 || len <= 0 || offset >= totalSize)
        return;
    // Comparing with the bytes left avoids computing offset + len, which could overflow for a huge
    // len.
    len = qMin(len, totalSize - offset);
    // Only a last read at exactly this offset is reused: after readAt(0, 16), keep(0, 100) on a
    // larger file fetches 84 bytes from offset 16.
    const qint64 reused = scratchOffset == offset ? qMin(scratchSize, len) : 0;
    keptOffset = offset;
    if (fd < 0) {
        keptSize = len;
        readTotal += len - reused;
        return;
    }
    char* const to = kept.reserve(len);
    if (reused > 0)
        std::memcpy(to, scratch.bytes.get(), size_t(reused));
    const qint64 got = readFromFile(to + reused, offset + reused, len - reused);
    readTotal += got;
    // A short read shrinks the kept range to what arrived, so readAt does not serve unread bytes
    // from it.
    keptSize = reused + got;
}

QByteArrayView CountingFile::readAt(qint64 offset, qint64 len)
{
    if (offset < 0 || len <= 0 || offset >= totalSize)
        return {};
    len = qMin(len, totalSize - offset);
    if (offset >= keptOffset && offset + len <= keptOffset + keptSize) {
        if (fd < 0)
            return QByteArrayView(memory.constData() + offset, len);
        return QByteArrayView(kept.bytes.get() + (offset - keptOffset), len);
    }
    scratchOffset = offset;
    if (fd < 0) {
        scratchSize = len;
        readTotal += len;
        return QByteArrayView(memory.constData() + offset, len);
    }
    char* const to = scratch.reserve(len);
    scratchSize = readFromFile(to, offset, len);
    readTotal += scratchSize;
    return QByteArrayView(to, scratchSize);
}

char* CountingFile::Buffer::reserve(qint64 size)
{
    if (capacity < size) {
        // Growing drops the old contents and ends any view into them; a request that fits reuses
        // the block.
        bytes.reset(new char[size_t(size)]);
        capacity = size;
    }
    return bytes.get();
}

qint64 CountingFile::readFromFile(char* to, qint64 offset, qint64 len)
{
    qint64 got = 0;
    while (got < len) {
        const ssize_t n = ::pread(fd, to + got, size_t(len - got), off_t(offset + got));
        // A signal can interrupt pread before it moves a byte, so that case is retried; end of
        // file or another error ends the loop with the count so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    return got;
}
