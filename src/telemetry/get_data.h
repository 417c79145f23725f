#pragma once

#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_units.h"

// The four calls through which the loader reads MP4 telemetry, sample by
// sample, in this order: getInformationData, getCreateTime once, then
// getLatLonSpeed and getAccXYZ per step. Unlike the camera maker's library
// the handle is owned: release it with releaseInformationData (or hold it
// in a GetDataHandlePtr). GUI thread; a handle is not shared between threads.
using GetDataHandle = Mp4Telemetry*;

// localPath: the clip path in the local 8-bit encoding, only read during the call.
// Null when the clip cannot be read or has no telemetry.
GetDataHandle getInformationData(const char* localPath);
void releaseInformationData(GetDataHandle handle);

struct GetDataRelease {
    void operator()(Mp4Telemetry* handle) const { releaseInformationData(handle); }
};
using GetDataHandlePtr = std::unique_ptr<Mp4Telemetry, GetDataRelease>;

// Writes the recording start as eight little-endian 16-bit words (year,
// month, day of week, day, hour, minute, second, millisecond); nonzero when
// the clip has a start time. out16: 16 bytes.
int getCreateTime(GetDataHandle handle, unsigned char* out16);

// Magnitudes in millionths of a degree with 'N'/'S' and 'E'/'W'; speed in
// km/h. Nonzero when the clip has telemetry at that time. A time without a
// fix answers 0 for the magnitudes and the speed.
int getLatLonSpeed(GetDataHandle handle, ClipMs time, qint32* latitudeE6, qint32* longitudeE6,
                   char* latHemisphere, char* lonHemisphere, qint32* speedKmh);

// Raw counts. Nonzero when the clip has telemetry at that time.
int getAccXYZ(GetDataHandle handle, ClipMs time, qint16* x, qint16* y, qint16* z);
