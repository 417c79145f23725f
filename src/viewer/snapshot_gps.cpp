/*
 * Builds the GPS tags of a snapshot from the panel's telemetry sample at the player's position,
 * leaving optional values unset where the sample has none.
 */
#include "viewer/snapshot_gps.h"

#include "clips/clip.h"
#include "export/clip_track.h"
#include "export/utc_offset.h"
#include "map/map_route.h"
#include "player/player.h"
#include "widgets/widget_progress_a.h"

std::optional<PhotoGps> snapshotGpsNow(const Player* player, const WidgetProgressA& panel)
{
    const Clip* clip = player ? player->clip() : nullptr;
    if (!clip)
        return std::nullopt;
    const int position = int(player->positionMs());
    const TelemetrySample s = panel.series().sampleAt(position);
    if (!s.hasFix())
        return std::nullopt;
    PhotoGps gps;
    gps.latitude = s.latitude;
    gps.longitude = s.longitude;
    if (s.hasAltitude())
        gps.altitudeM = s.altitude;
    // A negative speed means none was recorded; 0 is a real value, a car at rest.
    if (s.speed >= 0)
        gps.speedKmh = s.speed;
    if (s.hasCourse())
        gps.courseDeg = s.course;
    else
        gps.courseDeg = headingAt(panel.series().samples, position);
    const QString path = clip->filePath();
    // Without a track the fix is still returned, only without its UTC time.
    if (const auto track = ClipTrack::load(path, player->durationMs(), nullptr, panel.telemetryShiftMs()))
        gps.utcMs = track->utcMsAt(position, UtcOffset::system());
    return gps;
}
