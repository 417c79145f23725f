/*
 * Turns the paths of a request into one sorted clip list and one note on what was refused. The
 * constructor does all the scanning; afterwards the object is only read, except that takeFolder()
 * gives its folder away. Refusals gather in the order empty folders, missing paths, files that are
 * no clips, and the note keeps that order.
 */
#include "viewer/open_plan.h"

#include "app/extra_text.h"
#include "clips/clip.h"
#include "clips/clip_folder.h"

#include <QSet>

namespace {

// Long paths keep their start and their file name.
QString shortened(const QString& path)
{
    constexpr int most = 72;
    if (path.size() <= most)
        return path;
    // 24 characters, the ellipsis and the last 47 make exactly 72; a file name longer than 47
    // loses its beginning.
    return path.left(24) + QChar(0x2026) + path.right(most - 25);
}

} // namespace

OpenPlan::OpenPlan(const OpenRequest& request)
    : clipFiles(request.files)
{
    QStringList refused;
    const auto refuse = [&refused](const QString& path, ExtraText reason) {
        refused << extraText(ExtraText::FileAndReason).arg(shortened(path), extraText(reason));
    };
    QSet<QString> listed;
    for (const QString& path : request.folders) {
        std::unique_ptr<ClipFolder> scanned = ClipFolder::forViewer(path);
        if (!scanned->hasClips()) {
            refuse(path, ExtraText::ReasonNoClipsInFolder);
            continue;
        }
        // Folders inside each other would list their common clips twice.
        if (request.folders.size() == 1) {
            clips = scanned->values();
        } else {
            for (Clip* clip : scanned->values()) {
                const QString& file = clip->filePath();
                if (!listed.contains(file)) {
                    listed.insert(file);
                    clips.append(clip);
                }
            }
        }
        if (!firstFolder)
            firstFolder = std::move(scanned);
    }
    // Clips were added folder by folder, so they need sorting to interleave by recording.
    sortByRecording(clips);
    for (const QString& path : request.missing)
        refuse(path, ExtraText::ReasonNoSuchPath);
    for (const QString& path : request.notClips)
        refuse(path, ExtraText::ReasonNotAClip);
    if (refused.isEmpty())
        return;
    QStringList lines{extraText(ExtraText::NotOpenedTitle)};
    lines << refused.mid(0, maxNoteLines);
    // With 7 refusals the note holds the title, 5 paths and a line counting the other 2.
    if (refused.size() > maxNoteLines)
        lines << extraText(ExtraText::NotOpenedMore).arg(refused.size() - maxNoteLines);
    noteText = lines.join(QLatin1Char('\n'));
}

OpenPlan::~OpenPlan() = default;

std::unique_ptr<ClipFolder> OpenPlan::takeFolder()
{
    return std::move(firstFolder);
}
