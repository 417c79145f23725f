/*
 * Makes a trip's timelapse in two stages: a SegmentExporter writes a thinned piece of each clip
 * into a temporary folder, then a JoinedExporter joins the pieces into the target. The clips are
 * handled one at a time and in order, because each one's first kept picture depends on how many
 * pictures the clips before it had. The first stage takes progress from 0 to 900 and the second
 * from 900 to 1000, both through one callback that can also cancel.
 */
#include "export/trip_timelapse.h"

#include "clips/clip_length.h"
#include "export/joined_exporter.h"
#include "export/segment_exporter.h"
#include "export/timelapse.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Removes the folder of the pieces whatever becomes of the run.
struct PieceFolder {
    // Stays empty until the folder has been made by this run, so an early return removes nothing.
    QString path;
    ~PieceFolder()
    {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

} // namespace

bool TripTimelapse::run(const Request& request, const Progress& progress)
{
    error.clear();
    if (request.clips.isEmpty()) {
        error = QStringLiteral("no clip given");
        return false;
    }
    if (!Timelapse::validFactor(request.factor)) {
        error = QStringLiteral("a timelapse is %1 to %2 times as fast, not %3")
                    .arg(Timelapse::minFactor)
                    .arg(Timelapse::maxFactor)
                    .arg(request.factor);
        return false;
    }
    const QFileInfo target(request.target);
    if (target.exists() && !request.overwrite) {
        error = QStringLiteral("%1: the file exists").arg(request.target);
        return false;
    }
    PieceFolder pieces;
    for (int attempt = 0; attempt < 16 && pieces.path.isEmpty(); ++attempt) {
        const QString name = target.absoluteDir().filePath(
            QStringLiteral(".%1.%2.part").arg(target.fileName()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // mkdir fails on a name that exists, so the folder deleted at the end is one this run
        // created. Only a taken name is worth another random one; other errors end the tries.
        if (::mkdir(QFile::encodeName(name).constData(), 0700) == 0)
            pieces.path = name;
        else if (errno != EEXIST)
            break;
    }
    if (pieces.path.isEmpty()) {
        error = QStringLiteral("%1: cannot write there (%2)").arg(request.target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    bool cancelled = false;
    // A cancel sticks: once the callback has returned false, a later true does not undo it.
    const auto ask = [&](int permille) {
        if (progress && !progress(permille))
            cancelled = true;
        return !cancelled;
    };
    // Each clip's piece under the clip's own name: the chapters take it.
    QStringList made;
    int first = 0;
    const int count = int(request.clips.size());
    for (int i = 0; i < count && !cancelled; ++i) {
        const QString& clip = request.clips[i];
        const QString piece = QDir(pieces.path).filePath(QFileInfo(clip).completeBaseName() + QStringLiteral(".mp4"));
        SegmentExporter exporter;
        SegmentExporter::Request r;
        r.source = clip;
        r.target = piece;
        r.outMs = readClipLengthMs(clip).value_or(1);
        r.timelapse = request.factor;
        r.timelapseFirst = first;
        r.telemetryShiftMs = request.telemetryShiftMs;
        if (!exporter.start(r)) {
            error = exporter.errorString();
            return false;
        }
        const qint64 shown = exporter.frontPictures();
        // Worked out before first is overwritten, since keptCount() below needs the old value.
        // With factor 10, first 0 and 25 pictures, 0, 10 and 20 are kept and next is 30 - 25 = 5.
        const int next = Timelapse::nextFirst(shown, request.factor, first);
        if (Timelapse::keptCount(shown, request.factor, first) == 0) {
            // Shorter than the step: no picture of it is kept.
            exporter.cancel();
            // The wait still shrinks by this clip's pictures: first 5 with 3 shown leaves 2 for
            // the next clip.
            first = next;
            continue;
        }
        first = next;
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&exporter, &SegmentExporter::finished, &loop, [&](bool done) {
            ok = done;
            loop.quit();
        });
        int shownPermille = i * 900 / count;
        QObject::connect(&exporter, &SegmentExporter::progressChanged, &loop, [&](int permille) {
            // The second of 4 clips at half way gives (1000 + 500) * 9 / 10 / 4 = 337.
            shownPermille = (i * 1000 + permille) * 9 / 10 / count;
            if (!ask(shownPermille))
                exporter.cancel();
        });
        // A cancel without progress: asked again now and then.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (exporter.isRunning() && !ask(shownPermille))
                exporter.cancel();
        });
        poll.start(50);
        // An exporter that has already stopped would leave nothing to end the loop; ok then stays
        // false and counts as a failure.
        if (exporter.isRunning())
            loop.exec();
        exporter.waitForCleanup();
        if (!ok) {
            // Puts the clip's path in place of the piece's, which means nothing to the user and is
            // about to be deleted.
            error = cancelled ? QString() : exporter.errorString().replace(piece, clip);
            return false;
        }
        made << piece;
    }
    // Reached when the cancel came as a piece was finishing; error is still empty, as a cancel
    // requires.
    if (cancelled)
        return false;
    if (made.isEmpty()) {
        error = QStringLiteral("%1: the clips are too short for a timelapse %2 times as fast").arg(request.target).arg(request.factor);
        return false;
    }
    JoinedExporter joiner;
    JoinedExporter::Request j;
    j.sources = made;
    j.target = request.target;
    j.overwrite = request.overwrite;
    if (!joiner.run(j, [&](int permille) { return ask(900 + permille / 10); })) {
        error = cancelled ? QString() : joiner.errorString();
        return false;
    }
    return true;
}
