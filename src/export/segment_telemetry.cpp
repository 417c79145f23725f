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
    const qsizetype digits = ++i;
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
        const qint64 t = l.wallMs - *base;
        if (t >= fromMs && t < toMs) {
            c.gpsText.append(l.text.data(), l.text.size());
            c.gpsText.append('\n');
        }
    }
    const QByteArray& acc = raw.accRecords;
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
    const qint64 minutes7 = qint64(e6 % 1000000) * 600;
    return QByteArray::number(degrees).rightJustified(degreeDigits, '0')
           + QByteArray::number(minutes7 / 10000000).rightJustified(2, '0') + '.'
           + QByteArray::number(minutes7 % 10000000).rightJustified(7, '0');
}

} // namespace

std::optional<QByteArray> convertedBox(const TelemetryTrack& track, qint64 startWallMs, qint64 fromMs, qint64 toMs)
{
    TelemetryBoxWriter::Content c;
    c.startWallMs = startWallMs + fromMs;
    for (const GpsRecord& r : track.gps) {
        if (r.timeMs < fromMs || r.timeMs >= toMs)
            continue;
        const qint64 wall = startWallMs + r.timeMs;
        // The camera's time of day joins the GGA line to its RMC line.
        const QByteArray time = QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC).toString(QStringLiteral("HHmmss.zzz")).toLatin1();
        const QByteArray stamp = '[' + QByteArray::number(wall) + ']';
        QByteArray rmc = "GPRMC," + time + ',';
        if (r.fix) {
            rmc += "A," + angle(r.latE6, 2) + ',' + r.latHemisphere + ',' + angle(r.lonE6, 3) + ',' + r.lonHemisphere + ','
                   + QByteArray::number(r.speedKmh / 1.852, 'f', 4) + ','
                   + (std::isnan(r.courseDeg) ? QByteArray() : QByteArray::number(r.courseDeg, 'f', 2)) + ",,,,A";
        } else {
            rmc += "V,,,,,,,,,,N";
        }
        c.gpsText += stamp + sentence(rmc) + "\r\n";
        if (!std::isnan(r.altitudeM) || r.satellites >= 0) {
            QByteArray gga = "GPGGA," + time + ',';
            gga += r.fix ? angle(r.latE6, 2) + ',' + r.latHemisphere + ',' + angle(r.lonE6, 3) + ',' + r.lonHemisphere + ",1,"
                         : QByteArray(",,,,0,");
            gga += (r.satellites >= 0 ? QByteArray::number(r.satellites) : QByteArray()) + ",,"
                   + (std::isnan(r.altitudeM) ? QByteArray() : QByteArray::number(r.altitudeM, 'f', 1)) + ",M,,M,,";
            c.gpsText += stamp + sentence(gga) + "\r\n";
        }
    }
    for (const AccRecord& a : track.acc) {
        if (a.timeMs < fromMs || a.timeMs >= toMs)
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

} // namespace SegmentTelemetry
