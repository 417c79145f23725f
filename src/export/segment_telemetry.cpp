#include "export/segment_telemetry.h"

#include "export/telemetry_box_writer.h"

#include <QtEndian>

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

} // namespace SegmentTelemetry
