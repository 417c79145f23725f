#pragma once

#include "telemetry/telemetry_track.h"

#include <QByteArrayView>
#include <optional>
#include <vector>

// NMEA 0183 sentences as dash cams write them: RMC (position, speed, course,
// date) and GGA (altitude, satellites) from any of the talkers GP, GN, GL, GA
// and BD. A sentence counts only with its checksum.
namespace Nmea {

struct Sentence {
    enum class Kind { Rmc, Gga };
    Kind kind = Kind::Rmc;
    qint32 timeOfDayMs = -1; // UTC hhmmss.sss; -1 when the field is empty
    qint64 utcMs = -1;       // RMC with a date: ms since 1970; else -1
    // RMC: fix, position, speed, course. GGA: fix and position when its
    // quality is not 0, altitude, satellites.
    GpsRecord record;
};

// "$<talker><type>,...*hh" with white space around it; nothing for other
// sentences, a broken checksum or an unreadable field.
std::optional<Sentence> parse(QByteArrayView text);

// The first "$" of text onwards, parsed; `prefix` gets what came before it.
std::optional<Sentence> parseAfterPrefix(QByteArrayView text, QByteArrayView* prefix = nullptr);

// Joins RMC and GGA sentences into records: one record per RMC, with the
// altitude and satellites of the GGA of the same time of day next to it
// (before or after). Feed sentences in file order with their clip time.
class Joiner {
public:
    void add(qint64 clipMs, const Sentence& s);
    std::vector<GpsRecord> records;
    // The UTC time of each record's RMC, -1 when it had no date.
    std::vector<qint64> utcMs;

private:
    qint32 lastRmcTime = -2;
    qint32 ggaTime = -2;
    double ggaAltitude = std::numeric_limits<double>::quiet_NaN();
    int ggaSatellites = -1;
};

// Exposed for the table tests: an NMEA decimal in units of 1e-7, and a
// "ddmm.mmmm" angle in millionths of a degree (maxDegrees 90 or 180).
std::optional<qint64> readDecimal7(QByteArrayView s);
std::optional<qint32> readAngle(QByteArrayView s, int maxDegrees);

} // namespace Nmea
