#include "pixel_routines.h"

#include <algorithm>

// The loops below are written for the auto-vectoriser: fixed-width integer
// math per pair, no calls, no branches but min/max. The division by 100
// truncates toward zero exactly as the formula asks; the compiler turns it
// into a multiply by a constant.

namespace {

inline int clampByte(int v)
{
    return std::min(255, std::max(0, v));
}

inline int lumaTerm(int y, int brightness, int contrast)
{
    return 298 * (((y - 16) * contrast) / 100 + brightness);
}

} // namespace

void yuy2ToRgb24(uint8_t* __restrict destination, const uint8_t* __restrict source, int width,
                 int height, int brightness, int contrast)
{
    if (width <= 0 || height <= 0)
        return;
    const long pairs = (static_cast<long>(width) * height) / 2;
    for (long i = 0; i < pairs; ++i) {
        const uint8_t* s = source + 4 * i;
        uint8_t* d = destination + 6 * i;
        const int l0 = lumaTerm(s[0], brightness, contrast);
        const int l1 = lumaTerm(s[2], brightness, contrast);
        const int dd = s[1] - 128;
        const int e = s[3] - 128;
        const int r = 409 * e + 128;
        const int g = -100 * dd - 208 * e + 128;
        const int b = 516 * dd + 128;
        d[0] = static_cast<uint8_t>(clampByte((l0 + r) >> 8));
        d[1] = static_cast<uint8_t>(clampByte((l0 + g) >> 8));
        d[2] = static_cast<uint8_t>(clampByte((l0 + b) >> 8));
        d[3] = static_cast<uint8_t>(clampByte((l1 + r) >> 8));
        d[4] = static_cast<uint8_t>(clampByte((l1 + g) >> 8));
        d[5] = static_cast<uint8_t>(clampByte((l1 + b) >> 8));
    }
}

void adjustYuy2(uint8_t* __restrict buffer, int length, int brightness, int contrast)
{
    if (length <= 0)
        return;
    const int groups = length / 4;
    for (int i = 0; i < groups; ++i) {
        uint8_t* p = buffer + 4 * i;
        const int l0 = lumaTerm(p[0], brightness, contrast);
        const int l1 = lumaTerm(p[2], brightness, contrast);
        const int dd = p[1] - 128;
        const int e = p[3] - 128;
        const int r = 409 * e + 128;
        const int g = -100 * dd - 208 * e + 128;
        const int b = 516 * dd + 128;
        const int r0 = clampByte((l0 + r) >> 8), g0 = clampByte((l0 + g) >> 8), b0 = clampByte((l0 + b) >> 8);
        const int r1 = clampByte((l1 + r) >> 8), g1 = clampByte((l1 + g) >> 8), b1 = clampByte((l1 + b) >> 8);
        const int ra = (r0 + r1 + 1) >> 1, ga = (g0 + g1 + 1) >> 1, ba = (b0 + b1 + 1) >> 1;
        p[0] = static_cast<uint8_t>(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
        p[2] = static_cast<uint8_t>(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
        p[1] = static_cast<uint8_t>(((-38 * ra - 74 * ga + 112 * ba + 128) >> 8) + 128);
        p[3] = static_cast<uint8_t>(((112 * ra - 94 * ga - 18 * ba + 128) >> 8) + 128);
    }
}
