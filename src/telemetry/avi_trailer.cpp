#include "telemetry/avi_trailer.h"

#include <QFile>
#include <QList>
#include <cmath>
#include <limits>

namespace {

double readCoordinate(const QByteArray& field)
{
    bool ok = false;
    const double v = field.toDouble(&ok); // C locale whatever the user's locale is
    return ok && std::isfinite(v) ? v : 0.0;
}

int readInteger(const QByteArray& field)
{
    bool ok = false;
    const int v = field.toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace

qint64 AviTrailer::windowStart(qint64 fileSize)
{
    if (fileSize <= wholeFileLimit)
        return 0;
    return qMax<qint64>(0, fileSize - windowBytes);
}

qint64 AviTrailer::findMarker(const QByteArray& window)
{
    const qint64 at = window.indexOf(marker);
    return at > 0 ? at : -1;
}

TelemetrySample AviTrailer::parseRecord(const QByteArray& line)
{
    // Missing trailing fields read as 0, so a short line keeps its place in time.
    QList<QByteArray> fields = line.split(',');
    while (fields.size() < 7)
        fields.append(QByteArray());
    for (QByteArray& f : fields)
        f = f.trimmed();

    TelemetrySample s;
    s.latitude = readCoordinate(fields.at(1));
    s.longitude = readCoordinate(fields.at(2));
    s.speed = readInteger(fields.at(3));
    s.accX = qint16(quint16(readInteger(fields.at(4)) & 0xFFFF));
    s.accY = qint16(quint16(readInteger(fields.at(5)) & 0xFFFF));
    s.accZ = qint16(quint16(readInteger(fields.at(6)) & 0xFFFF));
    return s;
}

std::optional<QVector<TelemetrySample>> AviTrailer::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 start = windowStart(file.size());
    if (!file.seek(start))
        return std::nullopt;
    return parseWindow(file.read(windowBytes));
}

std::optional<QVector<TelemetrySample>> AviTrailer::parseWindow(const QByteArray& window)
{
    const qint64 at = findMarker(window);
    if (at < 0)
        return std::nullopt;

    QVector<TelemetrySample> records;
    qint64 pos = at + qint64(sizeof(marker) - 1) + 1; // marker and its separator byte
    while (pos < window.size()) {
        qint64 end = window.indexOf('\n', pos);
        if (end < 0)
            end = window.size();
        QByteArray line = window.mid(pos, end - pos);
        pos = end + 1;
        const qint64 zero = line.indexOf('\0');
        if (zero >= 0)
            line.truncate(zero);
        // A blank line (only white space or a lone carriage return) is no record.
        if (line.trimmed().isEmpty())
            continue;
        records.append(parseRecord(line));
    }
    return records;
}

bool AviTrailer::isEventClip(const QString& path)
{
    return path.lastIndexOf(QLatin1String("EVT_")) > 0 || path.lastIndexOf(QLatin1String("MOT_")) > 0;
}

int AviTrailer::eventPaddingCopies(int recordCount)
{
    int k = recordCount / 3;
    if (recordCount * 0.25 + 0.5 >= k + 1)
        ++k;
    return k + 1;
}

qint64 AviTrailer::intervalMs(qint64 lengthMs, int sampleCount)
{
    if (sampleCount <= 0)
        return 0;
    const qint64 span = lengthMs + 100;
    const qint64 q = span / sampleCount;
    return double(span) / sampleCount + 0.5 >= double(q + 1) ? q + 1 : q;
}

void AviTrailer::retime(QVector<TelemetrySample>& samples, const QString& path, qint64 lengthMs)
{
    if (samples.isEmpty())
        return;
    if (isEventClip(path)) {
        const TelemetrySample first = samples.front(); // a copy: insert reallocates
        samples.insert(0, eventPaddingCopies(samples.size()), first);
    }
    const qint64 interval = intervalMs(lengthMs, samples.size());
    for (int i = 0; i < samples.size(); ++i) {
        // Saturate rather than wrap for absurd clip lengths.
        const qint64 t = qBound(qint64(std::numeric_limits<qint32>::min()), i * interval,
                           qint64(std::numeric_limits<qint32>::max()));
        samples[i].timeMs = qint32(t);
    }
}
