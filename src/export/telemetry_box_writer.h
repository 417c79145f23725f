#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>
#include <optional>

// Writes the camera's MP4 telemetry layout: a top-level `free` box holding
// `sttm` (u64 start, wall-clock ms), `gps ` (NMEA lines prefixed "[<wall ms>]")
// and `3gf ` (10-byte accelerometer records ended by a 0xFFFFFFFF time).
// Mp4Telemetry reads what this writes. Plain functions, any thread.
namespace TelemetryBoxWriter {

struct AccRecord {
    quint32 ms = 0; // since the start of the recording
    qint16 x = 0, y = 0, z = 0;
};

struct Content {
    std::optional<qint64> startWallMs; // `sttm`; none leaves the box out
    QByteArray gpsText;                // `gps ` payload; empty leaves the box out
    int gpsZeroPadding = 0;
    QVector<AccRecord> acc;            // `3gf `; empty leaves the box out
    int accPaddingBytes = 0;           // 0xFF bytes after the end record
};

QByteArray be32(quint32 v); // four bytes, big-endian, as box fields are
QByteArray box(const char* type, const QByteArray& payload);      // 32-bit size
QByteArray largeBox(const char* type, const QByteArray& payload); // 64-bit size
QByteArray accPayload(const QVector<AccRecord>& records, int paddingBytes);
QByteArray telemetryBox(const Content& c);

} // namespace TelemetryBoxWriter
