#pragma once

#include "telemetry/telemetry_sample.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVector>
#include <optional>

// The text trailer an AVI clip carries after its video data: "ETKLP1", one
// separator byte, then one record line per sample
// ("<unused>,<lat>,<lon>,<km/h>,<x>,<y>,<z>"). Records carry no time; the
// loader spreads them over the clip length (retime).
class AviTrailer {
public:
    static constexpr char marker[] = "ETKLP1";
    // Only the tail of the file is searched, so a long clip costs one small read.
    static constexpr qint64 windowBytes = 33006;
    static constexpr qint64 wholeFileLimit = 33000;

    static qint64 windowStart(qint64 fileSize);
    // Offset of the marker inside the window, or -1. The first occurrence
    // counts only when it is not at the window's first byte.
    static qint64 findMarker(const QByteArray& window);
    // One record line; fields that do not read as numbers are 0. Time is left
    // at -1 for the caller.
    static TelemetrySample parseRecord(QByteArrayView line);
    // The records of the file's trailer, or nothing when the file cannot be
    // read or has no marker in its window (an empty list when the marker has
    // no record after it).
    static std::optional<QVector<TelemetrySample>> read(const QString& path);
    // The same over the window's bytes.
    static std::optional<QVector<TelemetrySample>> parseWindow(const QByteArray& window);

    // Event clips start recording before the trigger; their trailer lacks the
    // first part, so copies of the first record stand in for it.
    static bool isEventClip(const QString& path);
    static int eventPaddingCopies(int recordCount);
    // lengthMs + 100 spread over n samples, rounded half up.
    static qint64 intervalMs(qint64 lengthMs, int sampleCount);
    // Pads event clips and sets sample i's time to i x interval.
    static void retime(QVector<TelemetrySample>& samples, const QString& path, qint64 lengthMs);
};
