#pragma once

#include "export/photo_gps.h"

#include <optional>

class Player;
class WidgetProgressA;

// The fix of the moment on screen, for a snapshot's GPS tags: the panel's
// sample there (the GPS time shift included), its speed and direction of
// travel (the recorded course, else the heading the route shows), and the
// moment in UTC by the exports' rule (ClipTrack::utcMsAt with this
// computer's offset). Nothing without a clip or a fix. GUI thread.
std::optional<PhotoGps> snapshotGpsNow(const Player* player, const WidgetProgressA& panel);
