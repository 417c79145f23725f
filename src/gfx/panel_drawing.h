#pragma once

#include "app/preferences.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QVector>

class QPainter;

// What the viewer's instrument panel and an export's overlay draw alike,
// without widgets: the G trace's axis colours and scale, which parts of the
// speed dial a speed lights, and the dial itself from the panel's pictures
// (the compiled-in set; where a program carries no set, the pictures are
// null and the dial is left to the caller).
namespace PanelDrawing {

// X, Y and Z of the G trace.
inline const QColor axisColours[3] = {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 0, 255)};
// The trace's y in panel pixels for an axis reading (raw counts): the
// baseline for 0, growing downwards with the size of the reading.
int graphY(qint16 counts);

// The dial for a speed in the unit shown: the segments lit (one per 10)
// and the three digit slots (-1: blank; leading zeros are blank).
struct DialFace {
    int lit = 0;
    int digits[3] = {-1, -1, 0};
};
DialFace dialFace(int speed);

struct Pictures {
    QImage meter, gpsOn, kmh, mph, shockGauge;
    QVector<QImage> segments; // s1 .. s24
    QVector<QImage> digits;   // 0 .. 9
    // The panel's set at twice its size where it has that drawing.
    static Pictures load();
    bool hasDial() const { return !meter.isNull() && segments.size() == 24 && digits.size() == 10; }
};

// The dial as the panel draws it (meter, lit segments, digits, unit, GPS
// lamp), scaled into `target`.
void drawDial(QPainter& painter, const QRectF& target, const Pictures& pictures, int speed, SpeedUnit unit, bool gps);

} // namespace PanelDrawing
