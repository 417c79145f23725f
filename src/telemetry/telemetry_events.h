#pragma once

#include "telemetry/telemetry_sample.h"

#include <QString>
#include <QVector>

// Where something happened in a clip: the clip itself is an event or motion
// recording (by its file name), or the car braked, accelerated or swerved
// hard (the G-sensor's horizontal acceleration). Plain values; no widgets.

enum class EventKind {
    EventClip,    // "EVS_" (or an AVI "EVT_") recording: the camera saw a shock
    MotionClip,   // "MOT_" recording: parking motion detection
    Acceleration, // a jolt in the G-sensor trace
};

struct EventMark {
    EventKind kind = EventKind::Acceleration;
    qint32 timeMs = 0;      // clip time
    double magnitudeG = 0;  // horizontal acceleration; 0 for the clip kinds
    bool operator==(const EventMark& o) const
    {
        return kind == o.kind && timeMs == o.timeMs && qAbs(magnitudeG - o.magnitudeG) < 1e-9;
    }
};

// The thresholds of local.ini, group "events".
struct EventThresholds {
    // A jolt is horizontal acceleration above this, in g, measured from the
    // clip's median (which removes how the camera is mounted).
    double accelerationG = 0.4;
    // Samples above the threshold closer together than this are one jolt,
    // marked at its strongest sample.
    qint32 joinMs = 1000;
};

inline constexpr char kEventAccelerationKey[] = "events/acceleration";
inline constexpr char kEventJoinKey[] = "events/joinms";

// The stored thresholds; a missing, unreadable or out-of-range value keeps
// its default (acceleration 0.05 to 8 g, join 0 to 60000 ms).
EventThresholds readEventThresholds();

// The kind a clip's file name gives it, if any (name only, not the folder).
bool clipKindOfName(const QString& fileName, EventKind& kind);

// Horizontal acceleration of one sample in g, from the given median counts.
double horizontalG(const TelemetrySample& s, double medianX, double medianY);

// Every mark of a clip in time order: the clip's own kind at time 0, then one
// mark per jolt. Samples are those of the loaded series (any spacing).
QVector<EventMark> detectEventMarks(const QString& fileName, const QVector<TelemetrySample>& samples,
                                    const EventThresholds& thresholds = {});
