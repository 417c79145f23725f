#pragma once

#include <QList>
#include <QPixmap>

#include "widgets/picture_button.h"

// A button drawn as one picture stretched over it with its text on top. The owner sets its
// geometry; the width and height given at construction are not used.
class IconToolButton : public PictureButtonBase {
    Q_OBJECT
public:
    IconToolButton(QWidget* parent, const QString& normal, const QString& pressed, const QString& hover,
                   const QString& disabled, int width, int height);

    const QPixmap& pictureFor(PictureRole role) const { return pictures.at(static_cast<int>(role)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QPixmap> pictures;
};
