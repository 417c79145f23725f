#pragma once

#include "telemetry/telemetry_sample.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

// Telemetry moved against the video by shiftMs, for cameras whose GPS runs
// ahead of or behind the picture: what was recorded at telemetry time T
// shows at clip time T + shiftMs. The series keeps its even steps (each
// step takes the sample the lookup rule gives at its time - shiftMs); steps
// before the telemetry begins hold no reading. Any thread.
QVector<TelemetrySample> shiftedSamples(const QVector<TelemetrySample>& samples, qint64 shiftMs);

// The shift as the user reads it: "+0.3 s", "-1.2 s", "0.0 s".
QString shiftText(qint64 shiftMs);
