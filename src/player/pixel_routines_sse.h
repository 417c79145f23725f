#pragma once

#include <cstdint>

// SSE2 bodies of the YUY2 routines (x86-64), bit-exact with the scalar
// formulas. They handle whole blocks of 4 groups (8 pixels) and return how
// many groups they did; the caller finishes the rest. `luma` holds L of
// every Y value, already limited to -256..512.
namespace pixel_sse {

bool available();
long adjust(uint8_t* buffer, long groups, const int16_t* luma);
long toRgb24(uint8_t* destination, const uint8_t* source, long groups, const int16_t* luma);
long toRgb32(uint8_t* destination, const uint8_t* source, long groups, const int16_t* luma);
// One row of I420 (its luma row and the chroma rows it uses), plain colours,
// in blocks of 16 pixels; returns the pixels done.
long rowI420ToRgb32(uint8_t* destination, const uint8_t* y, const uint8_t* u, const uint8_t* v, long pixels);

} // namespace pixel_sse
