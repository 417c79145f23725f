#pragma once

#include <QPixmap>
#include <QString>
#include <array>

#include "widgets/picture_button.h"

// A button drawn as one picture stretched over it with its text on top, and with a tooltip
// of its own. The button takes the size of its normal picture.
class ClearButton : public PictureButtonBase {
    Q_OBJECT
public:
    ClearButton(QWidget* parent, const QString& normal, const QString& pressed, const QString& hover,
                const QString& disabled, const QString& tipText);
    ClearButton(QWidget* parent, const QString& normal, const QString& pressed, const QString& hover,
                const QString& disabled);

    // Loads the four pictures and resizes the button to the normal picture.
    bool setPictures(const QString& normal, const QString& pressed, const QString& hover, const QString& disabled);
    const QPixmap& pictureFor(PictureRole role) const { return pictures[static_cast<int>(role)]; }
    PictureRole currentRole() const override { return latched ? PictureRole::Hover : PictureButtonBase::currentRole(); }

    // Shown as tooltip when not empty; no tooltip at all when empty.
    QString tipText;
    // Set by the owner (who repaints) to show the hover picture whatever the state.
    bool latched = false;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QPixmap, 4> pictures;
};
