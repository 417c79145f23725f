/*
 * Checks what stands at a target path, refuses what must not be replaced, and hands the bytes to
 * writeFileSafely(). write() asks refusal() first and again when the entry turns out to have
 * changed in between, so the message fits what is there now. Standard output has its own path
 * through writeAll(), with no such checks. Callers may pass a null `error`.
 */
#include "export/output_file.h"

#include "app/safe_file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace OutputFile {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString failed(const QString& path, const QString& why)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
}

// All of `bytes` to `fd`, across short writes and signals; errno on failure.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The caller builds its message from errno, which a write of zero bytes does not set.
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

Entry entryAt(const QString& path)
{
    // lstat() looks at a link itself, where stat() would report its target. Any failure counts as
    // None, so a path that cannot be examined is left for the write to report.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Entry::None;
    if (S_ISLNK(st.st_mode))
        return Entry::Link;
    return S_ISREG(st.st_mode) ? Entry::File : Entry::Other;
}

QString refusal(const QString& path, bool replaceLink)
{
    if (path.isEmpty())
        return failed(path, QStringLiteral("no file name"));
    switch (entryAt(path)) {
    case Entry::Other:
        return failed(path, QStringLiteral("not a regular file (a device, a pipe or a folder); it is never replaced"));
    case Entry::Link:
        if (!replaceLink)
            return failed(path, QStringLiteral("a symbolic link (--force replaces the link, not the file it points to)"));
        break;
    case Entry::None:
    case Entry::File:
        break;
    }
    const QFileInfo info(path);
    // absolutePath() is the parent folder, so a bare file name is checked against the current
    // directory.
    if (!QFileInfo(info.absolutePath()).isDir())
        return failed(path, QStringLiteral("no such folder"));
    return QString();
}

bool write(const QString& path, const QByteArray& bytes, bool replaceLink, QString* error)
{
    if (const QString refused = refusal(path, replaceLink); !refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    // rename() replaces a link itself, not the file behind it.
    const int why = writeFileSafely(path, bytes, replaceLink ? SafeFileWrite::Replace::RegularFileOrLink
                                                             : SafeFileWrite::Replace::RegularFile);
    if (why == 0)
        return true;
    // If the entry has changed back by now, refusal() finds nothing to say; the EEXIST text then
    // keeps the message from being empty.
    if (error) {
        // The entry changed since the refusal check looked at it.
        *error = why == SafeFileWrite::NotRegularFile ? refusal(path, replaceLink) : failed(path, reason(why));
        if (error->isEmpty())
            *error = failed(path, reason(EEXIST));
    }
    return false;
}

bool writeStandardOutput(const QByteArray& bytes, QString* error)
{
    if (writeAll(STDOUT_FILENO, bytes))
        return true;
    // errno is still the one writeAll() left; no other system call may come between.
    if (error)
        *error = QStringLiteral("standard output: %1").arg(reason(errno));
    return false;
}

} // namespace OutputFile
