/*
 * Turns a clip's telemetry into a ClipTrack and groups clips into trips. ClipTrack::load fills the
 * struct in a fixed order: samples first, then the rows made from them, then the points, and last
 * the marks, which need both samples and points. MP4 and AVI part ways inside it: MP4 rows and
 * points come from the telemetry records, AVI ones from the loaded samples. figuresOfFiles loads
 * each path and hands the tracks to figures, while tripOf works from file names and clip lengths
 * alone, without loading telemetry.
 */
#include "export/clip_track.h"

#include "clips/clip.h"
#include "clips/clip_length.h"
#include "clips/trip.h"
#include "export/clip_container.h"
#include "telemetry/telemetry_readers.h"
#include "telemetry/telemetry_events.h"
#include "telemetry/telemetry_loader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// The layouts whose fixes carry a real UTC date and time (RMC with its
// date, freeGPS records, GPX and NMEA files). The camera's own boxes stamp
// each line with its zone-less wall clock, which stays the time there; a
// `GPS ` box counts seconds from the clip's start only.
bool carriesUtc(TelemetryTrack::Layout layout)
{
    // There is no default case, so a compiler that checks enum switches can point here when a
    // layout is added. Any value not listed counts as having no UTC.
    switch (layout) {
    case TelemetryTrack::Layout::FreeGps:
    case TelemetryTrack::Layout::TextTrack:
    case TelemetryTrack::Layout::GpxSidecar:
    case TelemetryTrack::Layout::NmeaSidecar:
        return true;
    case TelemetryTrack::Layout::CameraBoxes:
    case TelemetryTrack::Layout::GpsRecordsBox:
        return false;
    }
    return false;
}

// NaN in exactKmh means the record has no finer speed, so the speedKmh field stands in.
double recordedKmh(const GpsRecord& r)
{
    return std::isnan(r.exactKmh) ? double(r.speedKmh) : r.exactKmh;
}

// A record flagged as a fix but lying exactly at 0, 0 counts as having no position. Only both
// zeros together rule it out, so a place on the equator still passes.
bool isFix(const GpsRecord& r)
{
    return r.fix && !(r.latE6 == 0 && r.lonE6 == 0);
}

// A step of an MP4 clip's series from the records in force at its time.
TrackSample rowAt(const TelemetryTrack& t, qint64 clipMs)
{
    TrackSample row;
    row.clipMs = clipMs;
    GpsRecord r;
    // Without a usable fix the row keeps its defaults: the speed stays NaN, but the coordinates
    // stay 0.0, so readers must check hasFix before using them.
    if (t.gpsAt(ClipMs(clipMs), r) && isFix(r)) {
        row.hasFix = true;
        row.latitude = r.latitude();
        row.longitude = r.longitude();
        row.speedKmh = recordedKmh(r);
        row.altitudeM = r.altitudeM;
        row.courseDeg = r.courseDeg;
    }
    // Before the first accelerometer record, or in a layout without one,
    // nothing was measured.
    AccRecord a;
    // The empty test must come first, since front() on an empty container is undefined.
    if (!t.acc.empty() && clipMs >= t.acc.front().timeMs && t.accAt(ClipMs(clipMs), a)) {
        row.hasAcc = true;
        row.accX = a.x;
        row.accY = a.y;
        row.accZ = a.z;
    }
    return row;
}

// An AVI trailer's record as it is: speed and accelerations in every record.
TrackSample rowOf(const TelemetrySample& s)
{
    TrackSample row;
    row.clipMs = s.timeMs;
    row.hasFix = s.hasFix();
    row.latitude = s.latitude;
    row.longitude = s.longitude;
    row.speedKmh = s.speed;
    row.altitudeM = s.altitude;
    row.courseDeg = s.course;
    row.hasAcc = true;
    row.accX = s.accX;
    row.accY = s.accY;
    row.accZ = s.accZ;
    return row;
}

} // namespace

QString ClipTrack::fileName() const
{
    return QFileInfo(path).fileName();
}

// UTC wins when both starts are known. The tests ask whether a value is present, so a stored start
// of 0 still counts.
TimeSource ClipTrack::timeSource() const
{
    if (startUtcMs)
        return TimeSource::GpsUtc;
    return startWallMs ? TimeSource::CameraClock : TimeSource::None;
}

std::optional<ClipTrack> ClipTrack::load(const QString& path, qint64 lengthMs, QString* error)
{
    // Every failure leaves through here, so the message always has the form "path: reason". The
    // caller may pass a null error when it only needs to know that loading failed.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(QStringLiteral("no such file"));
    const ClipContainer container = clipContainer(path);
    if (container == ClipContainer::None)
        return fail(QStringLiteral("not a clip (neither MP4 nor AVI)"));

    ClipTrack track;
    track.path = path;
    // Stays null for AVI, and the code below uses that to tell the two containers apart.
    std::unique_ptr<TelemetryTrack> mp4;
    if (container == ClipContainer::Mp4) {
        // Whichever layout the clip carries (the camera's boxes, other
        // cameras' tracks, a sidecar file).
        mp4 = readTelemetry(QFile::encodeName(path).constData());
        if (!mp4)
            return fail(QStringLiteral("the clip has no telemetry"));
        track.startWallMs = mp4->startWall;
        // The whole telemetry, whatever the length given.
        lengthMs = qMax(lengthMs, mp4->endMs());
    }
    TelemetrySeries series;
    TelemetryLoader::load(series, path, lengthMs);
    if (!series.loaded || series.samples.isEmpty())
        return fail(QStringLiteral("the clip has no telemetry"));
    track.samples = series.samples;
    // The series may run past the length given: with a length of 60000 and a last sample at 60400,
    // the clip counts as 60400 ms long.
    track.lengthMs = qMax<qint64>(lengthMs, series.samples.back().timeMs);
    track.rows.reserve(track.samples.size());
    // One row per sample in the same order, so rows and samples share their indexes.
    for (const TelemetrySample& s : track.samples)
        track.rows.append(mp4 ? rowAt(*mp4, s.timeMs) : rowOf(s));

    if (mp4) {
        const bool utc = carriesUtc(mp4->layout);
        // The fixes at their own times, not repeated at every 100 ms step.
        for (const GpsRecord& r : mp4->gps) {
            // The first record with a UTC time sets the start, and this comes before the isFix
            // test so that a record without a position can serve too. A record at clip time 3000
            // with UTC 1700000003000 gives 1700000000000 for clip time 0. A negative utcMs means
            // no time.
            if (utc && r.utcMs >= 0 && !track.startUtcMs)
                track.startUtcMs = r.utcMs - r.timeMs;
            if (!isFix(r))
                continue;
            TrackPoint p;
            p.clipMs = r.timeMs;
            p.latitude = r.latitude();
            p.longitude = r.longitude();
            p.speedKmh = recordedKmh(r);
            p.altitudeM = r.altitudeM;
            p.courseDeg = r.courseDeg;
            if (utc && r.utcMs >= 0)
                p.utcMs = r.utcMs;
            track.points.append(p);
        }
    } else {
        // AVI has no separate list of fixes, so the rows that have one become the points.
        // startUtcMs stays unset on this path.
        for (const TrackSample& row : track.rows) {
            if (row.hasFix) {
                TrackPoint p;
                p.clipMs = row.clipMs;
                p.latitude = row.latitude;
                p.longitude = row.longitude;
                p.speedKmh = row.speedKmh;
                track.points.append(p);
            }
        }
    }
    // The file name is only the fallback here; recordingStartMs prefers it over the telemetry's
    // clock.
    if (!track.startWallMs)
        track.startWallMs = nameWallClockMs(info);

    const QVector<EventMark> events = detectEventMarks(info.fileName(), track.samples, readEventThresholds());
    // Counted before the marks are placed, so it can exceed marks.size() when the clip has no
    // points.
    track.eventCount = int(events.size());
    for (const EventMark& e : events) {
        TrackMark m;
        m.clipMs = e.timeMs;
        switch (e.kind) {
        case EventKind::EventClip:
            m.name = QStringLiteral("Event recording");
            break;
        case EventKind::MotionClip:
            m.name = QStringLiteral("Motion recording");
            break;
        case EventKind::Acceleration:
            m.name = QStringLiteral("G-sensor %1 g").arg(e.magnitudeG, 0, 'f', 2);
            break;
        }
        // Minutes and seconds of clip time, cut down to whole seconds: 83500 ms gives "01:23".
        // Minutes run on past 59, as there is no hours part.
        m.description = QStringLiteral("%1 at %2:%3")
                            .arg(info.fileName())
                            .arg(e.timeMs / 60000, 2, 10, QLatin1Char('0'))
                            .arg(e.timeMs / 1000 % 60, 2, 10, QLatin1Char('0'));
        // At the position of that moment, else the nearest one known.
        const TrackPoint* nearest = nullptr;
        for (const TrackPoint& p : track.points) {
            // The strict comparison keeps the earlier entry on a tie: with points at 2000 and
            // 4000, a mark at 3000 goes to the one at 2000.
            if (!nearest || qAbs(p.clipMs - m.clipMs) < qAbs(nearest->clipMs - m.clipMs))
                nearest = &p;
        }
        if (!nearest)
            continue; // a mark without any position has no place on a map
        m.latitude = nearest->latitude;
        m.longitude = nearest->longitude;
        track.marks.append(m);
    }
    return track;
}

std::optional<qint64> ClipTrack::recordingStartMs() const
{
    const auto named = nameWallClockMs(QFileInfo(path));
    return named ? named : startWallMs;
}

TripFigures ClipTrack::figures(const QVector<ClipTrack>& clips)
{
    QVector<TripFigureClip> in;
    for (const ClipTrack& c : clips) {
        TripFigureClip f;
        f.startWallMs = c.recordingStartMs();
        f.lengthMs = c.lengthMs;
        f.eventMarks = c.eventCount;
        for (const TrackPoint& p : c.points)
            f.fixes.append({p.clipMs, p.latitude, p.longitude, p.speedKmh});
        in.append(f);
    }
    return TripFigures::of(in);
}

TripFigures ClipTrack::figuresOfFiles(const QStringList& paths)
{
    QVector<ClipTrack> tracks;
    for (const QString& path : paths) {
        const qint64 length = readClipLengthMs(path).value_or(0);
        if (auto t = load(path, length, nullptr)) {
            tracks.append(*t);
        } else {
            // The clip stays in the list with its start and length, so the trip still counts its
            // time. An unreadable length counts as 0.
            ClipTrack bare;
            bare.path = path;
            bare.startWallMs = nameWallClockMs(QFileInfo(path));
            bare.lengthMs = length;
            tracks.append(bare);
        }
    }
    return figures(tracks);
}

QStringList ClipTrack::tripOf(const QString& path)
{
    const QFileInfo info(path);
    QDir folder = info.absoluteDir();
    // QDir name filters ignore case by default, so CLIP.MP4 is found as well.
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.mp4"), QStringLiteral("*.avi")}, QDir::Files);
    struct Row {
        QFileInfo file;
        std::optional<qint64> start;
    };
    QVector<Row> rows;
    for (const QFileInfo& f : files)
        rows.append({f, nameWallClockMs(f)});
    // Recording order: by start, clips without one after, by name.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Comparing presence first keeps the ordering consistent and makes it safe to dereference
        // both starts below. Equal starts, or two missing ones, fall through to the name.
        if (a.start.has_value() != b.start.has_value())
            return a.start.has_value();
        if (a.start && *a.start != *b.start)
            return *a.start < *b.start;
        return a.file.fileName() < b.file.fileName();
    });
    // Looked up after sorting, because tripAround works on positions in recording order.
    int row = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].file.absoluteFilePath() == info.absoluteFilePath())
            row = i;
    }
    if (row < 0)
        return {path};
    // Lengths are read inside the callback, so a file is opened only when tripAround asks about
    // its row.
    const TripRange trip = tripAround(row, int(rows.size()), [&](int i) {
        return TripSpan{rows[i].start, readClipLengthMs(rows[i].file.absoluteFilePath())};
    });
    QStringList out;
    // The range includes trip.last.
    for (int i = trip.first; i <= trip.last; ++i)
        out.append(rows[i].file.absoluteFilePath());
    return out;
}
