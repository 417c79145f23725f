#include "clip.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <memory>
#include <vector>

Clip::Clip(const QFileInfo& file)
    : Clip(file, file.absoluteFilePath())
{
}

Clip::Clip(const QFileInfo& file, const QString& absolutePath)
    : info(file)
    , parts{ClipFile{file, ChannelCamera::Unknown, 0}}
    , path(absolutePath)
{
    const QString name = info.fileName();
    if (name.startsWith(QLatin1String("REC_"), Qt::CaseInsensitive))
        kind = ClipNormal;
    else if (name.startsWith(QLatin1String("EVS_"), Qt::CaseInsensitive))
        kind = ClipEvent;
}

Clip::Clip(const QList<ClipFile>& files)
    : Clip(files.value(0).file)
{
    if (!files.isEmpty())
        parts = files;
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

namespace {

// The time in a camera name (the names recordingTimeInName() reads) as the
// number yyyyMMddhhmmss, which sorts as the camera's clock does; nothing for
// other names. Read digit by digit: a regular expression and a date parse
// per name cost most of the time a card of 20,000 clips took to list.
std::optional<qint64> nameTimeKey(const QString& name)
{
    // "REC_yyyy_MM_dd_hh_mm_ss.mp4"
    if (name.size() != 27 || name[3] != QLatin1Char('_') || name[23] != QLatin1Char('.'))
        return std::nullopt;
    const QStringView prefix = QStringView(name).left(3);
    const QStringView ext = QStringView(name).right(3);
    if ((prefix.compare(QLatin1String("REC"), Qt::CaseInsensitive) != 0
         && prefix.compare(QLatin1String("EVS"), Qt::CaseInsensitive) != 0)
        || (ext.compare(QLatin1String("mp4"), Qt::CaseInsensitive) != 0
            && ext.compare(QLatin1String("avi"), Qt::CaseInsensitive) != 0))
        return std::nullopt;
    int fields[6];
    int at = 4;
    for (int f = 0; f < 6; ++f) {
        const int digits = f == 0 ? 4 : 2;
        int value = 0;
        for (int i = 0; i < digits; ++i, ++at) {
            const char16_t c = name[at].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        fields[f] = value;
        if (f < 5 && name[at++] != QLatin1Char('_'))
            return std::nullopt;
    }
    if (!QDate::isValid(fields[0], fields[1], fields[2]) || !QTime::isValid(fields[3], fields[4], fields[5]))
        return std::nullopt;
    qint64 key = 0;
    for (int f = 0; f < 6; ++f)
        key = key * (f == 0 ? 1 : 100) + fields[f];
    return key;
}

} // namespace

void sortByRecording(QList<Clip*>& clips)
{
    struct Keyed {
        std::optional<qint64> time;
        Clip* clip;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(clips.size()));
    for (Clip* clip : clips)
        keyed.push_back({ nameTimeKey(clip->fileInfo().fileName()), clip });
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.time.has_value() != b.time.has_value())
            return a.time.has_value();
        if (a.time)
            return *a.time < *b.time;
        return a.clip->fileInfo().fileName() < b.clip->fileInfo().fileName();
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

Clip* ClipStore::make(const QFileInfo& file, const QString& absolutePath)
{
    auto& clips = storedClips();
    clips.push_back(std::make_unique<Clip>(file, absolutePath));
    return clips.back().get();
}

Clip* ClipStore::makeOfFiles(const QList<ClipFile>& files)
{
    auto& clips = storedClips();
    clips.push_back(std::make_unique<Clip>(files));
    return clips.back().get();
}

int ClipStore::count()
{
    return int(storedClips().size());
}
