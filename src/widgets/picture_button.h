#pragma once

#include <QStyle>
#include <QToolButton>

// The four pictures of a picture button, in the order the constructors take them.
enum class PictureRole : int { Normal = 0, Pressed = 1, Hover = 2, Disabled = 3 };

// Which picture a button in style `state` shows. Pressed and hover need the pointer over
// the button; without it the button shows its normal picture, even pressed or toggled on.
PictureRole pictureRoleFor(QStyle::State state);

// Common ground of the picture buttons: automatic raising on, so the style reports the
// pointer over the button, and the state the pictures are chosen from.
class PictureButtonBase : public QToolButton {
    Q_OBJECT
public:
    explicit PictureButtonBase(QWidget* parent);

    // The style state of the button as painting sees it, with the pointer taken as
    // outside while a held press has been dragged off the button.
    QStyle::State pictureState() const;
    // The picture painting uses now.
    virtual PictureRole currentRole() const { return pictureRoleFor(pictureState()); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Qt keeps a pressed button "under the mouse" until the release even after the pointer
    // has left it; the button is then held but no longer down.
    bool pressHeld = false;
};

// Paints `picture` stretched over the whole button and the button's text centred on it in
// light grey (dark grey while disabled) with the button's font. A null picture draws nothing.
void paintStretchedPicture(QToolButton& button, const QPixmap& picture);
