#pragma once

#include "player/renderer_surface.h"

#include <QImage>
#include <QWidget>

// The surface a view's video is drawn on: a child widget of the view whose
// geometry the player sets (fitting, zoom and pan move and resize it) and
// which paints the newest frame of its channel into its whole rectangle.
// Mouse events pass through to the view underneath. GUI thread only.
class RendererWidget : public QWidget, public RendererSurface {
    Q_OBJECT
public:
    explicit RendererWidget(QWidget* parent);

    QObject* surfaceObject() override { return this; }
    void setVideoGeometry(const QRect& rect) override { setGeometry(rect); }
    void moveVideo(int left, int top) override { move(left, top); }
    void resizeVideo(int width, int height) override { resize(width, height); }
    void setVideoVisible(bool visible) override { setVisible(visible); }
    QRect videoGeometry() const override { return geometry(); }
    bool isVideoVisible() const override { return !isHidden(); }
    void presentFrame(const QImage& frame) override;

    const QImage& currentFrame() const { return frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame;
};
