#pragma once

#include <cstdint>

// AVX2 bodies (x86-64), bit-exact with the scalar formulas; call them only
// when available() says so. adjust() handles whole blocks of 8 groups (16
// pixels) and returns how many groups it did (0 when brightness or contrast
// lie outside the range it computes exactly); the caller does the rest.
namespace pixel_avx2 {

bool available();
long adjust(uint8_t* buffer, long groups, int brightness, int contrast);
// The scaler's vertical blend (pixel_sse::blendRows) 32 bytes a step;
// returns the bytes done.
long blendRows(uint8_t* out, const uint8_t* a, const uint8_t* b, int weight, long n);

} // namespace pixel_avx2
