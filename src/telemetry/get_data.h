#pragma once

#include "telemetry/telemetry_track.h"
#include "telemetry/telemetry_units.h"

#include <memory>

// The four calls through which the loader reads MP4 telemetry, sample by
// sample, in this order: getInformationData, getCreateTime once, then
// getLatLonSpeed and getAccXYZ per step. Unlike the camera maker's library
// the handle is owned: release it with releaseInformationData (or hold it
// in a GetDataHandlePtr). The clip may hold any of the layouts
// telemetry_readers.h knows, or have a sidecar file. GUI thread; a handle is
// not shared between threads.
using GetDataHandle = TelemetryTrack*;

// localPath: the clip path in the local 8-bit encoding, only read during the call.
// Null when the clip cannot be read or has no telemetry.
GetDataHandle getInformationData(const char* localPath);
void releaseInformationData(GetDataHandle handle);

struct GetDataRelease {
    void operator()(TelemetryTrack* handle) const { releaseInformationData(handle); }
};
using GetDataHandlePtr = std::unique_ptr<TelemetryTrack, GetDataRelease>;

// Writes the recording start as eight little-endian 16-bit words (year,
// month, day of week, day, hour, minute, second, millisecond); nonzero when
// the clip has a start time. out16: 16 bytes.
int getCreateTime(GetDataHandle handle, unsigned char* out16);

// Magnitudes in millionths of a degree with 'N'/'S' and 'E'/'W'; speed in
// km/h. Nonzero when the clip has telemetry at that time. A time without a
// fix answers 0 for the magnitudes and the speed.
// Inline, like getAccXYZ: the loader makes 600 steps of both per clip.
inline int getLatLonSpeed(GetDataHandle handle, ClipMs time, qint32* latitudeE6, qint32* longitudeE6,
                          char* latHemisphere, char* lonHemisphere, qint32* speedKmh)
{
    GpsRecord r;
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

// Raw counts. Nonzero when the clip has telemetry at that time.
inline int getAccXYZ(GetDataHandle handle, ClipMs time, qint16* x, qint16* y, qint16* z)
{
    AccRecord r;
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

// What some layouts add to a fix at that time: course in degrees (NaN when
// unknown), altitude in metres (NaN), satellites in use (-1). Nonzero when
// the clip has telemetry at that time.
inline int getFixDetails(GetDataHandle handle, ClipMs time, double* courseDeg, double* altitudeM, qint32* satellites)
{
    GpsRecord r;
    if (!handle || !handle->gpsAt(time, r))
        return 0;
    const bool fix = r.fix;
    if (courseDeg)
        *courseDeg = fix ? r.courseDeg : GpsRecord().courseDeg;
    if (altitudeM)
        *altitudeM = fix ? r.altitudeM : GpsRecord().altitudeM;
    if (satellites)
        *satellites = r.satellites;
    return 1;
}
