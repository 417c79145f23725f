#include "clip_folder.h"

#include "clip.h"
#include "clip_pairing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// "*.mp4" and "*.avi" without regard to case, tested on the raw name: the
// extensions are ASCII, and a UTF-8 name ends in ASCII bytes exactly when its
// text ends in those characters.
bool hasClipExtension(const char* name, size_t length)
{
    if (length < 4 || name[length - 4] != '.')
        return false;
    char ext[3];
    for (int i = 0; i < 3; ++i) {
        const char c = name[length - 3 + i];
        ext[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return std::memcmp(ext, "mp4", 3) == 0 || std::memcmp(ext, "avi", 3) == 0;
}

// The name as Qt's listing gives it, false for a name that is not valid
// UTF-8 (the listing leaves those out). Qt decodes the whole path, so a byte
// order mark at the name's start is part of the name.
bool decodeName(const char* name, size_t length, QString& text)
{
    if (std::all_of(name, name + length, [](char c) { return (unsigned char)c < 0x80; })) {
        text = QString::fromLatin1(name, qsizetype(length));
        return true;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    text = decoder(QByteArrayView(name, qsizetype(length)));
    return !decoder.hasError();
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// The names of the clip files in `dirPath`, in listing order: the same
// entries as QDir::entryInfoList with the name filters "*.mp4" and "*.avi"
// (case ignored, as on the camera's own file system), QDir::Files and no
// hidden names, with a size above 0. One stat per candidate relative to the
// open folder instead of Qt's stat of the whole path plus a regular
// expression per name. Links are followed, as QFileInfo does: a link to a
// clip is a clip; a folder, a broken link or a pipe named "x.mp4" is none.
// No file is opened.
QStringList clipFileNames(const QString& dirPath)
{
    QStringList names;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(QFile::encodeName(dirPath).constData()));
    if (!dir)
        return names;
    const int fd = dirfd(dir.get());
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        const size_t length = std::strlen(name);
        QString fileName;
        if (name[0] == '.' || entry->d_type == DT_DIR || !hasClipExtension(name, length)
            || !decodeName(name, length, fileName))
            continue;
        struct stat st;
        if (fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            names.append(fileName);
    }
    return names;
}

} // namespace

bool ClipFolder::hasClipNamedEntry(const QString& path)
{
    const std::unique_ptr<DIR, DirCloser> dir(opendir(QFile::encodeName(path).constData()));
    if (!dir)
        return false;
    while (const dirent* entry = readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && hasClipExtension(name, std::strlen(name)))
            return true;
    }
    return false;
}

ClipFolder::ClipFolder(const QString& path, int subfolderDepth)
    : folderPath(path)
{
    Keyed keyed;
    scan(path, QString(), subfolderDepth, keyed);
    // Each folder's names come sorted; a subfolder's keys, with their own
    // prefix, fall among the others. Names of one folder are distinct and
    // prefixes never collide, so no key is there twice.
    const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(keyed.begin(), keyed.end(), byKey))
        std::sort(keyed.begin(), keyed.end(), byKey);
    clips.reserve(qsizetype(keyed.size()));
    for (const auto& k : keyed)
        clips.append(k.second);
    pair();
}

void ClipFolder::pair()
{
    QVector<int> firsts;
    const QList<Clip*> paired = pairClips(clips, &firsts);
    // A group stands at the place of its first file, which keeps key order.
    if (paired.size() != clips.size())
        clips = paired;
}

void ClipFolder::scan(const QString& folder, const QString& prefix, int depthLeft, Keyed& keyed)
{
    const QString dirPath = QDir(folder).path();
    QStringList names = clipFileNames(dirPath);
    const QString base = dirPath.endsWith(QLatin1Char('/')) ? dirPath : dirPath + QLatin1Char('/');
    std::sort(names.begin(), names.end());
    // Absolute once for the folder, not once per clip.
    const QString absolute = QDir(folder).absolutePath();
    const QString absoluteBase = absolute.endsWith(QLatin1Char('/')) ? absolute : absolute + QLatin1Char('/');
    keyed.reserve(keyed.size() + size_t(names.size()));
    for (const QString& name : names)
        keyed.emplace_back(prefix.isEmpty() ? name : prefix + name,
                           ClipStore::makeOfPath(absoluteBase + name, base == absoluteBase ? QString() : base + name));
    if (depthLeft <= 0)
        return;
    const QFileInfoList subfolders = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& sub : subfolders)
        scan(sub.filePath(), prefix + sub.fileName() + QLatin1Char('/'), depthLeft - 1, keyed);
}

std::unique_ptr<ClipFolder> ClipFolder::forViewer(const QString& path)
{
    auto scanned = std::make_unique<ClipFolder>(path);
    if (!scanned->hasClips())
        scanned = std::make_unique<ClipFolder>(path, CardDepth);
    return scanned;
}
