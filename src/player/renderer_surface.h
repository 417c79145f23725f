#pragma once

#include <QImage>
#include <QRect>

class QObject;

// The place where a video renderer draws: a rectangle inside a view that
// shows the newest frame of one channel. The widget that implements it lives
// in the UI library; the player only sees this interface.
//
// Threads: every operation is called on the GUI thread.
class RendererSurface {
public:
    virtual ~RendererSurface() = default;

    // The object that carries the surface's lifetime, so a renderer can tell
    // when the surface is gone.
    virtual QObject* surfaceObject() = 0;

    virtual void setVideoGeometry(const QRect& rect) = 0;
    virtual void moveVideo(int left, int top) = 0;
    virtual void resizeVideo(int width, int height) = 0;
    virtual void setVideoVisible(bool visible) = 0;
    virtual QRect videoGeometry() const = 0;
    virtual bool isVideoVisible() const = 0;

    // The newest frame to show (Format_RGB32); a null image clears it.
    virtual void presentFrame(const QImage& frame) = 0;
};
