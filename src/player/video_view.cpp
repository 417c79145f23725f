#include "video_view.h"

#include "player/player.h"
#include "player/renderer_widget.h"
#include "widgets/hidpi_picture.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

bool isOpaque(const QPixmap& picture)
{
    if (picture.isNull())
        return false;
    if (!picture.hasAlphaChannel())
        return true;
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}

} // namespace

VideoView::VideoView(QWidget* parent)
    : QLabel(parent)
    , background(loadPicture(QStringLiteral(":/gfx_r/2012/screen.png")))
    , backgroundOpaque(isOpaque(background))
{
    rendererSurface = new RendererWidget(this);
}

VideoView::~VideoView()
{
    hold(nullptr, 0);
}

void VideoView::hold(Player* player, int value)
{
    if (player == held && value == heldChannel)
        return;
    if (held)
        held->releaseChannel(heldChannel);
    held = player;
    heldChannel = value;
    if (player)
        player->holdChannel(value);
}

void VideoView::updateHold()
{
    // Only a channel on screen is worth decoding.
    if (showsVideo() && isVisible())
        hold(source, channel);
    else
        hold(nullptr, 0);
}

void VideoView::setSource(Player* player, int value)
{
    if (player == source && value == channel)
        return;
    source = player;
    channel = value;
    zoom = 1.0f;
    // The old channel's renderer may stay on this surface until another view
    // takes it; nothing of it shows here any more.
    rendererSurface->setVideoVisible(false);
    rendererSurface->presentFrame(QImage());
    updateHold();
}

QRect VideoView::fittedRect(bool* viewShaped) const
{
    const float w = float(width());
    const float h = float(height());
    const float rw = float(pictureSize.width()) / w;
    const float rh = float(pictureSize.height()) / h;
    const float r = std::max(rw, rh);
    const int q = int((double(r) + 0.01) * 100.0);
    const float fitted = float(q / 100.0);
    const int dw = int(float(pictureSize.width()) / fitted);
    const int off = int((w - float(dw)) * 0.5);
    const QRect rect = off == 0 ? QRect(1, 1, int(w) - 2, int(h) - 2) : QRect(off, 1, int(w) - 2 * off, int(h) - 1);
    // That rule stretches a picture relatively wider than the view to the
    // view's height (a 16:9 clip on a 16:10 screen, side by side halves);
    // such a picture is letterboxed instead, centred in the same inner area.
    const double picture = double(pictureSize.width()) / std::max(pictureSize.height(), 1);
    const double shown = double(rect.width()) / std::max(rect.height(), 1);
    *viewShaped = std::abs(shown / picture - 1.0) <= 0.01;
    if (*viewShaped || pictureSize.height() <= 0)
        return rect;
    const QSize inner(width() - 2, height() - 2);
    const QSize size = pictureSize.scaled(inner, Qt::KeepAspectRatio);
    return QRect(QPoint(1 + (inner.width() - size.width()) / 2, 1 + (inner.height() - size.height()) / 2), size);
}

void VideoView::fitVideo()
{
    const float rw = float(pictureSize.width()) / float(width());
    if (pictureSize.width() <= 0 || rw == 0.0f)
        return;
    bool viewShaped = true;
    const QRect rect = fittedRect(&viewShaped);
    if (showsVideo())
        source->showVideo(rendererSurface, rect, channel);
    zoom = 1.0f;
}

void VideoView::zoomStep(int steps)
{
    if (steps == 0) {
        fitVideo();
        zoom = 1.0f;
        return;
    }
    zoom = std::clamp(float(zoom + steps * 0.3), 1.0f, 4.0f);
    if (zoom <= 1.0f) {
        fitVideo();
        zoom = 1.0f;
        return;
    }
    bool viewShaped = true;
    const QRect fitted = pictureSize.width() > 0 ? fittedRect(&viewShaped) : QRect();
    if (showsVideo() && viewShaped) {
        const float sw = float(width()) * zoom;
        const float sh = float(height()) * zoom;
        source->resizeVideo(rendererSurface, int(sw), int(sh), channel);
        // Centred in the view's own size: the 640 x 360 of the normal layout
        // would push a full-screen picture up and to the left.
        source->moveVideo(rendererSurface, int((sw - float(width())) * -0.5), int((sh - float(height())) * -0.5),
                          channel);
    } else if (showsVideo()) {
        // A letterboxed picture grows with its own proportions, about the
        // view's centre.
        const int sw = int(float(fitted.width()) * zoom);
        const int sh = int(float(fitted.height()) * zoom);
        source->resizeVideo(rendererSurface, sw, sh, channel);
        source->moveVideo(rendererSurface, (width() - sw) / 2, (height() - sh) / 2, channel);
    }
    setFocus();
}

void VideoView::zoomAt(int steps, QPointF anchor)
{
    const QRect before = rendererSurface->geometry();
    const float old = zoom;
    zoomStep(steps);
    const QRect after = rendererSurface->geometry();
    if (zoom <= 1.0f || zoom == old || before.isEmpty() || after.size() == before.size())
        return;
    // The anchor's place as a fraction of the picture, the same before and after.
    const double fx = (anchor.x() - before.x()) / before.width();
    const double fy = (anchor.y() - before.y()) / before.height();
    if (showsVideo())
        source->moveVideo(rendererSurface, qRound(anchor.x() - fx * after.width()),
                          qRound(anchor.y() - fy * after.height()), channel);
}

bool VideoView::panTo(int left, int top)
{
    if (zoom <= 1.0f || left > 50 || top > 50)
        return false;
    if (ReferenceWidth > float(width()) * zoom + left + 50 || ReferenceHeight > float(height()) * zoom + top + 50)
        return false;
    if (showsVideo())
        source->moveVideo(rendererSurface, left, top, channel);
    return true;
}

void VideoView::setVideoShown(bool shown)
{
    if (videoShown == shown)
        return;
    videoShown = shown;
    updateHold();
    if (shown)
        fitVideo();
    else
        rendererSurface->setVideoVisible(false);
}

void VideoView::mousePressEvent(QMouseEvent* event)
{
    if (!panEnabled)
        return;
    pressPos = lastPos = event->position().toPoint();
}

void VideoView::mouseMoveEvent(QMouseEvent* event)
{
    if (!panEnabled)
        return;
    const QPoint pos = event->position().toPoint();
    const int dx = pos.x() - lastPos.x();
    const int dy = pos.y() - lastPos.y();
    if (dx > -3 && dx < 3 && dy > -3 && dy < 3)
        return;
    if (panTo(pos.x() - pressPos.x(), pos.y() - pressPos.y()))
        lastPos = pos;
}

void VideoView::setInset(bool on)
{
    if (inset == on)
        return;
    inset = on;
    // An inset covers every pixel it has with its border and its background,
    // so Qt need not paint the view under it each time that view's picture
    // changes, nor paint it with that view's picture.
    setAttribute(Qt::WA_OpaquePaintEvent, on && backgroundOpaque);
    update();
}

void VideoView::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event); // the frame only: no label text or picture
    QPainter painter(this);
    if (inset) {
        painter.setPen(QColor(200, 200, 200));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (!background.isNull())
        painter.drawPixmap(QRect(1, 1, width() - 2, height() - 2), background);
}

void VideoView::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fitVideo();
}

void VideoView::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    updateHold();
    fitVideo();
}

void VideoView::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    updateHold();
    rendererSurface->setVideoVisible(false);
}
