#pragma once

#include <QImage>
#include <QSize>

#include <cstdlib>

// The RGB picture of one video channel: R, G, B bytes per pixel (RGB888).
// It can be filled only when its rows need no filler bytes (width a
// multiple of 4), because the conversion writes width * height * 3 bytes.
using Frame = QImage;

// A black frame of the given size, or a null frame for an empty size.
inline Frame makeBlackFrame(QSize size)
{
    if (size.isEmpty())
        return Frame();
    // Zeroed by the allocator: pages it maps afresh are zero without being
    // written (one it takes from the heap it zeroes by hand).
    const qsizetype stride = (qsizetype(size.width()) * 3 + 3) & ~qsizetype(3);
    void* data = std::calloc(size_t(stride) * size_t(size.height()), 1);
    if (!data)
        return Frame();
    return Frame(static_cast<uchar*>(data), size.width(), size.height(), stride, QImage::Format_RGB888, std::free,
                 data);
}
