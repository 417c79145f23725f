#include "video_view.h"

#include "player/player.h"
#include "player/renderer_widget.h"
#include "player/sample_handler.h"
#include "widgets/hidpi_picture.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

VideoView::VideoView(QWidget* parent)
    : QLabel(parent)
    , background(loadPicture(QStringLiteral(":/gfx_r/2012/screen.png")))
    , ownPlayer(std::make_unique<Player>())
{
    for (int c = 0; c < 2; ++c) {
        handlers[c] = std::make_unique<SampleHandler>(this);
        handlers[c]->setChannel(c);
    }
    rendererSurface = new RendererWidget(this);
}

VideoView::~VideoView()
{
    // Closing detaches the handlers before the pipeline stops.
    ownPlayer->close();
    for (auto& h : handlers)
        h.reset();
    adjuster.reset();
    ownPlayer.reset();
}

bool VideoView::loadClip(const Clip* clip)
{
    if (!clip)
        return false;
    ownPlayer->close();
    zoom = 1.0f;
    SampleHandler* const list[2] = {handlers[0].get(), handlers[1].get()};
    const bool ok = ownPlayer->open(clip, list, rendererSurface);
    if (ok) {
        fitVideo();
        emit fileOpened();
    }
    return ok;
}

void VideoView::closeClip()
{
    ownPlayer->close();
}

void VideoView::setAdjustment(int b, int c, int third)
{
    brightness = b;
    contrast = c;
    thirdValue = third;
    adjuster.setAdjustment(b, c);
}

Player* VideoView::targetPlayer() const
{
    return targetIsSecond() ? sharedPlayer : ownPlayer.get();
}

bool VideoView::targetIsSecond() const
{
    return sharedPlayer && videoShown[1];
}

void VideoView::fitVideo()
{
    const float w = float(width());
    const float h = float(height());
    const float rw = float(pictureSize.width()) / w;
    if (pictureSize.width() <= 0 || rw == 0.0f)
        return;
    const float rh = float(pictureSize.height()) / h;
    const float r = std::max(rw, rh);
    const int q = int((double(r) + 0.01) * 100.0);
    const float fitted = float(q / 100.0);
    const int dw = int(float(pictureSize.width()) / fitted);
    const int off = int((w - float(dw)) * 0.5);
    const QRect rect = off == 0 ? QRect(1, 1, int(w) - 2, int(h) - 2) : QRect(off, 1, int(w) - 2 * off, int(h) - 1);
    if (videoShown[0])
        ownPlayer->showVideo(rendererSurface, rect, false);
    if (sharedPlayer && videoShown[1])
        sharedPlayer->showVideo(rendererSurface, rect, true);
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
    const float sw = float(width()) * zoom;
    const float sh = float(height()) * zoom;
    Player* target = targetPlayer();
    const bool second = targetIsSecond();
    target->resizeVideo(rendererSurface, int(sw), int(sh), second);
    // Centred in the view's own size: the 640 x 360 of the normal layout
    // would push a full-screen picture up and to the left.
    target->moveVideo(rendererSurface, int((sw - float(width())) * -0.5), int((sh - float(height())) * -0.5), second);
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
    targetPlayer()->moveVideo(rendererSurface, qRound(anchor.x() - fx * after.width()),
                              qRound(anchor.y() - fy * after.height()), targetIsSecond());
}

bool VideoView::panTo(int left, int top)
{
    if (zoom <= 1.0f || left > 50 || top > 50)
        return false;
    if (ReferenceWidth > float(width()) * zoom + left + 50 || ReferenceHeight > float(height()) * zoom + top + 50)
        return false;
    targetPlayer()->moveVideo(rendererSurface, left, top, targetIsSecond());
    return true;
}

void VideoView::setVideoShown(bool shown)
{
    if (videoShown[0] != shown) {
        videoShown[0] = shown;
        if (shown)
            fitVideo();
        else
            ownPlayer->hideVideo(0);
    }
    if (sharedPlayer && videoShown[1] != shown) {
        videoShown[1] = shown;
        if (shown)
            fitVideo();
        else
            sharedPlayer->hideVideo(1);
    }
}

void VideoView::sampleReceived(int channel, double sampleTime, uint8_t* buffer, int length)
{
    adjuster.process(channel, sampleTime, buffer, length, ownPlayer->channelSize(channel));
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

void VideoView::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event); // the frame only: no label text or picture
    if (background.isNull())
        return;
    QPainter painter(this);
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
    fitVideo();
}

void VideoView::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    ownPlayer->hideVideo(0);
    if (sharedPlayer)
        sharedPlayer->hideVideo(1);
}
