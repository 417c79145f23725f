#include "telemetry/mp4_telemetry.h"

#include "telemetry/ascii_number.h"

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
    const QByteArray head = file.readAt(pos, 8);
    if (head.size() < 8)
        return false;
    const quint32 size32 = qFromBigEndian<quint32>(head.constData());
    h.type = qFromBigEndian<quint32>(head.constData() + 4);
    h.headerBytes = 8;
    if (size32 == 1) {
        if (end - pos < 16)
            return false;
        const QByteArray large = file.readAt(pos + 8, 8);
        if (large.size() < 8)
            return false;
        const quint64 size64 = qFromBigEndian<quint64>(large.constData());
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

// An NMEA decimal ("ddmm.mmmm", "12.5") in units of 1e-7, read exactly;
// digits past the seventh decimal are dropped. Nothing for anything else.
std::optional<qint64> readDecimal7(QByteArrayView s)
{
    if (s.isEmpty() || s == QByteArrayView("."))
        return std::nullopt;
    qint64 whole = 0;
    qint64 fraction = 0;
    int wholeDigits = 0, fractionDigits = 0;
    bool dot = false;
    for (char c : s) {
        if (c == '.') {
            if (dot)
                return std::nullopt;
            dot = true;
        } else if (c < '0' || c > '9') {
            return std::nullopt;
        } else if (!dot) {
            if (++wholeDigits > 11)
                return std::nullopt;
            whole = whole * 10 + (c - '0');
        } else if (fractionDigits < 7) {
            fraction = fraction * 10 + (c - '0');
            ++fractionDigits;
        }
    }
    for (; fractionDigits < 7; ++fractionDigits)
        fraction *= 10;
    return whole * 10000000 + fraction;
}

// "ddmm.mmmm" / "dddmm.mmmm" to millionths of a degree.
std::optional<qint32> readNmeaAngle(QByteArrayView s, int maxDegrees)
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

template <typename Record>
qint64 streamEnd(const std::vector<Record>& records, qint64 defaultInterval)
{
    if (records.empty())
        return -1;
    // The smallest step between records: a dropped line must not stretch it.
    qint64 interval = -1;
    for (size_t i = 1; i < records.size(); ++i) {
        const qint64 step = records[i].timeMs - records[i - 1].timeMs;
        if (step > 0 && (interval < 0 || step < interval))
            interval = step;
    }
    return records.back().timeMs + (interval > 0 ? interval : defaultInterval);
}

// Newest record at or before t. The loader asks in rising time, so the
// previous answer (hint) and its next few records are tried before a search.
template <typename Record>
const Record* newestAtOrBefore(const std::vector<Record>& records, qint64 t, size_t& hint)
{
    const size_t n = records.size();
    if (hint < n && records[hint].timeMs <= t) {
        for (size_t i = hint, limit = qMin(n, hint + 4); i < limit; ++i) {
            if (i + 1 == n || records[i + 1].timeMs > t) {
                hint = i;
                return &records[i];
            }
        }
    }
    auto it = std::upper_bound(records.begin(), records.end(), t,
                               [](qint64 v, const Record& r) { return v < r.timeMs; });
    if (it == records.begin())
        return nullptr;
    hint = size_t(it - records.begin()) - 1;
    return &*(it - 1);
}

} // namespace

std::unique_ptr<Mp4Telemetry> Mp4Telemetry::open(const QString& path)
{
    std::unique_ptr<Mp4Telemetry> t(new Mp4Telemetry);
    if (!t->file.open(path))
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
            const QByteArray v = file.readAt(payload, qMin<qint64>(8, payloadEnd - payload));
            if (v.size() == 8 && !start)
                start = qint64(qFromBigEndian<quint64>(v.constData()) & 0x7FFFFFFFFFFFFFFFull);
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
    QByteArray carry;
    bool overlong = false;
    auto take = [&](QByteArrayView line) {
        if (!overlong && !line.isEmpty() && gps.size() < maxRecords) {
            if (auto r = parseGpsLine(line))
                gps.push_back(*r);
        }
        overlong = false;
    };
    for (qint64 pos = begin; pos < end; pos += chunkBytes) {
        const QByteArray chunk = file.readAt(pos, qMin(chunkBytes, end - pos));
        if (chunk.isEmpty())
            break;
        const char* p = chunk.constData();
        const char* const stop = p + chunk.size();
        while (p < stop) {
            const char* e = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)));
            if (!e)
                e = stop;
            if (const void* zero = std::memchr(p, '\0', size_t(e - p)))
                e = static_cast<const char*>(zero);
            const QByteArrayView piece(p, e - p);
            if (e == stop) { // no line end in this chunk
                if (carry.size() + piece.size() > maxLineBytes)
                    overlong = true;
                else
                    carry.append(piece);
                break;
            }
            if (!carry.isEmpty() || overlong) {
                if (carry.size() + piece.size() > maxLineBytes)
                    overlong = true;
                else
                    carry.append(piece);
                take(carry);
                carry.clear();
            } else {
                take(piece.size() > maxLineBytes ? QByteArrayView() : piece);
            }
            p = e + 1;
        }
    }
    take(carry);
}

void Mp4Telemetry::readAcc(qint64 begin, qint64 end)
{
    constexpr qint64 recordBytes = 10;
    constexpr qint64 chunk = chunkBytes / recordBytes * recordBytes;
    qint64 last = acc.empty() ? 0 : acc.back().timeMs;
    for (qint64 pos = begin; end - pos >= recordBytes; pos += chunk) {
        const QByteArray bytes = file.readAt(pos, qMin(chunk, (end - pos) / recordBytes * recordBytes));
        for (qint64 i = 0; i + recordBytes <= bytes.size(); i += recordBytes) {
            const char* r = bytes.constData() + i;
            const quint32 ms = qFromBigEndian<quint32>(r);
            if (ms == 0xFFFFFFFFu)
                return; // end of the records; the rest is padding
            // Times must not go back; a record that does is damage, not data.
            if (ms > quint32(std::numeric_limits<qint32>::max()) || qint64(ms) < last || acc.size() >= maxRecords)
                continue;
            AccRecord a;
            a.timeMs = ms;
            a.x = qFromBigEndian<qint16>(r + 4);
            a.y = qFromBigEndian<qint16>(r + 6);
            a.z = qFromBigEndian<qint16>(r + 8);
            acc.push_back(a);
            last = ms;
        }
        if (bytes.size() < qMin(chunk, (end - pos) / recordBytes * recordBytes))
            return;
    }
}

std::optional<Mp4Telemetry::GpsRecord> Mp4Telemetry::parseGpsLine(QByteArrayView raw)
{
    const QByteArrayView line = AsciiNumber::trimmed(raw);
    if (!line.startsWith('['))
        return std::nullopt;
    const qsizetype close = line.indexOf(']');
    if (close < 2 || close > 19)
        return std::nullopt;
    qint64 wallMs = 0;
    for (char c : line.sliced(1, close - 1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        wallMs = wallMs * 10 + (c - '0');
    }
    if (close + 1 >= line.size() || line[close + 1] != '$')
        return std::nullopt;

    const qsizetype star = line.indexOf('*', close + 2);
    if (star < 0 || line.size() != star + 3)
        return std::nullopt;
    const int hi = hexDigit(line[star + 1]);
    const int lo = hexDigit(line[star + 2]);
    if (hi < 0 || lo < 0)
        return std::nullopt;
    const QByteArrayView body = line.sliced(close + 2, star - close - 2);
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    if (sum != quint8(hi * 16 + lo))
        return std::nullopt;

    QByteArrayView f[8];
    if (AsciiNumber::forEachField(body, 8, [&f](int i, QByteArrayView v) { f[i] = v; }) < 8)
        return std::nullopt;
    if (f[0] != "GPRMC" && f[0] != "GNRMC")
        return std::nullopt;

    GpsRecord r;
    r.timeMs = wallMs;
    if (f[2] == "V")
        return r; // void fix: the time is known, the position is not
    if (f[2] != "A")
        return std::nullopt;
    const auto lat = readNmeaAngle(f[3], 90);
    const auto lon = readNmeaAngle(f[5], 180);
    if (!lat || !lon || (f[4] != "N" && f[4] != "S") || (f[6] != "E" && f[6] != "W"))
        return std::nullopt;
    double knots = 0.0;
    if (!f[7].isEmpty()) {
        const auto k = readDecimal7(f[7]);
        if (!k || *k > qint64(100000) * 10000000)
            return std::nullopt;
        knots = *k / 1e7;
    }
    r.fix = true;
    r.latE6 = *lat;
    r.lonE6 = *lon;
    r.latHemisphere = f[4][0];
    r.lonHemisphere = f[6][0];
    r.speedKmh = SpeedKnots(knots).toKmh().value;
    return r;
}

void Mp4Telemetry::finish()
{
    // GPS lines carry wall-clock time; clip time counts from the recording
    // start, or from the first line when the start is missing.
    if (!gps.empty()) {
        const qint64 base = start ? *start : gps.front().timeMs;
        std::vector<GpsRecord> kept;
        kept.reserve(gps.size());
        for (GpsRecord r : gps) {
            r.timeMs -= base;
            if (r.timeMs < 0 || r.timeMs > std::numeric_limits<qint32>::max())
                continue;
            if (!kept.empty() && r.timeMs < kept.back().timeMs)
                continue;
            kept.push_back(r);
        }
        gps.swap(kept);
    }
    gpsEndMs = streamEnd(gps, defaultGpsIntervalMs);
    accEndMs = streamEnd(acc, defaultAccIntervalMs);
}

qint64 Mp4Telemetry::endMs() const
{
    return qMax(gpsEndMs, accEndMs);
}

bool Mp4Telemetry::gpsAt(ClipMs t, GpsRecord& out) const
{
    return answer(gps, t, gpsHint, out);
}

bool Mp4Telemetry::accAt(ClipMs t, AccRecord& out) const
{
    return answer(acc, t, accHint, out);
}

template <typename Record>
bool Mp4Telemetry::answer(const std::vector<Record>& records, ClipMs t, size_t& hint, Record& out) const
{
    if (t.value < 0 || t.value > endMs())
        return false;
    const Record* r = newestAtOrBefore(records, t.value, hint);
    out = r ? *r : Record(); // before the first record: zeros
    return true;
}
