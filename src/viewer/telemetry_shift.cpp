/*
 * Steps the GPS shift of the panel and remembers it for each clip folder. The panel holds the
 * value itself; this class keeps only the folder, which clipOpening() must set before step() can
 * store anything. With no folder set, a step still moves the telemetry but is not kept.
 */
#include "viewer/telemetry_shift.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "clips/clip.h"
#include "telemetry/series_shift.h"
#include "viewer/on_screen_note.h"
#include "widgets/widget_progress_a.h"

#include <QUrl>

#include <algorithm>

namespace {
constexpr int kNoteMs = 1500;
}

TelemetryShift::TelemetryShift(WidgetProgressA* panel, OnScreenNote* note, QObject* parent)
    : QObject(parent)
    , panel(panel)
    , note(note)
{
}

QString TelemetryShift::preferenceKey(const QString& folder)
{
    // A path holds slashes, which QSettings takes for groups.
    return QStringLiteral("gpsshift/") + QString::fromLatin1(QUrl::toPercentEncoding(folder));
}

qint64 TelemetryShift::shiftMs() const
{
    return panel->telemetryShiftMs();
}

void TelemetryShift::step(qint64 ms)
{
    // At 59500 ms a step of 1000 ms stops at the limit of 60000.
    const qint64 shift = std::clamp(shiftMs() + ms, -limitMs, limitMs);
    panel->setTelemetryShift(shift);
    if (!folder.isEmpty())
        writePreference(preferenceKey(folder), shift == 0 ? QString() : QString::number(shift));
    note->say(extraText(ExtraText::TelemetryShiftNote).arg(shiftText(shift)), kNoteMs);
    emit changed();
}

void TelemetryShift::clipOpening(const Clip* clip)
{
    const QString at = clip ? clip->fileInfo().absolutePath() : QString();
    // Within one folder the panel's shift stays as it is, without reading the preference again.
    if (at == folder)
        return;
    folder = at;
    QString stored;
    qint64 shift = 0;
    if (!folder.isEmpty() && readPreference(preferenceKey(folder), stored)) {
        bool ok = false;
        shift = stored.toLongLong(&ok);
        // Text that is no number counts as no shift.
        if (!ok)
            shift = 0;
    }
    // Clamped again, as the stored number may lie outside the limit.
    panel->setTelemetryShift(std::clamp(shift, -limitMs, limitMs));
}
