#include "telemetry/mp4_telemetry.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr quint32 fourcc(const char (&s)[5])
{
    return quint32(quint8(s[0])) << 24 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 8 | quint8(s[3]);
}

constexpr qint64 chunkBytes = 64 * 1024;
// NMEA sentences are at most 82 characters; with the time prefix and some slack
// anything longer is not a sentence.
constexpr int maxLineBytes = 256;
constexpr qint64 defaultGpsIntervalMs = 1000;
constexpr qint64 defaultAccIntervalMs = 100;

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

bool isDecimal(const QByteArray& s)
{
    if (s.isEmpty())
        return false;
    int dots = 0;
    for (char c : s) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots <= 1 && s != ".";
}

// "ddmm.mmmm" / "dddmm.mmmm" to millionths of a degree.
std::optional<qint32> readNmeaAngle(const QByteArray& s, int maxDegrees)
{
    if (!isDecimal(s))
        return std::nullopt;
    const double v = s.toDouble();
    const double degrees = std::floor(v / 100.0);
    const double minutes = v - degrees * 100.0;
    const double total = degrees + minutes / 60.0;
    if (minutes >= 60.0 || total > maxDegrees)
        return std::nullopt;
    return qint32(std::llround(total * 1e6));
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

template <typename Record>
const Record* newestAtOrBefore(const std::vector<Record>& records, qint64 t)
{
    auto it = std::upper_bound(records.begin(), records.end(), t,
                               [](qint64 v, const Record& r) { return v < r.timeMs; });
    return it == records.begin() ? nullptr : &*(it - 1);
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
        if (h.type == fourcc("free"))
            walkFree(pos + h.headerBytes, pos + h.size);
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
    QByteArray line;
    bool overlong = false;
    auto endLine = [&]() {
        if (!overlong && !line.isEmpty() && gps.size() < maxRecords) {
            if (auto r = parseGpsLine(line))
                gps.push_back(*r);
        }
        line.clear();
        overlong = false;
    };
    for (qint64 pos = begin; pos < end; pos += chunkBytes) {
        const QByteArray chunk = file.readAt(pos, qMin(chunkBytes, end - pos));
        if (chunk.isEmpty())
            break;
        for (char c : chunk) {
            if (c == '\n' || c == '\0') { // zero bytes are the box's padding
                endLine();
            } else if (line.size() < maxLineBytes) {
                line.append(c);
            } else {
                overlong = true;
            }
        }
    }
    endLine();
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

std::optional<Mp4Telemetry::GpsRecord> Mp4Telemetry::parseGpsLine(const QByteArray& raw)
{
    const QByteArray line = raw.trimmed();
    if (!line.startsWith('['))
        return std::nullopt;
    const qsizetype close = line.indexOf(']');
    if (close < 2 || close > 19)
        return std::nullopt;
    const QByteArray prefix = line.mid(1, close - 1);
    for (char c : prefix)
        if (c < '0' || c > '9')
            return std::nullopt;
    if (close + 1 >= line.size() || line.at(close + 1) != '$')
        return std::nullopt;

    const qsizetype star = line.indexOf('*', close + 2);
    if (star < 0 || line.size() != star + 3)
        return std::nullopt;
    const int hi = hexDigit(line.at(star + 1));
    const int lo = hexDigit(line.at(star + 2));
    if (hi < 0 || lo < 0)
        return std::nullopt;
    quint8 sum = 0;
    for (qsizetype i = close + 2; i < star; ++i)
        sum ^= quint8(line.at(i));
    if (sum != quint8(hi * 16 + lo))
        return std::nullopt;

    const QList<QByteArray> f = line.mid(close + 2, star - close - 2).split(',');
    if (f.size() < 8 || (f.at(0) != "GPRMC" && f.at(0) != "GNRMC"))
        return std::nullopt;

    GpsRecord r;
    r.timeMs = prefix.toLongLong();
    if (f.at(2) == "V")
        return r; // void fix: the time is known, the position is not
    if (f.at(2) != "A")
        return std::nullopt;
    const auto lat = readNmeaAngle(f.at(3), 90);
    const auto lon = readNmeaAngle(f.at(5), 180);
    if (!lat || !lon || (f.at(4) != "N" && f.at(4) != "S") || (f.at(6) != "E" && f.at(6) != "W"))
        return std::nullopt;
    double knots = 0.0;
    if (!f.at(7).isEmpty()) {
        if (!isDecimal(f.at(7)))
            return std::nullopt;
        knots = f.at(7).toDouble();
        if (knots > 100000.0)
            return std::nullopt;
    }
    r.fix = true;
    r.latE6 = *lat;
    r.lonE6 = *lon;
    r.latHemisphere = f.at(4).at(0);
    r.lonHemisphere = f.at(6).at(0);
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
    if (t.value < 0 || t.value > endMs())
        return false;
    const GpsRecord* r = newestAtOrBefore(gps, t.value);
    out = r ? *r : GpsRecord();
    return true;
}

bool Mp4Telemetry::accAt(ClipMs t, AccRecord& out) const
{
    if (t.value < 0 || t.value > endMs())
        return false;
    const AccRecord* r = newestAtOrBefore(acc, t.value);
    out = r ? *r : AccRecord();
    return true;
}
