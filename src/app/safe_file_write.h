#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// A file descriptor with one owner; closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : descriptor(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : descriptor(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return descriptor; }
    bool isOpen() const { return descriptor >= 0; }
    int release()
    {
        const int fd = descriptor;
        descriptor = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int descriptor = -1;
};

// Writes a file so that it is never left cut off: the bytes go to a temporary
// file beside the target (the same folder, so the rename stays on one file
// system), are flushed to the device, and only then is the temporary renamed
// over the target. Every step is checked. After a failure the target is as
// it was and the temporary is gone. Names are relative to a folder held open,
// so a folder that is swapped or unmounted meanwhile is never written through
// its path. Several writes can be prepared first and committed together, so
// that a full disk shows before any of them replaced anything.
// One object per file, on one thread.
class SafeFileWrite {
public:
    enum class Step { Check, Create, Write, Flush, Close, Rename };
    // What may stand at the target's name and be replaced. A folder never is.
    enum class Replace {
        // Only a regular file: links, devices and pipes are refused.
        RegularFile,
        // A regular file or a link; a link is replaced itself, never followed.
        RegularFileOrLink,
        // Any entry but a folder (a card is data: a pipe or a link there is
        // just a name to put a real file under).
        AnyEntry,
    };
    // The error of a target that exists but may not be replaced.
    static constexpr int NotRegularFile = 0x10000;

    // `folderFd` is borrowed and must stay open until commit or discard.
    SafeFileWrite(int folderFd, const QString& name, Replace replace = Replace::RegularFile);
    ~SafeFileWrite();
    SafeFileWrite(const SafeFileWrite&) = delete;
    SafeFileWrite& operator=(const SafeFileWrite&) = delete;

    // Checks the target, then writes and flushes the temporary. False on
    // the first failing step (the temporary is then gone).
    bool write(QByteArrayView bytes);
    // Renames the written temporary over the target.
    bool commit();
    // Removes the temporary; the target stays as it was.
    void discard();

    QString name() const { return target; }
    // errno of the failed step (or NotRegularFile); 0 while none failed.
    int error() const { return errorCode; }
    Step failedStep() const { return failed; }

private:
    bool fail(Step step, int code);

    int folder;
    QString target;
    QByteArray targetBytes;
    Replace replace;
    QByteArray temporary;
    int errorCode = 0;
    Step failed = Step::Check;
    bool written = false;
};

// Makes the renames in the folder durable. 0 or errno (a file system that
// cannot sync a folder is not an error).
int syncFolder(int folderFd);

// Opens `path` as a folder for the *at calls; the descriptor is not open on
// failure (errno tells why).
UniqueFd openFolder(const QString& path);

// One file in one go: its folder opened, the file written beside itself and
// committed, the folder synced. 0 or errno (or NotRegularFile).
int writeFileSafely(const QString& path, QByteArrayView bytes,
                    SafeFileWrite::Replace replace = SafeFileWrite::Replace::RegularFile);

// Why a write failed, in the interface language ("no space left", ...).
QString writeErrorText(int error);

// Tests make a step fail as the disk would: the hook returns the errno for
// the step of the file `name`, or 0 to let it run. An empty hook removes it.
using WriteFaultHook = std::function<int(SafeFileWrite::Step step, const QString& name)>;
void setWriteFaultHook(WriteFaultHook hook);
