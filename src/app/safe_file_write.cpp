/*
 * Replaces a file's content in one step: the bytes go to a hidden temporary file in the target's
 * own folder, are flushed to disk and only then renamed over the target, so the old content stands
 * until the rename. The order is write(), commit(), then syncFolder() to make the new name last;
 * writeFileSafely() runs all three. A failure in write() or commit() removes the temporary file
 * and keeps an errno-style code, which writeErrorText() turns into a message.
 */
#include "app/safe_file_write.h"

#include "app/extra_text.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

WriteFaultHook& faultHook()
{
    static WriteFaultHook hook;
    return hook;
}

// A non-zero code makes the step fail as if its system call had set that errno; the call itself is
// then skipped.
int injectedFault(SafeFileWrite::Step step, const QString& name)
{
    const WriteFaultHook& hook = faultHook();
    return hook ? hook(step, name) : 0;
}

// Short and plain, so it is a valid name on FAT and exFAT whatever the
// target's name is; hidden, so a file manager does not show it meanwhile.
QByteArray temporaryName()
{
    return ".qb731-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
}

} // namespace

void UniqueFd::reset(int fd)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = fd;
}

// The folder descriptor is borrowed: it must stay open as long as this object, whose destructor
// may still unlink through it.
SafeFileWrite::SafeFileWrite(int folderFd, const QString& name, Replace what)
    : folder(folderFd), target(name), targetBytes(QFile::encodeName(name)), replace(what)
{
}

SafeFileWrite::~SafeFileWrite()
{
    discard();
}

bool SafeFileWrite::fail(Step step, int code)
{
    // A code of 0 becomes EIO, so error() can't read as success after a failure.
    errorCode = code ? code : EIO;
    failed = step;
    discard();
    return false;
}

bool SafeFileWrite::write(QByteArrayView bytes)
{
    discard();
    errorCode = 0;
    written = false;
    if (folder < 0)
        return fail(Step::Check, EBADF);

    // What stands at the name now. A regular file's mode is kept.
    struct stat st;
    mode_t mode = 0666;
    bool keepMode = false;
    if (const int e = injectedFault(Step::Check, target))
        return fail(Step::Check, e);
    // A symbolic link is judged itself, not what it points to, since the rename would replace the
    // link.
    if (::fstatat(folder, targetBytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(Step::Check, EISDIR);
        const bool allowed = S_ISREG(st.st_mode) || replace == Replace::AnyEntry
            || (replace == Replace::RegularFileOrLink && S_ISLNK(st.st_mode));
        if (!allowed)
            return fail(Step::Check, NotRegularFile);
        if (S_ISREG(st.st_mode)) {
            keepMode = true;
            // Applied later by fchmod(), because openat() cuts its mode by the umask: 0666 under
            // umask 022 gives 0644.
            mode = st.st_mode & 07777;
        }
    } else if (errno != ENOENT) {
        return fail(Step::Check, errno);
    }

    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd.isOpen(); ++attempt) {
        temporary = temporaryName();
        if (const int e = injectedFault(Step::Create, target)) {
            temporary.clear();
            return fail(Step::Create, e);
        }
        fd.reset(::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.isOpen()) {
            const int e = errno;
            // On EEXIST the name belongs to another file; left set, it could make discard() delete
            // that file.
            temporary.clear();
            if (e != EEXIST)
                return fail(Step::Create, e);
        }
    }
    if (!fd.isOpen())
        return fail(Step::Create, EEXIST);
    // File systems without modes (FAT) refuse; the file is still right.
    if (keepMode)
        (void)::fchmod(fd.get(), mode);

    if (const int e = injectedFault(Step::Write, target))
        return fail(Step::Write, e);
    qsizetype done = 0;
    // A call may take only a part: of 10000 bytes, 4096 written leaves 5904 for the next round.
    // Zero progress counts as a full disk, which also keeps the loop from spinning.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(Step::Write, n < 0 ? errno : ENOSPC);
        done += n;
    }
    if (const int e = injectedFault(Step::Flush, target))
        return fail(Step::Flush, e);
    // The content must reach the disk before the rename, or a power cut could leave the target's
    // name on an empty file.
    if (::fsync(fd.get()) != 0)
        return fail(Step::Flush, errno);
    if (const int e = injectedFault(Step::Close, target))
        return fail(Step::Close, e);
    // close() reports late write-back errors of network and FUSE file
    // systems; it is never retried (the descriptor is gone either way).
    if (::close(fd.release()) != 0 && errno != EINTR)
        return fail(Step::Close, errno);
    written = true;
    return true;
}

bool SafeFileWrite::commit()
{
    // Without a finished write() nothing is renamed; the code of a failed write is passed on, or
    // EINVAL when there is none.
    if (!written)
        return fail(Step::Rename, errorCode ? errorCode : EINVAL);
    if (const int e = injectedFault(Step::Rename, target))
        return fail(Step::Rename, e);
    if (::renameat(folder, temporary.constData(), folder, targetBytes.constData()) != 0)
        return fail(Step::Rename, errno);
    temporary.clear();
    written = false;
    return true;
}

void SafeFileWrite::discard()
{
    if (!temporary.isEmpty() && folder >= 0)
        ::unlinkat(folder, temporary.constData(), 0);
    temporary.clear();
    written = false;
}

int syncFolder(int folderFd)
{
    if (::fsync(folderFd) == 0)
        return 0;
    const int e = errno;
    // Some file systems can't sync a folder; that doesn't count as a failed write.
    return e == EINVAL || e == EROFS || e == ENOTSUP ? 0 : e;
}

UniqueFd openFolder(const QString& path)
{
    if (path.isEmpty()) {
        // The caller reads errno when the descriptor isn't open.
        errno = ENOENT;
        return UniqueFd();
    }
    return UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

int writeFileSafely(const QString& path, QByteArrayView bytes, SafeFileWrite::Replace replace)
{
    const QFileInfo info(path);
    const UniqueFd folder = openFolder(info.absolutePath());
    if (!folder.isOpen())
        return errno;
    SafeFileWrite file(folder.get(), info.fileName(), replace);
    if (!file.write(bytes) || !file.commit())
        return file.error();
    // The new content already stands at the target, so an error here doesn't mean the old file was
    // kept.
    return syncFolder(folder.get());
}

QString writeErrorText(int error)
{
    switch (error) {
    case 0:
        return QString();
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return extraText(ExtraText::WriteErrorFull);
    case EROFS:
        return extraText(ExtraText::WriteErrorReadOnly);
    case EACCES:
    case EPERM:
        return extraText(ExtraText::WriteErrorPermission);
    case EIO:
        return extraText(ExtraText::WriteErrorIo);
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ESTALE:
    case ENOTCONN:
        return extraText(ExtraText::WriteErrorGone);
    case EISDIR:
        return extraText(ExtraText::WriteErrorIsFolder);
    case ENOTDIR:
    case ELOOP:
        return extraText(ExtraText::WriteErrorNotFolder);
    case SafeFileWrite::NotRegularFile:
        return extraText(ExtraText::WriteErrorNotRegular);
    default:
        return extraText(ExtraText::WriteErrorOther).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

// An empty hook turns fault injection off again.
void setWriteFaultHook(WriteFaultHook hook)
{
    faultHook() = std::move(hook);
}
