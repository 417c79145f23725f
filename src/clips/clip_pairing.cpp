#include "clip_pairing.h"

#include "clip.h"


#include <algorithm>

PairingFile pairingFileOf(const QFileInfo& file)
{
    return pairingFileOfPath(file.absoluteFilePath());
}

PairingFile pairingFileOfPath(const QString& absolutePath)
{
    // Pieces of the path itself, not a QFileInfo and a QDir per file: a scan
    // asks this of every clip of the folder.
    PairingFile out;
    const QStringView path(absolutePath);
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = path.sliced(slash + 1);
    const QStringView folder = path.first(std::max<qsizetype>(slash, 0));
    const qsizetype folderSlash = folder.lastIndexOf(u'/');
    const QStringView folderName = folder.sliced(folderSlash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    const QStringView base = dot < 0 ? name : name.first(dot);
    const ChannelCamera byFolder = cameraOfFolder(folderName);
    // Most names end in the time's digits: no camera there, and no pairing
    // unless the folder names one; a scan then reads no further.
    if (byFolder == ChannelCamera::Unknown && (base.isEmpty() || cameraOfLetter(base.back()) == ChannelCamera::Unknown))
        return out;
    const ClipRecording named = recordingInName(name, folderName);
    out.wallMs = named.wallMs;
    out.camera = named.camera;
    // Sibling camera folders (Front/Rear, Normal/F and Normal/R) are one device.
    QStringView device = byFolder != ChannelCamera::Unknown ? folder.first(std::max<qsizetype>(folderSlash, 0)) : folder;
    if (device.isEmpty())
        device = u"/";
    QString letters;
    for (QChar c : base) {
        if (!c.isLetter())
            break;
        letters += c.toUpper();
    }
    const QStringView suffix = dot < 0 ? QStringView() : name.sliced(dot + 1);
    out.device = device.toString() + QLatin1Char('|') + letters + QLatin1Char('|') + suffix.toString().toLower();
    return out;
}

QVector<QVector<int>> pairFiles(const QVector<PairingFile>& files)
{
    const int n = int(files.size());
    QVector<int> byTime;
    for (int i = 0; i < n; ++i) {
        if (files[i].wallMs && files[i].camera != ChannelCamera::Unknown)
            byTime.append(i);
    }
    std::stable_sort(byTime.begin(), byTime.end(), [&](int a, int b) { return *files[a].wallMs < *files[b].wallMs; });
    // Leaders by camera, front first: each takes, of every later camera, the
    // free file of its device whose start lies nearest its own.
    QVector<int> leaders = byTime;
    std::stable_sort(leaders.begin(), leaders.end(),
                     [&](int a, int b) { return int(files[a].camera) < int(files[b].camera); });
    QVector<int> groupOf(n, -1);
    QVector<QVector<int>> groups;
    for (const int first : leaders) {
        if (groupOf[first] >= 0)
            continue;
        const PairingFile& lead = files[first];
        const qint64 t = *lead.wallMs;
        auto from = std::lower_bound(byTime.begin(), byTime.end(), t - kPairMaxOffsetMs,
                                     [&](int i, qint64 v) { return *files[i].wallMs < v; });
        QVector<int> group{first};
        for (int camera = int(lead.camera) + 1; camera <= int(ChannelCamera::Inside); ++camera) {
            int best = -1;
            for (auto it = from; it != byTime.end() && *files[*it].wallMs <= t + kPairMaxOffsetMs; ++it) {
                const PairingFile& f = files[*it];
                if (groupOf[*it] >= 0 || int(f.camera) != camera || f.device != lead.device)
                    continue;
                if (best < 0 || qAbs(*f.wallMs - t) < qAbs(*files[best].wallMs - t))
                    best = *it;
            }
            if (best >= 0)
                group.append(best);
        }
        const int id = int(groups.size());
        for (int g : group)
            groupOf[g] = id;
        groups.append(group);
    }
    // Lone files are groups of their own; all in the order of their first file.
    QVector<QVector<int>> ordered;
    QVector<bool> placed(groups.size(), false);
    for (int i = 0; i < n; ++i) {
        if (groupOf[i] < 0) {
            ordered.append(QVector<int>{i});
            continue;
        }
        if (placed[groupOf[i]])
            continue;
        placed[groupOf[i]] = true;
        ordered.append(groups[groupOf[i]]);
    }
    return ordered;
}

QList<Clip*> pairClips(const QList<Clip*>& clips, QVector<int>* firsts)
{
    QVector<PairingFile> files;
    files.reserve(clips.size());
    bool any = false;
    for (const Clip* clip : clips) {
        files.append(pairingFileOfPath(clip->filePath()));
        // A camera's file whose name holds no time: the rest of the rule (its header).
        if (files.back().camera != ChannelCamera::Unknown && !files.back().wallMs)
            files.back().wallMs = clip->recording().wallMs;
        any = any || files.back().camera != ChannelCamera::Unknown;
    }
    if (firsts)
        firsts->clear();
    if (!any) {
        if (firsts)
            for (int i = 0; i < clips.size(); ++i)
                firsts->append(i);
        return clips;
    }
    QList<Clip*> out;
    for (const QVector<int>& group : pairFiles(files)) {
        if (firsts)
            firsts->append(group[0]);
        if (group.size() == 1) {
            out.append(clips[group[0]]);
            continue;
        }
        QList<ClipFile> parts;
        const qint64 start = *files[group[0]].wallMs;
        for (int i : group)
            parts.append(ClipFile{clips[i]->fileInfo(), files[i].camera, *files[i].wallMs - start});
        out.append(ClipStore::makeOfFiles(parts));
    }
    return out;
}
