#include "renderer_widget.h"

#include <QPainter>

RendererWidget::RendererWidget(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void RendererWidget::presentFrame(const QImage& value)
{
    frame = value;
    // Opaque while a frame covers the whole rectangle: Qt then skips
    // painting what lies beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, !frame.isNull());
    update();
}

void RendererWidget::paintEvent(QPaintEvent*)
{
    if (frame.isNull())
        return; // no clip: the view's background shows through
    QPainter painter(this);
    if (frame.size() == size()) {
        painter.drawImage(0, 0, frame);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), frame);
}
