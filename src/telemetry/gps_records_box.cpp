/*
 * Turns a top-level box of fixed-size records into a telemetry track. The reader stops at the
 * first matching box, copies a whole number of records out of it and passes them to parse, which
 * checks and converts them one by one. Both return null when no record survives.
 */
#include "telemetry/gps_records_box.h"

#include "telemetry/mp4_boxes.h"

#include <QtEndian>
#include <cstring>

namespace GpsRecordsBox {

namespace {

// ddmm.mmm x 1000 to millionths of a degree.
std::optional<qint32> angle(quint32 v, int maxDegrees)
{
    // Integer arithmetic throughout: 5132500 splits into 51 degrees and 32500 thousandths of a
    // minute, and (32500 x 50 + 1) / 3 = 541667, giving 51541667.
    const qint64 degrees = v / 100000;
    const qint64 minutes3 = v % 100000; // minutes x 1000
    if (minutes3 >= 60000)
        return std::nullopt;
    const qint64 e6 = degrees * 1000000 + (minutes3 * 50 + 1) / 3; // minutes / 60, rounded
    if (e6 > qint64(maxDegrees) * 1000000)
        return std::nullopt;
    return qint32(e6);
}

} // namespace

std::unique_ptr<TelemetryTrack> parse(QByteArrayView payload)
{
    auto track = std::make_unique<TelemetryTrack>();
    track->layout = TelemetryTrack::Layout::GpsRecordsBox;
    static const char zeros[recordBytes] = {};
    for (qsizetype pos = 0; pos + recordBytes <= payload.size(); pos += recordBytes) {
        const char* r = payload.data() + pos;
        if (std::memcmp(r, zeros, recordBytes) == 0)
            break;
        // The number fields at 17 and 22 are unaligned, which the endian helpers allow.
        const quint32 seconds = qFromLittleEndian<quint32>(r + 8);
        const quint32 speed = qFromLittleEndian<quint32>(r + 12);
        const char ns = r[16], ew = r[21];
        const auto lat = angle(qFromLittleEndian<quint32>(r + 17), 90);
        const auto lon = angle(qFromLittleEndian<quint32>(r + 22), 180);
        if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W') || !lat || !lon || seconds > 24 * 3600
            || speed > 1000 * 1000)
            continue;
        GpsRecord g;
        g.timeMs = qint64(seconds) * 1000;
        g.fix = true;
        g.latE6 = *lat;
        g.lonE6 = *lon;
        g.latHemisphere = ns;
        g.lonHemisphere = ew;
        // Rounded half up: 1499 gives 1 km/h and 1500 gives 2.
        g.speedKmh = int((speed + 500) / 1000);
        g.exactKmh = speed / 1000.0;
        track->gps.push_back(g);
    }
    track->finish();
    return track->gps.empty() ? nullptr : std::move(track);
}

std::unique_ptr<TelemetryTrack> read(CountingFile& file)
{
    Mp4Boxes::Header h;
    bool found = false;
    Mp4Boxes::forEach(file, 0, file.size(), true, [&](const Mp4Boxes::Header& b) {
        found = b.type == Mp4Boxes::fourcc("GPS ");
        if (found)
            h = b;
        return !found;
    });
    if (!found)
        return nullptr;
    // Capped first, then cut down to a multiple of 36, so a partial record at the end is not read.
    const qint64 bytes = qMin(h.end() - h.payload(), maxPayloadBytes) / recordBytes * recordBytes;
    const QByteArray payload = file.readAt(h.payload(), bytes).toByteArray();
    return parse(payload);
}

} // namespace GpsRecordsBox
