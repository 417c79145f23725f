#pragma once

#include "telemetry/counting_file.h"
#include "telemetry/telemetry_units.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <limits>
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
    // The same for a path in the local 8-bit encoding (the library calls' way in).
    static std::unique_ptr<Mp4Telemetry> openLocal(const char* path);
    // The same over bytes in memory (the fuzzer's way in).
    static std::unique_ptr<Mp4Telemetry> openBytes(const QByteArray& bytes);

    // The telemetry children as stored (for copying them into another file):
    // the first `sttm` value, every `gps ` payload and the accelerometer
    // records of every `3gf ` up to its end record, each in file order.
    // Nothing when the file cannot be read or holds no telemetry child.
    struct Raw {
        std::optional<qint64> startWallMs;
        QByteArray gpsText;
        QByteArray accRecords; // whole 10-byte records, no end record or padding
    };
    static std::optional<Raw> readRaw(const QString& path);
    // Bound of each raw stream: far beyond a day of recording.
    static constexpr qint64 maxRawBytes = 64 * 1024 * 1024;

    // One "[ms]$GPRMC,..." line; nothing unless its checksum holds and it is an
    // RMC sentence with a readable fix (active or void).
    static std::optional<GpsRecord> parseGpsLine(QByteArrayView line);

    std::optional<qint64> startWallMs() const { return start; }
    // Newest record at or before t. Both fail for t < 0 and past the end of
    // the telemetry (last record plus one record interval of whichever stream
    // runs longer); before a stream's first record they answer with zeros.
    // Inline: the loader asks 600 times per clip, in rising time.
    bool gpsAt(ClipMs t, GpsRecord& out) const { return answer(gps, t, gpsCursor, out); }
    bool accAt(ClipMs t, AccRecord& out) const { return answer(acc, t, accCursor, out); }

    // Queries answer for 0 .. this time.
    qint64 endMs() const { return queryEndMs; }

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
    // The last answer of a stream's queries and the times it holds for
    // (from <= t < until). It starts holding for no time at all.
    struct Cursor {
        static constexpr size_t beforeFirst = size_t(-1); // +1 wraps to the first record
        size_t index = beforeFirst;
        qint64 from = std::numeric_limits<qint64>::max();
        qint64 until = std::numeric_limits<qint64>::min();
    };

    template <typename Record>
    bool answer(const std::vector<Record>& records, ClipMs t, Cursor& c, Record& out) const
    {
        if (t.value < 0 || t.value > queryEndMs)
            return false;
        if (t.value >= c.until && t.value >= c.from) {
            // Later than the last answer, as the loader asks: usually the
            // record that ended it (records[index + 1], at `until`) answers.
            const size_t i = c.index + 1;
            const qint64 after = i + 1 < records.size() ? records[i + 1].timeMs : std::numeric_limits<qint64>::max();
            if (t.value < after) {
                c.index = i;
                c.from = c.until;
                c.until = after;
            } else {
                seek(records, t.value, c);
            }
        } else if (t.value < c.from || t.value >= c.until) {
            seek(records, t.value, c);
        }
        out = c.index == Cursor::beforeFirst ? Record() : records[c.index]; // before the first record: zeros
        return true;
    }

    template <typename Record>
    Q_NEVER_INLINE static void seek(const std::vector<Record>& records, qint64 t, Cursor& c)
    {
        const size_t n = records.size();
        size_t i = c.index;
        bool found = false;
        if (t >= c.from) {
            // Later than the last answer (the loader asks in rising time):
            // usually the next record, else a few on, else a search.
            // records[i + 1] is the one that ended the last answer.
            ++i;
            for (int steps = 0; steps < 4 && i + 1 < n && records[i + 1].timeMs <= t; ++steps)
                ++i;
            found = i + 1 == n || records[i + 1].timeMs > t;
        }
        if (!found) {
            const auto it = std::upper_bound(records.begin(), records.end(), t,
                                             [](qint64 v, const Record& r) { return v < r.timeMs; });
            i = size_t(it - records.begin()) - 1; // beforeFirst when none is at or before t
        }
        c.index = i;
        c.from = i == Cursor::beforeFirst ? std::numeric_limits<qint64>::min() : records[i].timeMs;
        c.until = i + 1 < n ? records[i + 1].timeMs : std::numeric_limits<qint64>::max();
    }

    CountingFile file;
    std::optional<qint64> start;
    bool sawTelemetryBox = false;
    std::vector<GpsRecord> gps;
    std::vector<AccRecord> acc;
    mutable Cursor gpsCursor;
    mutable Cursor accCursor;
    qint64 accStepMs = -1; // the smallest step between records so far
    qint64 queryEndMs = -1;
};
