/*
 * Chooses which of four pictures a tool button shows, and paints a picture with the button's text
 * on top. The press and release handlers maintain pressHeld, pictureState() uses it to correct the
 * style state, and pictureRoleFor() turns the result into a role.
 */
#include "widgets/picture_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionToolButton>

PictureRole pictureRoleFor(QStyle::State state)
{
    // Tested first, so a disabled button under the pointer is still Disabled.
    if (!(state & QStyle::State_Enabled))
        return PictureRole::Disabled;
    if (!(state & QStyle::State_MouseOver))
        return PictureRole::Normal;
    if (state & (QStyle::State_Sunken | QStyle::State_On))
        return PictureRole::Pressed;
    return PictureRole::Hover;
}

PictureButtonBase::PictureButtonBase(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
}

QStyle::State PictureButtonBase::pictureState() const
{
    QStyleOptionToolButton option;
    initStyleOption(&option);
    if (pressHeld && !isDown())
        option.state &= ~QStyle::State_MouseOver;
    return option.state;
}

void PictureButtonBase::mousePressEvent(QMouseEvent* event)
{
    QToolButton::mousePressEvent(event);
    // Read after the base class has handled the press, because that call sets the down state.
    pressHeld = isDown();
}

void PictureButtonBase::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared before the base class can emit clicked(): by then the button is up and would count
    // as dragged off.
    pressHeld = false;
    QToolButton::mouseReleaseEvent(event);
}

void paintStretchedPicture(QToolButton& button, const QPixmap& picture)
{
    QPainter painter(&button);
    if (!picture.isNull())
        painter.drawPixmap(button.rect(), picture);
    // A disabled button says so in its text too: many share one picture for
    // their normal and disabled look.
    painter.setPen(button.isEnabled() ? QColor(200, 200, 200) : QColor(105, 105, 105));
    if (!button.text().isEmpty()) {
        painter.setFont(button.font());
        painter.drawText(button.rect(), Qt::AlignCenter, button.text());
    }
}
