/*
 * Lays a short text over the picture and takes it away again. say() works out a corner and passes
 * it to showText(), which restarts one single-shot timer, so a new note also replaces the time its
 * predecessor had left.
 */
#include "on_screen_note.h"

namespace {
// From the anchor's corner, clear of the picture's edge.
constexpr QPoint kInset(12, 12);
}

OnScreenNote::OnScreenNote(QWidget* parent, QWidget* anchor)
    : QLabel(parent)
    , anchor(anchor)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel { color: rgb(235,235,235); background: rgba(0,0,0,170);"
                                 " border: 1px solid rgb(90,90,90); padding: 4px 8px;"
                                 " font-family: \"Segoe UI\", Arial, \"Noto Sans\", \"Noto Sans CJK KR\";"
                                 " font-size: 11pt; }"));
    setWordWrap(false);
    hideTimer.setSingleShot(true);
    connect(&hideTimer, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void OnScreenNote::say(const QString& text, int ms)
{
    // geometry() is in the coordinates of the anchor's parent and move() in those of this label's
    // parent, so the corners match when both share one.
    showText(text, (anchor ? anchor->geometry().topLeft() : QPoint()) + kInset, ms);
}

void OnScreenNote::showText(const QString& text, QPoint corner, int ms)
{
    setText(text);
    adjustSize();
    move(corner);
    show();
    raise();
    hideTimer.start(ms);
}
