#include "settings/card_file.h"

#include "settings/removable_drive.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// True when the open `fd` lies on `mount`: the mount id the kernel gives for
// the file is the one in mountinfo. Kernels before 5.8 have no such id; the
// device numbers then stand in.
bool onMount(int fd, const MountEntry& mount)
{
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID))
        return stx.stx_mnt_id == mount.mountId;
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_dev == makedev(mount.major, mount.minor);
}

} // namespace

UniqueFd openCardFolder(const QString& path)
{
    if (path.isEmpty())
        return UniqueFd();
    return UniqueFd(::open(QFile::encodeName(path).constData(), folderFlags));
}

CardFileRead readCardFile(int folderFd, const QString& name, qint64 limit)
{
    CardFileRead result;
    if (folderFd < 0)
        return result;
    const QByteArray bytes = QFile::encodeName(name);

    // Looked at before it is opened: opening a device node can do things.
    struct stat before;
    if (::fstatat(folderFd, bytes.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return result;
    if (!S_ISREG(before.st_mode)) {
        result.status = CardFileRead::NotRegular;
        return result;
    }
    // O_NONBLOCK: an entry swapped for a pipe meanwhile cannot hang the open.
    const UniqueFd fd(::openat(folderFd, bytes.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen()) {
        if (errno == ELOOP)
            result.status = CardFileRead::NotRegular;
        return result;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return result;
    if (!S_ISREG(st.st_mode) || st.st_ino != before.st_ino || st.st_dev != before.st_dev) {
        result.status = CardFileRead::NotRegular;
        return result;
    }
    if (st.st_size > limit) {
        result.status = CardFileRead::TooLarge;
        return result;
    }
    // One byte more than the limit is asked for, so a file that grew since
    // the size was taken shows as too large rather than cut.
    QByteArray data(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + got, size_t(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return result;
        if (n == 0)
            break;
        got += n;
        if (got > limit) {
            result.status = CardFileRead::TooLarge;
            return result;
        }
        if (got == data.size())
            data.resize(qMin<qsizetype>(data.size() * 2, limit + 1));
    }
    data.truncate(got);
    result.status = CardFileRead::Read;
    result.bytes = data;
    return result;
}

CardFileRead readCardFile(const QString& folderPath, const QString& name, qint64 limit)
{
    const UniqueFd folder = openCardFolder(folderPath);
    if (!folder.isOpen()) {
        // A folder that is a link is as much an ignored entry as a file that
        // is one (O_DIRECTORY makes the refused link ENOTDIR).
        CardFileRead result;
        if (errno == ELOOP || errno == ENOTDIR)
            result.status = CardFileRead::NotRegular;
        return result;
    }
    return readCardFile(folder.get(), name, limit);
}

namespace {

// The folder `name` in the open `parent`, made when missing; never a link.
CardWriteFolder openOrMake(int parent, const QString& name)
{
    CardWriteFolder result;
    const QByteArray bytes = QFile::encodeName(name);
    UniqueFd folder(::openat(parent, bytes.constData(), folderFlags));
    if (!folder.isOpen() && errno == ENOENT) {
        if (::mkdirat(parent, bytes.constData(), 0777) != 0 && errno != EEXIST) {
            result.status = CardWriteFolder::Failed;
            result.error = errno;
            return result;
        }
        folder.reset(::openat(parent, bytes.constData(), folderFlags));
    }
    if (!folder.isOpen()) {
        result.status = CardWriteFolder::Failed;
        result.error = errno;
        return result;
    }
    result.status = CardWriteFolder::Open;
    result.folder = std::move(folder);
    return result;
}

} // namespace

CardWriteFolder openCardFolderForWriting(const QString& root, const QString& name)
{
    // The root first, then the drive list: a root held open and found on the
    // card's mount cannot turn into the PC's folder under it any more.
    const UniqueFd rootFd = openCardFolder(root);
    if (!rootFd.isOpen())
        return CardWriteFolder();
    const std::optional<MountEntry> mount = removableDriveMount(root);
    if (!mount || !onMount(rootFd.get(), *mount))
        return CardWriteFolder();
    CardWriteFolder result = openOrMake(rootFd.get(), name);
    // Nothing else mounted over the folder either.
    if (result.status == CardWriteFolder::Open && !onMount(result.folder.get(), *mount)) {
        result.status = CardWriteFolder::Failed;
        result.error = EXDEV;
        result.folder.reset();
    }
    return result;
}

CardWriteFolder openFolderForWriting(const QString& parent, const QString& name)
{
    const UniqueFd parentFd = openFolder(parent);
    if (!parentFd.isOpen())
        return CardWriteFolder();
    return openOrMake(parentFd.get(), name);
}
