/*
 * Holds four icons and paints the one for the button's state, centred and never enlarged. setIcons
 * turns pictures that do not load into null icons, and paintEvent relies on that to decide whether
 * there is something to draw.
 */
#include "widgets/icon_button.h"

#include "widgets/hidpi_picture.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

IconButton::IconButton(QWidget* parent, const QString& normal, const QString& pressed, const QString& hover,
                       const QString& disabled, int width, int height)
    : PictureButtonBase(parent)
{
    setIcons(normal, pressed, hover, disabled);
    setIconSize(QSize(width, height));
}

bool IconButton::setIcons(const QString& normal, const QString& pressed, const QString& hover,
                          const QString& disabled)
{
    // QIcon of a missing file is not null by itself; only a loadable picture makes an icon.
    const auto load = [](const QString& path) {
        const QPixmap picture = loadPicture(path);
        return picture.isNull() ? QIcon() : QIcon(picture);
    };
    icons = {load(normal), load(pressed), load(hover), load(disabled)};
    update();
    return true;
}

void IconButton::paintEvent(QPaintEvent*)
{
    // Normal and pressed are both required: without either one nothing is painted, even in another
    // state.
    if (iconFor(PictureRole::Normal).isNull() || iconFor(PictureRole::Pressed).isNull())
        return;
    QStyle::State state = pictureState();
    // Pressed and hover pictures belong to the raised look of automatic raising.
    if (!(state & QStyle::State_AutoRaise))
        state &= ~QStyle::State_MouseOver;
    const QIcon& chosen = iconFor(pictureRoleFor(state));
    // The request is bounded by button and icon size: a 40x20 button with icon size 24x24 asks for
    // 24x20. The mode stays Normal so that Qt does not grey the icon; the disabled look has a
    // picture of its own.
    const QPixmap pixmap = chosen.pixmap(size().boundedTo(iconSize()), devicePixelRatio(), QIcon::Normal, QIcon::Off);
    if (pixmap.isNull())
        return;
    // The pixmap may be smaller than asked for, so centring uses its real logical size.
    const QSize drawn = pixmap.deviceIndependentSize().toSize();
    const QRect target = QStyle::alignedRect(QApplication::layoutDirection(), Qt::AlignCenter, drawn, rect());
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawPixmap(target, pixmap);
}
