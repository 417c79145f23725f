/*
 * Turns a raw axis reading into a trace height and a speed into a drawn dial. Pictures::load()
 * gathers the images once; drawDial() then asks dialFace() which segments and digits to show, and
 * inDial() maps each part's panel box into the target. With no meter picture the dial is skipped,
 * while graphY() and dialFace() need no pictures.
 */
#include "gfx/panel_drawing.h"

#include "gfx/art_tables.h"

#include <QFile>
#include <QPainter>

#include <cmath>

namespace PanelDrawing {

// The sign is lost, so 380 and -380 both land 36 px below the baseline; the result is capped at
// PanelGraphLowest.
int graphY(qint16 v)
{
    const double y = art::PanelGraphBaseline + std::fabs(v / 38.0) * 36.0 / 5.0 * 0.5;
    return y >= art::PanelGraphLowest ? art::PanelGraphLowest : int(y);
}

// 87 gives 8 lit and blank, 8, 7; 105 gives 10 lit and 1, 0, 5, its zero kept because a hundred
// precedes it.
DialFace dialFace(int s)
{
    DialFace f;
    f.lit = qBound(0, s / 10, art::PanelSpeedSegmentCount);
    const int hundreds = s / 100 % 10;
    const int tens = s / 10 % 10;
    f.digits[0] = hundreds != 0 ? hundreds : -1;
    f.digits[1] = tens != 0 || hundreds != 0 ? tens : -1;
    f.digits[2] = s % 10;
    return f;
}

namespace {

QImage picture(const QString& name)
{
    const QString path = QLatin1String(art::PicturePrefix) + name;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString twice = path.left(dot) + QLatin1String("@2x") + path.mid(dot);
    QImage i(QFile::exists(twice) ? twice : path);
    return i.isNull() ? i : i.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QRectF inDial(const art::Box& b, const QRectF& target)
{
    // Scales each axis separately: at twice the meter's width, a box 10 px from its left edge
    // lands 20 px from the target's.
    const double sx = target.width() / art::PanelSpeedMeter.w, sy = target.height() / art::PanelSpeedMeter.h;
    return QRectF(target.x() + (b.x - art::PanelSpeedMeter.x) * sx, target.y() + (b.y - art::PanelSpeedMeter.y) * sy,
                  b.w * sx, b.h * sy);
}

} // namespace

Pictures Pictures::load()
{
    Pictures p;
    p.meter = picture(QStringLiteral("speed_meter1.png"));
    // The lists stay empty, so hasDial() is false.
    if (p.meter.isNull())
        return p;
    p.gpsOn = picture(QStringLiteral("gps_on.png"));
    p.kmh = picture(QStringLiteral("km.png"));
    p.mph = picture(QStringLiteral("mph.png"));
    p.shockGauge = picture(QStringLiteral("shock_gage2.png"));
    for (int i = 1; i <= art::PanelSpeedSegmentCount; ++i)
        p.segments.append(picture(QStringLiteral("s%1.png").arg(i)));
    for (int i = 0; i <= 9; ++i)
        p.digits.append(picture(QStringLiteral("%1.png").arg(i)));
    return p;
}

void drawDial(QPainter& painter, const QRectF& target, const Pictures& pictures, int speed, SpeedUnit unit, bool gps)
{
    // Also guards the at() calls below, which need full lists.
    if (!pictures.hasDial())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, pictures.meter);
    if (gps && !pictures.gpsOn.isNull())
        painter.drawImage(inDial(art::PanelGpsOn, target), pictures.gpsOn);
    const QImage& unitPicture = unit == SpeedUnit::Kmh ? pictures.kmh : pictures.mph;
    painter.drawImage(inDial(unit == SpeedUnit::Kmh ? art::PanelUnitKmh : art::PanelUnitMph, target), unitPicture);
    const DialFace f = dialFace(speed);
    for (int i = 0; i < f.lit; ++i)
        painter.drawImage(inDial(art::PanelSpeedSegments[i], target), pictures.segments.at(i));
    // Skips blanks, and the negative digits a negative speed yields.
    for (int slot = 0; slot < 3; ++slot)
        if (f.digits[slot] >= 0 && f.digits[slot] <= 9)
            painter.drawImage(inDial(art::PanelSpeedDigits[slot], target), pictures.digits.at(f.digits[slot]));
    painter.restore();
}

} // namespace PanelDrawing
