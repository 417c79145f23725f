#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class LibraryIndex;

// Brings a card's clips into the library before the camera records over
// them: event clips first, then the rest newest first, each with its
// sidecars, into <library>/<year>/<day>/. Every file is hashed while it is
// read, written under a hidden partial name, flushed, read back from the
// device (O_DIRECT, or through the page cache once the file's pages are
// dropped) and checked against the hash; the flush and the read-back run
// beside the next clip's copy. Only then is it renamed into place and
// recorded, one transaction per clip. The card is
// only ever read. Any stop (a pulled card, a full disk, a read error, Cancel)
// leaves what was verified and nothing else; the next import goes on.
// Runs on the thread that calls run(); the index must belong to that thread.

struct ImportItem {
    QString sourcePath;
    QString name;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    bool event = false;
    std::optional<qint64> startMs;
    QStringList sidecars;  // paths beside the clip with its stem
};

// The clips under `source` (a card's root or any folder) in import order.
// Symbolic links and special files are passed over; so is `skipFolder` (the
// library itself when it lies inside the source).
QVector<ImportItem> planImport(const QString& source, const QString& skipFolder = QString());

// Where a clip goes in the library, relative to its folder: "2024/2024-05-17"
// by the camera's clock, "undated" for a name without a time.
QString libraryDayFolder(const std::optional<qint64>& startMs);

struct ImportProgress {
    int filesDone = 0;
    int filesTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    double bytesPerSecond = 0;
    qint64 msLeft = -1;        // -1 until a speed is known
    QString file;              // the name being copied
};

enum class ImportStop { Completed, Cancelled, SourceGone, DiskFull, ReadError, WriteError, VerifyFailed, IndexError };

struct ImportResult {
    ImportStop stop = ImportStop::Completed;
    QString message;           // for a stop other than Completed
    int copied = 0;            // clips copied and recorded now
    int alreadyThere = 0;      // clips the library holds already
    int duplicates = 0;        // same content as a recorded clip under another name
    qint64 bytesCopied = 0;
    QStringList recorded;      // library paths of the clips recorded now
};

QString importStopName(ImportStop stop);

class CardImport {
public:
    explicit CardImport(LibraryIndex& index);

    void setProgress(std::function<void(const ImportProgress&)> callback) { progress = std::move(callback); }
    // At most this many bytes a second read from the card (0: no limit), so
    // an import leaves a shared disk or network some room.
    void setBandwidthLimit(qint64 bytesPerSecond) { bandwidth = bytesPerSecond; }
    // Polled between chunks; set from any thread.
    void setCancelFlag(const std::atomic<bool>* flag) { cancel = flag; }

    // Tests break an import on purpose here: called before each read of the
    // card, write, flush and read-back with the file and offset; an errno
    // returned (0 for none) is taken as that call's failure.
    enum class Step { Read, Write, Flush, ReadBack };
    using FaultHook = std::function<int(Step, const QString& sourcePath, qint64 offset)>;
    void setFaultHook(FaultHook hook) { fault = std::move(hook); }

    ImportResult run(const QString& source);

    class BufferPool;

private:
    struct Copy;
    struct Pending;
    // Read from the card, hashed and written under a partial name.
    bool copyToPartial(const QString& sourcePath, const QString& sourceRoot, const QString& targetPath, Copy& copy);
    // Flushed, read back from the device and checked against the hash; any thread.
    bool verifyPartial(Copy& copy);
    // Renamed into place (never over another file) and its folder flushed.
    bool placePartial(Copy& copy);
    void dropCopy(Copy& copy);
    bool copyVerified(const QString& sourcePath, const QString& sourceRoot, const QString& targetPath, Copy& copy);
    bool finishPending(Pending& pending);
    bool failAt(Step step, const QString& path, qint64 offset);
    void clearStalePartials(const QString& folder);
    void report(const QString& file);
    void keepToBandwidth();

    LibraryIndex& index;
    std::function<void(const ImportProgress&)> progress;
    const std::atomic<bool>* cancel = nullptr;
    qint64 bandwidth = 0;
    FaultHook fault;
    std::mutex faultLock;
    ImportProgress state;
    BufferPool* pool = nullptr; // while run() runs
    qint64 startedMs = 0;
    ImportResult result;
};
