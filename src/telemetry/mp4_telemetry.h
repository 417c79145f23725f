#pragma once

#include "telemetry/counting_file.h"
#include "telemetry/telemetry_track.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

// The camera's telemetry inside an MP4 clip: a top-level `free` box whose
// children are `sttm` (start, wall-clock ms since 1970), `gps ` (NMEA lines
// prefixed "[<wall ms>]": RMC, and GGA for altitude and satellites) and
// `3gf ` (10-byte accelerometer records). Only box headers and those
// children are read, never the media data. Anything malformed is skipped: it
// yields no record, never a crash or an allocation sized by a field of the
// file. Not thread-safe; one owner.
class Mp4Telemetry : public TelemetryTrack {
public:
    using GpsRecord = ::GpsRecord;
    using AccRecord = ::AccRecord;

    // Null when the file cannot be opened or holds no telemetry box.
    static std::unique_ptr<Mp4Telemetry> open(const QString& path);
    // The same over an open source (the other MP4 readers share one).
    static std::unique_ptr<Mp4Telemetry> read(CountingFile& file);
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
    static std::optional<Raw> readRaw(CountingFile& file);
    // Bound of each raw stream: far beyond a day of recording.
    static constexpr qint64 maxRawBytes = 64 * 1024 * 1024;

    // One "[ms]$GPRMC,..." line; nothing unless its checksum holds and it is an
    // RMC sentence with a readable fix (active or void). Time: the stamp.
    static std::optional<GpsRecord> parseGpsLine(QByteArrayView line);

    const std::vector<GpsRecord>& gpsRecords() const { return gps; }
    const std::vector<AccRecord>& accRecords() const { return acc; }
    qint64 bytesRead() const { return bytes; }

private:
    Mp4Telemetry() = default;
    void walkTopLevel(CountingFile& file);
    void walkFree(CountingFile& file, qint64 begin, qint64 end);
    void readGps(CountingFile& file, qint64 begin, qint64 end);
    void readAcc(CountingFile& file, qint64 begin, qint64 end);
    void toClipTime();

    bool sawTelemetryBox = false;
    qint64 bytes = 0;
};
