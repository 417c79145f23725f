#pragma once

#include <QObject>
#include <QString>

class Clip;
class OnScreenNote;
class WidgetProgressA;

// The GPS time shift: some cameras' GPS runs ahead of or behind the
// picture. Steps of 0.1 s or 1 s move the telemetry against the video
// (series_shift.h), said briefly on screen and kept per clip folder in
// local.ini. The panel holds the shift, so its readouts, the map, the trip
// route and the exports started from the viewer all take it. GUI thread only.
class TelemetryShift : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 stepMs = 100;
    static constexpr qint64 bigStepMs = 1000;
    // A minute either way: more is no GPS lag but another clip.
    static constexpr qint64 limitMs = 60000;

    TelemetryShift(WidgetProgressA* panel, OnScreenNote* note, QObject* parent = nullptr);

    // Moves the telemetry later (positive) or earlier by `ms`, within the limit.
    void step(qint64 ms);
    qint64 shiftMs() const;
    // Before a clip's telemetry loads: the shift kept for its folder.
    void clipOpening(const Clip* clip);

    // The local.ini key of a folder's shift.
    static QString preferenceKey(const QString& folder);

signals:
    // The shift changed: what shows telemetry is to be drawn again.
    void changed();

private:
    WidgetProgressA* panel;
    OnScreenNote* note;
    QString folder;
};
