/*
 * Gathers what the library stores about one clip: the name gives start and kind, the container
 * gives length and video tracks, and the telemetry gives distance, top speed, thinned fixes and
 * the samples for event marks. readClipFacts takes these steps independently, so a clip without
 * telemetry or with an unreadable header still yields the rest. videoTrackCount looks at the first
 * 12 bytes to choose between the two container parsers.
 */
#include "library/clip_facts.h"

#include "clips/clip.h"
#include "clips/clip_length.h"
#include "clips/trip.h"
#include "telemetry/counting_file.h"
#include "telemetry/mp4_boxes.h"
#include "telemetry/telemetry_readers.h"

#include <QFile>

#include <cmath>

namespace {

// A step faster than this between two fixes is a jump of the receiver, not driving.
constexpr double kMaxPlausibleMps = 100.0;

int mp4VideoTracks(const QString& path)
{
    using namespace Mp4Boxes;
    CountingFile file;
    if (!file.open(path))
        return 0;
    Header moov;
    if (!findChild(file, 0, file.size(), fourcc("moov"), moov))
        return 0;
    int tracks = 0;
    forEach(file, moov.payload(), moov.end(), false, [&](const Header& trak) {
        if (trak.type != fourcc("trak"))
            return true;
        Header mdia, hdlr;
        if (findChild(file, trak.payload(), trak.end(), fourcc("mdia"), mdia)
            && findChild(file, mdia.payload(), mdia.end(), fourcc("hdlr"), hdlr) && hdlr.size >= hdlr.headerBytes + 12) {
            // The payload opens with 4 bytes of version and flags and 4 predefined bytes, so the
            // handler type sits at offset 8; the size test above makes sure these 12 bytes exist.
            const QByteArrayView v = file.readAt(hdlr.payload() + 8, 4);
            if (v.size() == 4 && v == QByteArrayView("vide"))
                ++tracks;
        }
        return tracks < 16;
    });
    return tracks;
}

int aviVideoStreams(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = f.read(64 * 1024);
    int streams = 0;
    // The tag is followed by a 4-byte chunk size and then the stream type, hence type at tag + 8
    // and 12 bytes needed. Only the first 64 KB are searched.
    for (qsizetype at = head.indexOf("strh"); at >= 0 && at + 12 <= head.size(); at = head.indexOf("strh", at + 4)) {
        if (head.mid(at + 8, 4) == "vids")
            ++streams;
    }
    return streams;
}

} // namespace

int videoTrackCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = f.read(12);
    f.close();
    if (head.startsWith("RIFF") && head.mid(8, 4) == "AVI ")
        return aviVideoStreams(path);
    return mp4VideoTracks(path);
}

ClipFacts readClipFacts(const QString& path, const QString& name)
{
    ClipFacts facts;
    facts.startMs = wallClockMs(recordingTimeInName(name));
    facts.kind = Clip(QFileInfo(name)).type();
    if (const std::optional<qint64> length = readClipLengthMs(path)) {
        facts.lengthMs = *length;
        facts.readable = true;
    }
    facts.cameras = videoTrackCount(path);

    const std::unique_ptr<TelemetryTrack> track = readTelemetry(QFile::encodeName(path).constData());
    QVector<TelemetrySample> samples;
    if (track) {
        const GpsRecord* previous = nullptr;
        // Starts a second below zero so that a fix at 0 ms is kept; fixes at 0, 400, 900 and 1000
        // ms leave those at 0 and 1000.
        qint64 lastKeptMs = -1000;
        for (const GpsRecord& g : track->gps) {
            if (!g.fix || (g.latE6 == 0 && g.lonE6 == 0))
                continue;
            // Strictly greater keeps the first moment of the peak; a clip that never moves leaves
            // topSpeedAtMs at -1.
            if (g.speedKmh > facts.topSpeedKmh) {
                facts.topSpeedKmh = g.speedKmh;
                facts.topSpeedAtMs = qint32(g.timeMs);
            }
            if (previous) {
                const double d = greatCircleM(previous->latitude(), previous->longitude(), g.latitude(), g.longitude());
                const double seconds = (g.timeMs - previous->timeMs) / 1000.0;
                // Equal or backward times add nothing and never reach the division. 150 m in one
                // second is dropped as a jump, 30 m is added.
                if (seconds > 0 && d / seconds <= kMaxPlausibleMps)
                    facts.distanceM += d;
            }
            // Moves on even after a rejected step, so the next distance starts at the latest fix.
            previous = &g;
            if (g.timeMs - lastKeptMs >= 1000) {
                facts.fixes.append(FixRow{ qint32(g.timeMs), g.latitude(), g.longitude(), g.speedKmh });
                lastKeptMs = g.timeMs;
            }
        }
        samples.reserve(qsizetype(track->acc.size()));
        for (const AccRecord& a : track->acc) {
            TelemetrySample s;
            s.timeMs = qint32(a.timeMs);
            s.accX = a.x;
            s.accY = a.y;
            s.accZ = a.z;
            samples.append(s);
        }
    }
    facts.marks = detectEventMarks(name, samples, readEventThresholds());
    return facts;
}
