/*
 * Converts YUY2 and I420 pixels to RGB with 128-bit vector code, changes YUY2 pixels in place, and
 * blends, resamples and splits rows of bytes. The pixel and row functions work in whole steps and
 * return how many units they finished, so the caller carries on from that count for the tail. The
 * colour paths meet in rgbOf: YUY2 blocks reach it through rgbOfBlock, which takes L from the
 * caller's luma table, while I420 rows compute L directly. Nothing is kept between calls.
 * available() has to say yes before toRgb24 runs, and on targets other than x86-64 stubs report no
 * work done.
 */
#include "pixel_routines_sse.h"

#if defined(__x86_64__)

#include <cstring>
#include <emmintrin.h>
#include <tmmintrin.h>

namespace pixel_sse {
namespace {

// R, G, B of 8 pixels (one 16-byte block Y0 U Y1 V x 4) as 16-bit lanes in
// pixel order, clamped to 0..255. All products go through madd on 16-bit
// pairs, so every sum is the exact 32-bit value of the formula.
struct Rgb8 {
    // Signed lanes that stay within 0..255: the packus in storeRgb32 and toRgb24 then loses
    // nothing, and pairAverage may treat them as unsigned.
    __m128i r, g, b;
};

// From L, D and E of 8 pixels as 16-bit lanes.
__attribute__((always_inline)) inline Rgb8 rgbOf(__m128i l, __m128i d, __m128i e)
{
    const __m128i one = _mm_set1_epi16(1);
    // Interleaving puts both factors of a pixel side by side, so one madd yields 298 * L plus a
    // chroma product in a 32-bit lane. The lo half covers pixels 0..3, the hi half pixels 4..7.
    const __m128i le0 = _mm_unpacklo_epi16(l, e), le1 = _mm_unpackhi_epi16(l, e);
    const __m128i ld0 = _mm_unpacklo_epi16(l, d), ld1 = _mm_unpackhi_epi16(l, d);
    const __m128i e10 = _mm_unpacklo_epi16(e, one), e11 = _mm_unpackhi_epi16(e, one);
    const __m128i kR = _mm_setr_epi16(298, 409, 298, 409, 298, 409, 298, 409);
    const __m128i kG = _mm_setr_epi16(298, -100, 298, -100, 298, -100, 298, -100);
    // Green needs both chroma terms, which leaves one madd slot free; pairing E with 1 fills it
    // with the rounding 128. Red and blue have no such slot and add c128 separately.
    const __m128i kG2 = _mm_setr_epi16(-208, 128, -208, 128, -208, 128, -208, 128);
    const __m128i kB = _mm_setr_epi16(298, 516, 298, 516, 298, 516, 298, 516);
    const __m128i c128 = _mm_set1_epi32(128);
    auto finish = [](__m128i lo, __m128i hi) {
        // The arithmetic shift keeps the sign, so dark, strongly coloured pixels go negative and
        // are clamped to 0. L = 219 without chroma gives (65262 + 128) >> 8 = 255; with E = 127
        // red comes to 458 and is clamped to 255.
        const __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 8), _mm_srai_epi32(hi, 8));
        return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
    };
    Rgb8 out;
    out.r = finish(_mm_add_epi32(_mm_madd_epi16(le0, kR), c128), _mm_add_epi32(_mm_madd_epi16(le1, kR), c128));
    out.g = finish(_mm_add_epi32(_mm_madd_epi16(ld0, kG), _mm_madd_epi16(e10, kG2)),
                   _mm_add_epi32(_mm_madd_epi16(ld1, kG), _mm_madd_epi16(e11, kG2)));
    out.b = finish(_mm_add_epi32(_mm_madd_epi16(ld0, kB), c128), _mm_add_epi32(_mm_madd_epi16(ld1, kB), c128));
    return out;
}

// Reads 16 bytes at p, with no alignment needed. Any Y byte can be an index, so luma must have 256
// entries; brightness and contrast come in only through that table.
inline Rgb8 rgbOfBlock(const uint8_t* p, const int16_t* luma)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i l = _mm_setr_epi16(luma[p[0]], luma[p[2]], luma[p[4]], luma[p[6]], luma[p[8]], luma[p[10]],
                                     luma[p[12]], luma[p[14]]);
    // Each little-endian 16-bit lane holds Y in its low byte and chroma in its high byte, so the
    // shift drops Y. Subtracting 128 centres the chroma on -128..127.
    const __m128i uv = _mm_sub_epi16(_mm_srli_epi16(x, 8), _mm_set1_epi16(128)); // D0 E0 D1 E1 ...
    // D and E of its pair beside every pixel.
    const __m128i d = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i e = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    return rgbOf(l, d, e);
}

// 8 pixels B G R 255 in memory order (QImage::Format_RGB32).
__attribute__((always_inline)) inline void storeRgb32(uint8_t* d, const Rgb8& c)
{
    // Writes 32 bytes at d. Each packus repeats its input because only the low 8 bytes are used
    // afterwards.
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    const __m128i r = _mm_packus_epi16(c.r, c.r);
    const __m128i g = _mm_packus_epi16(c.g, c.g);
    const __m128i b = _mm_packus_epi16(c.b, c.b);
    const __m128i bg = _mm_unpacklo_epi8(b, g);      // b0 g0 b1 g1 ...
    const __m128i ra = _mm_unpacklo_epi8(r, opaque); // r0 ff r1 ff ...
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, ra));
}

// Pair averages (a + b + 1) >> 1 in the low 16 bits of each 32-bit lane.
inline __m128i pairAverage(__m128i v)
{
    // The mask picks the even pixel and the shift the odd one, so 10 and 13 average to 12. The
    // high halves average 0 with 0 and stay 0, which lets adjust() OR green into them.
    return _mm_avg_epu16(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)), _mm_srli_epi32(v, 16));
}

} // namespace

bool available()
{
    // Only toRgb24 needs SSSE3, for its byte shuffles; the other functions use SSE2, which every
    // x86-64 processor has. One answer thus covers them all.
    return __builtin_cpu_supports("ssse3");
}

// Works on blocks of 4 groups (8 pixels) and returns the groups done; up to 3 at the end are left
// to the caller. In place is fine because a block is loaded whole before its result is stored over
// it.
long adjust(uint8_t* buffer, long groups, const int16_t* luma)
{
    const long blocks = groups / 4;
    const __m128i one = _mm_set1_epi16(1);
    // The weights run in R, G order and B, 1 order to match the interleaved lanes below; the 1
    // times 128 is the rounding term. 66 * 255 + 129 * 255 = 49725 would overflow a signed 16-bit
    // lane, hence the 32-bit sums of madd.
    const __m128i kY = _mm_setr_epi16(66, 129, 66, 129, 66, 129, 66, 129);
    const __m128i kY2 = _mm_setr_epi16(25, 128, 25, 128, 25, 128, 25, 128);
    const __m128i kU = _mm_setr_epi16(-38, -74, -38, -74, -38, -74, -38, -74);
    const __m128i kU2 = _mm_setr_epi16(112, 128, 112, 128, 112, 128, 112, 128);
    const __m128i kV = _mm_setr_epi16(112, -94, 112, -94, 112, -94, 112, -94);
    const __m128i kV2 = _mm_setr_epi16(-18, 128, -18, 128, -18, 128, -18, 128);
    const __m128i byteMask = _mm_set1_epi16(0xFF);
    for (long i = 0; i < blocks; ++i) {
        uint8_t* p = buffer + 16 * i;
        const Rgb8 c = rgbOfBlock(p, luma);
        // Y of every pixel.
        const __m128i rg0 = _mm_unpacklo_epi16(c.r, c.g), rg1 = _mm_unpackhi_epi16(c.r, c.g);
        const __m128i b10 = _mm_unpacklo_epi16(c.b, one), b11 = _mm_unpackhi_epi16(c.b, one);
        const __m128i y0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rg0, kY), _mm_madd_epi16(b10, kY2)), 8);
        const __m128i y1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rg1, kY), _mm_madd_epi16(b11, kY2)), 8);
        // Y ends up in 16..235: white gives (56100 + 128) >> 8 = 219, plus 16. The high byte of
        // each lane must be 0 here, since the chroma is ORed into it at the store.
        const __m128i y = _mm_and_si128(_mm_add_epi16(_mm_packs_epi32(y0, y1), _mm_set1_epi16(16)), byteMask);
        // U and V of every pair from the pair's average colour.
        const __m128i ra = pairAverage(c.r), ga = pairAverage(c.g), ba = pairAverage(c.b);
        const __m128i rga = _mm_or_si128(ra, _mm_slli_epi32(ga, 16));
        // Shifting the 32-bit lanes clears the low half, leaving room for blue, and keeps a 1 in
        // the high half for the rounding 128 in kU2 and kV2.
        const __m128i ba1 = _mm_or_si128(ba, _mm_slli_epi32(one, 16));
        const __m128i u = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rga, kU), _mm_madd_epi16(ba1, kU2)), 8);
        const __m128i v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rga, kV), _mm_madd_epi16(ba1, kV2)), 8);
        // The offset brings the signed chroma back to a byte: a grey pair sums to 128, shifts to 0
        // and is stored as 128.
        const __m128i u8 = _mm_and_si128(_mm_add_epi32(u, _mm_set1_epi32(128)), _mm_set1_epi32(0xFF));
        const __m128i v8 = _mm_and_si128(_mm_add_epi32(v, _mm_set1_epi32(128)), _mm_set1_epi32(0xFF));
        const __m128i uvLanes = _mm_or_si128(u8, _mm_slli_epi32(v8, 16)); // U0 V0 U1 V1 ... as 16-bit
        // Moving U and V into the high bytes, above the Y values, restores the order Y0 U Y1 V.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(y, _mm_slli_epi16(uvLanes, 8)));
    }
    return blocks * 4;
}

// The target attribute enables SSSE3 for this function alone, so the rest of the code needs no
// more than the baseline. Returns the groups done, a multiple of 8: for 45 groups it does 40 and
// leaves 5.
__attribute__((target("ssse3"))) long toRgb24(uint8_t* destination, const uint8_t* source, long groups,
                                               const int16_t* luma)
{
    // Two blocks (16 pixels) per step, so the output is 48 bytes: three stores.
    const long steps = groups / 8;
    // A shuffle index with its top bit set writes 0, so the RG and B shuffles leave gaps for each
    // other and can be joined with OR.
    const char Z = char(0x80);
    // From RG = r0 g0 r1 g1 ... r7 g7 and B = b0 .. b7 (x2 for pixels 8..15).
    const __m128i rgA = _mm_setr_epi8(0, 1, Z, 2, 3, Z, 4, 5, Z, 6, 7, Z, 8, 9, Z, 10);
    // Eight pixels make 24 bytes, so the A masks produce the first 16 and the B masks the last 8.
    // Pixel 5 straddles the cut: its red is the last byte of the A part, its green and blue the
    // first two of the B part.
    const __m128i bA = _mm_setr_epi8(Z, Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z);
    const __m128i rgB = _mm_setr_epi8(11, Z, 12, 13, Z, 14, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i bB = _mm_setr_epi8(Z, 5, Z, Z, 6, Z, Z, 7, Z, Z, Z, Z, Z, Z, Z, Z);
    for (long i = 0; i < steps; ++i) {
        const Rgb8 c0 = rgbOfBlock(source + 32 * i, luma);
        const Rgb8 c1 = rgbOfBlock(source + 32 * i + 16, luma);
        const __m128i r = _mm_packus_epi16(c0.r, c1.r); // r0 .. r15
        const __m128i g = _mm_packus_epi16(c0.g, c1.g);
        const __m128i b = _mm_packus_epi16(c0.b, c1.b);
        const __m128i rgLo = _mm_unpacklo_epi8(r, g), rgHi = _mm_unpackhi_epi8(r, g);
        // Brings b8..b15 down to the low bytes, so the same masks serve the second eight pixels.
        const __m128i bHi = _mm_srli_si128(b, 8);
        // Pixels 0..7 give bytes 0..23, pixels 8..15 bytes 24..47.
        const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(rgLo, rgA), _mm_shuffle_epi8(b, bA));
        const __m128i t0 = _mm_or_si128(_mm_shuffle_epi8(rgLo, rgB), _mm_shuffle_epi8(b, bB)); // 8 bytes
        const __m128i t1 = _mm_or_si128(_mm_shuffle_epi8(rgHi, rgA), _mm_shuffle_epi8(bHi, bA));
        const __m128i t2 = _mm_or_si128(_mm_shuffle_epi8(rgHi, rgB), _mm_shuffle_epi8(bHi, bB)); // 8 bytes
        // The 24 bytes of pixels 8..15 start at offset 24, in the middle of a store: t1 is split
        // between o1 and o2, and t2 fills the end of o2. Exactly 48 bytes are written, none past
        // the step.
        const __m128i o1 = _mm_or_si128(t0, _mm_slli_si128(t1, 8));
        const __m128i o2 = _mm_or_si128(_mm_srli_si128(t1, 8), _mm_slli_si128(t2, 8));
        uint8_t* d = destination + 48 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), o0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), o1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), o2);
    }
    return steps * 8;
}

long toRgb32(uint8_t* destination, const uint8_t* source, long groups, const int16_t* luma)
{
    // One block (8 pixels) per step: 32 bytes B G R 255 in memory order,
    // which is QImage::Format_RGB32 on a little-endian machine.
    const long blocks = groups / 4;
    // A group takes 4 source bytes and gives 8 output bytes. Up to 3 groups at the end remain for
    // the caller.
    for (long i = 0; i < blocks; ++i)
        storeRgb32(destination + 32 * i, rgbOfBlock(source + 16 * i, luma));
    return blocks * 4;
}

// Returns the pixels done, a multiple of 16, so the rest begins on a fresh chroma sample: of 40
// pixels it does 32, and the caller goes on at y + 32, u + 16 and v + 16.
long rowI420ToRgb32(uint8_t* destination, const uint8_t* y, const uint8_t* u, const uint8_t* v, long pixels)
{
    // 16 pixels per step: 16 Y, 8 U and 8 V bytes. Plain colours only, so
    // L is Y - 16 without a table.
    const long steps = pixels / 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128);
    for (long i = 0; i < steps; ++i) {
        const __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * i));
        const __m128i us = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + 8 * i));
        const __m128i vs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 8 * i));
        const __m128i uu = _mm_unpacklo_epi8(us, us); // each pair's U beside both its pixels
        const __m128i vv = _mm_unpacklo_epi8(vs, vs);
        // The first pass widens the low 8 bytes (pixels 0..7), the second the high 8 (pixels
        // 8..15), each filling 32 output bytes.
        for (int half = 0; half < 2; ++half) {
            const __m128i l = _mm_sub_epi16(half ? _mm_unpackhi_epi8(ys, zero) : _mm_unpacklo_epi8(ys, zero), c16);
            const __m128i d = _mm_sub_epi16(half ? _mm_unpackhi_epi8(uu, zero) : _mm_unpacklo_epi8(uu, zero), c128);
            const __m128i e = _mm_sub_epi16(half ? _mm_unpackhi_epi8(vv, zero) : _mm_unpacklo_epi8(vv, zero), c128);
            storeRgb32(destination + 64 * i + 32 * half, rgbOf(l, d, e));
        }
    }
    return steps * 16;
}

// weight is the share of row b in 128ths, 0..128: 0 returns a, 128 returns b. Returns the bytes
// done, a multiple of 16.
long blendRows(uint8_t* out, const uint8_t* a, const uint8_t* b, int weight, long n)
{
    // a + (((b - a) * w + 64) >> 7) is the formula's value; |b - a| * w
    // stays below 2^15, so 16-bit lanes hold it.
    const long steps = n / 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_set1_epi16(short(weight)), round = _mm_set1_epi16(64);
    auto half = [&](__m128i x, __m128i y) {
        // The largest size is 255 * 128 + 64 = 32704, just inside a signed lane, so a larger
        // weight could overflow. The shift must be arithmetic because b may be below a: 200 and
        // 100 at weight 32 give -3136 >> 7 = -25, so 175.
        const __m128i d = _mm_mullo_epi16(_mm_sub_epi16(y, x), w);
        return _mm_add_epi16(x, _mm_srai_epi16(_mm_add_epi16(d, round), 7));
    };
    for (long i = 0; i < steps; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
        const __m128i lo = half(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_packus_epi16(lo, hi));
    }
    return steps * 16;
}

// Output i blends in[first[i]] and in[first[i] + 1]. weights[i] packs both factors, the left
// sample's in the low 16 bits and the right one's in the high 16. The shift by 7 means that they
// should add up to 128. Returns the outputs done, a multiple of 8.
long resampleRow(uint8_t* out, const uint8_t* in, const int32_t* first, const int32_t* weights, int rounding,
                 long n)
{
    // Each tap pair is one 16-bit load; widened, the pairs sit beside
    // their weight pairs for madd.
    const long steps = n / 8;
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(rounding);
    // Always reads two bytes, even if the second has weight 0, so index + 1 must be readable too.
    // memcpy permits odd addresses, and little-endian order puts the left sample in the low byte,
    // where its weight expects it.
    auto taps = [in](int32_t index) {
        uint16_t pair;
        std::memcpy(&pair, in + index, 2);
        return int(pair);
    };
    for (long i = 0; i < steps; ++i) {
        const int32_t* f = first + 8 * i;
        __m128i p = _mm_cvtsi32_si128(taps(f[0]));
        p = _mm_insert_epi16(p, taps(f[1]), 1);
        p = _mm_insert_epi16(p, taps(f[2]), 2);
        p = _mm_insert_epi16(p, taps(f[3]), 3);
        p = _mm_insert_epi16(p, taps(f[4]), 4);
        p = _mm_insert_epi16(p, taps(f[5]), 5);
        p = _mm_insert_epi16(p, taps(f[6]), 6);
        p = _mm_insert_epi16(p, taps(f[7]), 7);
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * i));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * i + 4));
        // Samples 10 and 50 with weights 96 and 32 and a rounding of 64 give (960 + 1600 + 64) >>
        // 7 = 20.
        const __m128i s0 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(p, zero), w0), round), 7);
        const __m128i s1 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(p, zero), w1), round), 7);
        const __m128i words = _mm_packs_epi32(s0, s1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * i), _mm_packus_epi16(words, words));
    }
    return steps * 8;
}

// Takes 32 packed bytes a step into 16 Y, 8 U and 8 V bytes. Returns the pairs done, a multiple of
// 8; y advances by two bytes per pair, u and v by one.
long splitYuy2(uint8_t* y, uint8_t* u, uint8_t* v, const uint8_t* packed, long pairs)
{
    const long steps = pairs / 8;
    const __m128i low = _mm_set1_epi16(0xFF);
    for (long i = 0; i < steps; ++i) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 32 * i));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 32 * i + 16));
        // packus saturates instead of truncating, so the chroma byte has to be masked off first: Y
        // = 50 under U = 100 is 25650 as a lane and would pack to 255.
        const __m128i ys = _mm_packus_epi16(_mm_and_si128(x0, low), _mm_and_si128(x1, low));
        const __m128i uv = _mm_packus_epi16(_mm_srli_epi16(x0, 8), _mm_srli_epi16(x1, 8)); // U0 V0 U1 V1 ...
        const __m128i us = _mm_packus_epi16(_mm_and_si128(uv, low), _mm_and_si128(uv, low));
        const __m128i vs = _mm_packus_epi16(_mm_srli_epi16(uv, 8), _mm_srli_epi16(uv, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * i), ys);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + 8 * i), us);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + 8 * i), vs);
    }
    return steps * 8;
}

} // namespace pixel_sse

#else

namespace pixel_sse {
// With a count of 0 from each of these, a caller that continues from the returned count does the
// whole job in its own code.
bool available() { return false; }
long adjust(uint8_t*, long, const int16_t*) { return 0; }
long toRgb24(uint8_t*, const uint8_t*, long, const int16_t*) { return 0; }
long toRgb32(uint8_t*, const uint8_t*, long, const int16_t*) { return 0; }
long rowI420ToRgb32(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, long) { return 0; }
long blendRows(uint8_t*, const uint8_t*, const uint8_t*, int, long) { return 0; }
long resampleRow(uint8_t*, const uint8_t*, const int32_t*, const int32_t*, int, long) { return 0; }
long splitYuy2(uint8_t*, uint8_t*, uint8_t*, const uint8_t*, long) { return 0; }
} // namespace pixel_sse

#endif
