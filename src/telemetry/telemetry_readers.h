#pragma once

#include "telemetry/telemetry_track.h"

#include <memory>

// The telemetry of a clip file, the layout chosen by content, never by name:
// the camera's own boxes, a top-level box of binary GPS records, freeGPS
// blocks indexed from `moov`, NMEA in a text track; failing those, a sidecar
// file with the clip's stem (.gpx, .nmea, .log), GPX or NMEA by its content.
// localPath: in the local 8-bit encoding. Null when nothing readable is found.
std::unique_ptr<TelemetryTrack> readTelemetry(const char* localPath);
