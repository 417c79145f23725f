/*
 * Loads its four pictures once, in the order pictureFor numbers the roles, and paints the current
 * one; unlike the size of a picture button fitted to its picture, its own is untouched.
 */
#include "widgets/icon_tool_button.h"

#include "widgets/hidpi_picture.h"
#include "widgets/interface_font.h"

IconToolButton::IconToolButton(QWidget* parent, const QString& normal, const QString& pressed,
                               const QString& hover, const QString& disabled, int, int)
    : PictureButtonBase(parent)
    , pictures{loadPicture(normal), loadPicture(pressed), loadPicture(hover), loadPicture(disabled)}
{
    setFont(interfaceFont(9, QFont::Normal));
}

void IconToolButton::paintEvent(QPaintEvent*)
{
    paintStretchedPicture(*this, pictureFor(currentRole()));
}
