#pragma once

#include <QIcon>
#include <array>

#include "widgets/picture_button.h"

// A button that draws one of four icons at the icon's own size, centred and clipped to the
// button. The largest size an icon is drawn at is the inherited iconSize().
class IconButton : public PictureButtonBase {
    Q_OBJECT
public:
    IconButton(QWidget* parent, const QString& normal, const QString& pressed, const QString& hover,
               const QString& disabled, int width, int height);

    bool setIcons(const QString& normal, const QString& pressed, const QString& hover, const QString& disabled);
    const QIcon& iconFor(PictureRole role) const { return icons[static_cast<int>(role)]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QIcon, 4> icons;
};
