#include "telemetry/mp4_telemetry.h"

#include "telemetry/ascii_number.h"

#include <QtAlgorithms>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr quint32 fourcc(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint8(s[3]);
}

constexpr qint64 chunkBytes = 64 * 1024;
constexpr qint64 keepWholeBytes = 1024 * 1024;
// NMEA sentences are at most 82 characters; with the time prefix and some slack
// anything longer is not a sentence.
constexpr int maxLineBytes = 256;
constexpr qint64 defaultGpsIntervalMs = 1000;
constexpr qint64 defaultAccIntervalMs = 100;

bool isTelemetryChild(quint32 type)
{
    return type == fourcc("sttm") || type == fourcc("gps ") || type == fourcc("3gf ");
}

struct BoxHeader {
    qint64 size = 0;
    quint32 type = 0;
    int headerBytes = 8;
};

// The header of the box at pos, which must end by `end`. A size running past
// `end` is cut to it (a truncated recording keeps its complete parts); size 0
// ("to the end") is accepted only at the top level.
bool readHeader(CountingFile& file, qint64 pos, qint64 end, bool topLevel, BoxHeader& h)
{
    if (end - pos < 8)
        return false;
    const QByteArrayView head = file.readAt(pos, 8);
    if (head.size() < 8)
        return false;
    const quint32 size32 = qFromBigEndian<quint32>(head.data());
    h.type = qFromBigEndian<quint32>(head.data() + 4);
    h.headerBytes = 8;
    if (size32 == 1) {
        if (end - pos < 16)
            return false;
        const QByteArrayView large = file.readAt(pos + 8, 8);
        if (large.size() < 8)
            return false;
        const quint64 size64 = qFromBigEndian<quint64>(large.data());
        h.headerBytes = 16;
        h.size = size64 > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                       : qint64(size64);
    } else if (size32 == 0) {
        if (!topLevel)
            return false;
        h.size = end - pos;
    } else {
        h.size = size32;
    }
    if (h.size < h.headerBytes)
        return false;
    h.size = qMin(h.size, end - pos);
    return true;
}

// A field of a sentence, as pointers into the line.
struct Field {
    const char* b = nullptr;
    const char* e = nullptr;
    qsizetype size() const { return e - b; }
    bool is(char c) const { return e - b == 1 && *b == c; }
};

bool isDigit(char c)
{
    return unsigned(quint8(c)) - '0' <= 9u;
}

// An NMEA decimal ("ddmm.mmmm", "12.5") in units of 1e-7, read exactly;
// digits past the seventh decimal are dropped. Nothing for anything else.
std::optional<qint64> readDecimal7(Field s)
{
    static constexpr qint64 scale[8] = {10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
    const char* p = s.b;
    qint64 whole = 0;
    // At most 11 whole digits: a twelfth is no longer a coordinate or a speed.
    for (const char* const limit = p + qMin<qsizetype>(s.size(), 12); p != limit && isDigit(*p); ++p)
        whole = whole * 10 + (*p - '0');
    const qsizetype wholeDigits = p - s.b;
    if (wholeDigits > 11)
        return std::nullopt;
    qint64 fraction = 0;
    int fractionDigits = 0;
    if (p != s.e) {
        if (*p != '.' || (wholeDigits == 0 && p + 1 == s.e))
            return std::nullopt; // not a number, or a lone "."
        for (++p; p != s.e; ++p) {
            if (!isDigit(*p))
                return std::nullopt;
            if (fractionDigits < 7) {
                fraction = fraction * 10 + (*p - '0');
                ++fractionDigits;
            }
        }
    } else if (wholeDigits == 0) {
        return std::nullopt; // empty
    }
    return whole * 10000000 + fraction * scale[fractionDigits];
}

// "ddmm.mmmm" / "dddmm.mmmm" to millionths of a degree.
std::optional<qint32> readNmeaAngle(Field s, int maxDegrees)
{
    const auto v = readDecimal7(s);
    if (!v)
        return std::nullopt;
    const qint64 degrees = *v / 1000000000;       // the digits before mm
    const qint64 minutes7 = *v % 1000000000;      // minutes x 1e7
    if (minutes7 >= 600000000)
        return std::nullopt;
    const qint64 e6 = degrees * 1000000 + (minutes7 + 300) / 600;
    if (e6 > qint64(maxDegrees) * 1000000)
        return std::nullopt;
    return qint32(e6);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// What one pass over a sentence body finds: the XOR of its bytes, whether
// one of them is '*', and its first commas (where the fields end).
struct BodyScan {
    static constexpr int maxCommas = 8;
    quint8 sum = 0;
    bool star = false;
    int commas = 0;
    const char* comma[maxCommas];
};

// Eight bytes a step: XOR works bytewise, so folding the word sum gives the
// byte sum; a byte equal to c shows as the top bit of its byte in
// ~(((x & 7f..) + 7f..) | x | 7f..) with x = word ^ c.., exactly, since no
// carry crosses a byte.
BodyScan scanBody(const char* b, const char* e)
{
    constexpr quint64 ones = 0x0101010101010101ull;
    constexpr quint64 lows = 0x7f7f7f7f7f7f7f7full;
    auto bytesEqual = [](quint64 w, char c) {
        const quint64 x = w ^ (ones * quint8(c));
        return ~(((x & lows) + lows) | x | lows);
    };
    BodyScan r;
    quint64 words = 0;
    for (; e - b >= 8; b += 8) {
        const quint64 w = qFromLittleEndian<quint64>(b); // byte i of b is byte i of w
        words ^= w;
        if (bytesEqual(w, '*')) {
            r.star = true;
            return r;
        }
        for (quint64 m = bytesEqual(w, ','); m && r.commas < BodyScan::maxCommas; m &= m - 1)
            r.comma[r.commas++] = b + qCountTrailingZeroBits(m) / 8;
    }
    words ^= words >> 32;
    words ^= words >> 16;
    words ^= words >> 8;
    r.sum = quint8(words);
    for (; b != e; ++b) {
        if (*b == '*') {
            r.star = true;
            return r;
        }
        if (*b == ',' && r.commas < BodyScan::maxCommas)
            r.comma[r.commas++] = b;
        r.sum ^= quint8(*b);
    }
    return r;
}

// Queries answer up to one record interval past the last record. The
// interval is the smallest step between records: a dropped line must not stretch it.
qint64 streamEnd(qint64 lastMs, qint64 smallestStep, qint64 defaultInterval)
{
    return lastMs + (smallestStep > 0 ? smallestStep : defaultInterval);
}

void takeStep(qint64& smallest, qint64 step)
{
    if (step > 0 && (smallest < 0 || step < smallest))
        smallest = step;
}

// Room for what a stream of `bytes` can hold, within a sane bound: the
// vectors still grow past it when a box really is that large.
size_t reserveFor(qint64 bytes, qint64 recordBytes)
{
    return size_t(qBound(qint64(0), bytes / recordBytes + 1, qint64(65536)));
}

} // namespace

std::unique_ptr<Mp4Telemetry> Mp4Telemetry::open(const QString& path)
{
    std::unique_ptr<Mp4Telemetry> t(new Mp4Telemetry);
    if (!t->file.open(path))
        return nullptr;
    return scan(std::move(t));
}

std::unique_ptr<Mp4Telemetry> Mp4Telemetry::openLocal(const char* path)
{
    std::unique_ptr<Mp4Telemetry> t(new Mp4Telemetry);
    if (!t->file.openLocal(path))
        return nullptr;
    return scan(std::move(t));
}

std::unique_ptr<Mp4Telemetry> Mp4Telemetry::openBytes(const QByteArray& bytes)
{
    std::unique_ptr<Mp4Telemetry> t(new Mp4Telemetry);
    if (!t->file.openBytes(bytes))
        return nullptr;
    return scan(std::move(t));
}

std::unique_ptr<Mp4Telemetry> Mp4Telemetry::scan(std::unique_ptr<Mp4Telemetry> t)
{
    t->walkTopLevel();
    if (!t->sawTelemetryBox)
        return nullptr;
    t->finish();
    return t;
}

std::optional<Mp4Telemetry::Raw> Mp4Telemetry::readRaw(const QString& path)
{
    CountingFile file;
    if (!file.open(path))
        return std::nullopt;
    Raw raw;
    bool sawChild = false;
    const auto append = [](QByteArray& to, QByteArrayView bytes) {
        if (to.size() + bytes.size() <= maxRawBytes)
            to.append(bytes.data(), bytes.size());
    };
    BoxHeader top;
    for (qint64 pos = 0; readHeader(file, pos, file.size(), true, top); pos += top.size) {
        if (top.type != fourcc("free"))
            continue;
        BoxHeader h;
        for (qint64 child = pos + top.headerBytes; readHeader(file, child, pos + top.size, false, h); child += h.size) {
            const qint64 payload = child + h.headerBytes;
            const qint64 bytes = qMin(h.size - h.headerBytes, maxRawBytes);
            if (h.type == fourcc("sttm")) {
                sawChild = true;
                const QByteArrayView v = file.readAt(payload, qMin<qint64>(8, bytes));
                if (v.size() == 8 && !raw.startWallMs)
                    raw.startWallMs = qint64(qFromBigEndian<quint64>(v.data()) & 0x7FFFFFFFFFFFFFFFull);
            } else if (h.type == fourcc("gps ")) {
                sawChild = true;
                QByteArrayView text = file.readAt(payload, bytes);
                if (const void* zero = std::memchr(text.data(), '\0', size_t(text.size())))
                    text = text.first(static_cast<const char*>(zero) - text.data()); // the box's padding
                append(raw.gpsText, text);
            } else if (h.type == fourcc("3gf ")) {
                sawChild = true;
                const QByteArrayView records = file.readAt(payload, bytes / 10 * 10);
                qsizetype n = 0;
                while (n + 10 <= records.size() && qFromBigEndian<quint32>(records.data() + n) != 0xFFFFFFFFu)
                    n += 10;
                append(raw.accRecords, records.first(n));
            }
        }
    }
    if (!sawChild)
        return std::nullopt;
    return raw;
}

void Mp4Telemetry::walkTopLevel()
{
    const qint64 end = file.size();
    qint64 pos = 0;
    BoxHeader h;
    while (readHeader(file, pos, end, true, h)) {
        if (h.type == fourcc("free")) {
            // A telemetry box of usual size is read in one go; a large one, or
            // a free box that does not start with a telemetry child (padding),
            // is walked piece by piece.
            BoxHeader first;
            if (h.size <= keepWholeBytes && readHeader(file, pos + h.headerBytes, pos + h.size, false, first)
                && isTelemetryChild(first.type))
                file.keep(pos + h.headerBytes, h.size - h.headerBytes);
            walkFree(pos + h.headerBytes, pos + h.size);
        }
        pos += h.size;
    }
}

void Mp4Telemetry::walkFree(qint64 begin, qint64 end)
{
    qint64 pos = begin;
    BoxHeader h;
    while (readHeader(file, pos, end, false, h)) {
        const qint64 payload = pos + h.headerBytes;
        const qint64 payloadEnd = pos + h.size;
        if (h.type == fourcc("sttm")) {
            sawTelemetryBox = true;
            const QByteArrayView v = file.readAt(payload, qMin<qint64>(8, payloadEnd - payload));
            if (v.size() == 8 && !start)
                start = qint64(qFromBigEndian<quint64>(v.data()) & 0x7FFFFFFFFFFFFFFFull);
        } else if (h.type == fourcc("gps ")) {
            sawTelemetryBox = true;
            readGps(payload, payloadEnd);
        } else if (h.type == fourcc("3gf ")) {
            sawTelemetryBox = true;
            readAcc(payload, payloadEnd);
        }
        pos += h.size;
    }
}

void Mp4Telemetry::readGps(qint64 begin, qint64 end)
{
    // Lines end at a line feed or a zero byte (the box's padding). A line cut
    // by a chunk boundary is carried over; one longer than any sentence is dropped.
    char carry[maxLineBytes];
    int carried = 0;
    bool overlong = false;
    auto take = [&](const char* line, qsizetype size) {
        if (!overlong && size > 0 && gps.size() < maxRecords) {
            if (auto r = parseGpsLine(QByteArrayView(line, size)))
                gps.push_back(*r);
        }
        overlong = false;
    };
    auto carryOver = [&](const char* piece, qsizetype size) {
        if (carried + size > maxLineBytes) {
            overlong = true;
        } else {
            std::memcpy(carry + carried, piece, size_t(size));
            carried += int(size);
        }
    };
    // The shortest line that can be a sentence is well over 32 bytes.
    gps.reserve(gps.size() + reserveFor(end - begin, 32));
    for (qint64 pos = begin; pos < end; pos += chunkBytes) {
        const QByteArrayView chunk = file.readAt(pos, qMin(chunkBytes, end - pos));
        if (chunk.isEmpty())
            break;
        const char* p = chunk.data();
        const char* const stop = p + chunk.size();
        while (p < stop) {
            const char* e = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
            if (!e)
                e = stop;
            if (const void* zero = std::memchr(p, '\0', size_t(e - p)))
                e = static_cast<const char*>(zero);
            if (e == stop) { // no line end in this chunk
                carryOver(p, e - p);
                break;
            }
            if (carried > 0 || overlong) {
                carryOver(p, e - p);
                take(carry, carried);
                carried = 0;
            } else if (e - p > maxLineBytes) {
                take(p, 0);
            } else {
                take(p, e - p);
            }
            p = e + 1;
        }
    }
    take(carry, carried);
}

void Mp4Telemetry::readAcc(qint64 begin, qint64 end)
{
    constexpr qint64 recordBytes = 10;
    constexpr qint64 chunk = chunkBytes / recordBytes * recordBytes;
    qint64 last = acc.empty() ? 0 : acc.back().timeMs;
    for (qint64 pos = begin; end - pos >= recordBytes; pos += chunk) {
        const qint64 want = qMin(chunk, (end - pos) / recordBytes * recordBytes);
        const QByteArrayView bytes = file.readAt(pos, want);
        // Room for the whole chunk, filled in place and cut to what was kept:
        // no capacity check per record, and no record built aside and copied
        // in (reading its narrow fields back as one wide value stalls).
        const size_t base = acc.size();
        const size_t records = size_t(bytes.size() / recordBytes);
        acc.resize(base + qMin(records, maxRecords - base));
        AccRecord* const out = acc.data();
        size_t count = base;
        bool ended = false;
        for (const char *r = bytes.data(), *const stop = r + records * recordBytes; r != stop; r += recordBytes) {
            const quint32 ms = qFromBigEndian<quint32>(r);
            if (ms == 0xFFFFFFFFu) {
                ended = true; // end of the records; the rest is padding
                break;
            }
            // Times must not go back; a record that does is damage, not data.
            if (ms > quint32(std::numeric_limits<qint32>::max()) || qint64(ms) < last || count >= maxRecords)
                continue;
            if (count > 0)
                takeStep(accStepMs, qint64(ms) - last);
            AccRecord& a = out[count++];
            a.timeMs = ms;
            a.x = qFromBigEndian<qint16>(r + 4);
            a.y = qFromBigEndian<qint16>(r + 6);
            a.z = qFromBigEndian<qint16>(r + 8);
            last = ms;
        }
        acc.resize(count);
        if (ended || bytes.size() < want)
            return;
    }
}

std::optional<Mp4Telemetry::GpsRecord> Mp4Telemetry::parseGpsLine(QByteArrayView raw)
{
    // One pass over the bytes in place: "[<wall ms>]$<body>*<hh>", white
    // space around it ignored.
    const char* p = raw.data();
    const char* e = p + raw.size();
    while (p != e && AsciiNumber::isSpace(*p))
        ++p;
    while (e != p && AsciiNumber::isSpace(e[-1]))
        --e;
    if (p == e || *p != '[')
        return std::nullopt;
    ++p;
    // 1 to 18 digits (19 could overflow), then ']'.
    qint64 wallMs = 0;
    const char* const digits = p;
    for (const char* const limit = p + qMin<qsizetype>(e - p, 18); p != limit && isDigit(*p); ++p)
        wallMs = wallMs * 10 + (*p - '0');
    if (p == digits || p == e || *p != ']')
        return std::nullopt;
    ++p;
    if (p == e || *p != '$')
        return std::nullopt;
    const char* const body = p + 1;
    // The line ends in the first '*' after the '$' and two hex digits.
    if (e - body < 3 || e[-3] != '*')
        return std::nullopt;
    const char* const star = e - 3;
    const int hi = hexDigit(star[1]);
    const int lo = hexDigit(star[2]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    const BodyScan scan = scanBody(body, star);
    if (scan.star || scan.sum != quint8(hi * 16 + lo))
        return std::nullopt;

    // Fields 0 to 7 of the sentence, between the commas; the eighth ends at
    // the next comma or the '*'.
    if (scan.commas < 7)
        return std::nullopt;
    const auto field = [&](int i) -> Field {
        return {i == 0 ? body : scan.comma[i - 1] + 1, i < scan.commas ? scan.comma[i] : star};
    };
    const Field id = field(0);
    if (id.size() != 5 || id.b[0] != 'G' || (id.b[1] != 'P' && id.b[1] != 'N') || id.b[2] != 'R' || id.b[3] != 'M'
        || id.b[4] != 'C')
        return std::nullopt;
    const Field status = field(2);

    GpsRecord r;
    r.timeMs = wallMs;
    if (status.is('V'))
        return r; // void fix: the time is known, the position is not
    if (!status.is('A'))
        return std::nullopt;
    const Field ns = field(4), ew = field(6), kn = field(7);
    const auto lat = readNmeaAngle(field(3), 90);
    const auto lon = readNmeaAngle(field(5), 180);
    if (!lat || !lon || !(ns.is('N') || ns.is('S')) || !(ew.is('E') || ew.is('W')))
        return std::nullopt;
    double knots = 0.0;
    if (kn.size() > 0) {
        const auto k = readDecimal7(kn);
        if (!k || *k > qint64(100000) * 10000000)
            return std::nullopt;
        knots = *k / 1e7;
    }
    r.fix = true;
    r.latE6 = *lat;
    r.lonE6 = *lon;
    r.latHemisphere = *ns.b;
    r.lonHemisphere = *ew.b;
    r.speedKmh = SpeedKnots(knots).toKmh().value;
    return r;
}

void Mp4Telemetry::finish()
{
    // GPS lines carry wall-clock time; clip time counts from the recording
    // start, or from the first line when the start is missing. Filtered in place.
    qint64 gpsStepMs = -1;
    if (!gps.empty()) {
        const qint64 base = start ? *start : gps.front().timeMs;
        size_t kept = 0;
        for (GpsRecord r : gps) {
            r.timeMs -= base;
            if (r.timeMs < 0 || r.timeMs > std::numeric_limits<qint32>::max())
                continue;
            if (kept > 0) {
                if (r.timeMs < gps[kept - 1].timeMs)
                    continue;
                takeStep(gpsStepMs, r.timeMs - gps[kept - 1].timeMs);
            }
            gps[kept++] = r;
        }
        gps.resize(kept);
    }
    queryEndMs = qMax(gps.empty() ? -1 : streamEnd(gps.back().timeMs, gpsStepMs, defaultGpsIntervalMs),
                      acc.empty() ? -1 : streamEnd(acc.back().timeMs, accStepMs, defaultAccIntervalMs));
}
