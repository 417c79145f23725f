#include "telemetry/get_data.h"

#include <QDateTime>
#include <QtEndian>
#include <cstring>

GetDataHandle getInformationData(const char* localPath)
{
    if (!localPath || !*localPath)
        return nullptr;
    return Mp4Telemetry::open(QString::fromLocal8Bit(localPath)).release();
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
    const auto start = handle->startWallMs();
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

int getLatLonSpeed(GetDataHandle handle, ClipMs time, qint32* latitudeE6, qint32* longitudeE6,
                   char* latHemisphere, char* lonHemisphere, qint32* speedKmh)
{
    Mp4Telemetry::GpsRecord r;
    if (!handle || !handle->gpsAt(time, r))
        return 0;
    if (latitudeE6)
        *latitudeE6 = r.fix ? r.latE6 : 0;
    if (longitudeE6)
        *longitudeE6 = r.fix ? r.lonE6 : 0;
    if (latHemisphere)
        *latHemisphere = r.latHemisphere;
    if (lonHemisphere)
        *lonHemisphere = r.lonHemisphere;
    if (speedKmh)
        *speedKmh = r.fix ? r.speedKmh : 0;
    return 1;
}

int getAccXYZ(GetDataHandle handle, ClipMs time, qint16* x, qint16* y, qint16* z)
{
    Mp4Telemetry::AccRecord r;
    if (!handle || !handle->accAt(time, r))
        return 0;
    if (x)
        *x = r.x;
    if (y)
        *y = r.y;
    if (z)
        *z = r.z;
    return 1;
}
