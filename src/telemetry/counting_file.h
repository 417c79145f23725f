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

private:
    std::unique_ptr<QIODevice> device;
    qint64 totalSize = 0;
    qint64 readTotal = 0;
};
