#include "telemetry/get_data.h"

#include "telemetry/telemetry_readers.h"

#include <QDateTime>
#include <QtEndian>
#include <cstring>

GetDataHandle getInformationData(const char* localPath)
{
    if (!localPath || !*localPath)
        return nullptr;
    // The bytes go to the file system as they are: no round trip through QString.
    return readTelemetry(localPath).release();
}

void releaseInformationData(GetDataHandle handle)
{
    delete handle;
}

int getCreateTime(GetDataHandle handle, unsigned char* out16)
{
    if (!handle || !out16)
        return 0;
    std::memset(out16, 0, 16);
    const auto start = handle->startWall;
    if (!start)
        return 0;
    // The camera's clock is local wall time with no zone: read it as UTC so
    // nothing shifts it.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(*start, Qt::UTC);
    const quint16 words[8] = {quint16(t.date().year()), quint16(t.date().month()),
                              quint16(t.date().dayOfWeek() % 7), quint16(t.date().day()),
                              quint16(t.time().hour()), quint16(t.time().minute()),
                              quint16(t.time().second()), quint16(t.time().msec())};
    for (int i = 0; i < 8; ++i)
        qToLittleEndian<quint16>(words[i], out16 + 2 * i);
    return 1;
}
