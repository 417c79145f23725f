/*
 * Gathers what the viewer shows at the playing position into one value for a report. The position
 * is read once, and the telemetry sample and the wall time are both worked out from it, so they
 * belong to the same moment. A part whose source has nothing to give keeps its default, so callers
 * must expect gaps.
 */
#include "viewer/incident_moment.h"

#include "clips/clip.h"
#include "export/clip_track.h"
#include "map/map_view.h"
#include "player/player.h"
#include "telemetry/telemetry_readers.h"
#include "widgets/widget_progress_a.h"

#include <QFile>
#include <QWebEngineView>

IncidentReport::Data incidentReportNow(Player* own, const WidgetProgressA& panel, MapView& map)
{
    IncidentReport::Data d;
    const Clip* clip = own ? own->clip() : nullptr;
    if (!clip)
        return d;
    d.clipFile = clip->fileName();
    d.momentMs = own->positionMs();
    // As a snapshot takes them: the frame on screen, fetched now.
    for (int channel = 0; channel < qMin(Player::channelCount(), 2); ++channel) {
        if (const Frame* frame = own->picture(channel, true))
            (channel == 0 ? d.front : d.rear) = *frame;
    }
    d.samples = panel.series().samples;
    const TelemetrySample s = panel.series().sampleAt(int(d.momentMs));
    if (s.timeMs >= 0)
        d.speedKmh = s.speed;
    if (s.hasFix())
        d.position = QPointF(s.latitude, s.longitude);
    d.speedUnit = panel.speedUnit();
    const QString model = panel.modelTextShown();
    if (model != QLatin1String("unknown"))
        d.model = model;
    // The start in the clip's telemetry wins, and the clip's own recording time stands in when
    // there is none. With neither, the wall time is left alone. A start of 1000000 and a position
    // of 2500 give 1002500.
    std::optional<qint64> start;
    if (const auto t = readTelemetry(QFile::encodeName(clip->filePath()).constData()))
        start = t->startWall;
    if (!start)
        start = clip->recording().wallMs;
    if (start)
        d.wallMs = *start + d.momentMs;
    d.trip = ClipTrack::figuresOfFiles(ClipTrack::tripOf(clip->filePath()), panel.telemetryShiftMs());
    // The map as it shows now, route and marker included, once its page is up.
    if (QWebEngineView* web = map.webEngineView(); web && web->isVisible() && d.position)
        d.map = web->grab().toImage();
    return d;
}
