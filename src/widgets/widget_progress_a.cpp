/*
 * Draws the playback panel of a clip (speed dial, G-sensor and position readouts, date and time
 * texts, and a graph bar whose marker shows the position) and turns clicks on the bar into seeks.
 * Most setters store a value and call repaintChanged(), which compares a snapshot from face() with
 * the last one and repaints only the boxes that differ; the graph, marks, model text and range are
 * not part of that comparison and use a full update(). Positions are milliseconds of the clip, or
 * of the whole trip after setTripBar(), and setValue() and the mouse release convert between the
 * two. setFileName() has to come before loadTelemetry(), which reads the stored path.
 */
#include "widgets/widget_progress_a.h"

#include "app/extra_text.h"
#include "gfx/art_tables.h"
#include "gfx/panel_drawing.h"
#include "telemetry/series_shift.h"
#include "telemetry/telemetry_loader.h"
#include "widgets/hidpi_picture.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QFile>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QToolTip>
#include <cmath>
#include <utility>

namespace {

QRect toRect(const art::Box& b)
{
    return QRect(b.x, b.y, b.w, b.h);
}

// A text's box with room for ink standing out of it (a text that does not fit
// is clipped to its box; one that fits is not).
QRect textRect(const art::Box& b)
{
    // repaintChanged() and paintEvent() both use this larger box, so the area marked for repaint
    // and the test for drawing the text agree.
    return toRect(b).adjusted(-2, -2, 2, 2);
}

QString readout(double value, int precision)
{
    // With 'g' the precision counts significant digits, not decimals: 37.566535 at 6 gives
    // "37.5665", and 127.123456 gives "127.123".
    return QStringLiteral("%1").arg(value, 0, 'g', precision);
}

constexpr int animationMs = 2000;
const QColor textColour(96, 96, 96);
using PanelDrawing::axisColours;
using PanelDrawing::graphY;

// Under the date: the camera's wall clock in trip mode.
constexpr art::Box kClockText{556, 118, 82, 16};
const QColor cutColour(200, 200, 200, 110);
const QColor speedColour(90, 200, 255);
// The speed graph's top stands for at least this, or the trip's top speed.
constexpr int kSpeedGraphFloorKmh = 60;

} // namespace

WidgetProgressA::WidgetProgressA(QWidget* parent)
    : QWidget(parent)
{
    QFont f;
    f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Gulim"), QStringLiteral("Noto Sans"),
                   QStringLiteral("Noto Sans CJK KR")});
    f.setPointSize(8);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    setFont(f);

    speedMeter = loadPicture(QStringLiteral("speed_meter1.png"));
    gpsOn = loadPicture(QStringLiteral("gps_on.png"));
    unitKmh = loadPicture(QStringLiteral("km.png"));
    unitMph = loadPicture(QStringLiteral("mph.png"));
    // The files count from 1 but the list from 0, so "s1.png" is segments.at(0), the first segment
    // paintEvent() lights.
    for (int i = 1; i <= art::PanelSpeedSegmentCount; ++i)
        segments.append(loadPicture(QStringLiteral("s%1.png").arg(i)));
    for (int i = 0; i <= 9; ++i)
        digits.append(loadPicture(QStringLiteral("%1.png").arg(i)));
    shockGauge = loadPicture(QStringLiteral("shock_gage2.png"));
    earth = loadPicture(QStringLiteral("earth2.png"));
    playtimePlate = loadPicture(QStringLiteral("playtime.png"));
    modelPlate = loadPicture(QStringLiteral("model.png"));
    datePlate = loadPicture(QStringLiteral("date.png"));
    progressMarker = loadPicture(QStringLiteral("progress_bar.png"));

    // The timer is a member, so it is destroyed before the QWidget base and has left the child
    // list by the time the base deletes its children.
    animationTimer.setParent(this);
    animationTimer.setInterval(animationMs);
    connect(&animationTimer, &QTimer::timeout, this, &WidgetProgressA::OnTimeoutAnimation);
}

WidgetProgressA::Picture WidgetProgressA::loadPicture(const QString& name) const
{
    // The name stays with the pixmap so that the painted list can tell which picture went where.
    // The leading :: is needed to reach the free function, which this method's own name hides.
    return {name, ::loadPicture(QLatin1String(art::PicturePrefix) + name)};
}

void WidgetProgressA::place(QPainter& painter, const Picture& picture, const QRect& rect, const QRegion& area)
{
    // Recorded before the tests, so the list holds the picture even when it failed to load or lies
    // outside the area being repainted.
    painted.append({picture.name, rect});
    if (!picture.pixmap.isNull() && area.intersects(rect))
        painter.drawPixmap(rect, picture.pixmap);
}

// Gathers what the panel shows in its final form, texts already formatted and speed already
// converted. Comparing these results rather than the raw values means that a change too small to
// alter a readout costs no repaint.
WidgetProgressA::Face WidgetProgressA::face() const
{
    Face f;
    f.markerX = markerX(value, rangeMax, width());
    f.time = timeText;
    f.date = dateText.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd")) : dateText;
    const qint16 axes[3] = {accX, accY, accZ};
    for (int a = 0; a < 3; ++a)
        f.axes[a] = readout(AccCounts(axes[a]).toG(), 3);
    if (latitude != 0.0)
        f.latitude = readout(latitude, 6);
    if (longitude != 0.0)
        f.longitude = readout(longitude, 6);
    f.clock = clockText;
    f.position = hasPosition;
    f.unit = speedUnitShown;
    // shownSpeed is kept in km/h whatever the unit, so switching units back and forth loses
    // nothing to truncation.
    f.speed = speedUnitShown == SpeedUnit::Kmh ? shownSpeed : SpeedKmh(shownSpeed).toMphTruncated();
    return f;
}

void WidgetProgressA::repaintChanged()
{
    // A tick of playback moves the marker a few pixels and changes a readout
    // or two; the rest of the panel stays as it is on screen.
    const Face now = face();
    // Stores the new face and hands back the one from the previous call in one step, so several
    // changes before a paint each add their own boxes to what Qt has pending.
    const Face before = std::exchange(scheduled, now);
    QRegion dirty;
    if (now.markerX != before.markerX)
        dirty += markerRect(before.markerX).united(markerRect(now.markerX));
    const auto text = [&](const QString& was, const QString& is, const art::Box& box) {
        if (was != is)
            dirty += textRect(box);
    };
    text(before.time, now.time, art::PanelTimeText);
    text(before.date, now.date, art::PanelDateText);
    text(before.clock, now.clock, kClockText);
    for (int a = 0; a < 3; ++a)
        text(before.axes[a], now.axes[a], art::PanelAxisText[a]);
    text(before.latitude, now.latitude, art::PanelLatitudeText);
    text(before.longitude, now.longitude, art::PanelLongitudeText);
    // The dial holds the segments, the digits, the unit and the GPS lamp.
    if (now.position != before.position || now.speed != before.speed || now.unit != before.unit)
        dirty += toRect(art::PanelSpeedMeter);
    if (!dirty.isEmpty())
        update(dirty);
}

QSize WidgetProgressA::markerSize() const
{
    // Without the picture the size from the art table keeps the marker's rectangle usable. With it
    // the logical size counts, so a picture at twice the resolution takes up the same room.
    return progressMarker.pixmap.isNull() ? QSize(art::PanelProgressMarker.w, art::PanelProgressMarker.h)
                                          : logicalSize(progressMarker.pixmap);
}

QRect WidgetProgressA::markerRect(int x) const
{
    // The picture and the white line over its left edge.
    return QRect(QPoint(x, art::PanelProgressMarkerTop), markerSize())
        .united(QRect(x, art::PanelProgressMarkerTop, 1, 33));
}

void WidgetProgressA::setShownSpeed(SpeedKmh speed)
{
    shownSpeed = speed.value;
    repaintChanged();
}

void WidgetProgressA::setSpeedUnit(SpeedUnit unit)
{
    speedUnitShown = unit;
    repaintChanged();
}

void WidgetProgressA::setFileName(const QString& path)
{
    clipPath = path;
}

void WidgetProgressA::setDate(const QString& text)
{
    dateText = text;
    repaintChanged();
}

void WidgetProgressA::setRange(int minMs, int maxMs)
{
    // setTripBar() has set the range to the whole trip; taking a clip's range here would put the
    // marker and the cuts on the wrong scale.
    if (tripBarOn)
        return; // the trip's range holds
    if (minMs > maxMs || (minMs == rangeMin && maxMs == rangeMax))
        return;
    rangeMin = minMs;
    rangeMax = maxMs;
    updateTimeText();
    // Lets the next setValue() through even if its value equals the old one or lies outside the
    // range. paintEvent() clears the flag.
    rangeChanged = true;
    update(); // the marker and the marks along the bar move with the range
}

// Takes a position within the clip, also in trip mode, and stores it on the bar's own scale.
void WidgetProgressA::setValue(int ms)
{
    // Bounded to the clip, then moved to its place in the trip: with an offset of 60000 and a
    // length of 30000, 15000 becomes 75000 and 45000 becomes 90000, the clip's end.
    if (tripBarOn)
        ms = int(trip.clipOffsetMs + qBound<qint64>(qint64(0), qint64(ms), trip.clipLengthMs));
    if (!rangeChanged && (ms == value || ms < rangeMin || ms > rangeMax))
        return;
    value = ms;
    updateTimeText();
    repaintChanged();
}

void WidgetProgressA::updateTimeText()
{
    // The text holds the end of the range as well as the position, so it has to be rebuilt when
    // either changes.
    timeText = formatTime(value, rangeMax);
    clockText.clear();
    if (tripBarOn && trip.clipStartWallMs && value >= 0) {
        // value counts from the start of the trip and the wall clock from the start of the clip,
        // so the clip's offset comes off first. Formatting in UTC prints the stored wall time as
        // it stands, without adding the computer's own time zone.
        const qint64 wall = *trip.clipStartWallMs + (value - trip.clipOffsetMs);
        clockText = QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc()).toString(QStringLiteral("HH:mm:ss"));
    }
}

void WidgetProgressA::setTripBar(const TripBar& bar)
{
    // Must be read before trip is replaced, because value still counts with the old offset. With
    // value 75000 and an old offset of 60000 the clip is at 15000; under a new offset of 90000
    // setValue() then stores 105000.
    const int clipValue = tripBarOn ? int(value - trip.clipOffsetMs) : value;
    trip = bar;
    tripBarOn = true;
    rangeMin = 0;
    rangeMax = int(bar.lengthMs);
    rangeChanged = true;
    // No widget has a width of -1, so this makes drawGraph() rebuild its lines on the next paint.
    // Whatever changes the samples or the trip has to do the same.
    graphWidth = -1;
    setValue(std::max(clipValue, 0));
    updateTimeText();
    update();
}

void WidgetProgressA::clearTripBar()
{
    if (!tripBarOn)
        return;
    // Position and length of the clip are taken out before trip is reset. tripBarOn also has to be
    // off before setValue() runs, or the value would be treated as a trip position again.
    const int clipValue = int(value - trip.clipOffsetMs);
    const int clipLength = int(trip.clipLengthMs);
    tripBarOn = false;
    trip = TripBar();
    graphWidth = -1;
    rangeMin = 0;
    rangeMax = clipLength;
    rangeChanged = true;
    setValue(std::max(clipValue, 0));
    updateTimeText();
    update();
}

void WidgetProgressA::setPlaying(bool on)
{
    // The enabled state doubles as the playing state: paintEvent() leaves out the dial, shock
    // gauge and earth pictures while disabled, and Qt delivers no mouse events to a disabled
    // widget, so the bar cannot be used to seek.
    setEnabled(on);
    if (on) {
        animationTimer.start();
    } else {
        animationTimer.stop();
        clearReadouts();
    }
}

void WidgetProgressA::setAnimation(bool on)
{
    if (on)
        animationTimer.start();
    else
        animationTimer.stop();
}

// Resets the speed and the GPS lamp and stops the timer; the coordinates and axis values belong to
// clearReadouts().
void WidgetProgressA::clearReadings()
{
    animationTimer.stop();
    shownSpeed = 0;
    hasPosition = false;
    repaintChanged();
}

void WidgetProgressA::clearReadouts()
{
    latitude = longitude = 0.0;
    accX = accY = accZ = 0;
    repaintChanged();
}

// recorded keeps the samples as loaded, and telemetry is the shifted copy that the graph and
// sampleAt() read. lengthMs is passed on to the loader.
void WidgetProgressA::loadTelemetry(qint64 lengthMs)
{
    graphWidth = -1;
    TelemetryLoader::load(recorded, clipPath, lengthMs, [this] { clearReadouts(); });
    applyShift();
}

void WidgetProgressA::setTelemetryShift(qint64 ms)
{
    // The shift is absolute, since applyShift() starts from recorded: 500 followed by 200 leaves a
    // shift of 200, not 700.
    if (ms == shiftMs)
        return;
    shiftMs = ms;
    applyShift();
}

void WidgetProgressA::applyShift()
{
    // Copies the whole record first so that the clock offset comes along, then replaces the
    // samples with the shifted ones.
    telemetry = recorded;
    telemetry.samples = shiftedSamples(recorded.samples, shiftMs);
    graphWidth = -1;
    update();
}

void WidgetProgressA::clearTelemetry()
{
    telemetry.samples.clear();
    recorded.samples.clear();
    graphWidth = -1;
    progressMarks.clear();
    telemetry.clockOffsetMs = 0;
    recorded.clockOffsetMs = 0;
    current = TelemetrySample();
    // -1 means no range: markerX() then returns its leftmost place, and the ticks, cuts and
    // segment marks are skipped.
    rangeMax = -1;
    value = -1;
    update();
}

void WidgetProgressA::showNoClip()
{
    setPlaying(false);
    clearReadings();
    clearTelemetry();
    setSegmentMarks(-1, -1);
    clipPath.clear();
    dateText.clear();
    // Has to follow clearTelemetry(), which leaves the range end and the value at -1; the panel
    // without a clip shows "00:00/00:00".
    rangeMin = rangeMax = value = 0;
    timeText = formatTime(0, 0);
    repaintChanged();
    update();
}

// Looks up the sample for a position, puts its coordinates and axes on the panel and keeps it for
// the tooltip. The speed is not taken over here; the dial changes through setShownSpeed().
TelemetrySample WidgetProgressA::sampleAt(int positionMs)
{
    const TelemetrySample s = telemetry.sampleAt(positionMs);
    current = s;
    latitude = s.latitude;
    longitude = s.longitude;
    accX = s.accX;
    accY = s.accY;
    accZ = s.accZ;
    hasPosition = latitude != 0.0 && longitude != 0.0;
    repaintChanged();
    return s;
}

QString WidgetProgressA::positionDetails() const
{
    QStringList lines;
    if (hasPosition && current.hasAltitude())
        lines << extraText(ExtraText::TelemetryAltitude).arg(current.altitude, 0, 'f', 1);
    if (hasPosition && current.satellites >= 0)
        lines << extraText(ExtraText::TelemetrySatellites).arg(current.satellites);
    if (hasPosition && current.hasCourse())
        lines << extraText(ExtraText::TelemetryCourse).arg(current.course, 0, 'f', 0);
    if (telemetry.clockOffsetMs != 0) {
        // The sign is written separately, so hours and minutes are worked out from the absolute
        // value: -12600000 ms is 210 minutes and gives "-03:30".
        const qint64 minutes = std::llabs(telemetry.clockOffsetMs) / 60000;
        const QString offset = QStringLiteral("%1%2:%3")
                                   .arg(telemetry.clockOffsetMs < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                   .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                   .arg(minutes % 60, 2, 10, QLatin1Char('0'));
        lines << extraText(ExtraText::TelemetryClockOffset).arg(offset);
    }
    if (shiftMs != 0)
        lines << extraText(ExtraText::TelemetryShiftDetail).arg(shiftText(shiftMs));
    return lines.join(QLatin1Char('\n'));
}

bool WidgetProgressA::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(e);
        // A mark's tick on the bar says what it is and when; the position
        // readout tells the rest of the sample.
        const int mark = help->pos().y() <= art::PanelProgressBarBottom ? markAt(help->pos().x()) : -1;
        const QString text = mark >= 0 ? progressMarks[mark].text : positionDetails();
        const bool overPosition = toRect(art::PanelLatitudeText).united(toRect(art::PanelLongitudeText)).contains(help->pos());
        if ((mark >= 0 || overPosition) && !text.isEmpty())
            QToolTip::showText(help->globalPos(), text, this);
        else
            QToolTip::hideText();
        // Handled even when there is nothing to show, so that QWidget does not put up a tooltip of
        // its own.
        return true;
    }
    return QWidget::event(e);
}

void WidgetProgressA::setModelText(const QString& text)
{
    const QString shown = text.isEmpty() ? unknownModel() : text;
    if (shown == modelText)
        return;
    modelText = shown;
    update();
}

QString WidgetProgressA::unknownModel()
{
    return QStringLiteral("unknown");
}

void WidgetProgressA::OnTimeoutAnimation()
{
    // Nothing on the panel moves by itself but the date of a clip without
    // one (today's).
    repaintChanged();
}

// Minutes are not carried into hours and part seconds are cut off: 75500 of 3725000 gives
// "01:15/62:05".
QString WidgetProgressA::formatTime(int valueMs, int rangeMaxMs)
{
    const QChar zero(u'0');
    return QStringLiteral("%1:%2/%3:%4")
        .arg(valueMs / 60000, 2, 10, zero)
        .arg((valueMs % 60000) / 1000, 2, 10, zero)
        .arg(rangeMaxMs / 60000, 2, 10, zero)
        .arg((rangeMaxMs % 60000) / 1000, 2, 10, zero);
}

// Maps a position to the marker's left edge. On a panel 702 wide, 30000 of 60000 gives 30000 * 700
// / 60000 + 2 = 352; zero, negative values and an empty range give 2.
int WidgetProgressA::markerX(int value, int rangeMax, int panelWidth)
{
    const double w = panelWidth - 2;
    if (value > 0 && value != rangeMax && rangeMax > 0)
        return int(value * w / rangeMax + 2.0);
    if (rangeMax > 0 && value == rangeMax)
        return int(w - 1.0);
    return 2;
}

// Turns an x on the bar into milliseconds: on a panel 702 wide with a range of 0 to 60000, x 346
// gives 344 * 60000 / 688 = 30000. The product is 64-bit because pixels times milliseconds passes
// the int limit on long trips, and a panel too narrow for a bar gives 0.
int WidgetProgressA::seekTarget(int x, int rangeMin, int rangeMax, int panelWidth)
{
    const qint64 span = qint64(rangeMax) - rangeMin;
    const qint64 width = panelWidth - 14;
    if (width <= 0)
        return 0;
    return int((qint64(x) - 2) * span / width);
}

// Spreads the samples evenly by index, without looking at their times. With 4 samples on a panel
// 402 wide, sample 1 runs from x 100 to 200, and its right end is the next one's left. The lines
// come in threes, one per axis in order, which drawGraph() relies on for the colours.
QVector<QLine> WidgetProgressA::graphLines(const QVector<TelemetrySample>& samples, int panelWidth)
{
    QVector<QLine> lines;
    const int n = samples.size();
    if (n == 0)
        return lines;
    lines.reserve(3 * n);
    const double w = panelWidth - 2;
    // The first lines start from the level of a zero reading, as there is no earlier sample to
    // join to.
    qint16 prev[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const TelemetrySample& s = samples.at(i);
        const qint16 cur[3] = {s.accX, s.accY, s.accZ};
        const int x1 = int(std::floor(i * w / n + 0 + 0.5));
        const int x2 = int(std::floor((i + 1) * w / n + 0 + 0.5));
        for (int a = 0; a < 3; ++a) {
            lines.append(QLine(x1, graphY(prev[a]), x2, graphY(cur[a])));
            prev[a] = cur[a];
        }
    }
    return lines;
}

// Places samples by their time within the trip, so gaps between them keep their true width. It
// returns either one speed line or three axis lines per step, in the order graphLines() uses.
QVector<QLine> WidgetProgressA::tripGraphLines(const TripBar& bar, int panelWidth)
{
    QVector<QLine> lines;
    if (bar.lengthMs <= 0 || bar.samples.isEmpty())
        return lines;
    const double w = panelWidth - 2;
    const auto xOf = [&](qint64 ms) { return int(std::floor(double(ms) * w / double(bar.lengthMs) + 0.5)); };
    if (bar.speedGraph) {
        // The floor keeps a slow trip from filling the whole height: at a top speed of 20 the
        // scale still ends at 60, so the line reaches a third of the way up. It also keeps the
        // division below from meeting zero.
        int top = kSpeedGraphFloorKmh;
        for (const TelemetrySample& s : bar.samples)
            top = std::max(top, s.speed);
        const double height = art::PanelGraphLowest - 4;
        const auto yOf = [&](int kmh) { return art::PanelGraphLowest - int(std::max(kmh, 0) * height / top); };
        // A sample without a fix breaks the line.
        const TelemetrySample* previous = nullptr;
        for (const TelemetrySample& s : bar.samples) {
            const bool fix = s.speed >= 0 && (s.latitude != 0.0 || s.longitude != 0.0);
            if (fix && previous)
                lines.append(QLine(xOf(previous->timeMs), yOf(previous->speed), xOf(s.timeMs), yOf(s.speed)));
            // Cleared on a sample without a fix, so the next good one only starts a new stretch; a
            // lone fix between two gaps draws nothing.
            previous = fix ? &s : nullptr;
        }
        return lines;
    }
    lines.reserve(3 * bar.samples.size());
    qint16 prev[3] = {0, 0, 0};
    qint64 prevMs = 0;
    for (const TelemetrySample& s : bar.samples) {
        const qint16 cur[3] = {s.accX, s.accY, s.accZ};
        for (int a = 0; a < 3; ++a) {
            lines.append(QLine(xOf(prevMs), graphY(prev[a]), xOf(s.timeMs), graphY(cur[a])));
            prev[a] = cur[a];
        }
        prevMs = s.timeMs;
    }
    return lines;
}

void WidgetProgressA::drawGraph(QPainter& painter, const QRect& area) const
{
    // The lines are kept between paints and rebuilt only when the width differs from the one they
    // were made for, since playback repaints often.
    if (graphWidth != width()) {
        graph = tripBarOn ? tripGraphLines(trip, width()) : graphLines(telemetry.samples, width());
        graphWidth = width();
    }
    const bool speed = tripBarOn && trip.speedGraph;
    if (speed)
        painter.setPen(QPen(speedColour, 1.5));
    for (int i = 0; i < graph.size(); ++i) {
        const QLine& l = graph.at(i);
        // A one-pixel line stays inside the box of its ends.
        const QRect box(QPoint(qMin(l.x1(), l.x2()), qMin(l.y1(), l.y2())),
                        QPoint(qMax(l.x1(), l.x2()), qMax(l.y1(), l.y2())));
        if (!area.intersects(box.adjusted(-2, -2, 2, 2)))
            continue;
        // i is the index in the whole list, so lines skipped above do not shift the colours of the
        // rest.
        if (!speed)
            painter.setPen(axisColours[i % 3]);
        painter.drawLine(l);
    }
    if (!tripBarOn || rangeMax <= 0)
        return;
    // The cuts between the trip's clips.
    for (qint64 cut : trip.cutsMs) {
        // Uses the marker's own mapping, so the marker meets a cut when playback reaches it.
        const int x = markerX(int(cut), rangeMax, width());
        painter.fillRect(QRect(x, 1, 1, art::PanelProgressBarBottom), cutColour);
    }
}

// Times are on the bar's scale; a negative time means that the mark is not set.
void WidgetProgressA::setSegmentMarks(int inMs, int outMs)
{
    if (inMs == markIn && outMs == markOut)
        return;
    markIn = inMs;
    markOut = outMs;
    update();
}

void WidgetProgressA::drawSegmentMarks(QPainter& painter) const
{
    if ((markIn < 0 && markOut < 0) || rangeMax <= 0)
        return;
    const QRect bar = progressBar();
    // With only one mark set the band runs to the start or end of the range: an in mark at 10000
    // alone shades from there to rangeMax.
    const int from = markX(markIn < 0 ? 0 : markIn);
    const int to = markX(markOut < 0 ? rangeMax : markOut);
    // The stretch in a see-through accent over the graph, the marks as
    // brackets that stand above and below it.
    const QColor accent(255, 170, 40);
    QColor band = accent;
    band.setAlpha(70);
    painter.fillRect(QRect(QPoint(from, bar.top()), QPoint(to, bar.bottom())), band);
    // The stubs point into the stretch: an in mark at x 100 has them at 100..105, an out mark at x
    // 200 at 196..201, flush with its 2-pixel upright.
    const auto bracket = [&](int x, int inward) {
        painter.fillRect(QRect(x, bar.top() - 2, 2, bar.height() + 4), accent);
        painter.fillRect(QRect(inward > 0 ? x : x - 4, bar.top() - 2, 6, 2), accent);
        painter.fillRect(QRect(inward > 0 ? x : x - 4, bar.bottom() + 1, 6, 2), accent);
    };
    if (markIn >= 0)
        bracket(from, 1);
    if (markOut >= 0)
        bracket(to, -1);
}

int WidgetProgressA::markX(int ms) const
{
    // qBound needs its lower limit not above the upper one; drawSegmentMarks() has already
    // returned when rangeMax is 0 or less.
    return markerX(qBound(0, ms, rangeMax), rangeMax, width());
}

void WidgetProgressA::paintEvent(QPaintEvent* event)
{
    // Each part is drawn inside its own rectangle, so the parts away from the
    // area to repaint are left out; the list of what is shown stays whole.
    const QRegion& area = event->region();
    QPainter p(this);
    painted.clear();
    // Taken once, so the parts drawn below agree with one another.
    const Face shown = face();

    // Layer 1: pictures.
    if (isEnabled()) {
        place(p, speedMeter, toRect(art::PanelSpeedMeter), area);
        place(p, shockGauge, toRect(art::PanelShockGauge), area);
        place(p, earth, toRect(art::PanelEarth), area);
    }
    if (shown.position)
        place(p, gpsOn, toRect(art::PanelGpsOn), area);
    if (shown.unit == SpeedUnit::Kmh)
        place(p, unitKmh, toRect(art::PanelUnitKmh), area);
    else
        place(p, unitMph, toRect(art::PanelUnitMph), area);

    // A digit outside 0 to 9 leaves its slot empty.
    const PanelDrawing::DialFace dial = PanelDrawing::dialFace(shown.speed);
    for (int i = 0; i < dial.lit; ++i)
        place(p, segments.at(i), toRect(art::PanelSpeedSegments[i]), area);
    for (int slot = 0; slot < 3; ++slot)
        if (dial.digits[slot] >= 0 && dial.digits[slot] <= 9)
            place(p, digits.at(dial.digits[slot]), toRect(art::PanelSpeedDigits[slot]), area);

    place(p, playtimePlate, toRect(art::PanelPlaytimePlate), area);
    place(p, modelPlate, toRect(art::PanelModelPlate), area);
    place(p, datePlate, toRect(art::PanelDatePlate), area);

    // Layer 2: the G-sensor graph, and the marks along the bar.
    drawGraph(p, area.boundingRect());
    // These two, like the marker below, are drawn without testing the area; Qt clips the painter
    // to the region being repainted.
    drawMarkTicks(p);
    drawSegmentMarks(p);

    // Layer 3: the position marker.
    const QPoint markerTop(shown.markerX, art::PanelProgressMarkerTop);
    painted.append({progressMarker.name, QRect(markerTop, markerSize())});
    if (!progressMarker.pixmap.isNull())
        p.drawPixmap(markerTop, progressMarker.pixmap);
    p.fillRect(QRect(shown.markerX, art::PanelProgressMarkerTop, 1, 33), Qt::white);

    // Layer 4: texts.
    p.setPen(textColour);
    p.setFont(font());
    const auto text = [&](const art::Box& box, const QString& value) {
        if (!value.isEmpty() && area.intersects(textRect(box)))
            p.drawText(toRect(box), Qt::AlignLeft | Qt::AlignTop, value);
    };
    text(art::PanelTimeText, shown.time);
    text(art::PanelModelText, modelText);
    text(art::PanelDateText, shown.date);
    text(kClockText, shown.clock);
    for (int a = 0; a < 3; ++a)
        text(art::PanelAxisText[a], shown.axes[a]);
    text(art::PanelLatitudeText, shown.latitude);
    text(art::PanelLongitudeText, shown.longitude);

    // From here on setValue() again drops values that are unchanged or outside the range.
    rangeChanged = false;
}

namespace {
constexpr int kTickHalfWidth = 3;
constexpr int kTickHeight = 8;
}

void WidgetProgressA::setMarks(const QVector<ProgressMark>& marks)
{
    progressMarks = marks;
    update();
}

int WidgetProgressA::markAt(int x) const
{
    if (rangeMax <= 0)
        return -1;
    int best = -1;
    // One more than the reach, so with the strict comparison below a mark counts up to 3 pixels
    // away. On a tie the earlier mark in the list wins: marks at x 100 and 104 with the pointer at
    // 102 give the first.
    int bestDistance = kTickHalfWidth + 1;
    for (int i = 0; i < progressMarks.size(); ++i) {
        const int d = std::abs(markerX(progressMarks[i].timeMs, rangeMax, width()) - x);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void WidgetProgressA::drawMarkTicks(QPainter& p) const
{
    if (rangeMax <= 0)
        return;
    // Saved and restored so that smoothing, pen and brush do not carry over to the segment marks,
    // marker and texts drawn afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (const ProgressMark& m : progressMarks) {
        const int x = markerX(m.timeMs, rangeMax, width());
        const QPointF tri[3] = { QPointF(x - kTickHalfWidth, 1), QPointF(x + kTickHalfWidth + 1, 1),
                                 QPointF(x + 0.5, kTickHeight) };
        p.setPen(QPen(QColor(20, 20, 20), 1));
        p.setBrush(m.colour);
        p.drawPolygon(tri, 3);
    }
    p.restore();
}

QRect WidgetProgressA::progressBar() const
{
    // x from 2 to width - 13, y from 1 to 40, both ends inside.
    return QRect(QPoint(2, 1), QPoint(width() - 13, art::PanelProgressBarBottom));
}

void WidgetProgressA::mousePressEvent(QMouseEvent* event)
{
    // An ignored press goes on to the parent widget, so other buttons keep whatever use they have
    // there.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (pos.y() > art::PanelProgressBarBottom || !progressBar().contains(pos)) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging = true;
    dragPos = pos;
    update();
    event->accept();
}

void WidgetProgressA::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (pos.y() > art::PanelProgressBarBottom || !progressBar().contains(pos)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The marker does not follow the mouse; only the release seeks.
    dragPos = pos;
    update();
}

// Ends a drag begun on the bar. A release at the bar's height but beside its ends drops the drag
// without a seek.
void WidgetProgressA::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (pos.y() > art::PanelProgressBarBottom) {
        QWidget::mouseReleaseEvent(event); // still dragging: a later release on the bar seeks
        return;
    }
    dragging = false;
    if (!progressBar().contains(pos))
        return;
    releasePos = pos;
    const int target = seekTarget(pos.x(), rangeMin, rangeMax, width());
    // Times inside the current clip go out as clip time, others as trip time. For a clip at 60000
    // with length 30000, 75000 emits clicked(15000) and 95000 emits tripClicked(95000); 90000
    // already counts as outside.
    if (tripBarOn && (target < trip.clipOffsetMs || target >= trip.clipOffsetMs + trip.clipLengthMs))
        emit tripClicked(target);
    else
        emit clicked(tripBarOn ? int(target - trip.clipOffsetMs) : target);
}
