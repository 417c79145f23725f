/*
 * Keeps four pictures, paints the one for the current role and answers tooltip events from its own
 * text. Both constructors end in setPictures, which can be called again later to swap the pictures
 * and the size.
 */
#include "widgets/clear_button.h"

#include <QHelpEvent>
#include <QToolTip>

#include "widgets/hidpi_picture.h"
#include "widgets/interface_font.h"

ClearButton::ClearButton(QWidget* parent, const QString& normal, const QString& pressed, const QString& hover,
                         const QString& disabled, const QString& tipText)
    : PictureButtonBase(parent)
    , tipText(tipText)
{
    setFont(interfaceFont(10, QFont::DemiBold));
    setPictures(normal, pressed, hover, disabled);
}

ClearButton::ClearButton(QWidget* parent, const QString& normal, const QString& pressed, const QString& hover,
                         const QString& disabled)
    : ClearButton(parent, normal, pressed, hover, disabled, QString())
{
}

bool ClearButton::setPictures(const QString& normal, const QString& pressed, const QString& hover,
                              const QString& disabled)
{
    // pictureFor uses the role's number as index, so this order has to match PictureRole.
    pictures = {loadPicture(normal), loadPicture(pressed), loadPicture(hover), loadPicture(disabled)};
    // The logical size keeps a double-resolution picture from doubling the button.
    resize(logicalSize(pictures[0]));
    update();
    return true;
}

bool ClearButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !tipText.isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tipText, this);
        return true;
    }
    // Past the tool button's own handling on purpose: the tool button would show its
    // tooltip property, and this button has only tipText.
    return QWidget::event(event);
}

void ClearButton::paintEvent(QPaintEvent*)
{
    // currentRole gives Hover while latched is set, before the base class is asked.
    paintStretchedPicture(*this, pictureFor(currentRole()));
}
