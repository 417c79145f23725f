/*
 * Builds boxes from the inside out, each payload finished before its header because the header
 * carries the size, with the numbers in big-endian order.
 */
#include "export/telemetry_box_writer.h"

#include <QtEndian>

namespace TelemetryBoxWriter {

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

namespace {

QByteArray be16(qint16 v)
{
    QByteArray b(2, '\0');
    qToBigEndian(v, b.data());
    return b;
}

} // namespace

// The size counts the 8 header bytes too, so an 8-byte payload gives 16. Four characters are read
// from type, so it must hold at least four.
QByteArray box(const char* type, const QByteArray& payload)
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// A 32-bit size of 1 tells readers that the real size follows the type as 64 bits, which makes the
// header 16 bytes.
QByteArray largeBox(const char* type, const QByteArray& payload)
{
    QByteArray size(8, '\0');
    qToBigEndian(quint64(16 + payload.size()), size.data());
    return be32(1) + QByteArray(type, 4) + size + payload;
}

QByteArray accPayload(const QVector<AccRecord>& records, int paddingBytes)
{
    QByteArray out;
    out.reserve(records.size() * 10 + 4 + paddingBytes);
    for (const AccRecord& r : records)
        out += be32(r.ms) + be16(r.x) + be16(r.y) + be16(r.z);
    // The end record is a time alone, without axes: two records and 4 padding bytes give 20 + 4 +
    // 4 = 28 bytes.
    out += be32(0xFFFFFFFFu);
    return out + QByteArray(paddingBytes, char(0xFF));
}

QByteArray telemetryBox(const Content& c)
{
    QByteArray children;
    if (c.startWallMs) {
        QByteArray v(8, '\0');
        qToBigEndian(quint64(*c.startWallMs), v.data());
        children += box("sttm", v);
    }
    if (!c.gpsText.isEmpty())
        children += box("gps ", c.gpsText + QByteArray(c.gpsZeroPadding, '\0'));
    if (!c.acc.isEmpty())
        children += box("3gf ", accPayload(c.acc, c.accPaddingBytes));
    // Boxes past 4 GiB cannot come from the camera; the 32-bit form is its own.
    return box("free", children);
}

} // namespace TelemetryBoxWriter
