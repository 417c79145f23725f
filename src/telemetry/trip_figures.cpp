/*
 * Adds up a trip's figures from its clips and writes them out as text. TripFigures::of first puts
 * the clips' fixes on one time line, then walks them in order, adding distance and moving time
 * between fixes a car could have reached and setting the others aside as strays. The text
 * functions work from the finished figures alone and share the same clock and duration formats. No
 * state outlives a call.
 */
#include "telemetry/trip_figures.h"

#include "app/extra_text.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace {

constexpr double kEarthRadiusM = 6371008.8;
// After this many fixes in a row that agree with each other but not with the
// last kept one, the kept one was the stray: the walk starts again there.
constexpr int kReanchorFixes = 3;

struct Placed {
    qint64 tripMs;
    TripFix fix;
};

// Speed needed to get from a to b: 100 m in 1000 ms gives 360 km/h. With no time between them, or
// time running backwards, less than 1 m counts as standing still and more as infinitely fast,
// which fails every limit.
double impliedKmh(const Placed& a, const Placed& b, double metres)
{
    const qint64 dt = b.tripMs - a.tripMs;
    if (dt <= 0)
        return metres < 1.0 ? 0.0 : INFINITY;
    return metres / (dt / 1000.0) * 3.6;
}

} // namespace

double greatCircleM(double lat1, double lon1, double lat2, double lon2)
{
    const double rad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * rad;
    const double dLon = (lon2 - lon1) * rad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can lift the root just above 1 for points on opposite sides of the earth; asin
    // would then return NaN and spoil the whole sum.
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(h)));
}

// The clips must come in time order, since nothing here sorts them. An empty list returns early,
// because front() and back() below need at least one clip.
TripFigures TripFigures::of(const QVector<TripFigureClip>& clips)
{
    TripFigures f;
    f.clips = int(clips.size());
    if (clips.isEmpty())
        return f;

    // Every fix on one time line: the clip's start on the camera's clock,
    // or where the clip before it ended when its name carries no time.
    QVector<Placed> placed;
    qint64 base = clips.front().startWallMs.value_or(0);
    qint64 lengths = 0;
    for (const TripFigureClip& c : clips) {
        if (c.startWallMs)
            base = *c.startWallMs;
        for (const TripFix& x : c.fixes)
            placed.append({base + x.clipMs, x});
        base += c.lengthMs;
        lengths += c.lengthMs;
        f.eventMarks += c.eventMarks;
    }
    f.startWallMs = clips.front().startWallMs;
    if (clips.back().startWallMs)
        f.endWallMs = *clips.back().startWallMs + clips.back().lengthMs;
    // With both ends known, gaps between clips count: two 60 s clips starting 90 s apart last 150
    // s. Without them the lengths give 120 s.
    f.durationMs = f.startWallMs && f.endWallMs ? *f.endWallMs - *f.startWallMs : lengths;

    std::optional<Placed> kept;
    QVector<Placed> strays; // rejected fixes in a row that agree among themselves
    const auto keep = [&f](const Placed& p) {
        f.hasFixes = true;
        f.topKmh = std::max(f.topKmh, p.fix.speedKmh);
    };
    // Distance counts even when the stretch is too slow to be moving: recorded speeds of 0 and 6
    // km/h average 3 and add time, 0 and 5 do not.
    const auto step = [&f](const Placed& a, const Placed& b, double metres) {
        f.distanceM += metres;
        if ((a.fix.speedKmh + b.fix.speedKmh) / 2 >= kTripMovingKmh)
            f.movingMs += b.tripMs - a.tripMs;
    };
    for (const Placed& p : placed) {
        if (!kept) {
            kept = p;
            keep(p);
            continue;
        }
        const double d = greatCircleM(kept->fix.latitude, kept->fix.longitude, p.fix.latitude, p.fix.longitude);
        // The kept fix stays put while others are rejected, so the reach grows with the time
        // passed: about 83 m after 1 s, 833 m after 10 s.
        if (impliedKmh(*kept, p, d) <= kTripJumpKmh) {
            step(*kept, p, d);
            kept = p;
            keep(p);
            // The track is back within reach of the kept fix, so the strays are dropped without
            // adding distance or top speed.
            strays.clear();
            continue;
        }
        if (!strays.isEmpty()) {
            const Placed& s = strays.back();
            const double ds = greatCircleM(s.fix.latitude, s.fix.longitude, p.fix.latitude, p.fix.longitude);
            if (impliedKmh(s, p, ds) > kTripJumpKmh)
                strays.clear();
        }
        // After a clear above, this fix starts a new run of strays. A run still too short when the
        // fixes end is left out of the figures.
        strays.append(p);
        if (strays.size() >= kReanchorFixes) {
            // The jump itself adds nothing; the strays' own way does.
            for (int i = 0; i < strays.size(); ++i) {
                keep(strays[i]);
                if (i > 0)
                    step(strays[i - 1], strays[i],
                         greatCircleM(strays[i - 1].fix.latitude, strays[i - 1].fix.longitude,
                                      strays[i].fix.latitude, strays[i].fix.longitude));
            }
            kept = strays.back();
            strays.clear();
        }
    }
    if (f.movingMs > 0)
        f.averageKmh = f.distanceM / (f.movingMs / 1000.0) * 3.6;
    return f;
}

namespace TripFiguresText {

QString wallClock(qint64 wallMs)
{
    // Formatted as UTC so that the viewer's own time zone does not shift the camera's clock.
    return QDateTime::fromMSecsSinceEpoch(wallMs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString duration(qint64 ms)
{
    // Rounded to the nearest second: 59500 ms becomes "1:00". Minutes are padded only after hours,
    // so 3723000 ms becomes "1:02:03".
    const qint64 s = (ms + 500) / 1000;
    const QString ms2 = QStringLiteral("%1:%2").arg(s / 60 % 60, s >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
                            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return s >= 3600 ? QStringLiteral("%1:%2").arg(s / 3600).arg(ms2) : ms2;
}

QStringList lines(const TripFigures& f, SpeedUnit unit)
{
    const bool miles = unit == SpeedUnit::Mph;
    const double perKm = miles ? 1 / 1.609344 : 1.0;
    const QString speedUnit = miles ? QStringLiteral("mph") : QStringLiteral("km/h");
    const QString distanceUnit = miles ? QStringLiteral("mi") : QStringLiteral("km");
    const auto speed = [&](double kmh) { return QStringLiteral("%1 %2").arg(kmh * perKm, 0, 'f', 1).arg(speedUnit); };

    QStringList out;
    out << extraText(ExtraText::TripFiguresTitle).arg(f.clips);
    if (f.startWallMs && f.endWallMs) {
        const QString end = wallClock(*f.endWallMs);
        // The comparison below relies on wallClock's layout: ten characters of date, a space, then
        // the time.
        const QString start = wallClock(*f.startWallMs);
        // The end's date only when the trip ran past midnight.
        out << extraText(ExtraText::TripFiguresTimes)
                   .arg(start, end.left(10) == start.left(10) ? end.mid(11) : end);
    }
    out << extraText(ExtraText::TripFiguresDuration).arg(duration(f.durationMs), duration(f.movingMs));
    if (f.hasFixes) {
        out << extraText(ExtraText::TripFiguresDistance)
                   .arg(QStringLiteral("%1 %2").arg(f.distanceM / 1000 * perKm, 0, 'f', 2).arg(distanceUnit));
        out << extraText(ExtraText::TripFiguresSpeeds).arg(speed(f.averageKmh), speed(f.topKmh));
    } else {
        out << extraText(ExtraText::TripFiguresNoFixes);
    }
    out << extraText(ExtraText::TripFiguresEvents).arg(f.eventMarks);
    return out;
}

QString sentence(const TripFigures& f)
{
    QStringList parts;
    if (f.startWallMs && f.endWallMs)
        parts << QStringLiteral("from %1 to %2 (camera clock)").arg(wallClock(*f.startWallMs), wallClock(*f.endWallMs));
    parts << QStringLiteral("%1 long, %2 moving").arg(duration(f.durationMs), duration(f.movingMs));
    if (f.hasFixes)
        parts << QStringLiteral("%1 km, average %2 km/h, top %3 km/h")
                     .arg(f.distanceM / 1000, 0, 'f', 3)
                     .arg(f.averageKmh, 0, 'f', 1)
                     .arg(f.topKmh, 0, 'f', 1);
    else
        parts << QStringLiteral("no position fixes");
    parts << QStringLiteral("%1 event mark(s)").arg(f.eventMarks);
    return QStringLiteral("Trip of %1 clip(s): %2.").arg(f.clips).arg(parts.join(QLatin1String(", ")));
}

} // namespace TripFiguresText
