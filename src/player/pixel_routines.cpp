#include "pixel_routines.h"

#include "player/pixel_routines_avx2.h"
#include "player/pixel_routines_sse.h"

#include <algorithm>
#include <cstring>

// Per call, the luma term 298 * L of every possible Y is put in a table of
// 256 entries (the only divisions, truncating toward zero as the formula
// asks); the chroma terms come from constant tables, and the clamp to
// 0..255 is one more lookup. The per-pixel work is lookups, adds and shifts:
// no calls and no branches, so random pictures cost what flat ones do.
//
// L is limited to -256..512 in the table: beyond that every channel clamps
// to 0 (or 255) whatever the chroma (|409 E|, |100 D + 208 E| and |516 D|
// stay below 298 * 230), so the results are those of the plain formula and
// the sums fit the clamp table.

// On x86-64 SIMD bodies do whole blocks with the same integer formulas: AVX2
// (pixel_routines_avx2.cpp) for the adjustment where the processor has it
// and the values are in its range, SSE2/SSSE3 (pixel_routines_sse.cpp)
// otherwise and for what is left; the loops here do the rest, and all of it
// elsewhere.
//
// Groups are read and written as whole words, bytes in memory order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word packing assumes a little-endian machine");

namespace {

struct ChromaTables {
    int rv[256], gu[256], gv[256], bu[256];
    ChromaTables()
    {
        for (int i = 0; i < 256; ++i) {
            const int c = i - 128;
            rv[i] = 409 * c + 128;
            gu[i] = -100 * c;
            gv[i] = -208 * c + 128;
            bu[i] = 516 * c + 128;
        }
    }
};

const ChromaTables& chroma()
{
    static const ChromaTables tables;
    return tables;
}

constexpr int LumaMin = -256, LumaMax = 512;

struct LumaTable {
    int term[256];   // 298 * L
    int16_t l[256];  // L itself, for the SIMD body
    LumaTable(int brightness, int contrast)
    {
        for (int y = 0; y < 256; ++y) {
            const long long v = (static_cast<long long>(y - 16) * contrast) / 100 + brightness;
            l[y] = static_cast<int16_t>(std::clamp<long long>(v, LumaMin, LumaMax));
            term[y] = 298 * l[y];
        }
    }
};

// (sum >> 8) for every reachable sum of a luma and a chroma term.
constexpr int ClampLow = (298 * LumaMin - 66048 + 128) >> 8;
constexpr int ClampHigh = (298 * LumaMax + 66048 + 128) >> 8;

struct ClampTable {
    uint8_t value[ClampHigh - ClampLow + 1];
    ClampTable()
    {
        for (int i = ClampLow; i <= ClampHigh; ++i)
            value[i - ClampLow] = static_cast<uint8_t>(std::clamp(i, 0, 255));
    }
};

const uint8_t* clampTable()
{
    static const ClampTable table;
    return table.value - ClampLow;
}

// R, G, B of both pixels of one group. Always inlined: the loops stay
// free of calls.
struct PairRgb {
    int r0, g0, b0, r1, g1, b1;
};

__attribute__((always_inline)) inline PairRgb pairRgb(const uint8_t* group, const LumaTable& luma,
                                                      const ChromaTables& t, const uint8_t* clamp)
{
    uint32_t bytes; // one load for the group: Y0 U Y1 V in memory order
    std::memcpy(&bytes, group, 4);
    const unsigned y0 = bytes & 0xFF, u = (bytes >> 8) & 0xFF, y1 = (bytes >> 16) & 0xFF, v = bytes >> 24;
    const int l0 = luma.term[y0];
    const int l1 = luma.term[y1];
    const int r = t.rv[v];
    const int g = t.gu[u] + t.gv[v];
    const int b = t.bu[u];
    return {clamp[(l0 + r) >> 8], clamp[(l0 + g) >> 8], clamp[(l0 + b) >> 8],
            clamp[(l1 + r) >> 8], clamp[(l1 + g) >> 8], clamp[(l1 + b) >> 8]};
}

// What the plain conversions (brightness 0, contrast 100) use, made once.
struct PlainTables {
    const LumaTable& luma;
    const ChromaTables& t;
    const uint8_t* clamp;
    bool simd;
};

const PlainTables& plainTables()
{
    static const LumaTable luma(0, 100);
    static const PlainTables tables{luma, chroma(), clampTable(), pixel_sse::available()};
    return tables;
}

__attribute__((always_inline)) inline uint32_t rgb32(const uint8_t* clamp, int l, int r, int g, int b)
{
    return 0xFF000000u | uint32_t(clamp[(l + r) >> 8]) << 16 | uint32_t(clamp[(l + g) >> 8]) << 8
        | uint32_t(clamp[(l + b) >> 8]);
}

} // namespace

void yuy2ToRgb24(uint8_t* __restrict destination, const uint8_t* __restrict source, int width, int height,
                 int brightness, int contrast)
{
    if (width <= 0 || height <= 0)
        return;
    const LumaTable luma(brightness, contrast);
    const ChromaTables& t = chroma();
    const uint8_t* clamp = clampTable();
    const long pairs = (static_cast<long>(width) * height) / 2;
    static const bool simd = pixel_sse::available();
    const long done = simd ? pixel_sse::toRgb24(destination, source, pairs, luma.l) : 0;
    for (long i = done; i < pairs; ++i) {
        const PairRgb c = pairRgb(source + 4 * i, luma, t, clamp);
        // Two stores for the six bytes R0 G0 B0 R1 | G1 B1.
        const uint32_t head = uint32_t(c.r0) | uint32_t(c.g0) << 8 | uint32_t(c.b0) << 16 | uint32_t(c.r1) << 24;
        const uint16_t tail = uint16_t(c.g1 | c.b1 << 8);
        std::memcpy(destination + 6 * i, &head, 4);
        std::memcpy(destination + 6 * i + 4, &tail, 2);
    }
}

void adjustYuy2(uint8_t* __restrict buffer, int length, int brightness, int contrast)
{
    if (length <= 0)
        return;
    const LumaTable luma(brightness, contrast);
    const ChromaTables& t = chroma();
    const uint8_t* clamp = clampTable();
    const int groups = length / 4;
    static const bool avx2 = pixel_avx2::available();
    long done = avx2 ? pixel_avx2::adjust(buffer, groups, brightness, contrast) : 0;
    done += pixel_sse::adjust(buffer + 4 * done, groups - done, luma.l);
    for (long i = done; i < groups; ++i) {
        uint8_t* p = buffer + 4 * i;
        const auto [r0, g0, b0, r1, g1, b1] = pairRgb(p, luma, t, clamp);
        const int ra = (r0 + r1 + 1) >> 1, ga = (g0 + g1 + 1) >> 1, ba = (b0 + b1 + 1) >> 1;
        const uint32_t y0 = uint8_t(((66 * r0 + 129 * g0 + 25 * b0 + 128) >> 8) + 16);
        const uint32_t y1 = uint8_t(((66 * r1 + 129 * g1 + 25 * b1 + 128) >> 8) + 16);
        const uint32_t u = uint8_t(((-38 * ra - 74 * ga + 112 * ba + 128) >> 8) + 128);
        const uint32_t v = uint8_t(((112 * ra - 94 * ga - 18 * ba + 128) >> 8) + 128);
        const uint32_t group = y0 | u << 8 | y1 << 16 | v << 24;
        std::memcpy(p, &group, 4);
    }
}

void yuy2ToRgb32(uint8_t* __restrict destination, int destinationStride, const uint8_t* __restrict source,
                 int sourceStride, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const auto& [luma, t, clamp, simd] = plainTables();
    const long pairs = width / 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = source + long(row) * sourceStride;
        uint8_t* out = destination + long(row) * destinationStride;
        const long done = simd ? pixel_sse::toRgb32(out, in, pairs, luma.l) : 0;
        for (long i = done; i < pairs; ++i) {
            const PairRgb c = pairRgb(in + 4 * i, luma, t, clamp);
            const uint32_t p0 = 0xFF000000u | uint32_t(c.r0) << 16 | uint32_t(c.g0) << 8 | uint32_t(c.b0);
            const uint32_t p1 = 0xFF000000u | uint32_t(c.r1) << 16 | uint32_t(c.g1) << 8 | uint32_t(c.b1);
            std::memcpy(out + 8 * i, &p0, 4);
            std::memcpy(out + 8 * i + 4, &p1, 4);
        }
        if (width % 2) {
            const PairRgb c = pairRgb(in + 4 * pairs, luma, t, clamp);
            const uint32_t p0 = 0xFF000000u | uint32_t(c.r0) << 16 | uint32_t(c.g0) << 8 | uint32_t(c.b0);
            std::memcpy(out + 8 * pairs, &p0, 4);
        }
    }
}

void i420ToRgb32(uint8_t* __restrict destination, int destinationStride, const I420Planes& source, int width,
                 int height)
{
    if (width <= 0 || height <= 0)
        return;
    const auto& [luma, t, clamp, simd] = plainTables();
    for (int row = 0; row < height; ++row) {
        const uint8_t* y = source.y + long(row) * source.yStride;
        const uint8_t* u = source.u + long(row / 2) * source.uStride;
        const uint8_t* v = source.v + long(row / 2) * source.vStride;
        uint8_t* out = destination + long(row) * destinationStride;
        const long done = simd ? pixel_sse::rowI420ToRgb32(out, y, u, v, width) : 0;
        for (long x = done; x < width; x += 2) {
            const int r = t.rv[v[x / 2]], g = t.gu[u[x / 2]] + t.gv[v[x / 2]], b = t.bu[u[x / 2]];
            const uint32_t p0 = rgb32(clamp, luma.term[y[x]], r, g, b);
            std::memcpy(out + 4 * x, &p0, 4);
            if (x + 1 < width) {
                const uint32_t p1 = rgb32(clamp, luma.term[y[x + 1]], r, g, b);
                std::memcpy(out + 4 * x + 4, &p1, 4);
            }
        }
    }
}
