/*
 * Builds an evidence package for a range of a clip, and checks such a folder later. A run works in
 * a temporary folder beside the target: it copies the clip, its paired clips and sidecars, cuts
 * the segment, writes the route, then the two manifests, the report that prints their sums, and
 * last a sums file over those three. The order is fixed, because each listing is made from the
 * entries recorded before it. Renaming the folder at the end keeps a half-made package from ever
 * standing under the target name. Verification pools the sums of all listings and compares them
 * with the files found.
 */
#include "export/evidence_package.h"

#include "app/safe_file_write.h"
#include "clips/clip.h"
#include "clips/clip_length.h"
#include "clips/clip_pairing.h"
#include "export/clip_container.h"
#include "export/clip_track.h"
#include "export/output_file.h"
#include "export/segment_exporter.h"
#include "export/track_writer.h"
#include "player/player.h"
#include "telemetry/telemetry_readers.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also the most that is copied between two checks for a cancel.
constexpr qint64 copyBlock = 1024 * 1024;

QString reason(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// One line of the listings. An entry is appended only after its file has been written, so the
// listings never name a file that failed.
struct Entry {
    QString path; // relative, '/' between folders
    qint64 size = 0;
    QByteArray sha256; // hex
};

// A relative path that stays inside the package: no absolute path, no "..",
// no empty or "." part, no control characters.
bool safeRelative(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.size() > 4096)
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& p) {
        return p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..");
    });
}

// The SHA-256 of a regular file (not followed through a link), in hex;
// empty when it cannot be read, with errno in *why.
QByteArray sha256Of(const QString& path, qint64* size = nullptr, int* why = nullptr)
{
    // O_NONBLOCK keeps the open from waiting on a pipe that nobody writes to; the fstat() check
    // then turns away whatever is not a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // errno is still the one from open() here, because a failed open skips the fstat().
        // Something that opened but is a folder or a device gets EINVAL.
        if (why)
            *why = fd < 0 ? errno : EINVAL;
        if (fd >= 0)
            ::close(fd);
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(copyBlock, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), size_t(block.size()));
        // A signal came before any data was read; nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (why)
                *why = errno;
            ::close(fd);
            return QByteArray();
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), n));
        total += n;
    }
    ::close(fd);
    if (size)
        *size = total;
    return hash.result().toHex();
}

// The work of one run, in the package's temporary folder.
class Builder {
public:
    Builder(const EvidencePackage::Request& r, const EvidencePackage::Progress& p) : req(r), progress(p) {}
    // Covers every early return of run(), so the single steps need no cleanup of their own.
    ~Builder()
    {
        if (!temporary.isEmpty())
            QDir(temporary).removeRecursively();
    }

    QString error;
    // The segment export's notice; handed on even when a later step fails.
    QString note;
    // The JSON manifest's SHA-256 in hex, set as soon as that file is written.
    QString manifestSum;
    bool cancelled = false;

    bool run();

private:
    bool fail(const QString& why)
    {
        // The first reason stays, so a failure that follows from it cannot hide it. The result is
        // always false, which lets callers return or assign it directly.
        if (error.isEmpty())
            error = why;
        return false;
    }
    bool failWrite(const QString& name, int code)
    {
        // Names the file under the target folder, since the temporary one is removed when a failed
        // run ends.
        return fail(QStringLiteral("%1: %2").arg(QDir(req.folder).filePath(name), reason(code)));
    }
    // Reports the progress (-1: the same as before) and asks whether to go on.
    bool tick(int permille)
    {
        if (permille >= 0)
            lastPermille = permille;
        // cancelled is never reset, so after one refusal each later tick() answers false as well.
        // Without a callback a run cannot be cancelled.
        if (progress && !progress(lastPermille))
            cancelled = true;
        return !cancelled;
    }
    bool makeTemporary();
    bool copyVerified(const QString& source, const QString& name);
    bool writeSegment();
    bool writeSmall(const QString& name, const QByteArray& bytes);
    QByteArray manifestText() const;
    QByteArray manifestJson() const;
    bool finish();

    EvidencePackage::Request req;
    EvidencePackage::Progress progress;
    QString temporary; // removed unless renamed into place
    QVector<Entry> entries;
    // Each offset once, in the order met, from route points that have no UTC of their own. Filled
    // before the manifests are written.
    QList<int> offsetsUsed;
    // Taken once at the start, so both manifests give the same time.
    QString exportedUtc;
    int lastPermille = 0;
};

bool Builder::makeTemporary()
{
    const QFileInfo target(req.folder);
    // The temporary folder goes beside the target and not into the system's own, because rename()
    // works only within one file system.
    const QString parent = target.absolutePath();
    if (!QFileInfo(parent).isDir())
        return fail(QStringLiteral("%1: no such folder").arg(parent));
    struct stat st;
    // lstat() looks at a link itself, so a link at the target is refused even when it leads to a
    // folder. An existing empty folder is fine, as the rename at the end can replace it.
    if (::lstat(QFile::encodeName(req.folder).constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return fail(QStringLiteral("%1: exists and is not a folder").arg(req.folder));
        if (!QDir(req.folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            return fail(QStringLiteral("%1: the folder exists and is not empty").arg(req.folder));
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QDir(parent).filePath(QStringLiteral(".%1.%2.part")
                                                       .arg(target.fileName())
                                                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // mkdir() tests and creates in one step, so a folder it made belongs to this run alone.
        // For a target "case" and the number 0x1a2b the name is ".case.00001a2b.part".
        if (::mkdir(QFile::encodeName(name).constData(), 0777) == 0) {
            temporary = name;
            break;
        }
        // Only a name already taken is worth another number; other errors would come back on each
        // attempt.
        if (errno != EEXIST)
            return fail(QStringLiteral("%1: cannot write there (%2)").arg(req.folder, reason(errno)));
    }
    if (temporary.isEmpty())
        return fail(QStringLiteral("%1: cannot write there (%2)").arg(req.folder, reason(EEXIST)));
    if (::mkdir(QFile::encodeName(QDir(temporary).filePath(QLatin1String(EvidencePackage::clipsFolder))).constData(), 0777)
        != 0)
        return fail(QStringLiteral("%1: cannot write there (%2)").arg(req.folder, reason(errno)));
    return true;
}

// Copies the source as it is, hashing what is read; flushes the copy, drops
// its cached pages and reads it back from the disk against that hash.
bool Builder::copyVerified(const QString& source, const QString& name)
{
    // A link is followed here, unlike in sha256Of(): the package gets the content as a regular
    // file, which the read-back below and a later check both require.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(QStringLiteral("%1: cannot be read (%2)").arg(source, reason(errno)));
    const QByteArray outPath = QFile::encodeName(QDir(temporary).filePath(name));
    // With O_EXCL a second source that maps to the same place fails with EEXIST and does not
    // overwrite the first copy.
    const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        // Saved first, because close() may change errno.
        const int code = errno;
        ::close(in);
        return failWrite(name, code);
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(copyBlock, Qt::Uninitialized);
    qint64 total = 0;
    bool ok = true;
    while (ok && !cancelled) {
        const ssize_t n = ::read(in, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = fail(QStringLiteral("%1: cannot be read (%2)").arg(source, reason(errno)));
            break;
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(block.constData(), n));
        // write() may take less than it is given: if it takes 600 of 1000 bytes, done is 600 and
        // the next call offers the other 400.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, block.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                // A write of 0 bytes sets no errno, so EIO is reported for it. The break leaves
                // only the inner loop; ok being false ends the outer one.
                ok = failWrite(name, w < 0 ? errno : EIO);
                break;
            }
            done += w;
        }
        total += n;
        // The answer is not needed here, as the loop's condition looks at cancelled.
        tick(-1);
    }
    ::close(in);
    // Must come before the posix_fadvise() below: only pages already on the disk can be dropped,
    // and pages that stay cached would let the read-back see memory and not the disk.
    if (ok && ::fsync(out) != 0)
        ok = failWrite(name, errno);
    if (ok)
        ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
    // close() stands first in the condition so that it runs after a failure too. It can report a
    // write error that was held back, which counts only if nothing failed earlier.
    if (::close(out) != 0 && ok)
        ok = failWrite(name, errno);
    // A cancel returns false without setting error; the destructor removes the partial copy with
    // the folder.
    if (!ok || cancelled)
        return false;
    const QByteArray sum = hash.result().toHex();
    qint64 backSize = 0;
    int why = 0;
    const QByteArray back = sha256Of(QFile::decodeName(outPath), &backSize, &why);
    if (back.isEmpty())
        return failWrite(name, why);
    if (back != sum || backSize != total)
        return fail(QStringLiteral("%1: the copy reads back different from the clip").arg(QDir(req.folder).filePath(name)));
    entries.append(Entry{name, total, sum});
    return true;
}

// The range by the segment export, waited for here.
bool Builder::writeSegment()
{
    const QString name = QLatin1String(EvidencePackage::segmentName);
    SegmentExporter exporter;
    SegmentExporter::Request r;
    r.source = req.clip;
    r.target = QDir(temporary).filePath(name);
    r.inMs = req.fromMs;
    r.outMs = req.toMs;
    r.telemetryShiftMs = req.telemetryShiftMs;
    // The exporter knows only the temporary path, so its messages are rewritten to name the place
    // under the target folder.
    if (!exporter.start(r))
        return fail(exporter.errorString().replace(r.target, QDir(req.folder).filePath(name)));
    // The export reports by signals. This local loop turns it into a call that returns when
    // finished arrives.
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&exporter, &SegmentExporter::finished, &loop, [&](bool done) {
        ok = done;
        loop.quit();
    });
    QObject::connect(&exporter, &SegmentExporter::progressChanged, &loop, [&](int permille) {
        // The export fills the run's progress from 100 to 700: its own 500 becomes 100 + 500 * 6 /
        // 10 = 400.
        if (!tick(100 + permille * 6 / 10))
            exporter.cancel();
    });
    // A cancel without progress: asked again now and then.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (exporter.isRunning() && !tick(-1))
            exporter.cancel();
    });
    poll.start(50);
    // Entered only while the export runs; a finished signal that came earlier could no longer quit
    // the loop, and it would wait forever.
    if (exporter.isRunning())
        loop.exec();
    // Done on both outcomes, before the segment is hashed and before the temporary folder can be
    // removed.
    exporter.waitForCleanup();
    // A cancelled export also ends with ok false, but that is no failure and leaves error empty.
    if (!ok)
        return cancelled ? false : fail(exporter.errorString().replace(r.target, QDir(req.folder).filePath(name)));
    note = exporter.notice();
    qint64 size = 0;
    int why = 0;
    // Hashed from the finished file, because the exporter wrote it and no sum was taken on the
    // way.
    const QByteArray sum = sha256Of(r.target, &size, &why);
    if (sum.isEmpty())
        return failWrite(name, why);
    entries.append(Entry{name, size, sum});
    return true;
}

bool Builder::writeSmall(const QString& name, const QByteArray& bytes)
{
    const int why = writeFileSafely(QDir(temporary).filePath(name), bytes);
    // 0 means success. NotRegularFile is not an errno that strerror() could put into words, so it
    // is reported as EEXIST.
    if (why != 0)
        return failWrite(name, why == SafeFileWrite::NotRegularFile ? EEXIST : why);
    // The sum is taken from the bytes in memory, so a later check compares the file with what was
    // meant to be written.
    entries.append(Entry{name, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()});
    return true;
}

QString offsetRule(const UtcOffset& offset)
{
    return offset.isFixed() ? QStringLiteral("given")
                            : QStringLiteral("this computer's time zone (%1)")
                                  .arg(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

QString offsetsText(const QList<int>& used)
{
    QStringList texts;
    for (int s : used)
        texts << UtcOffset::text(s);
    return texts.isEmpty() ? QStringLiteral("none (the times are the fixes' own UTC, or there are none)")
                           : texts.join(QLatin1String(", "));
}

// Lists the entries recorded so far: clips, sidecars, segment and route, but not the manifests or
// the report. File lines have the form sha256sum reads, and both sha256sum and verify() skip the
// lines that start with '#'.
QByteArray Builder::manifestText() const
{
    QString t;
    t += QStringLiteral("# QB731 Companion evidence package\n");
    t += QStringLiteral("# program: QB731 Companion %1\n").arg(QCoreApplication::applicationVersion());
    t += QStringLiteral("# exported: %1 (UTC)\n").arg(exportedUtc);
    t += QStringLiteral("# UTC offset used: %1; rule: %2\n").arg(offsetsText(offsetsUsed), offsetRule(req.offset));
    t += QStringLiteral("# clip: %1\n").arg(QFileInfo(req.clip).absoluteFilePath());
    // Milliseconds are printed as seconds with three decimals: 12345 becomes 12.345.
    t += QStringLiteral("# range: %1 s to %2 s of the clip; report at %3 s; GPS shift %4 s\n")
             .arg(req.fromMs / 1000.0, 0, 'f', 3)
             .arg(req.toMs / 1000.0, 0, 'f', 3)
             .arg(req.momentMs / 1000.0, 0, 'f', 3)
             .arg(req.telemetryShiftMs / 1000.0, 0, 'f', 3);
    t += QStringLiteral("# %1 holds the SHA-256 of this file, %2 and %3; the report prints this file's and %2's.\n")
             .arg(QLatin1String(EvidencePackage::sumsName), QLatin1String(EvidencePackage::manifestJsonName),
                  QLatin1String(EvidencePackage::reportName));
    // Two checks, because neither listing covers everything: the first reaches the clips, segment
    // and route, the second the manifests and the report.
    t += QStringLiteral("# Check with: sha256sum -c %1 && sha256sum -c %2 (or qb731-export --verify FOLDER)\n")
             .arg(QLatin1String(EvidencePackage::manifestTextName), QLatin1String(EvidencePackage::sumsName));
    for (const Entry& e : entries)
        t += QStringLiteral("%1  %2\n").arg(QString::fromLatin1(e.sha256), e.path);
    return t.toUtf8();
}

// Gives the facts of manifestText() for programs to read: times stay in milliseconds, and each
// file has its size as well.
QByteArray Builder::manifestJson() const
{
    QJsonArray files;
    for (const Entry& e : entries)
        files.append(QJsonObject{{QStringLiteral("path"), e.path},
                                 {QStringLiteral("size"), e.size},
                                 {QStringLiteral("sha256"), QString::fromLatin1(e.sha256)}});
    QJsonArray offsets;
    for (int s : offsetsUsed)
        offsets.append(UtcOffset::text(s));
    QJsonObject o;
    o[QStringLiteral("format")] = QStringLiteral("qb731-evidence/1");
    o[QStringLiteral("program")] = QStringLiteral("QB731 Companion");
    o[QStringLiteral("version")] = QCoreApplication::applicationVersion();
    o[QStringLiteral("exported_utc")] = exportedUtc;
    o[QStringLiteral("utc_offsets_used")] = offsets;
    o[QStringLiteral("utc_offset_rule")] = offsetRule(req.offset);
    o[QStringLiteral("clip")] = QFileInfo(req.clip).absoluteFilePath();
    o[QStringLiteral("from_ms")] = req.fromMs;
    o[QStringLiteral("to_ms")] = req.toMs;
    o[QStringLiteral("report_moment_ms")] = req.momentMs;
    o[QStringLiteral("gps_shift_ms")] = req.telemetryShiftMs;
    o[QStringLiteral("files")] = files;
    return QJsonDocument(o).toJson();
}

// Each step returns false on a failure or a cancel, and cancelled tells the two apart. Progress
// stands at 100 after the originals, 700 after the segment, 750 after the route, 800 after the
// manifests, 900 after the report and 1000 once the folder is in place.
bool Builder::run()
{
    exportedUtc = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // The clip is checked before anything is created on the disk.
    if (!QFileInfo(req.clip).isFile())
        return fail(QStringLiteral("%1: no such file").arg(req.clip));
    if (clipContainer(req.clip) != ClipContainer::Mp4)
        return fail(QStringLiteral("%1: not an MP4 clip (segments are cut from MP4 clips)").arg(req.clip));
    // A clip without telemetry still makes a package, with an empty route.
    std::optional<ClipTrack> track =
        ClipTrack::load(req.clip, readClipLengthMs(req.clip).value_or(0), nullptr, req.telemetryShiftMs);
    if (!track) {
        track = ClipTrack();
        track->path = req.clip;
    }
    if (!makeTemporary() || !tick(0))
        return false;

    // The originals first: if the disk fills, it fills here.
    const QString clipsPrefix = QLatin1String(EvidencePackage::clipsFolder) + QLatin1Char('/');
    // The clip comes first, then the clips paired with it from other cameras, each followed by its
    // own sidecars.
    for (const QString& file : QStringList{req.clip} + EvidencePackage::camerasOf(req.clip)) {
        for (const QString& one : QStringList{file} + EvidencePackage::sidecarsOf(file)) {
            const QString place = clipsPrefix + EvidencePackage::placeOf(req.clip, one);
            // A place with a camera folder, such as Front/a.mp4 under the clips folder, has two
            // slashes, and its first two parts are the folder to create. The next file of the same
            // camera finds it there, so EEXIST is no error.
            if (place.count(QLatin1Char('/')) > 1
                && ::mkdir(QFile::encodeName(QDir(temporary).filePath(place.section(QLatin1Char('/'), 0, 1))).constData(), 0777)
                       != 0
                && errno != EEXIST)
                return failWrite(place.section(QLatin1Char('/'), 0, 1), errno);
            if (!copyVerified(one, place))
                return false;
        }
    }
    if (!tick(100) || !writeSegment() || !tick(700))
        return false;

    // The range's route, with the offset the moments were read with.
    ClipTrack range = *track;
    // Both ends belong to the range: with 1000 to 5000 a point at 5000 stays and one at 5001 goes.
    const auto inRange = [&](qint64 ms) { return ms >= req.fromMs && ms <= req.toMs; };
    range.points.erase(std::remove_if(range.points.begin(), range.points.end(), [&](const TrackPoint& p) { return !inRange(p.clipMs); }),
                       range.points.end());
    range.rows.erase(std::remove_if(range.rows.begin(), range.rows.end(), [&](const TrackSample& s) { return !inRange(s.clipMs); }),
                     range.rows.end());
    range.marks.erase(std::remove_if(range.marks.begin(), range.marks.end(), [&](const TrackMark& m) { return !inRange(m.clipMs); }),
                      range.marks.end());
    for (const TrackPoint& p : range.points) {
        int used = 0;
        // A point with its own UTC needs no offset. For the others utcMsAt() says which one it
        // applied, and that is what the manifests state.
        if (!p.utcMs && range.utcMsAt(p.clipMs, req.offset, &used) && !offsetsUsed.contains(used))
            offsetsUsed.append(used);
    }
    if (!writeSmall(QLatin1String(EvidencePackage::trackName), TrackWriter::gpx({range}, req.offset)) || !tick(750))
        return false;

    // Both are made before either is written, since writeSmall() appends an entry: a JSON made
    // after the text was written would list one file more than the text does.
    const QByteArray text = manifestText(), json = manifestJson();
    // The index the text manifest is about to get. With 5 entries so far, entries[5] becomes the
    // text manifest, entries[6] the JSON and entries[7] the report.
    const int listed = int(entries.size());
    if (!writeSmall(QLatin1String(EvidencePackage::manifestTextName), text)
        || !writeSmall(QLatin1String(EvidencePackage::manifestJsonName), json) || !tick(800))
        return false;
    // The JSON manifest is the last entry only at this point; the report is appended further down.
    manifestSum = QString::fromLatin1(entries.last().sha256);

    IncidentReport::Data report = req.report ? *req.report : EvidencePackage::reportOfClip(req.clip, req.momentMs, req.telemetryShiftMs);
    // Set on a report the caller prepared as well, because these sums exist only now. As the
    // report prints them, it cannot be listed in the manifests itself and goes into the sums file.
    report.manifestSums = {{QLatin1String(EvidencePackage::manifestTextName), QString::fromLatin1(entries[listed].sha256)},
                           {QLatin1String(EvidencePackage::manifestJsonName), manifestSum}};
    const QByteArray pdf = IncidentReport::pdf(report);
    if (pdf.isEmpty())
        return fail(QStringLiteral("%1: the report could not be drawn")
                        .arg(QDir(req.folder).filePath(QLatin1String(EvidencePackage::reportName))));
    if (!writeSmall(QLatin1String(EvidencePackage::reportName), pdf) || !tick(900))
        return false;

    // Built before the sums file gets its own entry, since no file can hold its own hash. The two
    // spaces are the separator sha256sum expects.
    QByteArray sums;
    for (qsizetype i = listed; i < entries.size(); ++i)
        sums += entries[i].sha256 + "  " + entries[i].path.toUtf8() + '\n';
    if (!writeSmall(QLatin1String(EvidencePackage::sumsName), sums))
        return false;
    return finish();
}

// The folder under its name, durably.
bool Builder::finish()
{
    // Flushing a file does not flush the folder entry that names it, so these two folders are
    // synced before the rename gives them their final name.
    for (const QString& folder : {QDir(temporary).filePath(QLatin1String(EvidencePackage::clipsFolder)), temporary}) {
        if (const UniqueFd fd = openFolder(folder); !fd.isOpen() || syncFolder(fd.get()) != 0)
            return fail(QStringLiteral("%1: %2").arg(req.folder, reason(fd.isOpen() ? errno : EIO)));
    }
    // The last point where a cancel still stops the package.
    if (!tick(-1))
        return false;
    // rename() replaces an empty folder, never one with something in it.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(req.folder).constData()) != 0)
        return fail(QStringLiteral("%1: %2").arg(req.folder, errno == ENOTEMPTY || errno == EEXIST
                                                                 ? QStringLiteral("the folder exists and is not empty")
                                                                 : reason(errno)));
    // Cleared only after the rename has worked, so that a failed rename still leaves the folder to
    // the destructor.
    temporary.clear();
    // Makes the new name itself durable. The result is not looked at, because the package already
    // stands complete under its name.
    if (const UniqueFd parent = openFolder(QFileInfo(req.folder).absolutePath()); parent.isOpen())
        syncFolder(parent.get());
    // Done: a cancel that comes now is too late to be one.
    if (progress)
        progress(1000);
    return true;
}

} // namespace

bool EvidencePackage::run(const Request& request, const Progress& progress)
{
    error.clear();
    note.clear();
    manifestSum.clear();
    Request r = request;
    // Keeps the report's moment inside the range: with 1000 to 5000 a moment of 7000 becomes 5000.
    r.momentMs = qBound(r.fromMs, r.momentMs, r.toMs);
    Builder b(r, progress);
    const bool ok = b.run() && !b.cancelled;
    // A cancel returns false with an empty error, which is how a caller tells it from a failure.
    error = b.cancelled ? QString() : b.error;
    note = b.note;
    if (ok)
        manifestSum = b.manifestSum;
    return ok;
}

QStringList EvidencePackage::sidecarsOf(const QString& clip)
{
    const QFileInfo info(clip);
    QStringList out;
    const QFileInfoList beside = info.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& f : beside) {
        // The complete base name reaches up to the last dot: for a.b.mp4 it is a.b, so a.b.srt
        // belongs to the clip and a.srt does not.
        if (f.completeBaseName() != info.completeBaseName() || f.fileName() == info.fileName())
            continue;
        if (clipContainer(f.absoluteFilePath()) != ClipContainer::None)
            continue; // another clip of the same name (the .avi of a .mp4)
        out << f.absoluteFilePath();
    }
    return out;
}

// Finds the clips that pairFiles() groups with this one and returns their absolute paths without
// the clip itself. The list is empty when the clip's camera or time is unknown, or when nothing
// pairs with it.
QStringList EvidencePackage::camerasOf(const QString& clip)
{
    const QFileInfo info(clip);
    const PairingFile own = pairingFileOf(info);
    if (own.camera == ChannelCamera::Unknown || !own.wallMs)
        return {};
    // The clip's folder, and its sibling camera folders when it lies in one.
    const QDir folder = info.absoluteDir();
    QList<QDir> folders{folder};
    // A device key that starts with the clip's own folder and a '|' ties the device to that one
    // folder, so the siblings are not searched. placeOf() makes the same test and must go on
    // agreeing with this one, or clips of equal name from two camera folders would get the same
    // place.
    if (!own.device.startsWith(folder.absolutePath() + QLatin1Char('|'))) {
        QDir parent = folder;
        parent.cdUp();
        for (const QFileInfo& d : parent.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
            // The clip's own folder is in the list already; adding it again would offer its clips
            // for pairing twice.
            if (d.absoluteFilePath() != folder.absolutePath())
                folders << QDir(d.absoluteFilePath());
        }
    }
    // paths runs parallel to candidates, with the clip at index 0 in both. The search below relies
    // on this, so the two must grow together.
    QVector<PairingFile> candidates{own};
    QStringList paths{info.absoluteFilePath()};
    for (const QDir& d : folders) {
        for (const QFileInfo& f : d.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
            if (f.absoluteFilePath() == info.absoluteFilePath())
                continue;
            const PairingFile p = pairingFileOf(f);
            if (p.device == own.device && p.camera != ChannelCamera::Unknown) {
                candidates << p;
                paths << f.absoluteFilePath();
            }
        }
    }
    for (const QVector<int>& group : pairFiles(candidates)) {
        // Only the group that holds index 0 is about this clip.
        if (!group.contains(0))
            continue;
        QStringList out;
        for (int i : group) {
            if (i != 0)
                out << paths[i];
        }
        return out;
    }
    return {};
}

// Gives a file's place below the clips folder. With camera folders /card/Front/a.mp4 becomes
// Front/a.mp4, otherwise a.mp4. The layout is decided by the clip and not by the file, so one
// package never mixes the two forms.
QString EvidencePackage::placeOf(const QString& clip, const QString& file)
{
    const QFileInfo info(file);
    const PairingFile own = pairingFileOf(QFileInfo(clip));
    const QString folder = QFileInfo(clip).absolutePath();
    const bool cameraFolders = own.camera != ChannelCamera::Unknown && !own.device.startsWith(folder + QLatin1Char('|'));
    return cameraFolders ? info.absoluteDir().dirName() + QLatin1Char('/') + info.fileName() : info.fileName();
}

IncidentReport::Data EvidencePackage::reportOfClip(const QString& path, qint64 momentMs, qint64 telemetryShiftMs)
{
    IncidentReport::Data d;
    const QFileInfo info(path);
    d.clipFile = info.fileName();
    d.momentMs = momentMs;
    {
        // Declared before the player, and so destroyed after it, because the player is given its
        // address.
        Clip clip(info);
        Player player;
        // If the clip does not open, pause or seek, the report simply goes without pictures.
        if (player.open(&clip, nullptr, nullptr) && player.pause() && player.seekMs(int(momentMs))) {
            for (int channel = 0; channel < qMin(Player::channelCount(), 2); ++channel) {
                // Copied, because picture() hands out only a pointer and the player is closed
                // before the report is drawn.
                if (const Frame* frame = player.picture(channel, true); frame && !frame->isNull())
                    (channel == 0 ? d.front : d.rear) = frame->copy();
            }
        }
        player.close();
    }
    const auto track = ClipTrack::load(path, readClipLengthMs(path).value_or(0), nullptr, telemetryShiftMs);
    if (track) {
        TelemetrySeries series;
        series.samples = track->samples;
        series.loaded = true;
        d.samples = track->samples;
        const TelemetrySample s = series.sampleAt(int(momentMs));
        // Speed and position are judged apart: a sample without a fix can still give a speed.
        if (s.timeMs >= 0)
            d.speedKmh = s.speed;
        if (s.hasFix())
            d.position = QPointF(s.latitude, s.longitude);
        if (track->startWallMs)
            d.wallMs = *track->startWallMs + momentMs;
    }
    // Outside the block above, since the trip is worked out from its own list of files and does
    // not depend on this clip's telemetry.
    d.trip = ClipTrack::figuresOfFiles(ClipTrack::tripOf(info.absoluteFilePath()), telemetryShiftMs);
    return d;
}

// Pools the sums from all three listings by path, checks each path against the disk, then walks
// the folder for files that no listing names. With no listing at all it stops early with a problem
// and does not reach the point where readable is set.
EvidencePackage::Verdict EvidencePackage::verify(const QString& folder)
{
    Verdict v;
    if (!QFileInfo(folder).isDir()) {
        v.problem = QStringLiteral("%1: no such folder").arg(folder);
        return v;
    }
    const QDir dir(folder);
    // Every listing's word about a file: path -> the sums it should have.
    QMap<QString, QSet<QByteArray>> listed;
    QSet<QString> broken; // listings that could not be read
    const auto listLine = [&](const QByteArray& line) {
        // 64 hex digits, a space, then a space or '*' (sha256sum's text and binary marks), then
        // the path.
        static const QRegularExpression form(QStringLiteral("^([0-9a-fA-F]{64}) [ *](.+)$"));
        const QRegularExpressionMatch m = form.match(QString::fromUtf8(line));
        // A path such as ../a.mp4 makes the line count as unreadable, and its listing ends up
        // among the changed files.
        if (!m.hasMatch() || !safeRelative(m.captured(2)))
            return false;
        // Lower case, as sha256Of() returns it. In a set, equal sums from several listings become
        // one and differing sums stay side by side.
        listed[m.captured(2)].insert(m.captured(1).toLower().toLatin1());
        return true;
    };
    const auto readListing = [&](const char* name) -> QByteArray {
        QFile f(dir.filePath(QLatin1String(name)));
        // A null result stands for a listing that is absent, not a plain file, over 16 MiB or
        // impossible to open; the callers then skip it.
        if (OutputFile::entryAt(f.fileName()) != OutputFile::Entry::File || f.size() > 16 * 1024 * 1024
            || !f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    };
    bool any = false;
    for (const char* name : {sumsName, manifestTextName}) {
        const QByteArray bytes = readListing(name);
        if (bytes.isNull())
            continue;
        any = true;
        for (const QByteArray& line : bytes.split('\n')) {
            if (!line.trimmed().isEmpty() && !line.startsWith('#') && !listLine(line))
                broken.insert(QLatin1String(name));
        }
    }
    if (const QByteArray json = readListing(manifestJsonName); !json.isNull()) {
        any = true;
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        if (!doc.isObject())
            broken.insert(QLatin1String(manifestJsonName));
        for (const QJsonValue& f : doc.object().value(QStringLiteral("files")).toArray()) {
            const QString path = f.toObject().value(QStringLiteral("path")).toString();
            const QString sum = f.toObject().value(QStringLiteral("sha256")).toString();
            // Put into the text form first, so that one set of rules judges sums and paths from
            // both kinds of listing.
            if (!listLine((sum + QStringLiteral("  ") + path).toUtf8()))
                broken.insert(QLatin1String(manifestJsonName));
        }
    }
    if (!any) {
        v.problem = QStringLiteral("%1: no %2 or manifest: not an evidence package").arg(folder, QLatin1String(sumsName));
        return v;
    }
    v.readable = true;
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        const QString path = dir.filePath(it.key());
        if (OutputFile::entryAt(path) == OutputFile::Entry::None) {
            v.missing << it.key();
            continue;
        }
        const QByteArray sum = sha256Of(path);
        // To match, a file must be readable, have a single sum on which its listings agree, and
        // hash to that sum. Listings that contradict each other make it changed, whichever of them
        // is right.
        if (sum.isEmpty() || it.value().size() != 1 || !it.value().contains(sum))
            v.changed << it.key();
        else
            ++v.matched;
        // Given even when the manifest counts as changed, so it can be held against the sum
        // printed in the report.
        if (it.key() == QLatin1String(manifestJsonName) && !sum.isEmpty())
            v.manifestSha256 = QString::fromLatin1(sum);
    }
    // A listing that cannot be read in full is a changed file itself.
    for (const QString& name : broken) {
        if (!v.changed.contains(name))
            v.changed << name;
    }
    // The listings themselves, SHA256SUMS too, which no listing names.
    for (const char* name : {manifestTextName, manifestJsonName, sumsName}) {
        const QString n = QLatin1String(name);
        // A name that some listing does mention was already handled in the loop over listed.
        if (!listed.contains(n) && OutputFile::entryAt(dir.filePath(n)) == OutputFile::Entry::None)
            v.missing << n;
    }
    QDirIterator files(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QFileInfo f = files.fileInfo();
        // A folder is no finding in itself; its files come up on their own. A link to a folder is
        // not entered by the iterator, so it is reported as an entry.
        if (f.isDir() && !f.isSymLink())
            continue;
        // The package's own files are named above when a listing of them is
        // gone; anything else no listing names was put there.
        const QString relative = dir.relativeFilePath(path);
        static const QStringList own{QLatin1String(sumsName), QLatin1String(manifestTextName),
                                     QLatin1String(manifestJsonName), QLatin1String(reportName)};
        if (!listed.contains(relative) && !own.contains(relative))
            v.extra << relative;
    }
    // Sorted, so the result does not depend on the order in which the listings and the folder were
    // read.
    v.changed.sort();
    v.missing.removeDuplicates();
    v.missing.sort();
    v.extra.sort();
    return v;
}
