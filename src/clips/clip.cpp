/*
 * Describes recorded clips and keeps them for the life of the process. A clip gets its kind from
 * its name at once; its file list, start time and recording data are worked out on first use, each
 * behind its own once-flag, so const callers on several threads share one result. Clips made
 * through ClipStore go into one locked list and are handed out as plain pointers, which callers
 * must not delete.
 */
#include "clip.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

Clip::Clip(const QFileInfo& file)
    : Clip(file.absoluteFilePath(), file.filePath())
{
}

Clip::Clip(const QString& absolutePath, const QString& listedPath)
    : path(absolutePath)
    , listed(listedPath == absolutePath ? QString() : listedPath)
{
    // Without a slash lastIndexOf gives -1, and adding 1 takes the whole path as the name.
    const QStringView name = QStringView(path).sliced(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.startsWith(QLatin1String("REC_"), Qt::CaseInsensitive))
        kind = ClipNormal;
    else if (name.startsWith(QLatin1String("EVS_"), Qt::CaseInsensitive))
        kind = ClipEvent;
}

// value(0) gives a default entry for an empty list, where indexing would be out of bounds.
Clip::Clip(const QList<ClipFile>& files)
    : Clip(files.value(0).file)
{
    if (!files.isEmpty()) {
        several = files.size() > 1;
        parts = files;
        // Uses up the flag, so that files() does not replace the given list with a single entry.
        std::call_once(partsMade, [] {});
    }
}

const QList<ClipFile>& Clip::files() const
{
    std::call_once(partsMade, [this] { parts = {ClipFile{fileInfo(), ChannelCamera::Unknown, 0}}; });
    return parts;
}

const QDateTime& Clip::startTime() const
{
    std::call_once(parsed, [this] {
        // The prefix test ignores case but the pattern's literals do not, so
        // "rec_..." is a normal recording without a start time.
        if (kind == ClipNormal)
            start = QDateTime::fromString(fileName(), QStringLiteral("REC_yyyy_MM_dd_hh_mm_ss'.mp4'"));
        else if (kind == ClipEvent)
            start = QDateTime::fromString(fileName(), QStringLiteral("EVS_yyyy_MM_dd_hh_mm_ss'.mp4'"));
        if (!start.isValid())
            start = QDateTime();
    });
    return start;
}

const ClipRecording& Clip::recording() const
{
    // The first caller does the reading and others wait for it; the result is kept and not read
    // again.
    std::call_once(recorded, [this] { recordingRead = readClipRecording(fileInfo()); });
    return recordingRead;
}

QString clipDateText(const QString& fileName)
{
    QString text = fileName;
    text.remove(QLatin1String("REC_"));
    text.remove(QLatin1String("EVS_"));
    text.remove(QLatin1String(".mp4"));
    text.remove(QLatin1Char('_'));
    // "REC_2024_03_05_10_20_30.mp4" is now "20240305102030". The dots go in at 4 and then 7, the
    // second position counting the first dot, and ten characters remain: "2024.03.05".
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
    // Times are fetched once up front, so the comparison never has to read a recording.
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(clips.size()));
    for (Clip* clip : clips)
        keyed.push_back({ clip->recording().wallMs, clip });
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Clips with a time come before those without, which are ordered by name. Equal times keep
        // their given order.
        if (a.time.has_value() != b.time.has_value())
            return a.time.has_value();
        if (a.time)
            return *a.time < *b.time;
        return a.clip->fileName() < b.clip->fileName();
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        clips[qsizetype(i)] = keyed[i].clip;
}

namespace {
// Function-local so it is built on first use and destroyed at exit: clips
// outlive every folder and list, yet nothing is left for the leak checker.
struct StoredClips {
    std::mutex lock;
    std::vector<std::unique_ptr<Clip>> clips;
};

StoredClips& storedClips()
{
    static StoredClips stored;
    return stored;
}

Clip* keep(std::unique_ptr<Clip> clip)
{
    StoredClips& stored = storedClips();
    const std::lock_guard<std::mutex> hold(stored.lock);
    // Growing the vector moves the owning pointers, not the clips, so addresses handed out earlier
    // stay valid.
    stored.clips.push_back(std::move(clip));
    return stored.clips.back().get();
}
}

Clip* ClipStore::make(const QFileInfo& file)
{
    return keep(std::make_unique<Clip>(file));
}

Clip* ClipStore::makeOfPath(const QString& absolutePath, const QString& listedPath)
{
    return keep(std::make_unique<Clip>(absolutePath, listedPath));
}

Clip* ClipStore::makeOfFiles(const QList<ClipFile>& files)
{
    return keep(std::make_unique<Clip>(files));
}

int ClipStore::count()
{
    StoredClips& stored = storedClips();
    const std::lock_guard<std::mutex> hold(stored.lock);
    return int(stored.clips.size());
}
