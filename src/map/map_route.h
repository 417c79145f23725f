#pragma once

#include "app/preferences.h"
#include "telemetry/telemetry_events.h"
#include "telemetry/telemetry_sample.h"

#include <QColor>
#include <QString>
#include <QVector>

#include <optional>

// The drive drawn on the map: a clip's positions as stretches of line
// coloured by speed, its marks, and the rules that keep the map cheap.
// Pure functions; no widgets, no web engine.

// The fixed speed scale: one colour per 15 km/h from 0, the last from 105 up.
inline constexpr int kRouteColourSteps = 8;
inline constexpr int kRouteStepKmh = 15;
QColor routeSpeedColour(int speedKmh);

struct RoutePoint {
    double latitude = 0;
    double longitude = 0;
    qint32 timeMs = 0;   // the first sample at this position
    int speedKmh = 0;
};

// Consecutive points of one colour; a segment takes the colour of the point
// it starts from, so a run ends on the next run's first point.
struct RouteRun {
    QColor colour;
    QVector<RoutePoint> points;
};

// The positions of a series as unbroken stretches: a sample without a fix is
// a gap, never a jump to (0, 0). Repeats of the same position (positions come
// once a second, samples ten times) keep the first sample's time.
QVector<QVector<RoutePoint>> routeStretches(const QVector<TelemetrySample>& samples);
QVector<RouteRun> colourRuns(const QVector<RoutePoint>& stretch);

// A mark placed on the route, with the text its tooltip shows.
struct RouteMark {
    EventMark mark;
    double latitude = 0;
    double longitude = 0;
    QString text;
};
// Where a mark stands: the position at its time, else the nearest fix in
// time; nothing when the clip has no position at all.
std::optional<RoutePoint> positionAt(const QVector<TelemetrySample>& samples, qint32 timeMs);

// One clip of the trip as the page draws it.
struct RouteClip {
    int id = 0;            // handed back by a click on the clip's line
    bool current = false;  // drawn bright; the others dimmer
    QVector<QVector<RoutePoint>> stretches;
    QVector<RouteMark> marks;
};

// The legend's labels for the scale's two ends and middle, in the viewer's unit.
QStringList speedLegendLabels(SpeedUnit unit);

// The script that replaces the page's route with these clips and legend; the
// page reports `generation` back once it has drawn it.
QString routeScript(const QVector<RouteClip>& clips, SpeedUnit unit, int generation);

// Direction of travel in degrees clockwise from north, from one position to
// the next.
double bearingDegrees(double lat1, double lng1, double lat2, double lng2);
// The direction at a playing position: the sample's course when the
// telemetry has one and the car moves, else from the positions before it (or after it at the
// very start); nothing while the car has not moved.
std::optional<double> headingAt(const QVector<TelemetrySample>& samples, int positionMs);

// True when going from one position to the other moves the marker by at
// least one pixel at this zoom (web mercator, 256-pixel tiles).
bool movesAPixel(double lat1, double lng1, double lat2, double lng2, int zoom);

// The mark's tooltip: what it is and when, "Event clip · 00:00".
QString eventMarkText(const EventMark& mark);
