#pragma once

#include <QLabel>
#include <QTimer>

// A short text over the video (the new speed, a clip that was skipped) that
// hides itself after a while. It takes no input, so the video under it
// stays clickable. GUI thread only.
class OnScreenNote : public QLabel {
    Q_OBJECT
public:
    explicit OnScreenNote(QWidget* parent);

    // Shows `text` with its top-left corner at `corner` for `ms`
    // milliseconds, replacing what was shown.
    void showText(const QString& text, QPoint corner, int ms);

private:
    QTimer hideTimer;
};
