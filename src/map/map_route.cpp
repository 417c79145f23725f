/*
 * Turns telemetry samples into the route script, marker direction and tooltip text for the map
 * page. For the line, routeStretches cuts the samples at lost fixes, and routeScript passes each
 * stretch through colourRuns and writes runs, marks and legend as one JavaScript call. positionAt
 * and headingAt both start from sampleIndexAt, so they agree on which sample covers a moment; that
 * search needs sample times in ascending order. Nothing is kept between calls.
 */
#include "map/map_route.h"

#include "app/extra_text.h"
#include "map/map_page.h"

#include <QtMath>
#include <cmath>

namespace {

// Blue for crawling through yellow to red for motorway speeds.
const QColor kScale[kRouteColourSteps] = {
    QColor(0x3b, 0x4c, 0xc0), QColor(0x2c, 0x7f, 0xb8), QColor(0x21, 0xa3, 0xa3), QColor(0x2c, 0xa2, 0x5f),
    QColor(0xa6, 0xd9, 0x6a), QColor(0xfd, 0xae, 0x61), QColor(0xf4, 0x6d, 0x43), QColor(0xd7, 0x30, 0x27),
};

// Slower than this a receiver's course is noise.
constexpr int kCourseMinKmh = 3;

// Closer than this the direction between two fixes is GPS noise.
constexpr double kHeadingMinMetres = 3.0;

double metresBetween(double lat1, double lng1, double lat2, double lng2)
{
    const double r = 6371000.0;
    const double p1 = qDegreesToRadians(lat1), p2 = qDegreesToRadians(lat2);
    const double dp = p2 - p1, dl = qDegreesToRadians(lng2 - lng1);
    const double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Rounding can push the root just above 1 for opposite points of the globe, where asin would
    // return NaN; the cap prevents that.
    return 2 * r * std::asin(std::min(1.0, std::sqrt(a)));
}

QString number(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Minutes do not wrap into hours and negative times count as zero: 125000 ms gives 02:05, 3700000
// ms gives 61:40.
QString clockText(qint32 ms)
{
    const int s = qMax(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The index of the sample covering a position, as TelemetrySeries::sampleAt.
int sampleIndexAt(const QVector<TelemetrySample>& samples, int positionMs)
{
    if (samples.isEmpty())
        return -1;
    // Starting at 0 gives a position before the first sample that sample. With times 0, 100 and
    // 200, position 150 stops at index 1; of samples with equal times the last wins.
    int i = 0;
    while (i + 1 < samples.size() && samples[i + 1].timeMs <= positionMs)
        ++i;
    return i;
}

} // namespace

QColor routeSpeedColour(int speedKmh)
{
    // Integer division picks the step: 50 km/h gives 3, while 200 gives 13 and is held to 7.
    // Negative speeds end at 0, so the index stays inside the table.
    return kScale[qBound(0, speedKmh / kRouteStepKmh, kRouteColourSteps - 1)];
}

QVector<QVector<RoutePoint>> routeStretches(const QVector<TelemetrySample>& samples)
{
    QVector<QVector<RoutePoint>> stretches;
    bool open = false;
    for (const TelemetrySample& s : samples) {
        // A gap only marks the stretch as closed; the next is created when a fix returns, so
        // leading, trailing or repeated gaps leave no empty stretches.
        if (!s.hasFix()) {
            open = false;
            continue;
        }
        if (!open) {
            stretches.append(QVector<RoutePoint>());
            open = true;
        }
        QVector<RoutePoint>& stretch = stretches.back();
        if (!stretch.isEmpty() && stretch.back().latitude == s.latitude && stretch.back().longitude == s.longitude)
            continue;
        stretch.append(RoutePoint{ s.latitude, s.longitude, s.timeMs, s.speed });
    }
    return stretches;
}

QVector<RouteRun> colourRuns(const QVector<RoutePoint>& stretch)
{
    QVector<RouteRun> runs;
    if (stretch.size() == 1) {
        runs.append(RouteRun{ routeSpeedColour(stretch[0].speedKmh), stretch });
        return runs;
    }
    // Speeds 10, 20, 20 at A, B, C give the runs A-B and B-C: B is appended to the first run and
    // then opens the second, which leaves no hole between colours. The last point's own speed
    // colours nothing.
    for (int i = 0; i + 1 < stretch.size(); ++i) {
        const QColor c = routeSpeedColour(stretch[i].speedKmh);
        if (runs.isEmpty() || runs.back().colour != c)
            runs.append(RouteRun{ c, { stretch[i] } });
        runs.back().points.append(stretch[i + 1]);
    }
    return runs;
}

std::optional<RoutePoint> positionAt(const QVector<TelemetrySample>& samples, qint32 timeMs)
{
    const TelemetrySample* best = nullptr;
    qint64 bestDistance = 0;
    const int at = sampleIndexAt(samples, timeMs);
    for (int i = 0; i < samples.size(); ++i) {
        const TelemetrySample& s = samples[i];
        if (!s.hasFix())
            continue;
        // The covering sample gets -1, below any real distance, so it wins even when the next is
        // closer: with fixes at 0 and 100, time 90 returns the one at 0. If it has no fix, the
        // nearest in time wins, the earlier on a tie.
        const qint64 d = i == at ? -1 : qAbs(qint64(s.timeMs) - timeMs);
        if (!best || d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    if (!best)
        return std::nullopt;
    return RoutePoint{ best->latitude, best->longitude, best->timeMs, best->speed };
}

QStringList speedLegendLabels(SpeedUnit unit)
{
    const int top = kRouteColourSteps * kRouteStepKmh; // 120 km/h
    if (unit == SpeedUnit::Kmh)
        return { QStringLiteral("0"), QString::number(top / 2), QStringLiteral("%1 km/h").arg(top) };
    auto mph = [](int v) { return QString::number(qRound(v / 1.609)); };
    return { QStringLiteral("0"), mph(top / 2), mph(top) + QStringLiteral(" mph") };
}

QString routeScript(const QVector<RouteClip>& clips, SpeedUnit unit, int generation)
{
    QString js;
    js.reserve(4096);
    js += QLatin1String("ORBITMAP.setRoute({clips:[");
    for (int c = 0; c < clips.size(); ++c) {
        const RouteClip& clip = clips[c];
        if (c)
            js += QLatin1Char(',');
        js += QStringLiteral("{id:%1,current:%2,runs:[").arg(clip.id).arg(clip.current ? "true" : "false");
        // Declared outside the stretch loop because the runs of all stretches share one array;
        // resetting it per stretch would lose the comma between them.
        bool firstRun = true;
        for (const QVector<RoutePoint>& stretch : clip.stretches) {
            for (const RouteRun& run : colourRuns(stretch)) {
                if (!firstRun)
                    js += QLatin1Char(',');
                firstRun = false;
                js += QStringLiteral("{c:'%1',p:[").arg(run.colour.name());
                for (int i = 0; i < run.points.size(); ++i) {
                    const RoutePoint& p = run.points[i];
                    if (i)
                        js += QLatin1Char(',');
                    js += QLatin1Char('[') + number(p.latitude, 6) + QLatin1Char(',') + number(p.longitude, 6)
                        + QLatin1Char(',') + QString::number(p.timeMs) + QLatin1Char(']');
                }
                js += QLatin1String("]}");
            }
        }
        js += QLatin1String("],marks:[");
        for (int m = 0; m < clip.marks.size(); ++m) {
            const RouteMark& mark = clip.marks[m];
            if (m)
                js += QLatin1Char(',');
            // The text goes in last: each arg call replaces the lowest marker left in the string,
            // so a percent sign and digit inside the text would otherwise be filled by a later
            // call.
            js += QStringLiteral("{lat:%1,lng:%2,t:%3,kind:%4,text:%5}")
                      .arg(number(mark.latitude, 6), number(mark.longitude, 6))
                      .arg(mark.mark.timeMs)
                      .arg(int(mark.mark.kind))
                      .arg(jsStringLiteral(mark.text));
        }
        js += QLatin1String("]}");
    }
    js += QLatin1String("],legend:{colours:[");
    for (int i = 0; i < kRouteColourSteps; ++i)
        js += (i ? QStringLiteral(",'%1'") : QStringLiteral("'%1'")).arg(kScale[i].name());
    js += QLatin1String("],labels:[");
    const QStringList labels = speedLegendLabels(unit);
    for (int i = 0; i < labels.size(); ++i)
        js += (i ? QStringLiteral(",") : QString()) + jsStringLiteral(labels[i]);
    js += QStringLiteral("]}},%1);").arg(generation);
    return js;
}

double bearingDegrees(double lat1, double lng1, double lat2, double lng2)
{
    const double p1 = qDegreesToRadians(lat1), p2 = qDegreesToRadians(lat2);
    const double dl = qDegreesToRadians(lng2 - lng1);
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    const double deg = qRadiansToDegrees(std::atan2(y, x));
    // atan2 gives -180 to 180 degrees; due west along the equator comes out as -90 and is returned
    // as 270.
    return deg < 0 ? deg + 360 : deg;
}

// Tries the receiver's course, then earlier samples, then later ones. The double fmod brings a
// course into the range from 0 to below 360: -10 becomes 350 and 360 becomes 0.
std::optional<double> headingAt(const QVector<TelemetrySample>& samples, int positionMs)
{
    const int at = sampleIndexAt(samples, positionMs);
    if (at < 0 || !samples[at].hasFix())
        return std::nullopt;
    const TelemetrySample& here = samples[at];
    // The receiver's own course over ground, while the car moves: standing,
    // receivers report 0 or noise.
    if (here.hasCourse() && here.speed >= kCourseMinKmh)
        return std::fmod(std::fmod(here.course, 360.0) + 360.0, 360.0);
    // Steps back past positions under 3 m away until one is far enough to give a usable direction,
    // so slow creeping still yields a heading. A lost fix ends the search, since the path across a
    // gap is unknown.
    for (int i = at - 1; i >= 0 && samples[i].hasFix(); --i) {
        if (metresBetween(samples[i].latitude, samples[i].longitude, here.latitude, here.longitude) >= kHeadingMinMetres)
            return bearingDegrees(samples[i].latitude, samples[i].longitude, here.latitude, here.longitude);
    }
    for (int i = at + 1; i < samples.size() && samples[i].hasFix(); ++i) {
        if (metresBetween(here.latitude, here.longitude, samples[i].latitude, samples[i].longitude) >= kHeadingMinMetres)
            return bearingDegrees(here.latitude, here.longitude, samples[i].latitude, samples[i].longitude);
    }
    return std::nullopt;
}

bool movesAPixel(double lat1, double lng1, double lat2, double lng2, int zoom)
{
    // Width of the whole world in pixels: 131072 at zoom 9, where a pixel spans about 0.00275
    // degrees of longitude, so a step of 0.001 degrees east returns false.
    const double scale = 256.0 * std::pow(2.0, zoom);
    auto project = [scale](double lat, double lng, double& x, double& y) {
        // At the poles the sine reaches 1 or -1 and the projection becomes infinite; the bound is
        // the latitude where the square mercator map ends.
        const double s = std::sin(qDegreesToRadians(qBound(-85.0511, lat, 85.0511)));
        x = (lng + 180.0) / 360.0 * scale;
        y = (0.5 - std::log((1 + s) / (1 - s)) / (4 * M_PI)) * scale;
    };
    double x1, y1, x2, y2;
    project(lat1, lng1, x1, y1);
    project(lat2, lng2, x2, y2);
    return std::hypot(x2 - x1, y2 - y1) >= 1.0;
}

QString eventMarkText(const EventMark& mark)
{
    const QString when = clockText(mark.timeMs);
    switch (mark.kind) {
    case EventKind::EventClip:
        return extraText(ExtraText::MapMarkEventClip).arg(when);
    case EventKind::MotionClip:
        return extraText(ExtraText::MapMarkMotionClip).arg(when);
    // Leaves the switch for the final return, whose text also takes the magnitude.
    case EventKind::Acceleration:
        break;
    }
    return extraText(ExtraText::MapMarkJolt).arg(QString::number(mark.magnitudeG, 'f', 2), when);
}
