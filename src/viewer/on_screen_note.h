#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>

// A short text over the video (the new speed, a clip that was skipped) that
// hides itself after a while. It takes no input, so the video under it
// stays clickable. The rooms of the viewer say their notes through it.
// GUI thread only.
class OnScreenNote : public QLabel {
    Q_OBJECT
public:
    // `anchor`: the widget whose top-left corner say() writes beside (the
    // large picture); none places the note at the parent's corner.
    explicit OnScreenNote(QWidget* parent, QWidget* anchor = nullptr);

    // Shows `text` near the anchor's top-left corner for `ms` milliseconds,
    // replacing what was shown.
    void say(const QString& text, int ms);
    // Shows `text` with its top-left corner at `corner` for `ms`
    // milliseconds, replacing what was shown.
    void showText(const QString& text, QPoint corner, int ms);

private:
    QPointer<QWidget> anchor;
    QTimer hideTimer;
};
