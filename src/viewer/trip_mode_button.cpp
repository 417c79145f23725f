/*
 * Draws the checkable trip mode button by hand: a rounded box with three short bars over a line.
 * The checked, hovered and pressed states pick the colours at each paint.
 */
#include "viewer/trip_mode_button.h"

#include <QPainter>

namespace {
const QColor kFrame(62, 62, 59);
const QColor kIdle(150, 150, 150);
const QColor kHover(210, 210, 210);
const QColor kLit(90, 200, 255);
}

TripModeButton::TripModeButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // A click does not take the keyboard focus from the widget that has it.
    setFocusPolicy(Qt::NoFocus);
}

void TripModeButton::enterEvent(QEnterEvent* event)
{
    hovered = true;
    // The colour depends on hovered, so a change needs a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void TripModeButton::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TripModeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the 1 px outline falls on whole pixels and is not cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor ink = isChecked() ? kLit : hovered ? kHover : kIdle;
    p.setPen(QPen(isChecked() ? kLit : kFrame, 1));
    p.setBrush(isDown() ? QColor(30, 30, 30) : QColor(7, 7, 7));
    p.drawRoundedRect(box, 3, 3);
    // Three clips end to end, one line through them.
    const qreal y = height() / 2.0;
    const qreal left = 5, right = width() - 5;
    const qreal third = (right - left) / 3.0;
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // At a width of 40 each third is 10: bars 8 wide start at 6, 16 and 26, leaving gaps of 2.
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(left + i * third + 1, y - 4, third - 2, 3));
    p.drawRect(QRectF(left, y + 2, right - left, 1.5));
}
