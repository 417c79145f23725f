#include "export/utc_offset.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

std::optional<UtcOffset> UtcOffset::parse(const QString& text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("Z") || t.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
        return fixed(0);
    // With +930 the hours first take 93, too few digits remain for the minutes, and the match
    // falls back to 9 and 30.
    static const QRegularExpression form(QStringLiteral("^([+-])(\\d{1,2})(?::?(\\d{2}))?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    // +18:00 is still accepted, +18:01 and +9:75 are not.
    if (minutes >= 60 || hours * 60 + minutes > 18 * 60)
        return std::nullopt;
    // The sign applies to the whole sum, so -05:30 gives -19800.
    const int seconds = (hours * 3600 + minutes * 60) * (m.captured(1) == QLatin1String("-") ? -1 : 1);
    return fixed(seconds);
}

int UtcOffset::secondsAt(qint64 wallMs) const
{
    if (fixedSeconds)
        return *fixedSeconds;
    // Worked out on instants, never through a local QDateTime: Qt makes a
    // wall time inside a gap invalid, and an invalid time's offset is 0.
    const auto offsetAt = [this](qint64 utcMs) {
        return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc()));
    };
    constexpr qint64 dayMs = 24 * 3600 * 1000;
    const int before = offsetAt(wallMs - dayMs);
    const int after = offsetAt(wallMs + dayMs);
    if (before == after)
        return before;
    // A change within a day. The new offset where the wall time exists
    // under it (after the change, or the second pass of an autumn hour);
    // otherwise the old one, also for a wall time in the gap, read as the
    // clock showed it just before the change.
    if (offsetAt(wallMs - qint64(after) * 1000) == after)
        return after;
    return before;
}

QString UtcOffset::text(int seconds)
{
    // The absolute value keeps hours and minutes positive: -19800 gives 330 minutes, split into 5
    // and 30, and the text -05:30.
    const int magnitude = qAbs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QString UtcOffset::note(const QList<int>& secondsUsed) const
{
    QStringList offsets;
    // Compared as text, since offsets that differ by less than a minute can print alike.
    for (int s : secondsUsed) {
        if (!offsets.contains(text(s)))
            offsets.append(text(s));
    }
    if (offsets.isEmpty())
        offsets.append(text(fixedSeconds.value_or(0)));
    return QStringLiteral("The camera records local wall-clock time without a zone; its times were read with "
                          "UTC offset %1 (%2).")
        .arg(offsets.join(QLatin1String(", ")),
             fixedSeconds ? QStringLiteral("given for this export")
                          : QStringLiteral("this computer's offset at those times"));
}
