/*
 * Turns NMEA text into checked sentences and joins them into GPS records. parseAfterPrefix finds
 * the dollar sign and hands the rest to parse, which splits and sums the body in one pass and then
 * fills a Sentence by type. Coordinates and speeds are first read as whole numbers in units of
 * 1e-7, so angles are rounded without floating point. Joiner keeps just the last GGA and the last
 * RMC time, so sentences must reach it in file order.
 */
#include "telemetry/nmea.h"

#include "telemetry/ascii_number.h"

#include <QDate>
#include <cstring>

namespace Nmea {

namespace {

bool isDigit(char c)
{
    // Characters below '0' wrap round to huge unsigned values, so one comparison covers both ends
    // of the range. The quint8 cast keeps bytes above 127 from being sign-extended first.
    return unsigned(quint8(c)) - '0' <= 9u;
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

bool isTalker(char a, char b)
{
    static constexpr char talkers[][3] = {"GP", "GN", "GL", "GA", "BD"};
    for (const char* t : talkers) {
        if (a == t[0] && b == t[1])
            return true;
    }
    return false;
}

// Digits only, as a number; -1 when empty, too long or not digits.
int digits(QByteArrayView s, int from, int count)
{
    if (from + count > s.size())
        return -1;
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        if (!isDigit(s[i]))
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "hhmmss" with optional ".s..." to ms of the day, or -1.
qint32 readTimeOfDay(QByteArrayView s)
{
    const int h = digits(s, 0, 2), m = digits(s, 2, 2), sec = digits(s, 4, 2);
    // Second 60 is let through for leap seconds, so "235960" gives 86400000, the same instant as
    // midnight of the next day.
    if (h < 0 || m < 0 || sec < 0 || h > 23 || m > 59 || sec > 60)
        return -1;
    qint32 ms = 0;
    if (s.size() > 6) {
        const auto fraction = readDecimal7(QByteArrayView(s.data() + 6, s.size() - 6));
        if (!fraction || s[6] != '.')
            return -1;
        // The fraction is in units of 1e-7 s, so dividing by 10000 leaves ms: ".25" reads as
        // 2500000 and gives 250. Finer digits are cut off, not rounded.
        ms = qint32(*fraction / 10000);
    }
    return ((h * 60 + m) * 60 + sec) * 1000 + ms;
}

// "ddmmyy" to days since 1970 as ms, or -1.
qint64 readDate(QByteArrayView s)
{
    if (s.size() != 6)
        return -1;
    const int d = digits(s, 0, 2), m = digits(s, 2, 2), y = digits(s, 4, 2);
    // Two-digit years 80 to 99 mean 1980 to 1999, and 00 to 79 mean 2000 to 2079. A failed field
    // is -1 here and is refused just below.
    const QDate date(y >= 80 ? 1900 + y : 2000 + y, m, d);
    if (d < 0 || m < 0 || y < 0 || !date.isValid())
        return -1;
    // 2440588 is the Julian day of 1 January 1970.
    return date.toJulianDay() * 86400000ll - 2440588ll * 86400000ll;
}

} // namespace

// Accepts "5." and ".5" but no sign. "12.5" gives 12 * 10000000 + 5 * scale[1] = 125000000. With
// at most 11 whole digits the result stays below about 1e18, which fits a qint64.
std::optional<qint64> readDecimal7(QByteArrayView s)
{
    static constexpr qint64 scale[8] = {10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
    qsizetype i = 0;
    qint64 whole = 0;
    // At most 11 whole digits: a twelfth is no longer a coordinate or a speed.
    for (; i < s.size() && isDigit(s[i]); ++i) {
        if (i == 11)
            return std::nullopt;
        whole = whole * 10 + (s[i] - '0');
    }
    const qsizetype wholeDigits = i;
    qint64 fraction = 0;
    int fractionDigits = 0;
    if (i < s.size()) {
        if (s[i] != '.' || (wholeDigits == 0 && i + 1 == s.size()))
            return std::nullopt; // not a number, or a lone "."
        for (++i; i < s.size(); ++i) {
            if (!isDigit(s[i]))
                return std::nullopt;
            // Digits after the seventh are dropped but still have to be digits, so trailing
            // rubbish fails the whole number.
            if (fractionDigits < 7) {
                fraction = fraction * 10 + (s[i] - '0');
                ++fractionDigits;
            }
        }
    } else if (wholeDigits == 0) {
        return std::nullopt; // empty
    }
    return whole * 10000000 + fraction * scale[fractionDigits];
}

// The result has no sign; the hemisphere letter is kept apart in the record. "4807.038" reads as
// 48070380000, which splits into 48 degrees and 70380000 (7.038 minutes), and comes out as
// 48117300.
std::optional<qint32> readAngle(QByteArrayView s, int maxDegrees)
{
    const auto v = readDecimal7(s);
    if (!v)
        return std::nullopt;
    const qint64 degrees = *v / 1000000000;  // the digits before mm
    const qint64 minutes7 = *v % 1000000000; // minutes x 1e7
    if (minutes7 >= 600000000)
        return std::nullopt;
    // Minutes x 1e7 become millionths of a degree by dividing by 60 and then by 10, hence 600;
    // adding 300 rounds to the nearest. The limit is checked after this, so exactly 90 or 180
    // degrees passes and anything that rounds above it fails.
    const qint64 e6 = degrees * 1000000 + (minutes7 + 300) / 600;
    if (e6 > qint64(maxDegrees) * 1000000)
        return std::nullopt;
    return qint32(e6);
}

std::optional<Sentence> parse(QByteArrayView text)
{
    const QByteArrayView t = AsciiNumber::trimmed(text);
    // "$" body "*" hh
    if (t.size() < 10 || t[0] != '$' || t[t.size() - 3] != '*')
        return std::nullopt;
    const int hi = hexDigit(t[t.size() - 2]), lo = hexDigit(t[t.size() - 1]);
    const QByteArrayView body = t.sliced(1, t.size() - 4);
    quint8 sum = 0;
    // Fields 0 to 9 between the commas.
    constexpr int maxFields = 10;
    QByteArrayView field[maxFields];
    int fields = 0;
    qsizetype start = 0;
    // The loop runs one step past the end so that the last field, which has no comma after it, is
    // closed too. Fields beyond the tenth are not stored, but their bytes still count in the
    // checksum.
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == ',') {
            if (fields < maxFields)
                field[fields++] = body.sliced(start, i - start);
            start = i + 1;
        } else if (body[i] == '*' || body[i] == '$') {
            return std::nullopt;
        }
        // The checksum is the XOR of everything between "$" and "*", commas included.
        if (i < body.size())
            sum ^= quint8(body[i]);
    }
    if (hi < 0 || lo < 0 || sum != quint8(hi * 16 + lo))
        return std::nullopt;
    const QByteArrayView id = field[0];
    if (id.size() != 5 || !isTalker(id[0], id[1]))
        return std::nullopt;
    Sentence s;
    const QByteArrayView type = id.sliced(2);
    if (type == "RMC") {
        // time, status, lat, N/S, lon, E/W, knots, course, date
        if (fields < 10)
            return std::nullopt;
        s.kind = Sentence::Kind::Rmc;
        s.timeOfDayMs = field[1].isEmpty() ? -1 : readTimeOfDay(field[1]);
        // An empty time is allowed in RMC, but one that is present and unreadable rejects the
        // sentence. GGA below is more lenient: its time becomes -1, and Joiner then pairs it with
        // nothing.
        if (!field[1].isEmpty() && s.timeOfDayMs < 0)
            return std::nullopt;
        const qint64 day = readDate(field[9]);
        if (day >= 0 && s.timeOfDayMs >= 0)
            s.utcMs = day + s.timeOfDayMs;
        if (field[2] == "V")
            return s; // void fix: the time is known, the position is not
        if (field[2] != "A")
            return std::nullopt;
    } else if (type == "GGA") {
        // time, lat, N/S, lon, E/W, quality, satellites, hdop, altitude
        if (fields < 10)
            return std::nullopt;
        s.kind = Sentence::Kind::Gga;
        s.timeOfDayMs = field[1].isEmpty() ? -1 : readTimeOfDay(field[1]);
        const auto sats = AsciiNumber::toInt(field[7]);
        if (sats && *sats >= 0 && *sats < 100)
            s.record.satellites = *sats;
        const auto altitude = AsciiNumber::toDouble(field[9]);
        if (altitude && std::fabs(*altitude) < 100000)
            s.record.altitudeM = *altitude;
        // Satellites and altitude are already stored at this point, so a GGA without a fix still
        // delivers them.
        if (field[6].isEmpty() || field[6] == "0")
            return s; // no fix
    } else {
        return std::nullopt;
    }
    // The position sits at fields 3..6 in RMC and 2..5 in GGA.
    const int p = s.kind == Sentence::Kind::Rmc ? 3 : 2;
    const auto lat = readAngle(field[p], 90);
    const auto lon = readAngle(field[p + 2], 180);
    const QByteArrayView ns = field[p + 1], ew = field[p + 3];
    if (!lat || !lon || !(ns == "N" || ns == "S") || !(ew == "E" || ew == "W"))
        return std::nullopt;
    GpsRecord& r = s.record;
    r.fix = true;
    r.latE6 = *lat;
    r.lonE6 = *lon;
    r.latHemisphere = ns[0];
    r.lonHemisphere = ew[0];
    if (s.kind == Sentence::Kind::Rmc) {
        if (!field[7].isEmpty()) {
            const auto k = readDecimal7(field[7]);
            // A bad speed rejects the sentence, while a bad course, or one of 360 and more, just
            // leaves the course unset.
            if (!k || *k > qint64(100000) * 10000000)
                return std::nullopt;
            r.speedKmh = SpeedKnots(*k / 1e7).toKmh().value;
            r.exactKmh = *k / 1e7 * 1.852;
        }
        if (!field[8].isEmpty()) {
            const auto c = readDecimal7(field[8]);
            if (c && *c < qint64(360) * 10000000)
                r.courseDeg = *c / 1e7;
        }
    }
    return s;
}

std::optional<Sentence> parseAfterPrefix(QByteArrayView text, QByteArrayView* prefix)
{
    if (text.isEmpty())
        return std::nullopt; // an empty view may have no data at all, not even for memchr
    const void* dollar = std::memchr(text.data(), '$', size_t(text.size()));
    if (!dollar)
        return std::nullopt;
    const qsizetype at = static_cast<const char*>(dollar) - text.data();
    // Set before parsing, so the caller gets the prefix even when the sentence itself is refused.
    if (prefix)
        *prefix = text.first(at);
    return parse(text.sliced(at));
}

void Joiner::add(qint64 clipMs, const Sentence& s)
{
    if (s.kind == Sentence::Kind::Gga) {
        ggaTime = s.timeOfDayMs;
        ggaAltitude = s.record.altitudeM;
        ggaSatellites = s.record.satellites;
        // The GGA came after its RMC, so the record already stored is completed in place. Times
        // below 0 are unknown and must not match each other.
        if (!records.empty() && ggaTime >= 0 && ggaTime == lastRmcTime) {
            records.back().altitudeM = ggaAltitude;
            records.back().satellites = ggaSatellites;
        }
        return;
    }
    // Once the list is full, further RMC sentences are dropped and lastRmcTime stays with the last
    // stored record, so a later GGA cannot alter the wrong one.
    if (records.size() >= TelemetryTrack::maxRecords)
        return;
    GpsRecord r = s.record;
    r.timeMs = clipMs;
    r.utcMs = s.utcMs;
    if (s.timeOfDayMs >= 0 && s.timeOfDayMs == ggaTime) {
        r.altitudeM = ggaAltitude;
        r.satellites = ggaSatellites;
    }
    lastRmcTime = s.timeOfDayMs;
    records.push_back(r);
    // Grows in step with records: index i means the same RMC in both lists.
    utcMs.push_back(s.utcMs);
}

} // namespace Nmea
