#include "library/card_import.h"

#include "clips/clip.h"
#include "clips/trip.h"
#include "library/clip_facts.h"
#include "library/content_hash.h"
#include "library/library_index.h"
#include "telemetry/telemetry_events.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large reads keep a card reader streaming; 8 MB is past the knee.
constexpr size_t kChunkBytes = 8 << 20;
// Where a file is read through the page cache, the two chunks after the one
// just read are asked for ahead, so the disk is never idle.
constexpr off_t kReadAhead = 2 * off_t(kChunkBytes);
// Direct reads need their buffer, offset and length on the device's blocks.
constexpr size_t kDirectAlign = 4096;
// Read-backs running beside the copy of the next clip. One keeps the disk
// and the card busy; two measured no faster, and would let the count of
// finished files lag further behind the copying.
constexpr size_t kVerifying = 1;
const QStringList kSidecarSuffixes = { QStringLiteral("gpx"), QStringLiteral("nmea"), QStringLiteral("log") };

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
};

bool isClipName(const QString& name)
{
    return name.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive) || name.endsWith(QLatin1String(".avi"), Qt::CaseInsensitive);
}

bool fsyncFolder(const QString& folder)
{
    Fd d(::open(local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return d.fd >= 0 && ::fsync(d.fd) == 0;
}

// The name a clip takes in `folder`: its own, or "stem (2).ext" and on when
// that name holds other content or is `taken`. `sameAs` tells whether a file
// there is the same clip.
QString freeName(const QString& folder, const QString& name, const std::function<bool(const QString&)>& taken,
                 const std::function<bool(const QString&)>& sameAs)
{
    const QFileInfo info(name);
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? name
                                         : QStringLiteral("%1 (%2).%3").arg(info.completeBaseName()).arg(n).arg(info.suffix());
        const QString path = QDir(folder).filePath(candidate);
        if (taken(path))
            continue;
        if (!QFileInfo::exists(path) || sameAs(path))
            return candidate;
    }
    return QString();
}

bool stepFailed(const CardImport::FaultHook& fault, CardImport::Step step, const QString& path, qint64 offset)
{
    if (!fault)
        return false;
    const int e = fault(step, path, offset);
    if (e == 0)
        return false;
    errno = e;
    return true;
}

struct AlignedFree {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

// Chunk buffers kept for a whole import and shared by its threads: a fresh
// buffer for every file would be faulted in page by page again, which costs
// as much as reading the bytes. Aligned for direct reads.
class CardImport::BufferPool {
public:
    class Lease {
    public:
        explicit Lease(BufferPool& pool)
            : pool(&pool)
            , bytes(pool.take())
        {
        }
        ~Lease() { pool->giveBack(bytes); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        char* data() const { return bytes; }

    private:
        BufferPool* pool;
        char* bytes;
    };

private:
    char* take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spare.empty()) {
            char* b = spare.back();
            spare.pop_back();
            return b;
        }
        char* b = static_cast<char*>(std::aligned_alloc(kDirectAlign, kChunkBytes));
        if (!b)
            throw std::bad_alloc();
        all.emplace_back(b);
        return b;
    }
    void giveBack(char* b)
    {
        std::lock_guard<std::mutex> lock(mutex);
        spare.push_back(b);
    }

    std::mutex mutex;
    std::vector<char*> spare;
    std::vector<std::unique_ptr<char, AlignedFree>> all;
};

namespace {

// Reads a file on a thread of its own, up to kAheadChunks chunks ahead of
// the writer: the card is read (and hashed) while the chunk before is written.
// `readAt` reads one chunk at an offset: the bytes read, 0 at the end, or -1
// with errno. The reader stops at the end, at an error, or when destroyed.
class ChunkReader {
public:
    struct Chunk {
        const char* data;
        ssize_t size;  // -1: failed with `error`
        int error;
    };

    ChunkReader(CardImport::BufferPool& pool, std::function<ssize_t(char*, qint64)> readAt)
        : readAt(std::move(readAt))
        , buffers{ CardImport::BufferPool::Lease(pool), CardImport::BufferPool::Lease(pool), CardImport::BufferPool::Lease(pool) }
    {
        thread = std::thread([this] { run(); });
    }
    ~ChunkReader()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        thread.join();
    }
    ChunkReader(const ChunkReader&) = delete;
    ChunkReader& operator=(const ChunkReader&) = delete;

    // The next chunk in order; it stays valid until release().
    Chunk next()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return filled > 0; });
        return { buffers[head].data(), sizes[head], errors[head] };
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            head = (head + 1) % kAheadChunks;
            --filled;
        }
        changed.notify_all();
    }

private:
    static constexpr int kAheadChunks = 3;

    void run()
    {
        qint64 offset = 0;
        for (;;) {
            int slot;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return stopping || filled < kAheadChunks; });
                if (stopping)
                    return;
                slot = (head + filled) % kAheadChunks;
            }
            ssize_t n;
            do
                n = readAt(buffers[slot].data(), offset);
            while (n < 0 && errno == EINTR);
            const int e = n < 0 ? errno : 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                sizes[slot] = n;
                errors[slot] = e;
                ++filled;
            }
            changed.notify_all();
            if (n <= 0)
                return;
            offset += n;
        }
    }

    std::function<ssize_t(char*, qint64)> readAt;
    CardImport::BufferPool::Lease buffers[kAheadChunks];
    ssize_t sizes[kAheadChunks] = {};
    int errors[kAheadChunks] = {};
    int head = 0, filled = 0;
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
};

} // namespace

QString importStopName(ImportStop stop)
{
    switch (stop) {
    case ImportStop::Completed: return QStringLiteral("completed");
    case ImportStop::Cancelled: return QStringLiteral("cancelled");
    case ImportStop::SourceGone: return QStringLiteral("the card went");
    case ImportStop::DiskFull: return QStringLiteral("the library's disk is full");
    case ImportStop::ReadError: return QStringLiteral("the card could not be read");
    case ImportStop::WriteError: return QStringLiteral("the library could not be written");
    case ImportStop::VerifyFailed: return QStringLiteral("a copy did not read back as it was written");
    case ImportStop::IndexError: return QStringLiteral("the index could not record a clip");
    }
    return QString();
}

QString libraryDayFolder(const std::optional<qint64>& startMs)
{
    if (!startMs)
        return QStringLiteral("undated");
    const QDate day = QDateTime::fromMSecsSinceEpoch(*startMs, QTimeZone::utc()).date();
    return QStringLiteral("%1/%2").arg(day.year(), 4, 10, QLatin1Char('0')).arg(day.toString(Qt::ISODate));
}

QVector<ImportItem> planImport(const QString& source, const QString& skipFolder)
{
    QVector<ImportItem> items;
    QHash<QString, QStringList> sidecarsByStem; // "folder/stem" lower-cased
    const QString skip = skipFolder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(skipFolder).absoluteFilePath()) + QLatin1Char('/');
    QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo f = it.fileInfo();
        // Nothing followed through a link, nothing but regular files taken.
        if (f.isSymLink() || !f.isFile())
            continue;
        const QString path = QDir::cleanPath(f.absoluteFilePath());
        if (!skip.isEmpty() && path.startsWith(skip))
            continue;
        const QString name = f.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (kSidecarSuffixes.contains(f.suffix().toLower())) {
            sidecarsByStem[(f.absolutePath() + QLatin1Char('/') + f.completeBaseName()).toLower()].append(path);
            continue;
        }
        if (!isClipName(name) || f.size() <= 0)
            continue;
        ImportItem item;
        item.sourcePath = path;
        item.name = name;
        item.size = f.size();
        item.modifiedMs = f.lastModified().toMSecsSinceEpoch();
        EventKind kind;
        item.event = clipKindOfName(name, kind) && kind == EventKind::EventClip;
        item.startMs = readClipRecording(f).wallMs;
        items.append(item);
    }
    for (ImportItem& item : items) {
        const QFileInfo f(item.sourcePath);
        item.sidecars = sidecarsByStem.value((f.absolutePath() + QLatin1Char('/') + f.completeBaseName()).toLower());
        item.sidecars.sort();
    }
    // Event clips first, then newest first; names without a time by their
    // file time after those with one; the name breaks ties.
    std::stable_sort(items.begin(), items.end(), [](const ImportItem& a, const ImportItem& b) {
        if (a.event != b.event)
            return a.event;
        if (a.startMs.has_value() != b.startMs.has_value())
            return a.startMs.has_value();
        const qint64 ta = a.startMs ? *a.startMs : a.modifiedMs;
        const qint64 tb = b.startMs ? *b.startMs : b.modifiedMs;
        if (ta != tb)
            return ta > tb;
        return a.sourcePath < b.sourcePath;
    });
    return items;
}

struct CardImport::Copy {
    QString sourcePath;
    QString partial;
    std::shared_ptr<Fd> partialFd; // open and locked while the partial is ours
    QString target;
    QString hash;
    qint64 bytes = 0;
    bool placedNow = false; // false: the same file stood there already
    ImportStop stop = ImportStop::Completed;
    QString message;
};

CardImport::CardImport(LibraryIndex& index)
    : index(index)
{
}

void CardImport::report(const QString& file)
{
    if (!progress)
        return;
    state.file = file;
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - startedMs;
    if (elapsed > 0 && state.bytesDone > 0) {
        state.bytesPerSecond = state.bytesDone * 1000.0 / elapsed;
        state.msLeft = qint64((state.bytesTotal - state.bytesDone) / state.bytesPerSecond * 1000.0);
    }
    progress(state);
}

void CardImport::keepToBandwidth()
{
    if (bandwidth <= 0)
        return;
    const qint64 due = startedMs + state.bytesDone * 1000 / bandwidth;
    for (qint64 now = QDateTime::currentMSecsSinceEpoch(); now < due && !(cancel && cancel->load());
         now = QDateTime::currentMSecsSinceEpoch())
        ::usleep(useconds_t(qMin<qint64>(due - now, 50) * 1000));
}

bool CardImport::failAt(Step step, const QString& path, qint64 offset)
{
    if (!fault)
        return false;
    // The read-back runs beside the next copy; the hook sees one call at a time.
    std::lock_guard<std::mutex> lock(faultLock);
    return stepFailed(fault, step, path, offset);
}

void CardImport::clearStalePartials(const QString& folder)
{
    // A partial whose writer is gone (a killed import) is not locked any more;
    // one being written by a concurrent import is, and stays.
    const QStringList partials = QDir(folder).entryList({ QStringLiteral(".*.partial-*") }, QDir::Files | QDir::Hidden);
    for (const QString& name : partials) {
        const QString path = QDir(folder).filePath(name);
        Fd fd(::open(local(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.fd >= 0 && ::flock(fd.fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(local(path).constData());
    }
}

bool CardImport::copyToPartial(const QString& sourcePath, const QString& sourceRoot, const QString& targetPath, Copy& copy)
{
    copy = Copy();
    copy.target = targetPath;
    const auto gone = [&] { return !QFileInfo(sourceRoot).isDir() || !QFileInfo::exists(sourcePath); };
    const auto stopWith = [&](ImportStop stop, const QString& what) {
        copy.stop = stop;
        copy.message = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };

    // O_NOATIME: not even the access time of a card file is written.
    int sfd = ::open(local(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOATIME);
    if (sfd < 0 && errno == EPERM)
        sfd = ::open(local(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    Fd source(sfd);
    if (source.fd < 0)
        return stopWith(gone() ? ImportStop::SourceGone : ImportStop::ReadError, sourcePath);
    struct stat st;
    if (::fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return stopWith(ImportStop::ReadError, sourcePath);
    ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const QString folder = QFileInfo(targetPath).absolutePath();
    static std::atomic<int> serial{0};
    int out = -1;
    for (;;) {
        copy.partial = QDir(folder).filePath(QStringLiteral(".%1.partial-%2-%3")
                                                 .arg(QFileInfo(targetPath).fileName())
                                                 .arg(::getpid())
                                                 .arg(serial.fetch_add(1)));
        // The descriptor stays open (and locked) until the partial is renamed
        // or removed: the lock marks it as being written.
        copy.partialFd = std::make_shared<Fd>(
            ::open(local(copy.partial).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        out = copy.partialFd->fd;
        if (out < 0) {
            copy.partial.clear();
            return stopWith(errno == ENOSPC || errno == EDQUOT ? ImportStop::DiskFull : ImportStop::WriteError,
                            targetPath);
        }
        ::flock(out, LOCK_EX);
        // A concurrent import clearing stale partials may have taken the lock
        // between the create and ours and removed the file: make another.
        struct stat made;
        if (::fstat(out, &made) == 0 && made.st_nlink > 0)
            break;
        copy.partialFd.reset();
    }
    const auto dropPartial = [&] { dropCopy(copy); };

    ContentHash hash;
    qint64 offset = 0;
    {
        // Straight from the device into the buffer where the card's
        // filesystem allows it: no copy through the page cache, and the
        // cache is not filled with the card.
        bool direct = ::fcntl(source.fd, F_SETFL, ::fcntl(source.fd, F_GETFL) | O_DIRECT) == 0;
        ChunkReader reader(*pool, [&](char* buffer, qint64 at) -> ssize_t {
            if (failAt(Step::Read, sourcePath, at))
                return -1;
            // Direct reads come short only at the end, which leaves the offset off the blocks.
            if (direct && at % qint64(kDirectAlign) != 0)
                return 0;
            ssize_t n = ::pread(source.fd, buffer, kChunkBytes, off_t(at));
            if (n < 0 && errno == EINVAL && direct) {
                direct = false;
                ::fcntl(source.fd, F_SETFL, ::fcntl(source.fd, F_GETFL) & ~O_DIRECT);
                n = ::pread(source.fd, buffer, kChunkBytes, off_t(at));
            }
            if (n > 0 && !direct)
                ::posix_fadvise(source.fd, at + n + kReadAhead - off_t(kChunkBytes), off_t(kChunkBytes), POSIX_FADV_WILLNEED);
            // Hashed here, in order, beside the write of the chunk before.
            if (n > 0)
                hash.add(buffer, size_t(n));
            return n;
        });
        for (;;) {
            if (cancel && cancel->load()) {
                dropPartial();
                copy.stop = ImportStop::Cancelled;
                copy.message = QStringLiteral("cancelled");
                return false;
            }
            const ChunkReader::Chunk chunk = reader.next();
            const ssize_t n = chunk.size;
            if (n < 0) {
                dropPartial();
                errno = chunk.error;
                return stopWith(gone() ? ImportStop::SourceGone : ImportStop::ReadError, sourcePath);
            }
            if (n == 0)
                break;
            for (ssize_t written = 0; written < n;) {
                ssize_t w;
                if (failAt(Step::Write, sourcePath, offset + written))
                    w = -1;
                else
                    w = ::write(out, chunk.data + written, size_t(n - written));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    const int e = w == 0 ? ENOSPC : errno;
                    dropPartial();
                    errno = e;
                    return stopWith(e == ENOSPC || e == EDQUOT ? ImportStop::DiskFull : ImportStop::WriteError, targetPath);
                }
                written += w;
            }
            reader.release();
            // Start the write-back now, so the flush at the end has little left to do.
            ::sync_file_range(out, offset, n, SYNC_FILE_RANGE_WRITE);
            offset += n;
            state.bytesDone += n;
            copy.bytes += n;
            report(QFileInfo(sourcePath).fileName());
            keepToBandwidth();
        }
    }
    // A file that ends early or grew meanwhile is not the file that was listed:
    // the card went or the camera is still writing.
    struct stat now;
    if (offset != st.st_size || ::fstat(source.fd, &now) != 0 || now.st_size != offset) {
        dropPartial();
        errno = EIO;
        return stopWith(gone() || offset < st.st_size ? ImportStop::SourceGone : ImportStop::ReadError, sourcePath);
    }
    ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_DONTNEED);
    copy.hash = hash.hex();
    copy.sourcePath = sourcePath;
    return true;
}

namespace {

// Reads a file from the device itself: O_DIRECT where the filesystem takes
// it, else through the page cache after dropping the file's (clean) pages,
// with the next chunks asked for ahead. A short read is the end of the file.
class DeviceReader {
public:
    DeviceReader(CardImport::BufferPool& pool, const QString& path)
        : buffer(pool)
    {
        fd.reset(::open(local(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_DIRECT));
        if (fd.fd < 0 && errno == EINVAL)
            buffered(path);
        pathOf = path;
    }
    bool isOpen() const { return fd.fd >= 0; }
    char* data() const { return buffer.data(); }

    ssize_t read(qint64 offset)
    {
        // Direct reads come short only at the end, which leaves the offset off the blocks.
        if (direct && offset % qint64(kDirectAlign) != 0)
            return 0;
        for (;;) {
            const ssize_t n = ::pread(fd.fd, buffer.data(), kChunkBytes, off_t(offset));
            if (n < 0 && errno == EINTR)
                continue;
            // A filesystem that opens for direct reads but refuses them.
            if (n < 0 && errno == EINVAL && direct) {
                buffered(pathOf);
                if (fd.fd < 0)
                    return -1;
                continue;
            }
            if (n > 0 && !direct)
                ::posix_fadvise(fd.fd, off_t(offset) + n + kReadAhead - off_t(kChunkBytes), off_t(kChunkBytes),
                                POSIX_FADV_WILLNEED);
            return n;
        }
    }

    ~DeviceReader()
    {
        if (fd.fd >= 0 && !direct)
            ::posix_fadvise(fd.fd, 0, 0, POSIX_FADV_DONTNEED);
    }

private:
    void buffered(const QString& path)
    {
        direct = false;
        fd.reset(::open(local(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.fd < 0)
            return;
        ::posix_fadvise(fd.fd, 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd.fd, 0, kReadAhead, POSIX_FADV_WILLNEED);
    }

    Fd fd;
    CardImport::BufferPool::Lease buffer;
    QString pathOf;
    bool direct = true;
};

} // namespace

bool CardImport::verifyPartial(Copy& copy)
{
    // Flushed here, beside the next clip's copy, so the card is read on
    // while the disk takes this one.
    if (failAt(Step::Flush, copy.sourcePath, copy.bytes) || ::fsync(copy.partialFd->fd) != 0) {
        const int e = errno;
        copy.stop = e == ENOSPC || e == EDQUOT ? ImportStop::DiskFull : ImportStop::WriteError;
        copy.message = QStringLiteral("%1: %2").arg(copy.target, QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    ::posix_fadvise(copy.partialFd->fd, 0, 0, POSIX_FADV_DONTNEED);
    DeviceReader back(*pool, copy.partial);
    ContentHash again;
    qint64 readBack = 0;
    bool ok = back.isOpen();
    while (ok) {
        if (failAt(Step::ReadBack, copy.sourcePath, readBack)) {
            ok = false;
            break;
        }
        const ssize_t n = back.read(readBack);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        again.add(back.data(), size_t(n));
        readBack += n;
    }
    if (!ok) {
        copy.stop = ImportStop::WriteError;
        copy.message = QStringLiteral("%1: %2").arg(copy.target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (readBack != copy.bytes || again.hex() != copy.hash) {
        copy.stop = ImportStop::VerifyFailed;
        copy.message = QStringLiteral("%1: read back differently from what was written").arg(copy.target);
        return false;
    }
    return true;
}

bool CardImport::placePartial(Copy& copy)
{
    // Into place without replacing anything: a file there already (an
    // import killed after its rename, or one running beside this one) is
    // kept when it holds the same bytes.
    const QString target = copy.target;
    if (::renameat2(AT_FDCWD, local(copy.partial).constData(), AT_FDCWD, local(target).constData(), RENAME_NOREPLACE) != 0) {
        const int e = errno;
        dropCopy(copy);
        if (e == EEXIST && QFileInfo(target).size() == copy.bytes && ContentHash::ofFile(target) == copy.hash) {
            copy.placedNow = false;
            return true;
        }
        copy.stop = e == ENOSPC ? ImportStop::DiskFull : ImportStop::WriteError;
        copy.message = QStringLiteral("%1: %2").arg(target, QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    copy.partial.clear();
    copy.partialFd.reset();
    copy.placedNow = true;
    if (!fsyncFolder(QFileInfo(target).absolutePath())) {
        copy.stop = ImportStop::WriteError;
        copy.message = QStringLiteral("%1: %2").arg(QFileInfo(target).absolutePath(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

void CardImport::dropCopy(Copy& copy)
{
    if (!copy.partial.isEmpty())
        ::unlink(local(copy.partial).constData());
    copy.partial.clear();
    copy.partialFd.reset();
}

bool CardImport::copyVerified(const QString& sourcePath, const QString& sourceRoot, const QString& targetPath, Copy& copy)
{
    if (!copyToPartial(sourcePath, sourceRoot, targetPath, copy))
        return false;
    if (!verifyPartial(copy)) {
        dropCopy(copy);
        return false;
    }
    return placePartial(copy);
}

// A clip copied to its partial, its sidecars in place, its read-back running
// on another thread while the next clip is copied.
struct CardImport::Pending {
    ImportItem item;
    Copy copy;
    QStringList placed; // sidecars put in place for it
    std::future<bool> verified;
};

bool CardImport::finishPending(Pending& p)
{
    // Checked against the hash before it takes its name, recorded after.
    const bool verified = p.verified.get();
    if (!verified || !placePartial(p.copy)) {
        dropCopy(p.copy);
        result.stop = p.copy.stop;
        result.message = p.copy.message;
        return false;
    }
    const QString target = p.copy.target;
    if (p.copy.placedNow)
        p.placed << target;
    const std::optional<ClipRecord> same = index.clipWithHash(p.copy.hash);
    if (same && same->path != index.storedPath(target) && QFileInfo::exists(index.absolutePath(same->path))) {
        // The same content under another name is in the library already:
        // known only once it has been read, so the copy is dropped.
        if (p.copy.placedNow)
            ::unlink(local(target).constData());
        ++result.duplicates;
        ++state.filesDone;
        return true;
    }
    ClipRecord record;
    record.path = index.storedPath(target);
    record.hash = p.copy.hash;
    record.size = p.item.size;
    record.modifiedMs = p.item.modifiedMs;
    record.sourceName = p.item.name;
    record.facts = readClipFacts(target, p.item.name);
    record.status = clipStatusOf(record.facts, target);
    const LibraryIndex::Recorded recorded = index.recordClip(record);
    if (recorded == LibraryIndex::Recorded::Failed) {
        // Not recorded, so not imported: the file goes again.
        for (const QString& path : std::as_const(p.placed))
            ::unlink(local(path).constData());
        result.stop = ImportStop::IndexError;
        result.message = index.errorString();
        return false;
    }
    if (recorded == LibraryIndex::Recorded::SameContent) {
        const std::optional<ClipRecord> holder = index.clipWithHash(p.copy.hash);
        if (p.copy.placedNow && holder && holder->path != record.path)
            ::unlink(local(target).constData());
        ++result.duplicates;
    } else {
        ++result.copied;
        result.bytesCopied += p.copy.bytes;
        result.recorded << record.path;
    }
    ++state.filesDone;
    report(p.item.name);
    return true;
}

ImportResult CardImport::run(const QString& source)
{
    // Dropped on return, when every read-back has finished.
    BufferPool buffersOfThisRun;
    struct PoolInUse {
        BufferPool*& in;
        ~PoolInUse() { in = nullptr; }
    } poolInUse{ pool = &buffersOfThisRun };
    result = ImportResult();
    state = ImportProgress();
    startedMs = QDateTime::currentMSecsSinceEpoch();
    const QString sourceRoot = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    if (!index.open()) {
        result.stop = ImportStop::IndexError;
        result.message = index.errorString();
        return result;
    }
    if (!QFileInfo(sourceRoot).isDir()) {
        result.stop = ImportStop::SourceGone;
        result.message = QStringLiteral("%1: not a folder").arg(source);
        return result;
    }
    const QString library = index.libraryFolder();
    QVector<ImportItem> todo;
    for (const ImportItem& item : planImport(sourceRoot, library)) {
        if (index.knowsSource(item.name, item.size, item.modifiedMs)) {
            ++result.alreadyThere;
            continue;
        }
        todo.append(item);
        state.bytesTotal += item.size;
    }
    state.filesTotal = int(todo.size());
    QSet<QString> cleared;
    // Clips copied to their partials, oldest first, their read-backs
    // running. They are finished (placed and recorded) in order: the oldest
    // once more than kVerifying wait, all before any stop. After one that
    // fails the rest are dropped.
    std::deque<std::unique_ptr<Pending>> pending;
    const auto finishUpTo = [&](size_t left) {
        while (pending.size() > left) {
            const std::unique_ptr<Pending> p = std::move(pending.front());
            pending.pop_front();
            if (finishPending(*p))
                continue;
            for (const std::unique_ptr<Pending>& rest : pending) {
                rest->verified.wait(); // its partial is being read
                dropCopy(rest->copy);
            }
            pending.clear();
            return false;
        }
        return true;
    };
    const auto finishBefore = [&] { return finishUpTo(0); };
    // A name a clip still being checked is to take is not free either.
    const auto claimed = [&](const QString& path) {
        return std::any_of(pending.begin(), pending.end(),
                           [&](const std::unique_ptr<Pending>& p) { return p->copy.target == path; });
    };
    for (const ImportItem& item : todo) {
        if (cancel && cancel->load()) {
            if (finishBefore()) {
                result.stop = ImportStop::Cancelled;
                result.message = QStringLiteral("cancelled");
            }
            break;
        }
        const QString folder = QDir(library).filePath(libraryDayFolder(item.startMs));
        if (!QDir().mkpath(folder)) {
            if (finishBefore()) {
                result.stop = ImportStop::WriteError;
                result.message = QStringLiteral("%1: cannot be made").arg(folder);
            }
            break;
        }
        if (!cleared.contains(folder)) {
            clearStalePartials(folder);
            cleared.insert(folder);
        }
        report(item.name);
        // The clip's name in the library: its own unless another clip holds it.
        QString sourceHash;
        const QString name = freeName(folder, item.name, claimed, [&](const QString& existing) {
            if (QFileInfo(existing).size() != item.size)
                return false;
            if (sourceHash.isEmpty())
                sourceHash = ContentHash::ofFile(item.sourcePath);
            return !sourceHash.isEmpty() && ContentHash::ofFile(existing) == sourceHash;
        });
        if (name.isEmpty()) {
            if (finishBefore()) {
                result.stop = ImportStop::WriteError;
                result.message = QStringLiteral("%1: no free name in %2").arg(item.name, folder);
            }
            break;
        }

        auto next = std::make_unique<Pending>();
        next->item = item;
        // Sidecars go first, so the clip's telemetry is whole once it is recorded.
        bool stopped = false;
        Copy side;
        for (const QString& sidecar : item.sidecars) {
            const QString sideTarget = QDir(folder).filePath(QFileInfo(name).completeBaseName() + QLatin1Char('.')
                                                             + QFileInfo(sidecar).suffix());
            state.bytesTotal += QFileInfo(sidecar).size();
            if (QFileInfo::exists(sideTarget) && ContentHash::ofFile(sideTarget) != ContentHash::ofFile(sidecar))
                continue; // someone else's; never replaced
            if (!copyVerified(sidecar, sourceRoot, sideTarget, side)) {
                stopped = true;
                break;
            }
            if (side.placedNow)
                next->placed << sideTarget;
        }
        if (stopped || !copyToPartial(item.sourcePath, sourceRoot, QDir(folder).filePath(name), next->copy)) {
            const Copy& failed = stopped ? side : next->copy;
            const ImportStop stop = failed.stop;
            const QString message = failed.message;
            if (finishBefore()) {
                result.stop = stop;
                result.message = message;
            }
            break;
        }
        Pending* p = next.get();
        p->verified = std::async(std::launch::async, [this, p] { return verifyPartial(p->copy); });
        pending.push_back(std::move(next));
        if (!finishUpTo(kVerifying))
            break;
    }
    finishBefore();
    if (result.copied > 0 && !index.rebuildTrips() && result.stop == ImportStop::Completed) {
        result.stop = ImportStop::IndexError;
        result.message = index.errorString();
    }
    return result;
}
