#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

// Read-only byte source (a file, or bytes in memory for the fuzzer) with
// positioned reads that counts every byte it hands out, so the MP4 reader's
// promise to touch only box headers and telemetry boxes can be checked.
// Reads hand out views, not copies: a view stays valid until the next
// readAt() or keep(). Not thread-safe; one owner.
class CountingFile {
public:
    CountingFile() = default;
    CountingFile(const CountingFile&) = delete;
    CountingFile& operator=(const CountingFile&) = delete;
    ~CountingFile();

    bool open(const QString& path);
    // path in the local 8-bit encoding, as the file system takes it.
    bool openLocal(const char* path);
    bool openBytes(const QByteArray& bytes);
    qint64 size() const { return totalSize; }
    // Up to len bytes at offset (fewer at the end or on error).
    QByteArrayView readAt(qint64 offset, qint64 len);
    qint64 bytesRead() const { return readTotal; }
    // Reads [offset, offset + len) once; later reads inside it are served
    // from memory. One range at a time. Bytes the last read already fetched
    // at offset are reused, so nothing is read (or counted) twice.
    void keep(qint64 offset, qint64 len);

private:
    // Up to len bytes of the file at offset into `to`; the count read.
    qint64 readFromFile(char* to, qint64 offset, qint64 len);

    int fd = -1;
    QByteArray memory;          // openBytes: the whole source
    // Buffers left uninitialised: every byte handed out was read first.
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        qint64 capacity = 0;
        char* reserve(qint64 size);
    };
    Buffer scratch;             // the last read outside the kept range
    qint64 scratchOffset = -1;
    qint64 scratchSize = 0;
    Buffer kept;                // files: the kept range's bytes
    qint64 keptOffset = 0;
    qint64 keptSize = 0;
    qint64 totalSize = 0;
    qint64 readTotal = 0;
};
