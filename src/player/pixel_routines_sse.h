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

// The scaling steps, in the formula of pixel_routines.cpp, each returning
// how much it did. Rows a and b blended at weight 0..128 of b, 16 bytes a
// step:
long blendRows(uint8_t* out, const uint8_t* a, const uint8_t* b, int weight, long n);
// One output sample per tap pair (in[first], in[first + 1]) with its weight
// pair (128 - w) | w << 16 and `rounding` added before the shift, 8 a step:
long resampleRow(uint8_t* out, const uint8_t* in, const int32_t* first, const int32_t* weights, int rounding,
                 long n);
// A YUY2 row taken apart into its Y, U and V samples, 8 pairs a step:
long splitYuy2(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* packed, long pairs);

} // namespace pixel_sse
