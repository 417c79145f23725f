#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

// Read-only byte source (a file, or bytes in memory for the fuzzer) with
// positioned reads that counts every byte it hands out, so the MP4 reader's
// promise to touch only box headers and telemetry boxes can be checked.
class CountingFile {
public:
    bool open(const QString& path);
    bool openBytes(const QByteArray& bytes);
    qint64 size() const { return totalSize; }
    // Up to len bytes at offset (fewer at the end or on error).
    QByteArray readAt(qint64 offset, qint64 len);
    qint64 bytesRead() const { return readTotal; }
    // Reads [offset, offset + len) once; later reads inside it are served
    // from memory. One range at a time. Bytes the last read already fetched
    // at offset are reused, so nothing is read (or counted) twice.
    void keep(qint64 offset, qint64 len);

private:
    std::unique_ptr<QIODevice> device;
    int fd = -1; // a file's descriptor: positioned reads without a seek
    QByteArray kept;
    qint64 keptOffset = 0;
    QByteArray last; // the last small read, for keep()
    qint64 lastOffset = -1;
    QByteArray readFromDevice(qint64 offset, qint64 len);
    qint64 totalSize = 0;
    qint64 readTotal = 0;
};
