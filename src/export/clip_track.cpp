#include "export/clip_track.h"

#include "clips/clip.h"
#include "export/media_probe.h"
#include "telemetry/mp4_telemetry.h"
#include "telemetry/telemetry_loader.h"

#include <QFileInfo>

QString ClipTrack::fileName() const
{
    return QFileInfo(path).fileName();
}

std::optional<ClipTrack> ClipTrack::load(const QString& path, qint64 lengthMs, QString* error)
{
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
    std::unique_ptr<Mp4Telemetry> mp4;
    if (container == ClipContainer::Mp4) {
        mp4 = Mp4Telemetry::open(path);
        if (!mp4)
            return fail(QStringLiteral("the clip has no telemetry"));
        track.startWallMs = mp4->startWallMs();
        // The whole telemetry, whatever the length given.
        lengthMs = qMax(lengthMs, mp4->endMs());
    }
    TelemetrySeries series;
    TelemetryLoader::load(series, path, lengthMs);
    if (!series.loaded || series.samples.isEmpty())
        return fail(QStringLiteral("the clip has no telemetry"));
    track.samples = series.samples;

    if (mp4) {
        // The fixes at their own times, not repeated at every 100 ms step.
        for (const Mp4Telemetry::GpsRecord& r : mp4->gpsRecords()) {
            if (!r.fix || (r.latE6 == 0 && r.lonE6 == 0))
                continue;
            TrackPoint p;
            p.clipMs = r.timeMs;
            p.latitude = r.latE6 / 1e6 * (r.latHemisphere == 'S' ? -1 : 1);
            p.longitude = r.lonE6 / 1e6 * (r.lonHemisphere == 'W' ? -1 : 1);
            p.speedKmh = r.speedKmh;
            track.points.append(p);
        }
    } else {
        for (const TelemetrySample& s : track.samples) {
            if (s.hasFix())
                track.points.append({s.timeMs, s.latitude, s.longitude, s.speed});
        }
    }
    if (!track.startWallMs) {
        // The camera names its clips by their start, AVI clips too.
        const Clip clip{QFileInfo(info.completeBaseName() + QStringLiteral(".mp4"))};
        if (clip.startTime().isValid()) {
            const QDateTime& t = clip.startTime();
            track.startWallMs = QDateTime(t.date(), t.time(), Qt::UTC).toMSecsSinceEpoch();
        }
    }
    return track;
}
