/*
 * Lays the clips of a trip end to end on the progress bar and turns moments on that bar back into
 * clips and times. rebuild() makes the timeline around the clip on screen and hands the panel one
 * bar with samples, cuts and marks. Clicks, frame steps and barMs() then read the same timeline,
 * so it must be rebuilt whenever the clip changes, which clipShown() does. Jumps to another clip
 * go through the TripOnMap object.
 */
#include "viewer/trip_mode.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "map/map_route.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "telemetry/series_shift.h"
#include "telemetry/telemetry_events.h"
#include "viewer/on_screen_note.h"
#include "viewer/trip_on_map.h"
#include "widgets/widget_progress_a.h"

namespace {

const QString kModeKey = QStringLiteral("viewer/tripmode");
const QString kGraphKey = QStringLiteral("viewer/tripgraph");
constexpr int kNoteMs = 2000;

bool readFlag(const QString& key, const QString& yes)
{
    QString value;
    // A missing key reads as false, which gives the defaults: trip mode off and the G trace.
    return readPreference(key, value) && value == yes;
}

} // namespace

TripMode::TripMode(PlaybackSession* session, MyListWidget* list, WidgetProgressA* panel, TripOnMap* tripMap,
                   OnScreenNote* note, QObject* parent)
    : QObject(parent)
    , session(session)
    , list(list)
    , panel(panel)
    , tripMap(tripMap)
    , note(note)
    , on(readFlag(kModeKey, QStringLiteral("on")))
    , speed(readFlag(kGraphKey, QStringLiteral("speed")))
{
    connect(panel, &WidgetProgressA::tripClicked, this, &TripMode::goToTripMoment);
}

void TripMode::setOn(bool value)
{
    if (value == on)
        return;
    // Set first, and the bar rebuilt before the note below, because the note takes its clip count
    // and length from the new timeline. When no trip could be built, turning the mode on shows no
    // note.
    on = value;
    writePreference(kModeKey, on ? QStringLiteral("on") : QStringLiteral("off"));
    // The panel keeps the clip's moment either way; only the bar changes.
    if (on)
        rebuild();
    else
        panel->clearTripBar();
    if (!on)
        note->say(extraText(ExtraText::TripModeOff), kNoteMs);
    else if (trip.isValid())
        note->say(extraText(ExtraText::TripModeOn)
                      .arg(trip.rows().count())
                      .arg(WidgetProgressA::formatTime(0, int(trip.lengthMs())).section(QLatin1Char('/'), 1)),
                  kNoteMs);
    emit changed(on);
}

bool TripMode::toggle()
{
    setOn(!on);
    return true;
}

bool TripMode::toggleGraph()
{
    if (!on)
        return false;
    speed = !speed;
    writePreference(kGraphKey, speed ? QStringLiteral("speed") : QStringLiteral("g"));
    rebuild();
    note->say(extraText(speed ? ExtraText::TripGraphSpeed : ExtraText::TripGraphG), kNoteMs);
    return true;
}

void TripMode::clipShown()
{
    if (on)
        rebuild();
}

TripTimeline TripMode::timelineAround(int row) const
{
    const Player* own = session->player();
    // An empty span stands for a row without a clip. The same function serves both the search for
    // the trip's ends and the spans of the timeline, so the two agree on each clip's length.
    const auto spanOf = [&](int r) {
        const Clip* clip = list->clipAt(r);
        if (!clip)
            return TripSpan{};
        if (r == row) // the player's length, as the bar has always shown it
            return TripSpan{clip->recording().wallMs, own->durationMs()};
        return tripSpanOf(*clip);
    };
    const TripRange range = tripAround(row, list->count(), spanOf);
    QVector<TripSpan> spans;
    // A negative first row means no trip was found; the loop is skipped and the spans stay empty.
    for (int r = range.first; r >= 0 && r <= range.last; ++r)
        spans.append(spanOf(r));
    return TripTimeline(range, spans);
}

void TripMode::rebuild()
{
    const Player* own = session->player();
    const int row = list->currentRow();
    // The list's current row can differ from the clip the player holds. The timeline is then
    // emptied, so clicks and steps do nothing rather than act on the wrong trip.
    if (!own->clip() || row < 0 || list->clipAt(row) != own->clip()) {
        trip = TripTimeline();
        return;
    }
    trip = timelineAround(row);
    if (!trip.isValid())
        return;
    WidgetProgressA::TripBar bar;
    bar.lengthMs = trip.lengthMs();
    bar.clipOffsetMs = trip.offsetMs(row);
    bar.clipLengthMs = trip.clipLengthMs(row);
    bar.clipStartWallMs = trip.wallClockMs(row, 0);
    bar.speedGraph = speed;
    QVector<WidgetProgressA::ProgressMark> marks;
    const EventThresholds thresholds = readEventThresholds();
    for (int r = trip.rows().first; r <= trip.rows().last; ++r) {
        const qint64 offset = trip.offsetMs(r);
        // The first clip starts the bar and makes no cut: three clips give two cuts.
        if (r > trip.rows().first)
            bar.cutsMs.append(offset);
        const Clip* clip = list->clipAt(r);
        // The other clips moved by the GPS shift, as the panel's series is.
        const QVector<TelemetrySample> samples = r == row ? panel->series().samples
                                                          : shiftedSamples(tripMap->samplesOf(clip), panel->telemetryShiftMs());
        // Taken by value, since the time is rewritten for the bar while the clip's own samples
        // stay in clip time for the event search below.
        for (TelemetrySample s : samples) {
            // Drops samples outside the clip, such as those the GPS shift has pushed past an end;
            // they would otherwise land on the neighbouring clip's stretch of the bar.
            if (s.timeMs < 0 || s.timeMs > trip.clipLengthMs(r))
                continue;
            // From clip time to trip time: 1500 ms into a clip that starts at 60000 becomes 61500.
            s.timeMs = qint32(offset + s.timeMs);
            bar.samples.append(s);
        }
        for (const EventMark& m : detectEventMarks(clip->fileName(), samples, thresholds))
            marks.append({int(trip.tripMs(r, m.timeMs)), eventMarkText(m), eventMarkColour(m.kind)});
    }
    panel->setTripBar(bar);
    panel->setMarks(marks);
}

void TripMode::goToTripMoment(qint64 tripMs)
{
    if (!on || !trip.isValid())
        return;
    const TripTimeline::Moment m = trip.locate(tripMs);
    // A moment at a clip's very end would end it: its last frame instead.
    const qint64 last = std::max<qint64>(0, trip.clipLengthMs(m.row) - 1);
    // In a clip of 60000 ms the latest moment is 59999; the lower bound of 0 covers a clip of no
    // length.
    tripMap->goTo(m.row, int(std::min(m.clipMs, last)));
}

bool TripMode::stepAcrossCut(int frames)
{
    Player* own = session->player();
    const int row = list->currentRow();
    // The row must belong to the timeline at hand, as its neighbours are looked up there.
    if (!on || frames == 0 || !own->clip() || !trip.isValid() || !trip.rows().contains(row))
        return false;
    const FrameRate rate = own->frameRate(0);
    // One frame's length; the 1/15 s step where the clip announces no rate.
    const qint64 frame = rate.isValid() ? rate.frameStart(1) : Player::FrameStepUnits;
    const qint64 at = own->positionUnits();
    // Still inside the clip. With frames of 100 units and a length of 1000, one step from 850
    // lands on 950 and stays; from 900 it reaches 1000 and crosses.
    if (frames > 0 && at + frame * frames < own->durationUnits())
        return false;
    // Landing exactly on 0 is still this clip: with frames of 100 units, a step back from 100
    // stays and one from 50 crosses.
    if (frames < 0 && at + frame * frames >= 0)
        return false;
    // However many frames were asked for, the step goes to the adjoining clip only, and frames
    // left over are not counted on into it.
    const int target = row + (frames > 0 ? 1 : -1);
    if (!trip.rows().contains(target))
        return false;
    // The first frame of the clip after, or the last one of the clip before.
    tripMap->goTo(target, frames > 0 ? 0 : int(std::max<qint64>(0, trip.clipLengthMs(target) - 1)));
    // Sent after the jump, so that the request applies to the clip just gone to.
    emit pauseRequested();
    // The header's length may end before the last frame does: a step on
    // stops at the clip's last frame, wherever that is.
    if (frames < 0 && own->clip() == list->clipAt(target))
        own->stepFrames(1);
    return true;
}

// Without a usable trip the bar shows just the clip on screen, so that clip's time is returned
// unchanged and any other clip gives -1.
int TripMode::barMs(const Clip* clip, qint64 clipMs) const
{
    const Player* own = session->player();
    const int row = list->currentRow();
    // The trip of the clip on screen, or none.
    if (!on || !trip.isValid() || !trip.rows().contains(row) || list->clipAt(row) != own->clip())
        return own->clip() == clip ? int(clipMs) : -1;
    // The clip may be any of the trip, not just the one on screen; it is found by pointer, so it
    // must be the list's own object.
    for (int r = trip.rows().first; r <= trip.rows().last; ++r)
        if (list->clipAt(r) == clip)
            return int(trip.tripMs(r, clipMs));
    return -1;
}
