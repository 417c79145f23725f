#include "clip.h"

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

const ClipRecording& Clip::recording() const
{
    std::call_once(recorded, [this] { recordingRead = readClipRecording(info); });
    return recordingRead;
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

void sortByRecording(QList<Clip*>& clips)
{
    struct Keyed {
        std::optional<qint64> time;
        Clip* clip;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(clips.size()));
    for (Clip* clip : clips)
        keyed.push_back({ clip->recording().wallMs, clip });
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
