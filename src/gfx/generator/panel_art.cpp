// The instrument panel: speed dial with its 24 segments and digits, G-sensor
// gauge, globe, GPS badge, unit labels, text plates and the progress marker.
// Everything is drawn in panel coordinates and cut out at the rectangles the
// panel paints, so segments land exactly where the dial shows their slots.
#include "gfx/generator/art_set.h"
#include "gfx/generator/art_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

using namespace art;

namespace {

// Panel coordinates, not picture coordinates. Segments, slots and ticks are all measured from this
// point, which is what keeps them aligned; dividing by 2.0 keeps the half for odd sizes.
const QPointF DialCentre(PanelSpeedMeter.x + PanelSpeedMeter.w / 2.0, PanelSpeedMeter.y + PanelSpeedMeter.h / 2.0);
constexpr qreal SegmentInner = 43;
constexpr qreal SegmentOuter = 69;
constexpr qreal SegmentHalfWidth = 4.3;   // degrees

// Compass angle (0 up, clockwise, degrees) of a panel point seen from the dial centre.
qreal compassAngle(QPointF point)
{
    // Passing x first and negating y turns the usual angle into a compass one: a point to the
    // right gives 90, one to the left -90. The result jumps between 180 and -180 straight below
    // the centre, so the row of segments must not cross that point.
    return qRadiansToDegrees(qAtan2(point.x() - DialCentre.x(), -(point.y() - DialCentre.y())));
}

// The direction comes from the centre of the segment's box, so moving a box in the layout also
// turns its wedge, its slot and, for the first and last segment, the scale.
qreal segmentAngle(int index)
{
    const Box& b = PanelSpeedSegments[index];
    return compassAngle(QPointF(b.x + b.w / 2.0, b.y + b.h / 2.0));
}

// The inverse of compassAngle: angle 0 gives the point straight above the centre, 90 the one to
// its right.
QPointF polar(qreal compassDegrees, qreal radius)
{
    const qreal a = qDegreesToRadians(compassDegrees);
    return DialCentre + QPointF(qSin(a) * radius, -qCos(a) * radius);
}

// Annular sector of segment `index`, in panel coordinates.
QPainterPath segmentPath(int index)
{
    const qreal a = segmentAngle(index);
    QPainterPath path;
    const int steps = 6;
    // The outer edge runs clockwise in six short chords from 4.3 degrees before the middle to 4.3
    // after it. The inner edge is then walked backwards, so the outline does not cross itself.
    path.moveTo(polar(a - SegmentHalfWidth, SegmentOuter));
    for (int i = 1; i <= steps; ++i)
        path.lineTo(polar(a - SegmentHalfWidth + 2 * SegmentHalfWidth * i / steps, SegmentOuter));
    // The inner edge spans only 0.78 of the angle, about 3.35 degrees to each side, which tapers
    // the wedge more than its radii alone would.
    for (int i = steps; i >= 0; --i)
        path.lineTo(polar(a - SegmentHalfWidth * 0.78 + 2 * SegmentHalfWidth * 0.78 * i / steps, SegmentInner));
    path.closeSubpath();
    return path;
}

// Speed v (0 .. 240) along the dial's arc, for the scale labels.
qreal speedAngle(int v)
{
    const qreal first = segmentAngle(0), last = segmentAngle(PanelSpeedSegmentCount - 1);
    const qreal step = (last - first) / (PanelSpeedSegmentCount - 1);
    // Each segment stands for 10 units of speed and its middle for the half: v = 5 falls on the
    // middle of segment 0, and v = 0 half a step before it. With 24 segments, v = 240 lands half a
    // step past the last one.
    return first - step / 2 + step * v / 10.0;
}

QImage segment(int index)
{
    const Box& b = PanelSpeedSegments[index];
    QImage image = blankImage(b.w, b.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Shifts panel coordinates so that the box's corner becomes the picture's origin. The wedge
    // can then be drawn with the same path as its slot in speedMeter, and whatever lies outside
    // the box is cut off.
    p.translate(-b.x, -b.y);
    QRadialGradient g(DialCentre, SegmentOuter);
    // Gradient stops are fractions of the radius: 43 / 69 is about 0.62, so the colour change
    // starts right at the wedge's inner edge instead of at the dial centre.
    g.setColorAt(SegmentInner / SegmentOuter, look::Accent);
    g.setColorAt(1.0, look::AccentLight);
    p.fillPath(segmentPath(index), g);
    return image;
}

// The round face and bezel shared by the three dials, centred in a square picture.
void paintDialFace(QPainter& p, QPointF centre, qreal radius, const QColor& inner, const QColor& outer)
{
    QRadialGradient face(centre, radius);
    face.setColorAt(0, inner);
    face.setColorAt(1, outer);
    p.setPen(QPen(QColor(46, 46, 46), 1.2));
    p.setBrush(face);
    // The radius is reduced by 1 so that the outline, 0.6 to each side, stays inside a picture of
    // width 2 x radius. Pen and brush remain set afterwards, so callers must choose their own
    // before drawing on.
    p.drawEllipse(centre, radius - 1, radius - 1);
}

QImage speedMeter()
{
    const Box& d = PanelSpeedMeter;
    QImage image = blankImage(d.w, d.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(-d.x, -d.y);
    paintDialFace(p, DialCentre, d.w / 2.0, QColor(16, 16, 16), QColor(20, 20, 20));
    // Unlit slots of every segment.
    for (int i = 0; i < PanelSpeedSegmentCount; ++i)
        p.fillPath(segmentPath(i), QColor(30, 30, 30));
    // Scale: a tick every 20, a number every 40.
    p.setFont(look::latinFont(8));
    for (int v = 0; v <= 240; v += 20) {
        const qreal a = speedAngle(v);
        p.setPen(QPen(v % 40 == 0 ? look::TextDim : QColor(70, 70, 70), 1.2));
        // Ticks start 2 outside the segments and end at radius 73, or at 74 where a number
        // follows.
        p.drawLine(polar(a, SegmentOuter + 2), polar(a, SegmentOuter + (v % 40 == 0 ? 5 : 4)));
        if (v % 40 == 0) {
            // Side labels sit further out so their width clears the ticks.
            const QPointF c = polar(a, SegmentOuter + 12 + 4 * qAbs(qSin(qDegreesToRadians(a))));
            p.setPen(look::TextDim);
            // The label is centred on a point at radius 81 at the top of the dial, growing to 85
            // at the sides.
            p.drawText(QRectF(c.x() - 12, c.y() - 6, 24, 12), Qt::AlignCenter, QString::number(v));
        }
    }
    // The hub behind the digits.
    p.setPen(QPen(QColor(34, 34, 34), 1));
    p.setBrush(QColor(6, 6, 6));
    // Radius 38 leaves a ring 5 wide between the hub and the segments' inner edge at 43.
    p.drawEllipse(DialCentre, SegmentInner - 5, SegmentInner - 5);
    return image;
}

// Seven-segment digit, lit segments only.
QImage digit(int value)
{
    // Each string names the lit bars by letter: a is the top, b to f follow clockwise, g is the
    // middle. So 1 is "bc", the two bars on the right. The value indexes this table directly and
    // must be 0 to 9.
    static const char* const lit[10] = {"abcdef", "bc", "abdeg", "abcdg", "bcfg",
                                        "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"};
    const Box& cell = PanelSpeedDigits[0];
    QImage image = blankImage(cell.w, cell.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // l, r, t and bt are the outer edges of the figure, m its middle line, w the bar thickness and
    // h half of it. Bars are placed by their centre line: the top one at t + h = 2.8 covers 1.5 to
    // 4.1.
    const qreal l = 3, r = 17, t = 1.5, m = 11.5, bt = 21.5, w = 2.6, h = w / 2;
    auto horizontal = [&](qreal y) {
        // A bar with 45-degree points at both ends. At the figure's corners the points of both
        // bars meet: the top bar and the upper left one share (4.3, 2.8).
        return QPolygonF({{l + h, y}, {l + w, y - h}, {r - w, y - h}, {r - h, y}, {r - w, y + h}, {l + w, y + h}});
    };
    auto vertical = [&](qreal x, qreal y0, qreal y1) {
        return QPolygonF({{x, y0 + h}, {x + h, y0 + w}, {x + h, y1 - w}, {x, y1 - h}, {x - h, y1 - w}, {x - h, y0 + w}});
    };
    // The order must follow the letters a to g, because the drawing loop uses the letter's
    // distance from 'a' as the index.
    const QPolygonF segments[7] = {horizontal(t + h), vertical(r - h, t, m), vertical(r - h, m, bt),
                                   horizontal(bt - h), vertical(l + h, m, bt), vertical(l + h, t, m),
                                   horizontal(m)};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 236, 236));
    for (const char* s = lit[value]; *s; ++s)
        p.drawPolygon(segments[*s - 'a']);
    return image;
}

QImage shockGauge()
{
    const Box& g = PanelShockGauge;
    QImage image = blankImage(g.w, g.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(g.w / 2.0, g.h / 2.0);
    paintDialFace(p, c, g.w / 2.0, QColor(18, 18, 18), QColor(10, 10, 10));
    // paintDialFace leaves its gradient as the brush; without this each ring would be filled and
    // cover the one before.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(34, 34, 34), 1));
    for (qreal r : {20.0, 38.0, 54.0})
        p.drawEllipse(c, r, r);
    p.drawLine(QPointF(c.x() - 56, c.y()), QPointF(c.x() + 56, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 56), QPointF(c.x(), c.y() + 56));
    p.setPen(Qt::NoPen);
    p.setBrush(look::Accent);
    p.drawEllipse(c, 3, 3);
    p.setFont(look::latinFont(8, QFont::DemiBold));
    p.setPen(look::TextDim);
    // The offsets of the two captions follow the ring radii: each box begins 1 above the top of
    // its ring, 20 or 38 from the centre, just right of the vertical line. Changing a radius means
    // moving its caption.
    p.drawText(QRectF(c.x() + 3, c.y() - 21, 20, 10), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("1G"));
    p.drawText(QRectF(c.x() + 3, c.y() - 39, 20, 10), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("2G"));
    p.drawText(QRectF(0, g.h - 30, g.w, 12), Qt::AlignCenter, QStringLiteral("G-SENSOR"));
    return image;
}

QImage earth()
{
    const Box& e = PanelEarth;
    QImage image = blankImage(e.w, e.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(e.w / 2.0, e.h / 2.0);
    const qreal r = e.w / 2.0 - 8;
    // The gradient's centre is shifted a third of the radius up and left, so the sphere looks lit
    // from there.
    QRadialGradient sea(c - QPointF(r / 3, r / 3), r * 1.4);
    sea.setColorAt(0, QColor(16, 40, 54));
    sea.setColorAt(1, QColor(6, 14, 20));
    paintDialFace(p, c, e.w / 2.0, QColor(12, 12, 12), QColor(12, 12, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(sea);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(38, 110, 150, 170), 1));
    // Meridians are ellipses of full height and reduced width; k = 0 collapses to the straight
    // line in the middle.
    for (qreal k : {0.0, 0.38, 0.7, 0.92})
        p.drawEllipse(c, r * k, r);
    for (qreal k : {-0.7, -0.38, 0.0, 0.38, 0.7}) {
        const qreal y = c.y() + r * k;
        // Half the chord of the circle at height r * k, so each parallel ends exactly on the rim:
        // k = 0.7 gives about 0.71 r. The factors must stay between -1 and 1 for the root to
        // exist.
        const qreal half = r * qSqrt(1 - k * k);
        p.drawLine(QPointF(c.x() - half, y), QPointF(c.x() + half, y));
    }
    p.setPen(QPen(look::Accent, 1.2));
    // Drawn last so the rim covers the ends of the grid lines; the brush is still off, so the
    // globe is not painted over.
    p.drawEllipse(c, r, r);
    return image;
}

QImage gpsOn()
{
    QImage image = blankImage(PanelGpsOn.w, PanelGpsOn.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(PanelGpsOn.w / 2.0, PanelGpsOn.h / 2.0);
    p.setPen(QPen(look::Accent, 1.5));
    p.setBrush(QColor(10, 34, 46));
    p.drawEllipse(c, 19, 19);
    p.setFont(look::latinFont(11, QFont::Bold));
    p.setPen(look::AccentLight);
    p.drawText(QRectF(0, 0, PanelGpsOn.w, PanelGpsOn.h), Qt::AlignCenter, QStringLiteral("GPS"));
    return image;
}

QImage unitLabel(const Box& box, const QString& text)
{
    QImage image = blankImage(box.w, box.h);
    QPainter p(&image);
    p.setFont(look::latinFont(10));
    p.setPen(QColor(170, 170, 170));
    p.drawText(QRectF(0, 0, box.w, box.h), Qt::AlignCenter, text);
    return image;
}

// A recessed plate behind one of the panel's texts, with an optional caption
// in its top part (the panel writes its value below the caption).
QImage plate(const Box& box, const QString& caption)
{
    QImage image = blankImage(box.w, box.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(look::Recess);
    // The half-unit inset centres the outline on the outermost pixels, so none of it is cut off.
    p.drawRoundedRect(QRectF(0.5, 0.5, box.w - 1, box.h - 1), 3, 3);
    // The accent strip keeps 3 clear above and below, which is the corner radius, so it does not
    // stick out of the rounded corners.
    p.fillRect(QRectF(1, 3, 2, box.h - 6), look::AccentDark.lighter(150));
    if (!caption.isEmpty()) {
        p.setFont(look::latinFont(8, QFont::DemiBold));
        p.setPen(look::Accent);
        p.drawText(QRectF(8, 1, box.w - 10, 12), Qt::AlignLeft | Qt::AlignVCenter, caption);
    }
    return image;
}

QImage progressMarker()
{
    QImage image = blankImage(PanelProgressMarker.w, PanelProgressMarker.h);
    QPainter p(&image);
    // The panel draws the white needle over column 0; the picture adds a soft
    // trailing glow and two caps so the needle reads on any trace.
    QLinearGradient glow(0, 0, PanelProgressMarker.w, 0);
    glow.setColorAt(0, QColor(38, 160, 218, 150));
    // The same colour with zero opacity, so the glow fades out without shifting in hue.
    glow.setColorAt(1, QColor(38, 160, 218, 0));
    p.fillRect(logicalRect(image), glow);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(look::AccentLight);
    p.drawPolygon(QPolygonF({{0, 0}, {7, 0}, {0, 7}}));
    // The lower cap is placed for a picture 33 high, the height of the groove in the main window's
    // background; the points do not follow PanelProgressMarker.
    p.drawPolygon(QPolygonF({{0, 33}, {7, 33}, {0, 26}}));
    return image;
}

} // namespace

void addPanelArt(ArtSet& set)
{
    set.addPicture(QStringLiteral("speed_meter1.png"), speedMeter());
    // Segment files count from 1 while the index counts from 0, so index 0 becomes s1.png. The
    // digit files below carry the digit itself.
    for (int i = 0; i < PanelSpeedSegmentCount; ++i)
        set.addPicture(QStringLiteral("s%1.png").arg(i + 1), segment(i));
    for (int d = 0; d <= 9; ++d)
        set.addPicture(QStringLiteral("%1.png").arg(d), digit(d));
    set.addPicture(QStringLiteral("shock_gage2.png"), shockGauge());
    set.addPicture(QStringLiteral("earth2.png"), earth());
    set.addPicture(QStringLiteral("gps_on.png"), gpsOn());
    set.addPicture(QStringLiteral("km.png"), unitLabel(PanelUnitKmh, QStringLiteral("km/h")));
    set.addPicture(QStringLiteral("mph.png"), unitLabel(PanelUnitMph, QStringLiteral("mph")));
    set.addPicture(QStringLiteral("playtime.png"), plate(PanelPlaytimePlate, QString()));
    set.addPicture(QStringLiteral("model.png"), plate(PanelModelPlate, QStringLiteral("MODEL")));
    set.addPicture(QStringLiteral("date.png"), plate(PanelDatePlate, QStringLiteral("DATE")));
    set.addPicture(QStringLiteral("progress_bar.png"), progressMarker());
}
