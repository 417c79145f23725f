/*
 * Saves the pictures of one snapshot in stages, so that problems show up before files are
 * replaced. save() first checks each target and encodes its picture in memory, then asks once
 * about names already taken. Next it writes the pictures through SafeFileWrite, and only then
 * commits them one after another. A failure at any stage is told to the user with the file or
 * folder concerned, and ends the save.
 */
#include "viewer/snapshot_saver.h"

#include "app/extra_text.h"
#include "app/safe_file_write.h"
#include "viewer/snapshot_layout.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>

#include <cerrno>
#include <memory>
#include <vector>

namespace {

// The picture in the format its file's extension names, with the fix where
// there is one; empty when the extension names no format.
QByteArray encoded(const QImage& picture, const QString& file, const std::optional<PhotoGps>& gps)
{
    // Lower case, so that photo.JPG also matches the comparisons below.
    const QByteArray format = QFileInfo(file).suffix().toLower().toLatin1();
    QImage tagged = picture;
    // PNG text belongs to the image and must be set before encoding; the JPEG tags further down go
    // into the finished bytes instead.
    if (gps && format == "png")
        PhotoGpsTags::setPngText(tagged, *gps);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // An unknown or missing extension ends here as well, and the empty result is what save() takes
    // for failure.
    if (!writer.write(tagged))
        return QByteArray();
    // A picture whose tags cannot be written is still the user's picture.
    if (gps && (format == "jpg" || format == "jpeg")) {
        if (auto withTags = PhotoGpsTags::jpeg(bytes, *gps))
            return *withTags;
    }
    return bytes;
}

} // namespace

SnapshotSaver::SnapshotSaver(QWidget* parentWidget, DialogRunner runner)
    : parent(parentWidget), run(std::move(runner))
{
}

bool SnapshotSaver::save(const QString& chosen, const QImage* pictures, int count, const std::optional<PhotoGps>& gps)
{
    struct Target {
        QString path;
        QByteArray bytes;
    };
    // Null pictures get no entry, so an index here is not a channel number.
    std::vector<Target> targets;
    QStringList existing;
    for (int channel = 0; channel < count; ++channel) {
        if (pictures[channel].isNull())
            continue;
        const QString path = snapshotFileName(chosen, channel);
        const QFileInfo info(path);
        // A folder, device or pipe of that name is not the user's picture.
        if (!info.isSymLink() && info.exists() && !info.isFile()) {
            tellFailed(path, writeErrorText(info.isDir() ? EISDIR : SafeFileWrite::NotRegularFile));
            return false;
        }
        // exists() follows a link and is false when its target is gone, so the link is tested by
        // itself: a dangling one would be replaced too and needs the question.
        if (info.isSymLink() || info.exists())
            existing << path;
        // Encoded before the question, so the user is not asked to replace files for a picture
        // that cannot be encoded.
        targets.push_back({path, encoded(pictures[channel], path, gps)});
        if (targets.back().bytes.isEmpty()) {
            tellFailed(path, extraText(ExtraText::SnapshotNoFormat));
            return false;
        }
    }
    // Nothing to save, because the count was 0 or the pictures were all null; no message is shown.
    if (targets.empty())
        return false;
    if (!existing.isEmpty() && !askToReplace(existing))
        return false;

    // Every picture is written in full before any replaces anything.
    const QString folderPath = QFileInfo(chosen).absolutePath();
    // One folder serves all targets, since snapshotFileName changes only the file name. It stays
    // open until the end for the writes, the commits and the sync.
    const UniqueFd folder = openFolder(folderPath);
    if (!folder.isOpen()) {
        tellFailed(folderPath, writeErrorText(errno));
        return false;
    }
    std::vector<std::unique_ptr<SafeFileWrite>> files;
    for (const Target& t : targets) {
        files.push_back(std::make_unique<SafeFileWrite>(folder.get(), QFileInfo(t.path).fileName(),
                                                        SafeFileWrite::Replace::RegularFileOrLink));
        if (!files.back()->write(t.bytes)) {
            tellFailed(t.path, writeErrorText(files.back()->error()));
            return false;
        }
    }
    // files and targets were filled in the same order, so index i names the right path when a
    // commit fails.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->commit()) {
            tellFailed(targets[i].path, writeErrorText(files[i]->error()));
            return false;
        }
    }
    if (const int e = syncFolder(folder.get())) {
        tellFailed(folderPath, writeErrorText(e));
        return false;
    }
    return true;
}

bool SnapshotSaver::askToReplace(const QStringList& existing)
{
    QStringList shown;
    for (const QString& path : existing)
        shown << QDir::toNativeSeparators(path);
    const ExtraText text = existing.size() > 1 ? ExtraText::SnapshotReplaceBoth : ExtraText::SnapshotReplaceOne;
    QMessageBox box(QMessageBox::Question, QStringLiteral("QB731"), extraText(text).arg(shown.join(QLatin1Char('\n'))),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // No is the default, so a stray Enter keeps the old files.
    box.setDefaultButton(QMessageBox::No);
    return run(box) == QMessageBox::Yes;
}

void SnapshotSaver::tellFailed(const QString& file, const QString& reason)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("QB731"),
                    extraText(ExtraText::SnapshotNotSaved).arg(QDir::toNativeSeparators(file), reason),
                    QMessageBox::Ok, parent);
    run(box);
}
