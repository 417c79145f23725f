#include "export/output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    if (!QFileInfo(info.absolutePath()).isDir())
        return failed(path, QStringLiteral("no such folder"));
    return QString();
}

bool write(const QString& path, const QByteArray& bytes, bool replaceLink, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = failed(path, why);
        return false;
    };
    if (const QString refused = refusal(path, replaceLink); !refused.isEmpty()) {
        if (error)
            *error = refused;
        return false;
    }
    const QByteArray target = QFile::encodeName(path);
    // A replaced file keeps its permissions; a new one gets the user's umask.
    mode_t mode = 0666;
    struct stat old;
    const bool replacesFile = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    const QFileInfo info(path);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(QDir(info.absolutePath())
                                          .filePath(QStringLiteral(".%1.%2.part")
                                                        .arg(info.fileName())
                                                        .arg(QRandomGenerator::global()->generate(), 8, 16,
                                                             QLatin1Char('0'))));
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            return fail(reason(errno));
    }
    if (fd < 0)
        return fail(reason(EEXIST));
    const auto abandon = [&](int why) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(reason(why));
    };
    if (!writeAll(fd, bytes))
        return abandon(errno);
    if (replacesFile && ::fchmod(fd, old.st_mode & 07777) != 0)
        return abandon(errno);
    // On the disk before it takes the old file's place.
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int why = errno;
        ::unlink(temporary.constData());
        return fail(reason(why));
    }
    // rename() replaces a link itself, not the file behind it.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int why = errno;
        ::unlink(temporary.constData());
        return fail(reason(why));
    }
    return true;
}

bool writeStandardOutput(const QByteArray& bytes, QString* error)
{
    if (writeAll(STDOUT_FILENO, bytes))
        return true;
    if (error)
        *error = QStringLiteral("standard output: %1").arg(reason(errno));
    return false;
}

} // namespace OutputFile
