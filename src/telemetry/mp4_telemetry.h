#pragma once

#include "telemetry/counting_file.h"
#include "telemetry/telemetry_units.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// The camera's telemetry inside an MP4 clip: a top-level `free` box whose
// children are `sttm` (start, wall-clock ms since 1970), `gps ` (NMEA lines
// prefixed "[<wall ms>]") and `3gf ` (10-byte accelerometer records).
// Only box headers and those children are read, never the media data.
// Anything malformed is skipped: it yields no record, never a crash or an
// allocation sized by a field of the file. Not thread-safe; one owner.
class Mp4Telemetry {
public:
    struct GpsRecord {
        qint64 timeMs = 0;    // clip time (wall time while parsing)
        bool fix = false;     // false: a void fix, i.e. no position at that time
        qint32 latE6 = 0;     // magnitudes in millionths of a degree
        qint32 lonE6 = 0;
        char latHemisphere = 'N';
        char lonHemisphere = 'E';
        int speedKmh = 0;
    };
    struct AccRecord {
        qint64 timeMs = 0;
        qint16 x = 0, y = 0, z = 0;
    };

    // Null when the file cannot be opened or holds no telemetry box.
    static std::unique_ptr<Mp4Telemetry> open(const QString& path);
    // The same over bytes in memory (the fuzzer's way in).
    static std::unique_ptr<Mp4Telemetry> openBytes(const QByteArray& bytes);

    // One "[ms]$GPRMC,..." line; nothing unless its checksum holds and it is an
    // RMC sentence with a readable fix (active or void).
    static std::optional<GpsRecord> parseGpsLine(QByteArrayView line);

    std::optional<qint64> startWallMs() const { return start; }
    // Newest record at or before t. Both fail for t < 0 and past the end of
    // the telemetry (last record plus one record interval of whichever stream
    // runs longer); before a stream's first record they answer with zeros.
    bool gpsAt(ClipMs t, GpsRecord& out) const;
    bool accAt(ClipMs t, AccRecord& out) const;

    // Queries answer for 0 .. this time.
    qint64 endMs() const;

    const std::vector<GpsRecord>& gpsRecords() const { return gps; }
    const std::vector<AccRecord>& accRecords() const { return acc; }
    qint64 bytesRead() const { return file.bytesRead(); }

    // No stream holds more; 24 hours at 10 records a second fit well inside.
    static constexpr size_t maxRecords = 1000000;

private:
    Mp4Telemetry() = default;
    static std::unique_ptr<Mp4Telemetry> scan(std::unique_ptr<Mp4Telemetry> t);
    void walkTopLevel();
    void walkFree(qint64 begin, qint64 end);
    void readGps(qint64 begin, qint64 end);
    void readAcc(qint64 begin, qint64 end);
    void finish();
    template <typename Record>
    bool answer(const std::vector<Record>& records, ClipMs t, size_t& hint, Record& out) const;

    CountingFile file;
    std::optional<qint64> start;
    bool sawTelemetryBox = false;
    std::vector<GpsRecord> gps;
    std::vector<AccRecord> acc;
    mutable size_t gpsHint = 0; // last answers of the queries
    mutable size_t accHint = 0;
    qint64 gpsEndMs = -1;
    qint64 accEndMs = -1;
};
