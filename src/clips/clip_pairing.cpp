#include "clip_pairing.h"

#include "clip.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace {

ChannelCamera cameraOfLetter(QChar letter)
{
    switch (letter.toUpper().unicode()) {
    case 'F':
        return ChannelCamera::Front;
    case 'R':
        return ChannelCamera::Rear;
    case 'I':
        return ChannelCamera::Inside;
    default:
        return ChannelCamera::Unknown;
    }
}

ChannelCamera cameraOfFolder(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("front") || n == QLatin1String("f"))
        return ChannelCamera::Front;
    if (n == QLatin1String("rear") || n == QLatin1String("r") || n == QLatin1String("back"))
        return ChannelCamera::Rear;
    if (n == QLatin1String("inside") || n == QLatin1String("i") || n == QLatin1String("interior")
        || n == QLatin1String("cabin"))
        return ChannelCamera::Inside;
    return ChannelCamera::Unknown;
}

std::optional<qint64> wallMsOf(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The camera's clock knows no zone: read as UTC, so no hour change moves it.
    return QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
}

} // namespace

PairingFile pairingFileOf(const QFileInfo& file)
{
    PairingFile out;
    const QString base = file.completeBaseName();
    QDir folder = file.absoluteDir();
    const ChannelCamera byFolder = cameraOfFolder(folder.dirName());
    // Most names end in the time's digits: no camera there, and no pairing
    // unless the folder names one; a scan then reads no further.
    if (byFolder == ChannelCamera::Unknown && (base.isEmpty() || cameraOfLetter(base.back()) == ChannelCamera::Unknown))
        return out;
    static const QRegularExpression dashed(QStringLiteral("^FILE(\\d{2})(\\d{2})(\\d{2})-(\\d{2})(\\d{2})(\\d{2})"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plain(
        QStringLiteral("(\\d{4})_?(\\d{2})_?(\\d{2})[_-]?(\\d{2})_?(\\d{2})_?(\\d{2})(?!\\d)"));
    QRegularExpressionMatch m = dashed.match(base);
    int yearBase = 2000;
    if (!m.hasMatch()) {
        m = plain.match(base);
        yearBase = 0;
    }
    QString tail;
    if (m.hasMatch()) {
        auto n = [&m](int i) { return m.captured(i).toInt(); };
        out.wallMs = wallMsOf(yearBase + n(1), n(2), n(3), n(4), n(5), n(6));
        tail = base.mid(m.capturedEnd());
    }
    // The camera letter ends the name: "_F", "_NF", "_001R", "F".
    tail.remove(QRegularExpression(QStringLiteral("[_\\-\\d]")));
    if (!tail.isEmpty() && tail.size() <= 2)
        out.camera = cameraOfLetter(tail.back());
    if (out.camera == ChannelCamera::Unknown)
        out.camera = byFolder;
    // Sibling camera folders (Front/Rear, Normal/F and Normal/R) are one device.
    if (byFolder != ChannelCamera::Unknown)
        folder.cdUp();
    QString letters;
    for (QChar c : base) {
        if (!c.isLetter())
            break;
        letters += c.toUpper();
    }
    out.device = folder.absolutePath() + QLatin1Char('|') + letters + QLatin1Char('|') + file.suffix().toLower();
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
        files.append(pairingFileOf(clip->fileInfo()));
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
