#pragma once

#include <QImage>
#include <QSize>

// The RGB picture of one video channel: R, G, B bytes per pixel (RGB888).
// It can be filled only when its rows need no filler bytes (width a
// multiple of 4), because the conversion writes width * height * 3 bytes.
using Frame = QImage;

// A black frame of the given size, or a null frame for an empty size.
inline Frame makeBlackFrame(QSize size)
{
    if (size.isEmpty())
        return Frame();
    Frame frame(size, QImage::Format_RGB888);
    frame.fill(0);
    return frame;
}
