/*
 * Builds a telemetry track from GPS blocks scattered through an MP4 file. The reader looks up the
 * index box inside moov, copies its offset and size pairs, then visits the blocks in index order.
 * Each block goes through parseBlock, which picks one of two record positions and hands over to
 * parseRecord for decoding and range checks. A block that fails a check is skipped, but its place
 * in the index still counts when the clip time of the first fix is worked out.
 */
#include "telemetry/free_gps.h"

#include "telemetry/mp4_boxes.h"

#include <QDateTime>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace FreeGps {

namespace {

using Mp4Boxes::fourcc;

// The bytes are put in order as an integer and then copied into the float, because the field may
// be unaligned and a pointer cast would break the aliasing rules.
float f32(const char* p)
{
    const quint32 bits = qFromLittleEndian<quint32>(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// ddmm.mmmm as a float to millionths of a degree.
std::optional<qint32> angle(float v, int maxDegrees)
{
    // Zero and negative values count as no position; direction comes from the hemisphere letter
    // alone.
    if (!std::isfinite(v) || v <= 0.0f)
        return std::nullopt;
    // For 5132.5 this gives 51 degrees and 32.5 minutes, so the result is 51541667. The final test
    // also refuses 90 degrees 30 minutes as a latitude, which passes the whole-degree check.
    const double degrees = std::floor(double(v) / 100);
    const double minutes = double(v) - degrees * 100;
    if (minutes >= 60.0 || degrees > maxDegrees)
        return std::nullopt;
    const qint64 e6 = std::llround((degrees + minutes / 60) * 1e6);
    return e6 > qint64(maxDegrees) * 1000000 ? std::nullopt : std::optional<qint32>(qint32(e6));
}

// The record at `at`: six u32 of time and date, status, hemispheres, then four floats.
std::optional<Fix> parseRecord(QByteArrayView b, int at, bool withAcc)
{
    // The caller must have checked the block length: the last float ends at byte 44 of the record,
    // so a record at 48 needs exactly minBlockBytes (92).
    const char* p = b.data() + at;
    quint32 v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = qFromLittleEndian<quint32>(p + 4 * i);
    // Both short and full years are accepted: 24 and 2024 give the same date.
    const quint32 year = v[3] < 2000 ? v[3] + 2000 : v[3];
    // Month, day and the time fields are capped one past their largest valid value, so a huge
    // unsigned number stays invalid instead of turning negative or wrapping in the conversion to
    // int.
    const QDate date(int(qMin(year, 9999u)), int(qMin(v[4], 13u)), int(qMin(v[5], 32u)));
    const QTime time(int(qMin(v[0], 24u)), int(qMin(v[1], 60u)), int(qMin(v[2], 60u)));
    const char status = p[24], ns = p[25], ew = p[26];
    if (!date.isValid() || !time.isValid() || status != 'A' || (ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W'))
        return std::nullopt;
    const auto lat = angle(f32(p + 28), 90);
    const auto lon = angle(f32(p + 32), 180);
    const float knots = f32(p + 36), course = f32(p + 40);
    if (!lat || !lon || !std::isfinite(knots) || knots < 0 || knots > 1000)
        return std::nullopt;
    Fix f;
    f.utcMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    GpsRecord& r = f.record;
    r.fix = true;
    r.latE6 = *lat;
    r.lonE6 = *lon;
    r.latHemisphere = ns;
    r.lonHemisphere = ew;
    r.speedKmh = SpeedKnots(knots).toKmh().value;
    r.exactKmh = double(knots) * 1.852;
    // A bad course does not cost the fix; the field just keeps its default.
    if (std::isfinite(course) && course >= 0 && course < 360)
        r.courseDeg = course;
    if (withAcc) {
        const char* a = p + 44;
        // Held in 64 bits so that taking the absolute value of the lowest 32-bit integer cannot
        // overflow.
        const qint64 x = qFromLittleEndian<qint32>(a), y = qFromLittleEndian<qint32>(a + 4), z = qFromLittleEndian<qint32>(a + 8);
        // Not measured: all zeros, or the counting pattern 1..6 in 16-bit words.
        static const char counting[12] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
        const bool unmeasured = (x == 0 && y == 0 && z == 0) || std::memcmp(a, counting, 12) == 0;
        // Under 64 g the raw count is below 16384, so half of it fits 16 bits. A raw 256, which is
        // 1 g, is stored as 128.
        if (!unmeasured && std::llabs(x) < 64 * 256 && std::llabs(y) < 64 * 256 && std::llabs(z) < 64 * 256)
            f.acc = AccRecord{0, qint16(x / 2), qint16(y / 2), qint16(z / 2)}; // 1/256 g to 1/128 g
    }
    return f;
}

} // namespace

std::optional<Fix> parseBlock(QByteArrayView b)
{
    if (b.size() < minBlockBytes || std::memcmp(b.data() + 4, "freeGPS ", 8) != 0)
        return std::nullopt;
    // Bytes 37 to 39 are the upper bytes of the day number, zero for any real day. Once this form
    // matches, a record that fails its checks is not tried as the other form.
    if (b[37] == 0 && b[38] == 0 && b[39] == 0 && b[40] == 'A')
        return parseRecord(b, 16, true);
    // 'A' at 72 with a latitude of all zero bytes is a form whose position is
    // enciphered: not this one.
    if (b[72] == 'A' && !(b[76] == 0 && b[77] == 0 && b[78] == 0 && b[79] == 0))
        return parseRecord(b, 48, false);
    return std::nullopt;
}

std::unique_ptr<TelemetryTrack> read(CountingFile& file)
{
    Mp4Boxes::Header moov, index;
    if (!Mp4Boxes::findChild(file, 0, file.size(), fourcc("moov"), moov)
        || !Mp4Boxes::findChild(file, moov.payload(), moov.end(), fourcc("gps "), index))
        return nullptr;
    const qint64 indexBytes = index.end() - index.payload();
    if (indexBytes < 8)
        return nullptr;
    // Copied, because the view from readAt ends with the next read; the entries below are copied
    // for the same reason, as the loop reads a block per entry.
    const QByteArray head = file.readAt(index.payload(), 8).toByteArray();
    if (head.size() < 8)
        return nullptr;
    // The count is trusted only as far as the box holds entries.
    const qint64 count = qMin<qint64>(qFromBigEndian<quint32>(head.constData() + 4), (indexBytes - 8) / 8);
    const QByteArray entries = file.readAt(index.payload() + 8, qMin<qint64>(count, qint64(TelemetryTrack::maxRecords)) * 8).toByteArray();

    auto track = std::make_unique<TelemetryTrack>();
    track->layout = TelemetryTrack::Layout::FreeGps;
    std::optional<qint64> base;
    for (qsizetype i = 0; i + 8 <= entries.size(); i += 8) {
        const qint64 offset = qFromBigEndian<quint32>(entries.constData() + i);
        const qint64 size = qFromBigEndian<quint32>(entries.constData() + i + 4);
        if (size < minBlockBytes || offset + minBlockBytes > file.size())
            continue;
        // Only the head of a block holds a record.
        const auto fix = parseBlock(file.readAt(offset, qMin<qint64>(size, 256)));
        if (!fix)
            continue;
        // If the first usable fix is in entry 3, counted from 0, the base lies 3000 ms before it
        // and that fix gets clip time 3000. Later fixes follow their own clock, so gaps between
        // them are kept.
        if (!base)
            base = fix->utcMs - qint64(i / 8) * 1000;
        GpsRecord r = fix->record;
        r.timeMs = fix->utcMs - *base;
        r.utcMs = fix->utcMs;
        track->gps.push_back(r);
        if (fix->acc) {
            AccRecord a = *fix->acc;
            a.timeMs = r.timeMs;
            track->acc.push_back(a);
        }
    }
    track->finish();
    return track->gps.empty() ? nullptr : std::move(track);
}

} // namespace FreeGps
