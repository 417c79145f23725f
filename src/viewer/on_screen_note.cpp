/*
 * Shows a styled label over its parent and hides it when a single-shot timer runs out; the label
 * is reused for each text.
 */
#include "on_screen_note.h"

OnScreenNote::OnScreenNote(QWidget* parent)
    : QLabel(parent)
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

void OnScreenNote::showText(const QString& text, QPoint corner, int ms)
{
    setText(text);
    adjustSize();
    move(corner);
    show();
    raise();
    // Starting a running timer restarts it, so a new text gets its full time, not the remainder of
    // the previous one.
    hideTimer.start(ms);
}
