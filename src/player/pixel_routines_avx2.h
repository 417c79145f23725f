#pragma once

#include <cstdint>

// AVX2 body of adjustYuy2 (x86-64), bit-exact with the scalar formulas; call
// it only when available() says so. It handles whole blocks of 8 groups (16
// pixels) and returns how many groups it did (0 when brightness or contrast
// lie outside the range it computes exactly); the caller does the rest.
namespace pixel_avx2 {

bool available();
long adjust(uint8_t* buffer, long groups, int brightness, int contrast);

} // namespace pixel_avx2
