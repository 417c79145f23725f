#pragma once

#include <cstdint>

// YUY2 (Y0 U Y1 V per pixel pair) routines, BT.601 studio range, integer
// arithmetic only. brightness is an offset added to the luma, contrast a
// percentage applied to (Y - 16). Any thread; no state.

// Converts (width * height) / 2 pixel pairs into R G B bytes, 6 per pair.
void yuy2ToRgb24(uint8_t* destination, const uint8_t* source, int width, int height,
                 int brightness, int contrast);

// Adjusts length / 4 pixel pairs in place: the pixels are converted to RGB with
// brightness and contrast, then back to YUY2 (chroma from the pair's average).
void adjustYuy2(uint8_t* buffer, int length, int brightness, int contrast);

// The plain conversion (brightness 0, contrast 100) of a YUY2 picture into
// 32-bit pixels B G R 255 in memory order (QImage::Format_RGB32), row by row
// with the given strides in bytes. An odd width uses the first pixel of the
// last pair. The same colours as yuy2ToRgb24 gives.
void yuy2ToRgb32(uint8_t* destination, int destinationStride, const uint8_t* source, int sourceStride, int width,
                 int height);

// The three planes of an I420 picture (chroma at half the width and height,
// rounded up), with their row strides in bytes.
struct I420Planes {
    const uint8_t* y;
    int yStride;
    const uint8_t* u;
    int uStride;
    const uint8_t* v;
    int vStride;
};

// The plain conversion of an I420 picture into 32-bit pixels like
// yuy2ToRgb32: every chroma sample serves its 2 x 2 pixels, so a picture
// gives the colours its YUY2 repacking (chroma rows repeated) gives.
void i420ToRgb32(uint8_t* destination, int destinationStride, const I420Planes& source, int width, int height);

// The picture shown at another size: two-tap bilinear scaling of each plane
// with the sample positions of GStreamer's "bilinear" scaler (across a row
// the end samples meet, down a column the sample centres), then the plain
// conversion of i420ToRgb32. Luma
// and chroma planes scale on their own, with 7-bit weights: a row is
// blended vertically, rounded to 8 bits, then blended horizontally.
// Downscaling by more than 2 skips samples (aliases) as that scaler does.
//
// An I420 picture of sourceWidth x sourceHeight to width x height.
void scaleI420ToRgb32(uint8_t* destination, int destinationStride, int width, int height, const I420Planes& source,
                      int sourceWidth, int sourceHeight);
// A YUY2 picture likewise: luma at full width, chroma pairs at half width,
// both at full height; converted as yuy2ToRgb32 converts.
void scaleYuy2ToRgb32(uint8_t* destination, int destinationStride, int width, int height, const uint8_t* source,
                      int sourceStride, int sourceWidth, int sourceHeight);
