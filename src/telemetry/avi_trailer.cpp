/*
 * Gets position, speed and acceleration samples from the text at the end of an AVI clip. read
 * takes the tail of the file and hands it to parseWindow, which finds the marker, cuts what
 * follows into lines and turns each non-blank one into a sample. The samples come without a time,
 * so retime has to run afterwards with the clip length. No state is kept between calls.
 */
#include "telemetry/avi_trailer.h"

#include "telemetry/ascii_number.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

double readCoordinate(QByteArrayView field)
{
    return AsciiNumber::toDouble(AsciiNumber::trimmed(field)).value_or(0.0);
}

int readInteger(QByteArrayView field)
{
    return AsciiNumber::toInt(AsciiNumber::trimmed(field)).value_or(0);
}

} // namespace

qint64 AviTrailer::windowStart(qint64 fileSize)
{
    if (fileSize <= wholeFileLimit)
        return 0;
    // From 33001 to 33006 bytes the difference is not above zero and the window starts at 0; a
    // file of 100000 bytes starts at 66994.
    return qMax<qint64>(0, fileSize - windowBytes);
}

qint64 AviTrailer::findMarker(const QByteArray& window)
{
    // memchr for the first letter, then compare: the window is mostly video
    // data, where that letter is rare, and memchr scans it at memory speed.
    constexpr size_t length = sizeof(marker) - 1;
    const char* p = window.constData();
    const char* const end = p + window.size();
    while (size_t(end - p) >= length) {
        // The search length ends at the last place where a whole marker still fits, so memcmp
        // cannot run past the window.
        p = static_cast<const char*>(std::memchr(p, marker[0], size_t(end - p) - length + 1));
        if (!p)
            return -1;
        if (std::memcmp(p, marker, length) == 0) {
            const qint64 at = p - window.constData();
            return at > 0 ? at : -1;
        }
        ++p;
    }
    return -1;
}

TelemetrySample AviTrailer::parseRecord(QByteArrayView line)
{
    // Missing trailing fields stay 0, so a short line keeps its place in time.
    TelemetrySample s;
    AsciiNumber::forEachField(line, 7, [&s](int i, QByteArrayView f) {
        switch (i) {
        case 1: s.latitude = readCoordinate(f); break;
        case 2: s.longitude = readCoordinate(f); break;
        case 3: s.speed = readInteger(f); break;
        // Cutting to 16 bits and reading them as signed accepts both spellings of a negative
        // count: 65535 and -1 each give -1.
        case 4: s.accX = qint16(quint16(readInteger(f) & 0xFFFF)); break;
        case 5: s.accY = qint16(quint16(readInteger(f) & 0xFFFF)); break;
        case 6: s.accZ = qint16(quint16(readInteger(f) & 0xFFFF)); break;
        default: break;
        }
    });
    return s;
}

std::optional<QVector<TelemetrySample>> AviTrailer::read(const QString& path)
{
    QFile file(path);
    // Unbuffered: one read of the window, nothing ahead of it.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const qint64 start = windowStart(file.size());
    if (!file.seek(start))
        return std::nullopt;
    // A failed read gives an empty array, which holds no marker and so ends as nothing too.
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
        QByteArrayView line = QByteArrayView(window).sliced(pos, end - pos);
        pos = end + 1;
        // The text of a line ends at its first zero byte; a line that starts with one becomes
        // empty and is skipped below.
        const qsizetype zero = line.indexOf('\0');
        if (zero >= 0)
            line.truncate(zero);
        // A blank line (only white space or a lone carriage return) is no record.
        if (AsciiNumber::trimmed(line).isEmpty())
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
    // A third of the count, rounded down, plus one: 10 records get 4 copies. The test below raises
    // k only for a count of 2, where 1.0 >= 1 makes it 2 copies.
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
    // For 60000 ms and 30 samples, 60100 / 30 is 2003.33; with 0.5 added it stays below 2004, so
    // the result is 2003.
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
    // Worked out after the padding, so the count includes the copies and the padded list as a
    // whole spans the clip.
    const qint64 interval = intervalMs(lengthMs, samples.size());
    for (int i = 0; i < samples.size(); ++i) {
        // Saturate rather than wrap for absurd clip lengths.
        const qint64 t = qBound(qint64(std::numeric_limits<qint32>::min()), i * interval,
                           qint64(std::numeric_limits<qint32>::max()));
        samples[i].timeMs = qint32(t);
    }
}
