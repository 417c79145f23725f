/*
 * Brings the index in line with the files found in a folder. Each file is matched to its record by
 * stored path; equal size and modification time settle it without reading the content, otherwise
 * its hash decides between damage, a refreshed record and a new one. Writes are grouped in batches
 * while a batch can be opened. Only a pass that reached the end goes on to mark vanished clips as
 * missing and rebuild the trips.
 */
#include "library/folder_index.h"

#include "library/card_import.h"
#include "library/content_hash.h"
#include "library/library_index.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimeZone>

FolderIndexResult indexFolder(LibraryIndex& index, const QString& folder,
                              const std::function<void(int, int, const QString&)>& progress,
                              const std::atomic<bool>* cancel)
{
    FolderIndexResult result;
    if (!index.open()) {
        result.ok = false;
        result.message = index.errorString();
        return result;
    }
    const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(root).isDir()) {
        result.ok = false;
        result.message = QStringLiteral("%1: not a folder").arg(folder);
        return result;
    }
    const QVector<ImportItem> files = planImport(root);
    // The library folder itself holds its clips under relative paths.
    QHash<QString, ClipRecord> known;
    const bool whole = root == index.libraryFolder();
    for (const ClipRecord& r : index.clipsIn(whole ? QString() : index.storedPath(root))) {
        // When the library folder itself is indexed, records with an absolute path are left out,
        // so the missing check at the end does not touch them.
        if (!whole || !r.path.startsWith(QLatin1Char('/')))
            known.insert(r.path, r);
    }

    QSet<QString> seen;
    int done = 0;
    bool batch = index.beginBatch();
    int inBatch = 0;
    for (const ImportItem& f : files) {
        if (cancel && cancel->load()) {
            result.ok = false;
            result.message = QStringLiteral("cancelled");
            break;
        }
        if (progress)
            progress(done, int(files.size()), f.name);
        ++done;
        const QString stored = index.storedPath(f.sourcePath);
        seen.insert(stored);
        const auto it = known.constFind(stored);
        if (it != known.constEnd() && it->size == f.size && it->modifiedMs == f.modifiedMs) {
            // A file that is back with its old size and time clears the missing mark without being
            // hashed.
            if (it->status == ClipStatus::Missing)
                index.setStatus(it->id, ClipStatus::Ok);
            ++result.unchanged;
            continue;
        }
        const QString hash = ContentHash::ofFile(f.sourcePath);
        if (it != known.constEnd()) {
            // A library file's bytes never change on purpose.
            if (hash != it->hash) {
                // Counted only when the status changes, so a clip already marked damaged does not
                // add to the figure on each pass.
                if (it->status != ClipStatus::Damaged) {
                    index.setStatus(it->id, ClipStatus::Damaged);
                    ++result.damaged;
                }
            } else {
                // Same bytes under a new time: the facts are read again and the new time stored,
                // so the next pass can take the short way above.
                ClipRecord r = *it;
                r.modifiedMs = f.modifiedMs;
                r.facts = readClipFacts(f.sourcePath, f.name);
                r.status = clipStatusOf(r.facts, f.sourcePath);
                index.replaceFacts(r);
                ++result.unchanged;
            }
            continue;
        }
        // A new file that cannot be read gets no record but still counts as damaged.
        if (hash.isEmpty()) {
            ++result.damaged;
            continue;
        }
        ClipRecord r;
        r.path = stored;
        r.hash = hash;
        r.size = f.size;
        r.modifiedMs = f.modifiedMs;
        r.sourceName = f.name;
        r.facts = readClipFacts(f.sourcePath, f.name);
        r.status = clipStatusOf(r.facts, f.sourcePath);
        switch (index.recordClip(r)) {
        case LibraryIndex::Recorded::Added:
            ++result.added;
            // A clip can count twice here: a new damaged one raises both added and damaged.
            if (r.status == ClipStatus::Damaged)
                ++result.damaged;
            if (r.status == ClipStatus::CutShort)
                ++result.cutShort;
            break;
        case LibraryIndex::Recorded::SameContent:
            ++result.duplicates;
            break;
        case LibraryIndex::Recorded::Failed:
            result.ok = false;
            result.message = index.errorString();
            break;
        }
        // The break in the Failed case leaves only the switch; this one leaves the loop.
        if (!result.ok)
            break;
        // Commit now and then, so a long first index keeps what it did.
        if (batch && ++inBatch >= 500) {
            if (!index.commitBatch()) {
                result.ok = false;
                result.message = index.errorString();
                // Keeps the commit after the loop from running again for the batch that just
                // failed.
                batch = false;
                break;
            }
            batch = index.beginBatch();
            inBatch = 0;
        }
    }
    // Also runs after a cancel or a failed record, to keep the work done so far; the earlier
    // message then stays, since result.ok is already false.
    if (batch && !index.commitBatch() && result.ok) {
        result.ok = false;
        result.message = index.errorString();
    }
    if (result.ok) {
        for (const ClipRecord& r : std::as_const(known)) {
            // Not being seen is not enough: planImport passes over symbolic links, for example, so
            // the path must also be gone from the disk.
            if (!seen.contains(r.path) && r.status != ClipStatus::Missing && !QFileInfo::exists(index.absolutePath(r.path))) {
                index.setStatus(r.id, ClipStatus::Missing);
                ++result.missing;
            }
        }
        if (!index.rebuildTrips()) {
            result.ok = false;
            result.message = index.errorString();
        }
    }
    return result;
}
