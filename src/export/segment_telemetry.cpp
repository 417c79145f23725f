/*
 * Cuts the telemetry of one time range out of a clip and writes it with times that count from the
 * start of that range. box() works on the camera's raw bytes and copies GPS lines unparsed, while
 * convertedBox() and textSamples() start from parsed records and build NMEA text through
 * sentences(). The two box functions fill the same Content structure and leave the byte layout to
 * TelemetryBoxWriter; textSamples() lays out its samples itself. Nothing is kept between calls.
 */
#include "export/segment_telemetry.h"

#include "export/telemetry_box_writer.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>

namespace SegmentTelemetry {

std::optional<qint64> linePrefixMs(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
        ++i;
    if (i >= line.size() || line[i] != '[')
        return std::nullopt;
    qint64 ms = 0;
    // Remembers where the digits begin, so that "[]" is told apart from a real number.
    const qsizetype digits = ++i;
    // At most 18 digits are read, which keeps the value inside a qint64; a 19th digit then fails
    // the test for the closing bracket.
    for (; i < line.size() && i - digits < 18 && line[i] >= '0' && line[i] <= '9'; ++i)
        ms = ms * 10 + (line[i] - '0');
    if (i == digits || i >= line.size() || line[i] != ']')
        return std::nullopt;
    return ms;
}

std::optional<QByteArray> box(const Mp4Telemetry::Raw& raw, qint64 fromMs, qint64 toMs)
{
    // Lines with their prefixes; clip time counts from `sttm`, or from the
    // first dated line when there is none (as the reader does).
    struct Line {
        // A view into raw.gpsText, not a copy.
        QByteArrayView text;
        qint64 wallMs;
    };
    std::vector<Line> lines;
    const QByteArrayView text(raw.gpsText);
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = text.indexOf('\n', begin);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(begin, end - begin);
        // A line without a prefix has no time to place it by and is left out.
        if (const auto ms = linePrefixMs(line))
            lines.push_back({line, *ms});
        begin = end + 1;
    }
    std::optional<qint64> base = raw.startWallMs;
    if (!base && !lines.empty())
        base = lines.front().wallMs;
    if (!base)
        return std::nullopt;

    TelemetryBoxWriter::Content c;
    c.startWallMs = *base + fromMs;
    for (const Line& l : lines) {
        // With a base of 1000000 and fromMs 5000, a line stamped 1007000 has t = 7000 and is kept;
        // against the new start of 1005000 it reads as 2000.
        const qint64 t = l.wallMs - *base;
        if (t >= fromMs && t < toMs) {
            c.gpsText.append(l.text.data(), l.text.size());
            c.gpsText.append('\n');
        }
    }
    const QByteArray& acc = raw.accRecords;
    // Each record is ten big-endian bytes: a 32-bit time, then three signed 16-bit axes. An
    // incomplete record at the end is ignored.
    for (qsizetype i = 0; i + 10 <= acc.size(); i += 10) {
        const qint64 ms = qFromBigEndian<quint32>(acc.constData() + i);
        if (ms < fromMs || ms >= toMs)
            continue;
        TelemetryBoxWriter::AccRecord r;
        r.ms = quint32(ms - fromMs);
        r.x = qFromBigEndian<qint16>(acc.constData() + i + 4);
        r.y = qFromBigEndian<qint16>(acc.constData() + i + 6);
        r.z = qFromBigEndian<qint16>(acc.constData() + i + 8);
        c.acc.append(r);
    }
    return TelemetryBoxWriter::telemetryBox(c);
}

QByteArray sentence(const QByteArray& body)
{
    // The checksum is the XOR of the characters between '$' and '*', both excluded: "AB" gives 41
    // xor 42 hex, so "$AB*03".
    quint8 sum = 0;
    for (const char c : body)
        sum ^= quint8(c);
    return '$' + body + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0');
}

namespace {

// "ddmm.mmmmmmm": seven decimals of minutes hold millionths of a degree exactly.
QByteArray angle(qint32 e6, int degreeDigits)
{
    const qint64 degrees = e6 / 1000000;
    // Millionths of a degree times 60 minutes, in units of 1e-7 minute, is a factor of 600. For
    // 48137154 the remainder 137154 becomes 82292400, so the result is "4808.2292400".
    const qint64 minutes7 = qint64(e6 % 1000000) * 600;
    return QByteArray::number(degrees).rightJustified(degreeDigits, '0')
           + QByteArray::number(minutes7 / 10000000).rightJustified(2, '0') + '.'
           + QByteArray::number(minutes7 % 10000000).rightJustified(7, '0');
}

// A fix as RMC and, when its altitude or satellites are known, GGA, each
// line ended by CR LF and led by `prefix`. `timeOfDayMs` is what the
// sentences say (it also joins GGA to RMC); a date only with a UTC time.
QByteArray sentences(const GpsRecord& r, qint64 timeOfDayMs, bool utc, const QByteArray& prefix)
{
    // Formatting as UTC keeps the machine's time zone out of it, also when the value is the
    // camera's wall clock.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(timeOfDayMs, Qt::UTC);
    const QByteArray time = at.toString(QStringLiteral("HHmmss.zzz")).toLatin1();
    const QByteArray date = utc ? at.toString(QStringLiteral("ddMMyy")).toLatin1() : QByteArray();
    const QByteArray position = angle(r.latE6, 2) + ',' + r.latHemisphere + ',' + angle(r.lonE6, 3) + ',' + r.lonHemisphere;
    QByteArray rmc = "GPRMC," + time + ',';
    if (r.fix) {
        // NaN marks a missing exact speed. RMC wants knots: 92.6 km/h is written as 50.000000.
        const double kmh = std::isnan(r.exactKmh) ? r.speedKmh : r.exactKmh;
        rmc += "A," + position + ',' + QByteArray::number(kmh / 1.852, 'f', 6) + ','
               + (std::isnan(r.courseDeg) ? QByteArray() : QByteArray::number(r.courseDeg, 'f', 2)) + ',' + date + ",,,A";
    } else {
        // Without a fix the position, speed and course fields stay empty but keep their commas, so
        // the date remains in its place.
        rmc += "V,,,,,,," + date + ",,,N";
    }
    QByteArray out = prefix + sentence(rmc) + "\r\n";
    if (!std::isnan(r.altitudeM) || r.satellites >= 0) {
        QByteArray gga = "GPGGA," + time + ',' + (r.fix ? position + ",1," : QByteArray(",,,,0,"));
        gga += (r.satellites >= 0 ? QByteArray::number(r.satellites) : QByteArray()) + ",,"
               + (std::isnan(r.altitudeM) ? QByteArray() : QByteArray::number(r.altitudeM, 'f', 1)) + ",M,,M,,";
        out += prefix + sentence(gga) + "\r\n";
    }
    return out;
}

bool inPiece(qint64 t, qint64 fromMs, qint64 toMs)
{
    return t >= fromMs && t < toMs;
}

} // namespace

bool carriesUtc(const TelemetryTrack& track, qint64 fromMs, qint64 toMs)
{
    // Stays false when no fix falls in the piece, so an empty piece does not count as carrying
    // UTC.
    bool any = false;
    for (const GpsRecord& r : track.gps) {
        if (!inPiece(r.timeMs, fromMs, toMs))
            continue;
        if (r.utcMs < 0)
            return false;
        any = true;
    }
    return any;
}

std::optional<QByteArray> convertedBox(const TelemetryTrack& track, qint64 startWallMs, qint64 fromMs, qint64 toMs)
{
    TelemetryBoxWriter::Content c;
    c.startWallMs = startWallMs + fromMs;
    for (const GpsRecord& r : track.gps) {
        if (!inPiece(r.timeMs, fromMs, toMs))
            continue;
        const qint64 wall = startWallMs + r.timeMs;
        // The same wall time goes into the prefix and the sentence, and sentences() puts the
        // prefix on the GGA line too, so each line can be placed in time by itself.
        c.gpsText += sentences(r, wall, false, '[' + QByteArray::number(wall) + ']');
    }
    for (const AccRecord& a : track.acc) {
        if (!inPiece(a.timeMs, fromMs, toMs))
            continue;
        TelemetryBoxWriter::AccRecord r;
        r.ms = quint32(a.timeMs - fromMs);
        r.x = a.x;
        r.y = a.y;
        r.z = a.z;
        c.acc.append(r);
    }
    if (c.gpsText.isEmpty() && c.acc.isEmpty())
        return std::nullopt;
    return TelemetryBoxWriter::telemetryBox(c);
}

TextSamples textSamples(const TelemetryTrack& track, qint64 fromMs, qint64 toMs)
{
    TextSamples out;
    const auto add = [&](qint64 atMs, const QByteArray& text) {
        // A sample lasts until the next one starts, so the provisional length of the previous
        // sample is replaced here.
        if (!out.startMs.empty())
            out.durationMs.back() = quint32(atMs - out.startMs.back());
        QByteArray sample(2, '\0');
        qToBigEndian(quint16(qMin<qsizetype>(text.size(), 0xFFFF)), sample.data());
        out.samples.push_back(sample + text);
        out.startMs.push_back(atMs);
        // Only the last sample keeps this length: up to a second, cut at the end of the piece, at
        // least 1 ms. In a 1500 ms piece with fixes at 300 and 1300, the empty sample lasts 300,
        // the first fix 1000 and the last 200.
        out.durationMs.push_back(quint32(qMax<qint64>(1, qMin<qint64>(1000, toMs - fromMs - atMs))));
    };
    // Fixes at the same time as a G-sensor record carry it as the prefix.
    size_t a = 0;
    for (const GpsRecord& r : track.gps) {
        if (!inPiece(r.timeMs, fromMs, toMs))
            continue;
        const qint64 at = r.timeMs - fromMs;
        if (out.samples.empty() && at > 0)
            add(0, QByteArray()); // nothing until the first fix: its time stays its own
        // Starts must strictly increase, since their differences become unsigned durations.
        if (!out.startMs.empty() && at <= out.startMs.back())
            continue; // two fixes in one millisecond: the first one stands
        // The index only moves forward, so one pass serves all fixes; this relies on both lists
        // being in time order.
        while (a < track.acc.size() && track.acc[a].timeMs < r.timeMs)
            ++a;
        QByteArray prefix;
        if (a < track.acc.size() && track.acc[a].timeMs == r.timeMs) {
            const AccRecord& g = track.acc[a];
            // The raw count is divided by 128, so 64 is written as 0.5000000.
            prefix = 'X' + QByteArray::number(g.x / 128.0, 'f', 7) + 'Y' + QByteArray::number(g.y / 128.0, 'f', 7) + 'Z'
                     + QByteArray::number(g.z / 128.0, 'f', 7);
        }
        // Needs a known utcMs, which carriesUtc() can establish beforehand.
        add(at, sentences(r, r.utcMs, true, prefix));
    }
    return out;
}

} // namespace SegmentTelemetry
