#include "clip.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <memory>
#include <vector>

Clip::Clip(const QFileInfo& file)
    : info(file)
{
    const QString name = info.fileName();
    if (name.startsWith(QLatin1String("REC_"), Qt::CaseInsensitive))
        kind = ClipNormal;
    else if (name.startsWith(QLatin1String("EVS_"), Qt::CaseInsensitive))
        kind = ClipEvent;
}

const QDateTime& Clip::startTime() const
{
    std::call_once(parsed, [this] {
        // The prefix test ignores case but the pattern's literals do not, so
        // "rec_..." is a normal recording without a start time.
        if (kind == ClipNormal)
            start = QDateTime::fromString(info.fileName(), QStringLiteral("REC_yyyy_MM_dd_hh_mm_ss'.mp4'"));
        else if (kind == ClipEvent)
            start = QDateTime::fromString(info.fileName(), QStringLiteral("EVS_yyyy_MM_dd_hh_mm_ss'.mp4'"));
        if (!start.isValid())
            start = QDateTime();
    });
    return start;
}

QString clipDateText(const QString& fileName)
{
    QString text = fileName;
    text.remove(QLatin1String("REC_"));
    text.remove(QLatin1String("EVS_"));
    text.remove(QLatin1String(".mp4"));
    text.remove(QLatin1Char('_'));
    text.insert(4, QLatin1Char('.'));
    text.insert(7, QLatin1Char('.'));
    return text.left(10);
}

QDateTime recordingTimeInName(const QString& fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:REC|EVS)_(\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_\\d{2})\\.(?:mp4|avi)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch())
        return QDateTime();
    const QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy_MM_dd_hh_mm_ss"));
    return time.isValid() ? time : QDateTime();
}

std::optional<qint64> nameWallClockMs(const QFileInfo& file)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:REC|EVS)_(\\d{4}_\\d{2}_\\d{2})_(\\d{2}_\\d{2}_\\d{2})$"));
    const QRegularExpressionMatch m = pattern.match(file.completeBaseName());
    if (!m.hasMatch())
        return std::nullopt;
    // Date and time apart: a local date-time would not exist inside a gap.
    const QDate date = QDate::fromString(m.captured(1), QStringLiteral("yyyy_MM_dd"));
    const QTime time = QTime::fromString(m.captured(2), QStringLiteral("hh_mm_ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
}

void sortByRecording(QList<Clip*>& clips)
{
    struct Keyed {
        QDateTime time;
        QString name;
        Clip* clip;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(clips.size()));
    for (Clip* clip : clips)
        keyed.push_back({recordingTimeInName(clip->fileInfo().fileName()), clip->fileInfo().fileName(), clip});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.time.isValid() != b.time.isValid())
            return a.time.isValid();
        if (a.time.isValid())
            return a.time < b.time;
        return a.name < b.name;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        clips[qsizetype(i)] = keyed[i].clip;
}

namespace {
// Function-local so it is built on first use and destroyed at exit: clips
// outlive every folder and list, yet nothing is left for the leak checker.
std::vector<std::unique_ptr<Clip>>& storedClips()
{
    static std::vector<std::unique_ptr<Clip>> clips;
    return clips;
}
}

Clip* ClipStore::make(const QFileInfo& file)
{
    auto& clips = storedClips();
    clips.push_back(std::make_unique<Clip>(file));
    return clips.back().get();
}

int ClipStore::count()
{
    return int(storedClips().size());
}
