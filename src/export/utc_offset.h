#pragma once

#include <QString>
#include <QTimeZone>
#include <optional>

// The camera's clock runs in local wall-clock time without a zone. Exported
// files carry real instants, so each wall time is read with a UTC offset:
// this machine's offset at that moment (daylight saving included), or one
// fixed offset the user gives. Value type, any thread.
class UtcOffset {
public:
    static UtcOffset system() { return UtcOffset(QTimeZone::systemTimeZone()); }
    static UtcOffset fixed(int seconds) { return UtcOffset(seconds); }
    // "+09:00", "-05:30", "+0930", "+9", "-3", "0", "Z", "UTC"; up to +-18:00.
    static std::optional<UtcOffset> parse(const QString& text);

    bool isFixed() const { return fixedSeconds.has_value(); }
    // Seconds east of UTC for a camera wall time (ms since 1970, zone-less).
    // A wall time this machine's clock skips (the hour of a spring-forward
    // gap) keeps the offset before the change; one it shows twice (autumn)
    // takes the later offset.
    int secondsAt(qint64 wallMs) const;
    // The instant of a camera wall time, in UTC ms since 1970.
    qint64 utcMs(qint64 wallMs) const { return wallMs - qint64(secondsAt(wallMs)) * 1000; }

    // "+09:00".
    static QString text(int seconds);
    // The sentence the files carry about their times, for the offsets used.
    QString note(const QList<int>& secondsUsed) const;

private:
    explicit UtcOffset(const QTimeZone& z) : zone(z) {}
    explicit UtcOffset(int seconds) : fixedSeconds(seconds) {}
    std::optional<int> fixedSeconds;
    QTimeZone zone;
};
