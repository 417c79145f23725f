#include "pixel_routines_avx2.h"

#if defined(__x86_64__)

// The build compiles this file alone with QB731_AVX2_FLAGS (both GCC and
// clang honour them, unlike a target pragma); adjust() runs only after
// available() said yes.

#include <immintrin.h>

// One 32-bit lane per group (Y0 U Y1 V), so taking the group apart and
// putting it together again are shifts and masks, not shuffles. Products of
// two small values go through madd on 16-bit pairs, which gives the exact
// 32-bit sums of the formulas.
//
// L is computed, not looked up (a gather costs more than the arithmetic).
// n = (Y - 16) * contrast with |contrast| <= 4000 is below 2^20, so n and
// n +- 0.5 are exact floats. With n = +-(100 k + f), f in 0..99, the value
// (n +- 0.5) / 100 lies between k + 0.005 and k + 0.995 (in size); times
// the float 0.01 it is off by less than 0.001, so truncating the product
// gives n / 100 truncated toward zero, as the integer division does.
namespace pixel_avx2 {
namespace {

constexpr int MaxContrast = 4000;
constexpr int MaxBrightness = 1 << 20; // L + brightness stays far from overflow

// Two signed 16-bit factors in one 32-bit lane: `lo` meets the lane's low
// half in madd, `hi` its high half.
constexpr int pair(int lo, int hi)
{
    return int(uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16);
}

// (sum >> 8) limited to 0..255.
inline __m256i toByteRange(__m256i sum)
{
    const __m256i v = _mm256_srai_epi32(sum, 8);
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// 298 * L + 128 for Y values in 32-bit lanes; L limited to -256..512 as the
// scalar table limits it (beyond that every channel clamps alike).
inline __m256i lumaTerm(__m256i y, __m256i contrast, __m256i brightness)
{
    const __m256i n = _mm256_mullo_epi32(_mm256_sub_epi32(y, _mm256_set1_epi32(16)), contrast);
    const __m256 nf = _mm256_cvtepi32_ps(n);
    const __m256 half = _mm256_or_ps(_mm256_and_ps(nf, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0.5f)); // +-0.5 as n
    const __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(nf, half), _mm256_set1_ps(0.01f)));
    const __m256i l = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(q, brightness), _mm256_set1_epi32(-256)),
                                       _mm256_set1_epi32(512));
    // (L | 1 << 16) . (298, 128)
    const __m256i l1 = _mm256_or_si256(_mm256_and_si256(l, _mm256_set1_epi32(0xFFFF)), _mm256_set1_epi32(1 << 16));
    return _mm256_madd_epi16(l1, _mm256_set1_epi32(pair(298, 128)));
}

// Y' = ((66 R + 129 G + 25 B + 128) >> 8) + 16 as a byte.
inline __m256i lumaOf(__m256i r, __m256i g, __m256i b)
{
    const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi32(g, 16));
    const __m256i b1 = _mm256_or_si256(b, _mm256_set1_epi32(1 << 16));
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, _mm256_set1_epi32(pair(66, 129))),
                                         _mm256_madd_epi16(b1, _mm256_set1_epi32(pair(25, 128))));
    return _mm256_and_si256(_mm256_add_epi32(_mm256_srai_epi32(sum, 8), _mm256_set1_epi32(16)),
                            _mm256_set1_epi32(0xFF));
}

} // namespace

bool available()
{
    return __builtin_cpu_supports("avx2");
}

long adjust(uint8_t* buffer, long groups, int brightness, int contrast)
{
    if (contrast < -MaxContrast || contrast > MaxContrast || brightness < -MaxBrightness
        || brightness > MaxBrightness)
        return 0;
    const long blocks = groups / 8;
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i c128 = _mm256_set1_epi32(128);
    const __m256i vContrast = _mm256_set1_epi32(contrast), vBrightness = _mm256_set1_epi32(brightness);
    // Chroma lanes hold D in their low half and E in their high half.
    const __m256i kR = _mm256_set1_epi32(pair(0, 409));
    const __m256i kG = _mm256_set1_epi32(pair(-100, -208));
    const __m256i kB = _mm256_set1_epi32(pair(516, 0));
    // Pair colour lanes: (R | G << 16) and (B | 1 << 16).
    const __m256i kU = _mm256_set1_epi32(pair(-38, -74)), kU2 = _mm256_set1_epi32(pair(112, 128));
    const __m256i kV = _mm256_set1_epi32(pair(112, -94)), kV2 = _mm256_set1_epi32(pair(-18, 128));
    for (long i = 0; i < blocks; ++i) {
        uint8_t* p = buffer + 32 * i;
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i l0 = lumaTerm(_mm256_and_si256(x, byte), vContrast, vBrightness);
        const __m256i l1 = lumaTerm(_mm256_and_si256(_mm256_srli_epi32(x, 16), byte), vContrast, vBrightness);
        const __m256i de = _mm256_sub_epi16(_mm256_and_si256(_mm256_srli_epi32(x, 8), _mm256_set1_epi32(0x00FF00FF)),
                                            _mm256_set1_epi16(128));
        const __m256i r = _mm256_madd_epi16(de, kR);
        const __m256i g = _mm256_madd_epi16(de, kG);
        const __m256i b = _mm256_madd_epi16(de, kB);
        const __m256i r0 = toByteRange(_mm256_add_epi32(l0, r)), r1 = toByteRange(_mm256_add_epi32(l1, r));
        const __m256i g0 = toByteRange(_mm256_add_epi32(l0, g)), g1 = toByteRange(_mm256_add_epi32(l1, g));
        const __m256i b0 = toByteRange(_mm256_add_epi32(l0, b)), b1 = toByteRange(_mm256_add_epi32(l1, b));
        const __m256i y0 = lumaOf(r0, g0, b0);
        const __m256i y1 = lumaOf(r1, g1, b1);
        // (a + b + 1) >> 1 in the low halves; the high halves stay 0.
        const __m256i ra = _mm256_avg_epu16(r0, r1), ga = _mm256_avg_epu16(g0, g1), ba = _mm256_avg_epu16(b0, b1);
        const __m256i rga = _mm256_or_si256(ra, _mm256_slli_epi32(ga, 16));
        const __m256i ba1 = _mm256_or_si256(ba, _mm256_set1_epi32(1 << 16));
        const __m256i u = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rga, kU), _mm256_madd_epi16(ba1, kU2)), 8);
        const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(rga, kV), _mm256_madd_epi16(ba1, kV2)), 8);
        const __m256i u8 = _mm256_and_si256(_mm256_add_epi32(u, c128), byte);
        const __m256i v8 = _mm256_add_epi32(v, c128); // the shift drops all but its byte
        const __m256i out = _mm256_or_si256(_mm256_or_si256(y0, _mm256_slli_epi32(u8, 8)),
                                            _mm256_or_si256(_mm256_slli_epi32(y1, 16), _mm256_slli_epi32(v8, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), out);
    }
    return blocks * 8;
}

long blendRows(uint8_t* out, const uint8_t* a, const uint8_t* b, int weight, long n)
{
    // As the SSE2 body, 32 bytes a step: a + (((b - a) * w + 64) >> 7) in
    // 16-bit lanes. The unpacks work within 128-bit halves and the pack
    // undoes them in the same order, so the bytes stay in place.
    const long steps = n / 32;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w = _mm256_set1_epi16(short(weight)), round = _mm256_set1_epi16(64);
    auto half = [&](__m256i x, __m256i y) {
        const __m256i d = _mm256_mullo_epi16(_mm256_sub_epi16(y, x), w);
        return _mm256_add_epi16(x, _mm256_srai_epi16(_mm256_add_epi16(d, round), 7));
    };
    for (long i = 0; i < steps; ++i) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32 * i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * i));
        const __m256i lo = half(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(y, zero));
        const __m256i hi = half(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(y, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * i), _mm256_packus_epi16(lo, hi));
    }
    return steps * 32;
}

} // namespace pixel_avx2

#else

namespace pixel_avx2 {
bool available() { return false; }
long adjust(uint8_t*, long, int, int) { return 0; }
long blendRows(uint8_t*, const uint8_t*, const uint8_t*, int, long) { return 0; }
} // namespace pixel_avx2

#endif
