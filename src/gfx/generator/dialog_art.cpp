// Backgrounds of the eight option dialogs. The scales, dots and their labels
// are drawn from the same rows the dialogs hit-test, so a label always stands
// over the box that chooses it.
#include "gfx/generator/art_set.h"
#include "gfx/generator/art_style.h"

#include <QPainter>

using namespace art;

namespace {

constexpr int DialogHeaderHeight = 40;

QImage dialogBase(const DialogFrame& frame, Glyph symbol)
{
    QImage image = blankImage(frame.size, look::Background);
    QPainter p(&image);
    paintHeaderBand(p, frame.size.w, DialogHeaderHeight);
    p.setPen(look::Line);
    p.drawRect(0, 0, frame.size.w - 1, frame.size.h - 1);
    paintSymbolTile(p, QRectF(20, 9, 26, 26), symbol);
    paintButtonSocket(p, frame.ok);
    paintButtonSocket(p, frame.cancel);
    return image;
}

QPointF markCentre(const DialogChoice& c)
{
    return toRectF(c.mark()).center();
}

// A horizontal scale: a track through the marks, a dot at every choice and,
// where the row has them, labels centred over the choices' hit boxes.
// `labelTop` and `labelHeight` place the labels; by default just above the mark.
void paintScale(QPainter& p, const DialogRow& row, int labelTop, int labelHeight)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF first = markCentre(row.choices[0]);
    const QPointF last = markCentre(row.choices[row.count - 1]);
    p.setPen(QPen(QColor(34, 34, 34), 2));
    p.drawLine(first, last);
    for (int k = 0; k < row.count; ++k)
        paintOptionDot(p, toRectF(row.choices[k].mark()));
    p.setFont(look::latinFont(10));
    for (int k = 0; k < row.count; ++k) {
        const DialogChoice& c = row.choices[k];
        if (!c.label)
            continue;
        const int cx = c.hit.centerX();
        p.setPen(look::TextDim);
        // A typographic minus: the hyphen of the table reads as a dash at this size.
        QString label = QString::fromLatin1(c.label);
        label.replace(QLatin1Char('-'), QChar(0x2212));
        p.drawText(QRectF(cx - 24, labelTop, 48, labelHeight), Qt::AlignHCenter | Qt::AlignVCenter, label);
    }
}

// Labels inside the tall hit boxes, above the mark.
void paintBoxedScale(QPainter& p, const DialogRow& row)
{
    const DialogChoice& c = row.choices[0];
    paintScale(p, row, c.hit.y + 1, c.markY - c.hit.y - 2);
}

// Labels just above the 20 px hit boxes.
void paintOpenScale(QPainter& p, const DialogRow& row)
{
    const DialogChoice& c = row.choices[0];
    paintScale(p, row, c.hit.y - 14, 13);
}

void paintDotsOnly(QPainter& p, const DialogRow& row)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int k = 0; k < row.count; ++k)
        paintOptionDot(p, toRectF(row.choices[k].mark()));
}

QImage videoAdjust()
{
    QImage image = dialogBase(DialogVideoAdjust, Glyph::Film);
    QPainter p(&image);
    drawGlyph(p, Glyph::Sun, QRectF(22, DialogBrightnessRow.choices[0].markY - 4, 22, 22), look::TextDim);
    drawGlyph(p, Glyph::Contrast, QRectF(22, DialogContrastRow.choices[0].markY - 4, 22, 22), look::TextDim);
    paintOpenScale(p, DialogBrightnessRow);
    paintOpenScale(p, DialogContrastRow);
    return image;
}

QImage videoOverwrite()
{
    QImage image = dialogBase(DialogVideoOverwrite, Glyph::Film);
    QPainter p(&image);
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            p.fillRect(QRect(40, DialogOverwriteTextY[i] - 6, DialogVideoOverwrite.size.w - 80, 1), look::LineSoft);
        paintDotsOnly(p, DialogOverwriteRows[i]);
    }
    return image;
}

QImage shockDetail()
{
    QImage image = dialogBase(DialogShockDetail, Glyph::Car);
    QPainter p(&image);
    drawGlyph(p, Glyph::Car, QRectF(24, 66, 24, 22), look::TextDim);
    drawGlyph(p, Glyph::ParkedCar, QRectF(24, 147, 24, 22), look::TextDim);
    paintOpenScale(p, DialogShockNormalRow);
    paintOpenScale(p, DialogShockParkingRow);
    return image;
}

QImage batteryDialog(const DialogFrame& frame, Glyph symbol, const DialogRow& row)
{
    QImage image = dialogBase(frame, symbol);
    QPainter p(&image);
    paintBoxedScale(p, row);
    return image;
}

QImage securityLed()
{
    QImage image = dialogBase(DialogSecurityLed, Glyph::Led);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF top = markCentre(DialogSecurityColumn.choices[0]);
    const QPointF bottom = markCentre(DialogSecurityColumn.choices[DialogSecurityColumn.count - 1]);
    p.setPen(QPen(QColor(34, 34, 34), 2));
    p.drawLine(top, bottom);
    paintDotsOnly(p, DialogSecurityColumn);
    return image;
}

QImage memoryWarning()
{
    QImage image = dialogBase(DialogMemoryWarning, Glyph::Warning);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF message = toRectF(DialogWarningMessage).adjusted(-10, -8, 10, 8);
    p.setPen(QPen(QColor(200, 200, 200), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(message.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    return image;
}

} // namespace

void addDialogArt(ArtSet& set)
{
    const auto add = [&](const DialogFrame& frame, const QImage& image) {
        set.addPicture(QLatin1String(frame.background), image);
    };
    add(DialogVideoAdjust, videoAdjust());
    add(DialogVideoOverwrite, videoOverwrite());
    add(DialogShockDetail, shockDetail());
    add(DialogBatteryTimer, batteryDialog(DialogBatteryTimer, Glyph::Timer, DialogTimerRow));
    add(DialogBattery12V, batteryDialog(DialogBattery12V, Glyph::Battery, DialogBattery12Row));
    add(DialogBattery24V, batteryDialog(DialogBattery24V, Glyph::Battery, DialogBattery24Row));
    add(DialogSecurityLed, securityLed());
    add(DialogMemoryWarning, memoryWarning());
}
