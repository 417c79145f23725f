#pragma once

#include "telemetry/get_data.h"

// What the loader asks of a reader's track, for the fuzz targets: the first
// three seconds through the library calls, stopping where the telemetry ends.
inline void askLikeTheLoader(GetDataHandle t)
{
    qint32 lat, lon, speed, satellites;
    char ns, ew;
    qint16 x, y, z;
    double course, altitude;
    for (qint64 ms = 0; ms <= 3000; ms += 100) {
        if (!getLatLonSpeed(t, ClipMs(ms), &lat, &lon, &ns, &ew, &speed) || !getAccXYZ(t, ClipMs(ms), &x, &y, &z)
            || !getFixDetails(t, ClipMs(ms), &course, &altitude, &satellites))
            break;
    }
}
