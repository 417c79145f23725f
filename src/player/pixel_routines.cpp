#include "pixel_routines.h"

#include "player/pixel_routines_avx2.h"
#include "player/pixel_routines_sse.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

namespace {

// One row of the plain I420 conversion: y holds `width` samples, u and v
// one per pixel pair.
__attribute__((always_inline)) inline void i420Row(uint8_t* __restrict out, const uint8_t* __restrict y,
                                                   const uint8_t* __restrict u, const uint8_t* __restrict v,
                                                   int width, const PlainTables& tables)
{
    const auto& [luma, t, clamp, simd] = tables;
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

} // namespace

void i420ToRgb32(uint8_t* __restrict destination, int destinationStride, const I420Planes& source, int width,
                 int height)
{
    if (width <= 0 || height <= 0)
        return;
    const PlainTables& tables = plainTables();
    for (int row = 0; row < height; ++row) {
        i420Row(destination + long(row) * destinationStride, source.y + long(row) * source.yStride,
                source.u + long(row / 2) * source.uStride, source.v + long(row / 2) * source.vStride, width, tables);
    }
}

// Scaling. A sample between two source samples is
// (a * (128 - w) + b * w + 64) >> 7, w in 0..128; the SIMD bodies give the
// same bytes. Every row is first blended into a padded scratch row, so the
// horizontal taps (first, first + 1) are always readable, even for a source
// one sample wide.
namespace {

constexpr int WeightBits = 7;
constexpr int WeightOne = 1 << WeightBits;
constexpr int RowPad = 32;

// The taps of one axis from `in` samples to `out`, where GStreamer's
// two-tap scaler puts them (found by fitting its output): with centres
// aligned, output i lies at (i + 0.5) * in / out - 0.5, clamped to the edge
// samples; with corners aligned, at i * (in - 1) / (out - 1), and there it
// truncates the blend instead of rounding it. It aligns centres down
// columns and across packed rows, corners across planar rows (but centres
// again when halving them). `first` never passes in - 2 (the last sample
// is first + 1 at weight 128), so the second tap lies inside the row; with
// one sample both taps are it.
struct Axis {
    std::vector<int32_t> first;
    std::vector<int32_t> weights; // (128 - w) | w << 16, the madd pair of the taps

    enum Alignment { Corners, Centres };
    const int rounding; // added before the shift: 64 rounds, 0 truncates

    Axis(int in, int out, Alignment alignment)
        : first(size_t(out)), weights(size_t(out)), rounding(alignment == Centres ? WeightOne / 2 : 0)
    {
        const long long last = (static_cast<long long>(in) - 1) * WeightOne;
        for (int i = 0; i < out; ++i) {
            long long p = 0;
            if (alignment == Centres)
                p = (2LL * i + 1) * in * WeightOne / (2LL * out) - WeightOne / 2;
            else if (out > 1)
                p = last * i / (out - 1);
            p = std::clamp<long long>(p, 0, last);
            int index = int(p >> WeightBits), w = int(p & (WeightOne - 1));
            if (in > 1 && index == in - 1) {
                index = in - 2;
                w = WeightOne;
            }
            first[size_t(i)] = index;
            weights[size_t(i)] = int32_t(uint32_t(WeightOne - w) | uint32_t(w) << 16);
        }
    }
    int weight(int i) const { return int(uint32_t(weights[size_t(i)]) >> 16); }
    int second(int i, int in) const { return std::min(first[size_t(i)] + 1, in - 1); }
};

inline uint8_t blend(int a, int b, int w, int rounding = WeightOne / 2)
{
    return uint8_t((a * (WeightOne - w) + b * w + rounding) >> WeightBits);
}

void blendRows(uint8_t* __restrict out, const uint8_t* a, const uint8_t* b, int w, long n, bool simd)
{
    static const bool avx2 = pixel_avx2::available();
    long done = simd && avx2 ? pixel_avx2::blendRows(out, a, b, w, n) : 0;
    done += simd ? pixel_sse::blendRows(out + done, a + done, b + done, w, n - done) : 0;
    for (long i = done; i < n; ++i)
        out[i] = blend(a[i], b[i], w);
}

void resampleRow(uint8_t* __restrict out, const uint8_t* __restrict in, const Axis& axis, bool simd)
{
    const long n = long(axis.first.size());
    const long done =
        simd ? pixel_sse::resampleRow(out, in, axis.first.data(), axis.weights.data(), axis.rounding, n) : 0;
    for (long i = done; i < n; ++i) {
        const uint8_t* p = in + axis.first[size_t(i)];
        out[i] = blend(p[0], p[1], axis.weight(int(i)), axis.rounding);
    }
}

// One plane's row `row` of the output, blended vertically from the source
// rows into `scratch`, then horizontally into `out`.
void scalePlaneRow(uint8_t* out, uint8_t* scratch, const uint8_t* plane, int stride, int inWidth, int inHeight,
                   const Axis& columns, const Axis& rows, int row, bool simd)
{
    const uint8_t* a = plane + long(rows.first[size_t(row)]) * stride;
    const uint8_t* b = plane + long(rows.second(row, inHeight)) * stride;
    blendRows(scratch, a, b, rows.weight(row), inWidth, simd);
    resampleRow(out, scratch, columns, simd);
}

// The scratch rows of one conversion, zeroed so the pad is defined.
struct Scratch {
    std::vector<uint8_t> bytes;
    explicit Scratch(size_t size) : bytes(size, 0) {}
    uint8_t* at(size_t offset) { return bytes.data() + offset; }
};

} // namespace

void scaleI420ToRgb32(uint8_t* destination, int destinationStride, int width, int height, const I420Planes& source,
                      int sourceWidth, int sourceHeight)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    const PlainTables& tables = plainTables();
    const int chromaWidth = (sourceWidth + 1) / 2, chromaHeight = (sourceHeight + 1) / 2;
    const int outChromaWidth = (width + 1) / 2, outChromaHeight = (height + 1) / 2;
    auto across = [](int in, int out) { return in == 2 * out ? Axis::Centres : Axis::Corners; };
    const Axis lumaColumns(sourceWidth, width, across(sourceWidth, width));
    const Axis lumaRows(sourceHeight, height, Axis::Centres);
    const Axis chromaColumns(chromaWidth, outChromaWidth, across(chromaWidth, outChromaWidth));
    const Axis chromaRows(chromaHeight, outChromaHeight, Axis::Centres);
    const size_t in = size_t(sourceWidth) + RowPad, out = size_t(width) + RowPad;
    Scratch scratch(in + 3 * out);
    uint8_t* blended = scratch.at(0);
    uint8_t* y = scratch.at(in);
    uint8_t* u = scratch.at(in + out);
    uint8_t* v = scratch.at(in + 2 * out);
    for (int row = 0; row < height; ++row) {
        scalePlaneRow(y, blended, source.y, source.yStride, sourceWidth, sourceHeight, lumaColumns, lumaRows, row,
                      tables.simd);
        if (row % 2 == 0) {
            scalePlaneRow(u, blended, source.u, source.uStride, chromaWidth, chromaHeight, chromaColumns, chromaRows,
                          row / 2, tables.simd);
            scalePlaneRow(v, blended, source.v, source.vStride, chromaWidth, chromaHeight, chromaColumns, chromaRows,
                          row / 2, tables.simd);
        }
        i420Row(destination + long(row) * destinationStride, y, u, v, width, tables);
    }
}

void scaleYuy2ToRgb32(uint8_t* destination, int destinationStride, int width, int height, const uint8_t* source,
                      int sourceStride, int sourceWidth, int sourceHeight)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    const PlainTables& tables = plainTables();
    const int pairs = (sourceWidth + 1) / 2, outPairs = (width + 1) / 2;
    const Axis lumaColumns(sourceWidth, width, Axis::Centres), chromaColumns(pairs, outPairs, Axis::Centres);
    const Axis rows(sourceHeight, height, Axis::Centres);
    // The packed row blended, its planes apart, and the output planes.
    const size_t packed = size_t(pairs) * 4 + RowPad, in = size_t(pairs) * 2 + RowPad, out = size_t(width) + RowPad;
    Scratch scratch(packed + 3 * in + 3 * out);
    uint8_t* blended = scratch.at(0);
    uint8_t* inY = scratch.at(packed);
    uint8_t* inU = scratch.at(packed + in);
    uint8_t* inV = scratch.at(packed + 2 * in);
    uint8_t* y = scratch.at(packed + 3 * in);
    uint8_t* u = scratch.at(packed + 3 * in + out);
    uint8_t* v = scratch.at(packed + 3 * in + 2 * out);
    for (int row = 0; row < height; ++row) {
        const uint8_t* a = source + long(rows.first[size_t(row)]) * sourceStride;
        const uint8_t* b = source + long(rows.second(row, sourceHeight)) * sourceStride;
        blendRows(blended, a, b, rows.weight(row), 4L * pairs, tables.simd);
        const long done = tables.simd ? pixel_sse::splitYuy2(inY, inU, inV, blended, pairs) : 0;
        for (long i = done; i < pairs; ++i) {
            inY[2 * i] = blended[4 * i];
            inU[i] = blended[4 * i + 1];
            inY[2 * i + 1] = blended[4 * i + 2];
            inV[i] = blended[4 * i + 3];
        }
        resampleRow(y, inY, lumaColumns, tables.simd);
        resampleRow(u, inU, chromaColumns, tables.simd);
        resampleRow(v, inV, chromaColumns, tables.simd);
        i420Row(destination + long(row) * destinationStride, y, u, v, width, tables);
    }
}
