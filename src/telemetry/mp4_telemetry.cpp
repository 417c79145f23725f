/*
 * Collects start time, GPS lines and accelerometer records from the children of top-level free
 * boxes. The work runs in two stages: a walk over the file fills the members, then the GPS times
 * are moved from wall clock to clip time. The stages cannot be swapped or merged, since the start
 * time may be stored after the GPS text. Results add up across boxes, while the first start time
 * found is the one kept. The raw reader makes a similar walk but returns the stored bytes without
 * decoding lines or records.
 */
#include "telemetry/mp4_telemetry.h"

#include "telemetry/ascii_number.h"
#include "telemetry/mp4_boxes.h"
#include "telemetry/nmea.h"

#include <QtEndian>
#include <cstring>
#include <limits>

using Mp4Boxes::fourcc;

namespace {

constexpr qint64 chunkBytes = 64 * 1024;
constexpr qint64 keepWholeBytes = 1024 * 1024;
// NMEA sentences are at most 82 characters; with the time prefix and some slack
// anything longer is not a sentence.
constexpr int maxLineBytes = 256;

bool isTelemetryChild(quint32 type)
{
    return type == fourcc("sttm") || type == fourcc("gps ") || type == fourcc("3gf ");
}

// Characters below '0' wrap round to large unsigned values, so one comparison covers both ends of
// the range.
bool isDigit(char c)
{
    return unsigned(quint8(c)) - '0' <= 9u;
}

// "[<wall ms>]<sentence>": the stamp and the sentence.
std::optional<std::pair<qint64, Nmea::Sentence>> parseStamped(QByteArrayView raw)
{
    const QByteArrayView line = AsciiNumber::trimmed(raw);
    if (line.isEmpty() || line[0] != '[')
        return std::nullopt;
    // 1 to 18 digits (19 could overflow), then ']'.
    qint64 wallMs = 0;
    qsizetype i = 1;
    for (; i < line.size() && i <= 18 && isDigit(line[i]); ++i)
        wallMs = wallMs * 10 + (line[i] - '0');
    // For "[1500]$..." the loop stops with i at 5, on the bracket, and the sentence starts at 6. A
    // 19-digit stamp fails here, because the loop leaves off at a digit.
    if (i == 1 || i >= line.size() || line[i] != ']')
        return std::nullopt;
    const auto s = Nmea::parse(line.sliced(i + 1));
    if (!s)
        return std::nullopt;
    return std::make_pair(wallMs, *s);
}

} // namespace

std::unique_ptr<Mp4Telemetry> Mp4Telemetry::open(const QString& path)
{
    CountingFile file;
    if (!file.open(path))
        return nullptr;
    return read(file);
}

std::unique_ptr<Mp4Telemetry> Mp4Telemetry::openBytes(const QByteArray& bytes)
{
    CountingFile file;
    if (!file.openBytes(bytes))
        return nullptr;
    return read(file);
}

// Null means that no telemetry box was seen; a box that is present but empty still gives an
// object. The byte count is a difference because the caller's file may already have been read
// from.
std::unique_ptr<Mp4Telemetry> Mp4Telemetry::read(CountingFile& file)
{
    std::unique_ptr<Mp4Telemetry> t(new Mp4Telemetry);
    const qint64 before = file.bytesRead();
    t->walkTopLevel(file);
    t->bytes = file.bytesRead() - before;
    if (!t->sawTelemetryBox)
        return nullptr;
    t->toClipTime();
    t->finish();
    return t;
}

std::optional<Mp4Telemetry::Raw> Mp4Telemetry::readRaw(const QString& path)
{
    CountingFile file;
    if (!file.open(path))
        return std::nullopt;
    return readRaw(file);
}

// Unlike the decoding path, this keeps GPS stamps as wall time and does not join or check
// sentences. Each child is read in one piece, up to maxRawBytes.
std::optional<Mp4Telemetry::Raw> Mp4Telemetry::readRaw(CountingFile& file)
{
    Raw raw;
    bool sawChild = false;
    // A piece that would pass the limit is left out whole, never cut; a smaller one after it may
    // still fit.
    const auto append = [](QByteArray& to, QByteArrayView bytes) {
        if (to.size() + bytes.size() <= maxRawBytes)
            to.append(bytes.data(), bytes.size());
    };
    Mp4Boxes::forEach(file, 0, file.size(), true, [&](const Mp4Boxes::Header& top) {
        if (top.type != fourcc("free"))
            return true;
        Mp4Boxes::forEach(file, top.payload(), top.end(), false, [&](const Mp4Boxes::Header& h) {
            const qint64 bytes = qMin(h.size - h.headerBytes, maxRawBytes);
            if (h.type == fourcc("sttm")) {
                sawChild = true;
                const QByteArrayView v = file.readAt(h.payload(), qMin<qint64>(8, bytes));
                // A box with fewer than 8 bytes is ignored. Clearing the top bit keeps the value
                // from going negative as a signed number.
                if (v.size() == 8 && !raw.startWallMs)
                    raw.startWallMs = qint64(qFromBigEndian<quint64>(v.data()) & 0x7FFFFFFFFFFFFFFFull);
            } else if (h.type == fourcc("gps ")) {
                sawChild = true;
                QByteArrayView text = file.readAt(h.payload(), bytes);
                if (const void* zero = std::memchr(text.data(), '\0', size_t(text.size())))
                    text = text.first(static_cast<const char*>(zero) - text.data()); // the box's padding
                append(raw.gpsText, text);
            } else if (h.type == fourcc("3gf ")) {
                sawChild = true;
                const QByteArrayView records = file.readAt(h.payload(), bytes / 10 * 10);
                qsizetype n = 0;
                // Stops at the end mark, a time of all one bits, so neither the mark nor the
                // padding after it is returned.
                while (n + 10 <= records.size() && qFromBigEndian<quint32>(records.data() + n) != 0xFFFFFFFFu)
                    n += 10;
                append(raw.accRecords, records.first(n));
            }
            return true;
        });
        return true;
    });
    if (!sawChild)
        return std::nullopt;
    return raw;
}

void Mp4Telemetry::walkTopLevel(CountingFile& file)
{
    Mp4Boxes::forEach(file, 0, file.size(), true, [&](const Mp4Boxes::Header& h) {
        if (h.type == fourcc("free")) {
            // A telemetry box of usual size is read in one go; a large one, or
            // a free box that does not start with a telemetry child (padding),
            // is walked piece by piece.
            Mp4Boxes::Header first;
            if (h.size <= keepWholeBytes && Mp4Boxes::readHeader(file, h.payload(), h.end(), false, first)
                && isTelemetryChild(first.type))
                file.keep(h.payload(), h.size - h.headerBytes);
            walkFree(file, h.payload(), h.end());
        }
        return true;
    });
}

void Mp4Telemetry::walkFree(CountingFile& file, qint64 begin, qint64 end)
{
    Mp4Boxes::forEach(file, begin, end, false, [&](const Mp4Boxes::Header& h) {
        if (h.type == fourcc("sttm")) {
            sawTelemetryBox = true;
            const QByteArrayView v = file.readAt(h.payload(), qMin<qint64>(8, h.end() - h.payload()));
            if (v.size() == 8 && !startWall)
                startWall = qint64(qFromBigEndian<quint64>(v.data()) & 0x7FFFFFFFFFFFFFFFull);
        } else if (h.type == fourcc("gps ")) {
            sawTelemetryBox = true;
            readGps(file, h.payload(), h.end());
        } else if (h.type == fourcc("3gf ")) {
            sawTelemetryBox = true;
            readAcc(file, h.payload(), h.end());
        }
        return true;
    });
}

// Splits the text into lines in a fixed buffer, so memory use does not grow with the box.
void Mp4Telemetry::readGps(CountingFile& file, qint64 begin, qint64 end)
{
    // Lines end at a line feed or a zero byte (the box's padding). A line cut
    // by a chunk boundary is carried over; one longer than any sentence is dropped.
    Nmea::Joiner joiner;
    // The records found so far are lent to the joiner, so a second GPS box continues the same
    // list. They have to be moved back at the end, or they are lost.
    joiner.records = std::move(gps);
    char line[maxLineBytes];
    int length = 0;
    bool overlong = false;
    auto take = [&]() {
        // Empty lines, such as the run of zero bytes in the padding, fall through here without
        // being parsed.
        if (!overlong && length > 0) {
            if (const auto s = parseStamped(QByteArrayView(line, length)))
                joiner.add(s->first, s->second); // wall time for now
        }
        length = 0;
        overlong = false;
    };
    for (qint64 pos = begin; pos < end; pos += chunkBytes) {
        const QByteArrayView chunk = file.readAt(pos, qMin(chunkBytes, end - pos));
        // Leaves the loop rather than the method: the last line still has to be taken and the
        // records moved back.
        if (chunk.isEmpty())
            break;
        for (const char c : chunk) {
            if (c == '\n' || c == '\0') {
                take();
            } else if (length < maxLineBytes) {
                line[length++] = c;
            } else {
                // A line of exactly 256 characters is still parsed; the next character marks it as
                // too long, and the mark lasts until the line ends.
                overlong = true;
            }
        }
    }
    // The last line may end with the box instead of a line feed.
    take();
    gps = std::move(joiner.records);
}

void Mp4Telemetry::readAcc(CountingFile& file, qint64 begin, qint64 end)
{
    constexpr qint64 recordBytes = 10;
    // 65536 is rounded down to 65530, a multiple of 10, so no record is split between two chunks
    // and nothing needs carrying over.
    constexpr qint64 chunk = chunkBytes / recordBytes * recordBytes;
    for (qint64 pos = begin; end - pos >= recordBytes; pos += chunk) {
        const qint64 want = qMin(chunk, (end - pos) / recordBytes * recordBytes);
        const QByteArrayView bytes = file.readAt(pos, want);
        for (qsizetype r = 0; r + recordBytes <= bytes.size(); r += recordBytes) {
            const char* p = bytes.data() + r;
            const quint32 ms = qFromBigEndian<quint32>(p);
            if (ms == 0xFFFFFFFFu)
                return; // end of the records; the rest is padding
            // The limit applies to the whole file, as the list is shared by all accelerometer
            // boxes.
            if (acc.size() >= maxRecords)
                return;
            acc.push_back({qint64(ms), qFromBigEndian<qint16>(p + 4), qFromBigEndian<qint16>(p + 6),
                           qFromBigEndian<qint16>(p + 8)});
        }
        // A short read means the end of the file or an error, so going on would only skip over
        // lost records.
        if (bytes.size() < want)
            return;
    }
}

// Decodes a single line without a file. Other sentence kinds give nothing, and the time stays wall
// time because there is no start to subtract.
std::optional<GpsRecord> Mp4Telemetry::parseGpsLine(QByteArrayView line)
{
    const auto s = parseStamped(line);
    if (!s || s->second.kind != Nmea::Sentence::Kind::Rmc)
        return std::nullopt;
    GpsRecord r = s->second.record;
    r.timeMs = s->first;
    return r;
}

// With a start of 1000000, a line stamped 1002500 gets time 2500; one stamped before the start
// comes out negative. Without a start the first line becomes 0. Accelerometer times are left as
// they were stored.
void Mp4Telemetry::toClipTime()
{
    // GPS lines carry wall-clock time; clip time counts from the recording
    // start, or from the first line when the start is missing.
    if (gps.empty())
        return;
    const qint64 base = startWall ? *startWall : gps.front().timeMs;
    for (GpsRecord& r : gps)
        r.timeMs -= base;
}
