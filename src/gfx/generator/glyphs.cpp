/*
 * Draws single-colour symbols from filled paths and round-capped strokes, with all coordinates
 * given on a 24 x 24 grid. drawGlyph is the entry point: it saves the painter, maps the grid onto
 * the target, draws one case of the switch and restores the painter. The helpers above it draw in
 * grid units, so they rely on that mapping being in place. They also change the painter's pen and
 * brush without putting them back, which is harmless only because drawGlyph restores both at the
 * end.
 */
#include "gfx/generator/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

namespace {

QPolygonF poly(std::initializer_list<QPointF> points) { return QPolygonF(QVector<QPointF>(points)); }

void fill(QPainter& p, const QPainterPath& path, const QColor& c)
{
    p.fillPath(path, c);
}

// Works through a path instead of drawPolygon, so the painter's current pen and brush play no part
// and need not be set first.
void fillPolygon(QPainter& p, const QPolygonF& polygon, const QColor& c)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    fill(p, path, c);
}

QPen strokePen(const QColor& c, qreal width)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// The handle starts about 7.1 from the lens centre, inside the ring's stroke (5.4 to 7.6), so the
// two join without a gap. Both zoom glyphs share the horizontal bar; plus only adds the vertical
// one.
void magnifier(QPainter& p, const QColor& c, bool plus)
{
    p.setPen(strokePen(c, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
    p.setPen(strokePen(c, 3.2));
    p.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
    p.setPen(strokePen(c, 1.8));
    p.drawLine(QPointF(7.5, 10.5), QPointF(13.5, 10.5));
    if (plus)
        p.drawLine(QPointF(10.5, 7.5), QPointF(10.5, 13.5));
}

void arrowHead(QPainter& p, QPointF tip, qreal dx, qreal dy, const QColor& c)
{
    // Filled head pointing along (dx, dy), unit length 1.
    const QPointF n(-dy, dx);
    // The base corners lie 4 behind the tip and 3 to each side along the normal n. Tip (12, 2.5)
    // with direction (0, -1) gives n = (1, 0) and corners (15, 6.5) and (9, 6.5). A direction that
    // is not of unit length would stretch the head.
    fillPolygon(p, poly({tip, tip - QPointF(dx, dy) * 4 + n * 3, tip - QPointF(dx, dy) * 4 - n * 3}), c);
}

// y is the roof line; the wheels reach down to y + 10.9, so y must stay at or below 13.1 to keep
// the car on the grid. The windows are cut out of the body, which lets the background show
// through.
void carBody(QPainter& p, const QColor& c, qreal y)
{
    QPainterPath body;
    body.moveTo(2, y + 8);
    body.lineTo(2, y + 4.5);
    body.lineTo(5, y + 3.5);
    body.lineTo(8, y);
    body.lineTo(16, y);
    body.lineTo(19, y + 3.5);
    body.lineTo(22, y + 4.5);
    body.lineTo(22, y + 8);
    body.closeSubpath();
    QPainterPath windows;
    windows.addRect(QRectF(8.8, y + 1, 3, 2.6));
    windows.addRect(QRectF(12.8, y + 1, 3, 2.6));
    fill(p, body.subtracted(windows), c);
    // drawEllipse uses pen and brush, unlike fill, so the pen is switched off to keep the wheels
    // at their exact radius.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(7, y + 8.5), 2.4, 2.4);
    p.drawEllipse(QPointF(17, y + 8.5), 2.4, 2.4);
}

} // namespace

void drawGlyph(QPainter& p, Glyph glyph, const QRectF& target, const QColor& c)
{
    const qreal side = qMin(target.width(), target.height());
    // Every case must leave the switch by break, never by return, so that the matching restore
    // runs and the caller gets its transform, pen, brush, font and render hint back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Moves the origin to the corner of the centred square. A 40 x 24 target at (0, 0) gives side
    // 24, centre (20, 12) and origin (8, 0). This must come before the scaling, or the offset
    // would be scaled too.
    p.translate(target.center().x() - side / 2, target.center().y() - side / 2);
    p.scale(side / 24.0, side / 24.0);
    // Outline cases such as OneToOne, Printer and Clock rely on this; a brush left over from the
    // caller would fill their shapes.
    p.setBrush(Qt::NoBrush);

    switch (glyph) {
    case Glyph::Play:
        fillPolygon(p, poly({{8, 5}, {19.5, 12}, {8, 19}}), c);
        break;
    case Glyph::Pause: {
        QPainterPath path;
        path.addRoundedRect(QRectF(6.5, 5, 4, 14), 0.8, 0.8);
        path.addRoundedRect(QRectF(13.5, 5, 4, 14), 0.8, 0.8);
        fill(p, path, c);
        break;
    }
    case Glyph::Stop: {
        QPainterPath path;
        path.addRoundedRect(QRectF(6, 6, 12, 12), 1.2, 1.2);
        fill(p, path, c);
        break;
    }
    case Glyph::PreviousFile:
        // The bar and both triangles mirror NextFile about x = 12, so a change to one belongs in
        // the other as 24 - x. FrameBack and FrameForward are paired in the same way.
        fill(p, [] { QPainterPath b; b.addRect(QRectF(4, 6, 2.4, 12)); return b; }(), c);
        fillPolygon(p, poly({{13.5, 6}, {6.5, 12}, {13.5, 18}}), c);
        fillPolygon(p, poly({{20.5, 6}, {13.5, 12}, {20.5, 18}}), c);
        break;
    case Glyph::NextFile:
        fill(p, [] { QPainterPath b; b.addRect(QRectF(17.6, 6, 2.4, 12)); return b; }(), c);
        fillPolygon(p, poly({{10.5, 6}, {17.5, 12}, {10.5, 18}}), c);
        fillPolygon(p, poly({{3.5, 6}, {10.5, 12}, {3.5, 18}}), c);
        break;
    case Glyph::FrameBack:
        fillPolygon(p, poly({{14, 6}, {5, 12}, {14, 18}}), c);
        fill(p, [] { QPainterPath b; b.addRect(QRectF(16, 6, 2.6, 12)); return b; }(), c);
        break;
    case Glyph::FrameForward:
        fillPolygon(p, poly({{10, 6}, {19, 12}, {10, 18}}), c);
        fill(p, [] { QPainterPath b; b.addRect(QRectF(5.4, 6, 2.6, 12)); return b; }(), c);
        break;
    case Glyph::ZoomIn:
        magnifier(p, c, true);
        break;
    case Glyph::ZoomOut:
        magnifier(p, c, false);
        break;
    case Glyph::OneToOne: {
        p.setPen(strokePen(c, 1.6));
        p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 1.5, 1.5);
        QFont font("DejaVu Sans");
        // A pixel size is counted in painter units, so the text grows with the glyph: at side 48
        // it is 16 high.
        font.setPixelSize(8);
        font.setBold(true);
        p.setFont(font);
        p.setPen(c);
        p.drawText(QRectF(3, 5.5, 18, 13), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    case Glyph::Pan:
        p.setPen(strokePen(c, 1.8));
        // The shafts end at 5 and 19, past the bases of the heads at 6.5 and 17.5, so the heads
        // cover the round caps.
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        arrowHead(p, {12, 2.5}, 0, -1, c);
        arrowHead(p, {12, 21.5}, 0, 1, c);
        arrowHead(p, {2.5, 12}, -1, 0, c);
        arrowHead(p, {21.5, 12}, 1, 0, c);
        break;
    case Glyph::Volume:
        fillPolygon(p, poly({{3, 9}, {7, 9}, {12, 4.5}, {12, 19.5}, {7, 15}, {3, 15}}), c);
        p.setPen(strokePen(c, 1.8));
        // drawArc takes sixteenths of a degree, counter-clockwise from three o'clock: the arc runs
        // from 50 degrees below the horizontal to 50 above it.
        p.drawArc(QRectF(9, 8, 8, 8), -50 * 16, 100 * 16);
        p.drawArc(QRectF(8, 4, 14, 16), -50 * 16, 100 * 16);
        break;
    case Glyph::Setup: {
        QPainterPath gear;
        const QPointF centre(12, 12);
        const int teeth = 8;
        // Sixteen sectors of 22.5 degrees alternate between tooth (even, radius 10.5) and gap
        // (odd, 7.8). The half-step offset centres tooth 0 on angle 0, from -11.25 to 11.25
        // degrees. Each sector starts at the angle where the last one ended, so the line to p0
        // forms the flank.
        for (int i = 0; i < teeth * 2; ++i) {
            const qreal a0 = (i - 0.5) * M_PI / teeth;
            const qreal a1 = (i + 0.5) * M_PI / teeth;
            const qreal r = (i % 2 == 0) ? 10.5 : 7.8;
            const QPointF p0 = centre + QPointF(qCos(a0), qSin(a0)) * r;
            const QPointF p1 = centre + QPointF(qCos(a1), qSin(a1)) * r;
            if (i == 0)
                gear.moveTo(p0);
            else
                gear.lineTo(p0);
            gear.lineTo(p1);
        }
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(centre, 3.4, 3.4);
        fill(p, gear.subtracted(hole), c);
        break;
    }
    case Glyph::Capture: {
        QPainterPath body;
        body.addRoundedRect(QRectF(2, 7, 20, 13), 2, 2);
        body.addRect(QRectF(8, 4, 8, 4));
        QPainterPath lens;
        lens.addEllipse(QPointF(12, 13.5), 4.4, 4.4);
        QPainterPath inner;
        inner.addEllipse(QPointF(12, 13.5), 2.6, 2.6);
        // Cutting radius 4.4 and then adding back radius 2.6 leaves a clear ring 1.8 wide. The
        // order matters: united first, the inner disc would be cut away with the lens.
        fill(p, body.simplified().subtracted(lens).united(inner), c);
        break;
    }
    case Glyph::Printer: {
        QPainterPath body;
        body.addRoundedRect(QRectF(2, 9, 20, 9), 2, 2);
        QPainterPath slot;
        slot.addRect(QRectF(6, 14, 12, 8));
        fill(p, body.subtracted(slot), c);
        // The slot reaches from 14 past the body's lower edge at 18, so it is open below. The
        // sheet's outline, 0.75 to each side of its rectangle, just fits between the slot's sides.
        p.setPen(strokePen(c, 1.5));
        p.drawRect(QRectF(7, 3, 10, 5));
        p.drawRect(QRectF(7, 15, 10, 6));
        p.drawLine(QPointF(9, 18), QPointF(15, 18));
        break;
    }
    case Glyph::FolderOpen: {
        QPainterPath back;
        back.moveTo(2, 19);
        back.lineTo(2, 5);
        back.lineTo(8, 5);
        back.lineTo(10, 7);
        back.lineTo(19, 7);
        back.lineTo(19, 10);
        back.lineTo(6, 10);
        back.lineTo(2, 19);
        fill(p, back, c);
        // The flap starts at 11.5, below the back's edge at 10. That strip of background is what
        // separates the two shapes, as both have the same colour.
        fillPolygon(p, poly({{6.5, 11.5}, {23, 11.5}, {19, 19.5}, {2.5, 19.5}}), c);
        break;
    }
    case Glyph::FileOpen: {
        QPainterPath page;
        page.moveTo(5, 2);
        page.lineTo(14, 2);
        page.lineTo(19, 7);
        page.lineTo(19, 22);
        page.lineTo(5, 22);
        page.closeSubpath();
        QPainterPath fold;
        fold.moveTo(13, 2);
        fold.lineTo(13, 8);
        fold.lineTo(19, 8);
        fold.closeSubpath();
        QPainterPath lines;
        lines.addRect(QRectF(8, 12, 8, 1.6));
        lines.addRect(QRectF(8, 16, 8, 1.6));
        // The fold's diagonal runs one unit below the page's cut corner, so the subtraction leaves
        // a thin slanted edge there instead of removing the corner outright.
        fill(p, page.subtracted(fold).subtracted(lines), c);
        break;
    }
    case Glyph::Minimise:
        p.setPen(strokePen(c, 2.2));
        p.drawLine(QPointF(6, 17), QPointF(18, 17));
        break;
    case Glyph::Close:
        p.setPen(strokePen(c, 2.2));
        p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
        p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
        break;
    case Glyph::ArrowUp:
        fillPolygon(p, poly({{6, 15.5}, {12, 8.5}, {18, 15.5}}), c);
        break;
    case Glyph::ArrowDown:
        fillPolygon(p, poly({{6, 8.5}, {12, 15.5}, {18, 8.5}}), c);
        break;
    case Glyph::Sun:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
        p.setPen(strokePen(c, 1.8));
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(12, 12) + QPointF(qCos(a), qSin(a)) * 7.2,
                       QPointF(12, 12) + QPointF(qCos(a), qSin(a)) * 10);
        }
        break;
    case Glyph::Contrast: {
        p.setPen(strokePen(c, 1.8));
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        QPainterPath half;
        half.moveTo(12, 3.5);
        // arcTo counts whole degrees, not sixteenths: from the top, 180 counter-clockwise covers
        // the left half. The moveTo matches the arc's start, and closing the path draws the
        // diameter.
        half.arcTo(QRectF(3.5, 3.5, 17, 17), 90, 180);
        half.closeSubpath();
        fill(p, half, c);
        break;
    }
    case Glyph::Car:
        carBody(p, c, 7);
        break;
    case Glyph::ParkedCar: {
        carBody(p, c, 10);
        QFont font("DejaVu Sans");
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(c);
        // The car sits 3 lower than in the Car glyph, with its roof at 10, which frees the space
        // down to 9 for the letter.
        p.drawText(QRectF(0, -1, 24, 10), Qt::AlignCenter, QStringLiteral("P"));
        break;
    }
    case Glyph::Film: {
        QPainterPath strip;
        strip.addRoundedRect(QRectF(2, 4, 20, 16), 1.5, 1.5);
        QPainterPath holes;
        // The holes start at 3.6 and step by 3.7, so the fifth ends at 20.4 and both margins are
        // 1.6.
        for (int i = 0; i < 5; ++i) {
            holes.addRect(QRectF(3.6 + i * 3.7, 5.5, 2, 2));
            holes.addRect(QRectF(3.6 + i * 3.7, 16.5, 2, 2));
        }
        holes.addRect(QRectF(4, 9, 16, 6));
        fill(p, strip.subtracted(holes), c);
        break;
    }
    case Glyph::Timer:
    case Glyph::Clock:
        p.setPen(strokePen(c, 1.8));
        p.drawEllipse(QPointF(12, 13), 8.5, 8.5);
        p.drawLine(QPointF(12, 13), QPointF(12, 8));
        p.drawLine(QPointF(12, 13), QPointF(15.5, 15));
        if (glyph == Glyph::Timer)
            p.drawLine(QPointF(9.5, 2.5), QPointF(14.5, 2.5));
        break;
    case Glyph::Battery: {
        QPainterPath shell;
        shell.addRoundedRect(QRectF(2, 6, 18, 12), 1.5, 1.5);
        QPainterPath inside;
        inside.addRect(QRectF(3.8, 7.8, 14.4, 8.4));
        QPainterPath level;
        level.addRect(QRectF(5.2, 9.2, 7, 5.6));
        QPainterPath tip;
        tip.addRect(QRectF(20, 9.5, 2.5, 5));
        // The level lies wholly within the inside cut-out, so it has to be united after the
        // subtraction or it would vanish.
        fill(p, shell.subtracted(inside).united(level).united(tip), c);
        break;
    }
    case Glyph::Led:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(12, 11), 4.5, 4.5);
        p.setPen(strokePen(c, 1.6));
        p.drawLine(QPointF(10, 15), QPointF(10, 21));
        p.drawLine(QPointF(14, 15), QPointF(14, 21));
        for (int i = 0; i < 5; ++i) {
            // y grows downwards, so angles from pi to 2 pi pass over the top: five rays at left,
            // upper left, up, upper right and right. The lower side stays free for the legs.
            const qreal a = M_PI + i * M_PI / 4;
            p.drawLine(QPointF(12, 11) + QPointF(qCos(a), qSin(a)) * 7,
                       QPointF(12, 11) + QPointF(qCos(a), qSin(a)) * 9.5);
        }
        break;
    case Glyph::Warning: {
        QPainterPath triangle;
        triangle.moveTo(12, 2.5);
        triangle.lineTo(22.5, 21);
        triangle.lineTo(1.5, 21);
        triangle.closeSubpath();
        QPainterPath mark;
        mark.addRoundedRect(QRectF(10.8, 8, 2.4, 7.5), 1, 1);
        mark.addEllipse(QPointF(12, 18), 1.4, 1.4);
        fill(p, triangle.subtracted(mark), c);
        break;
    }
    }
    p.restore();
}
