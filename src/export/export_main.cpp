// qb731-export: tracks and segments of the camera's clips from the command line.
//   qb731-export [--format gpx|kml|csv|geojson] [--trip] [-o FILE] CLIP...
//   qb731-export --segment START-END [--overlay [--layout L] [--cameras C] [--encoder E]] -o OUT.mp4 CLIP
//   qb731-export --segment START-END --overlay-only [--layout L] -o OUT.mov|FOLDER/ CLIP
//   qb731-export --stats [--format text|json] [--trip] [-o FILE] CLIP...
//   qb731-export --rescue CLIP [--reference CLIP_OR_FOLDER] [--gps-shift SECONDS] -o OUT
//   qb731-export --join [--trip] [--segment START-END] [--reencode] [--gps-shift SECONDS] -o OUT.mp4 CLIP...
//   qb731-export --timelapse N [--segment START-END | --trip] -o OUT.mp4 CLIP
//   qb731-export --timelapse N --join [--trip] [--segment START-END] -o OUT.mp4 CLIP...
//   qb731-export --evidence FOLDER [--join [--trip]] [--segment START-END] [--moment T] CLIP...
//   qb731-export --verify FOLDER
// Exit codes: 0 done, 1 bad input (one line on stderr), 2 bad usage, 128 + n
// when signal n cancelled a segment or a join.
#include "clips/clip_length.h"
#include "clips/trip.h"
#include "export/clip_rescue.h"
#include "export/clip_track.h"
#include "export/clip_container.h"
#include "export/evidence_package.h"
#include "export/joined_exporter.h"
#include "export/output_file.h"
#include "export/overlay_alone.h"
#include "app/framework_noise.h"
#include "app/startup.h"
#include "app/ui_text.h"
#include "export/segment_exporter.h"
#include "export/timelapse.h"
#include "export/track_writer.h"
#include "export/trip_timelapse.h"
#include "export/utc_offset.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// The signal that asked to stop a segment or a join, 0 while none did.
std::atomic<int> interrupted{0};

// The first signal is just stored, and the running work sees it when it next polls `interrupted`.
// exchange() returns the earlier value, so a second signal finds it non-zero and leaves through
// _exit, which a signal handler may call. SIGINT (2) followed by SIGTERM (15) ends with 143, the
// later signal's number.
void onSignal(int signal)
{
    // A second one ends at once (the first is being handled: the work is
    // stopping and its partial file going).
    if (interrupted.exchange(signal) != 0)
        _exit(128 + signal);
}

// Ctrl+C, kill, a closed terminal and Ctrl+\ cancel a segment or a join and
// leave no partial file; the exit status is then 128 + the signal, as shells
// expect. Writing to a closed pipe is an error, not the end.
void cancelOnSignals()
{
    // Value-initialised, so sa_flags is 0: the handler stays installed after the first signal,
    // which the second-signal exit in onSignal relies on, and a system call that a signal
    // interrupts is not restarted for us.
    struct sigaction action {};
    action.sa_handler = &onSignal;
    // With an empty mask a different signal can still arrive while the handler runs; only the
    // signal being handled is held back meanwhile.
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
    // Without this a write to a closed pipe would kill the process by SIGPIPE before any cleanup;
    // ignored, the write fails with EPIPE and the code doing it can report an error.
    std::signal(SIGPIPE, SIG_IGN);
}

// Messages go to stderr because track data and figures may be going to standard output. The text
// is an argument of "%s", not the format itself, so a percent sign in a file name prints as it is.
void say(const QString& line)
{
    std::fprintf(stderr, "qb731-export: %s\n", qPrintable(line));
}

// Hands back 2, the exit code for bad usage, so that main can say what is wrong and leave in one
// statement: `return usage(...)`. Failures found while working return 1 instead.
int usage(const QString& line)
{
    say(line);
    std::fprintf(stderr, "Try 'qb731-export --help'.\n");
    return 2;
}

// "75", "75.5", "1:15", "1:15.5", "0:01:15" in ms.
std::optional<qint64> parseTime(const QString& text)
{
    // Group 1 is hours, 2 minutes, 3 seconds. Hours match only when minutes follow, so "1:15"
    // fills groups 2 and 3 and leaves 1 empty. No sign is accepted, which keeps times from being
    // negative and leaves "-" free to part the two ends of a range. Static, so the pattern is
    // built once.
    static const QRegularExpression form(QStringLiteral("^(?:(?:(\\d+):)?(\\d+):)?(\\d+(?:\\.\\d{1,3})?)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    // Groups that took no part in the match are empty strings and convert to 0, so "75" needs no
    // branch of its own.
    const qint64 hours = m.captured(1).toLongLong();
    const qint64 minutes = m.captured(2).toLongLong();
    const double seconds = m.captured(3).toDouble();
    // A part is limited to below 60 only when a larger unit stands before it. "75" and "90:00" are
    // good (75 s and 90 min), while "1:75" and "1:60:00" are refused.
    if ((!m.captured(1).isEmpty() && minutes >= 60) || (!m.captured(2).isEmpty() && seconds >= 60))
        return std::nullopt;
    // The half added before the cut to an integer rounds to the nearest millisecond; 1.005 * 1000
    // lands just under 1005 in a double and would otherwise become 1004. "1:15.5" gives 60000 +
    // 15500 = 75500.
    return (hours * 3600 + minutes * 60) * 1000 + qint64(seconds * 1000 + 0.5);
}

// A non-empty `error` means the two times must not be used, so callers test it first. A default
// Range has no error and stands for "nothing parsed" where main takes its range from elsewhere.
struct Range {
    qint64 fromMs = 0, toMs = 0;
    QString error; // for usage()
};

// --segment START-END, or (left out) the whole clip.
Range parseRange(const QCommandLineParser& parser, const QCommandLineOption& segment, const QString& clip)
{
    // The clip is opened just for its length, and just when --segment was left out. That is why
    // main can pass an empty clip name for joined clips: it calls this there after checking that
    // the option is set.
    Range r;
    if (!parser.isSet(segment)) {
        // A clip without a length is refused by the export, which says why.
        r.toMs = readClipLengthMs(clip).value_or(1);
        return r;
    }
    // Exactly two pieces are wanted. "12-30" gives 12000 and 30000 ms; "12" gives one piece and
    // "-5-10" three, and both are refused. "12-" has two, but parseTime rejects the empty one.
    const QStringList ends = parser.value(segment).split(QLatin1Char('-'));
    const auto from = ends.size() == 2 ? parseTime(ends[0]) : std::nullopt;
    const auto to = ends.size() == 2 ? parseTime(ends[1]) : std::nullopt;
    if (!from || !to) {
        r.error = QStringLiteral("--segment wants START-END, e.g. 12-30 or 1:05-1:40.5");
        return r;
    }
    r.fromMs = from.value();
    r.toMs = to.value();
    // Equal ends are refused too, so a range without an error is at least 1 ms long. The times
    // stay filled in beside the error, which is one more reason to look at `error` first.
    if (r.toMs <= r.fromMs)
        r.error = QStringLiteral("--segment: the end must come after the start");
    return r;
}

// A target the export must not write (a device, pipe, folder, or a file or
// link without --force): said on stderr.
bool refusedTarget(const QString& out, bool force)
{
    // True means stop: the reason is already on stderr and the caller just returns its failure
    // code. Note that the sense is opposite to writeOut, where true is success.
    const QString refused = OutputFile::refusal(out, force);
    if (!refused.isEmpty())
        say(refused);
    return !refused.isEmpty();
}

// The last step of the track and statistics exports: takes the finished bytes and puts them in a
// file, or on standard output when the path is empty or "-". On failure it has already said why,
// so callers turn false into exit code 1 and print nothing more.
bool writeOut(const QString& path, const QByteArray& bytes, bool force)
{
    QString error;
    if (path.isEmpty() || path == QLatin1String("-")) {
        if (!OutputFile::writeStandardOutput(bytes, &error))
            say(error);
        return error.isEmpty();
    }
    if (refusedTarget(path, force))
        return false;
    // Tested apart from refusedTarget so that the message can point to --force. With `force` the
    // check is passed over and the same flag goes on to OutputFile::write.
    if (OutputFile::entryAt(path) == OutputFile::Entry::File && !force) {
        say(QStringLiteral("%1: the file exists (--force replaces it)").arg(path));
        return false;
    }
    if (!OutputFile::write(path, bytes, force, &error)) {
        say(error);
        return false;
    }
    return true;
}

// The clips named, each once, with their trips' clips where asked.
QStringList clipPaths(const QStringList& clips, bool trip)
{
    // The order of first appearance is kept, and joins depend on it, since the clips follow each
    // other in this order. Paths are compared as text. When two named clips belong to one trip and
    // their trip lists agree, the second adds nothing.
    QStringList paths;
    for (const QString& clip : clips) {
        const QStringList more = trip ? ClipTrack::tripOf(clip) : QStringList{clip};
        for (const QString& p : more) {
            if (!paths.contains(p))
                paths.append(p);
        }
    }
    return paths;
}

// All or nothing: the first clip that does not load is reported and ends the run, so no output is
// made from part of the clips. The tracks come back in the order of `paths`.
std::optional<QVector<ClipTrack>> loadTracks(const QStringList& paths, qint64 shiftMs)
{
    QVector<ClipTrack> tracks;
    for (const QString& path : paths) {
        QString error;
        // A length that cannot be read is passed as 0 instead of stopping here; whether the clip
        // is usable is left to ClipTrack::load, whose error text is the one shown.
        auto track = ClipTrack::load(path, readClipLengthMs(path).value_or(0), &error, shiftMs);
        if (!track) {
            say(error);
            return std::nullopt;
        }
        tracks.append(*track);
    }
    return tracks;
}

// Every clip is loaded and the whole track is rendered in memory before writeOut touches the
// target, so a clip that fails to load leaves an existing file as it was.
int exportTracks(const QStringList& clips, TrackFormat format, bool trip, const UtcOffset& offset,
                 qint64 shiftMs, const QString& out, bool force)
{
    const auto tracks = loadTracks(clipPaths(clips, trip), shiftMs);
    if (!tracks)
        return 1;
    return writeOut(out, TrackWriter::write(format, *tracks, offset), force) ? 0 : 1;
}

// The figures of every trip among the clips (in recording order, split by
// the trip rule), as text or JSON.
int exportStats(const QStringList& clips, bool json, bool trip, qint64 shiftMs, const QString& out, bool force)
{
    auto tracks = loadTracks(clipPaths(clips, trip), shiftMs);
    if (!tracks)
        return 1;
    // Clips without a start keep their place after those with one.
    std::stable_sort(tracks->begin(), tracks->end(), [](const ClipTrack& a, const ClipTrack& b) {
        const auto x = a.recordingStartMs(), y = b.recordingStartMs();
        // Mixed pairs are settled here, so on the next line either both clips have a start or
        // neither has. Two without one compare equal in both directions, as a sort's ordering
        // requires, and stable_sort then leaves them in the order given.
        if (x.has_value() != y.has_value())
            return x.has_value();
        return x && *x < *y;
    });
    // `spans` and `tracks` run in parallel: entry i of both is the same clip. The ranges
    // splitTrips returns are positions in `spans` and are used below to cut `tracks`, so the sort
    // has to come before this and nothing may reorder either list afterwards.
    QVector<TripSpan> spans;
    for (const ClipTrack& t : *tracks)
        spans.append(TripSpan{t.recordingStartMs(), t.lengthMs});
    QJsonArray trips;
    QString text;
    for (const TripRange& r : splitTrips(spans)) {
        const QVector<ClipTrack> members = tracks->mid(r.first, r.count());
        const TripFigures f = ClipTrack::figures(members);
        QStringList names;
        for (const ClipTrack& t : members)
            names << t.fileName();
        QJsonObject o;
        o[QStringLiteral("clips")] = QJsonArray::fromStringList(names);
        // Turns the space in the clock text into the T of ISO 8601. No zone is added, because
        // these are times of the camera's own clock. A missing time becomes null, so the key is
        // still there for a reader of the JSON.
        const auto iso = [](const std::optional<qint64>& ms) {
            return ms ? QJsonValue(TripFiguresText::wallClock(*ms).replace(QLatin1Char(' '), QLatin1Char('T')))
                      : QJsonValue(QJsonValue::Null);
        };
        // Without position fixes the distance and speeds are unknown, not zero, so they are
        // written as null. The durations and the event marks do not go through this and are
        // written either way.
        const auto ifFixes = [&f](double v) { return f.hasFixes ? QJsonValue(v) : QJsonValue(QJsonValue::Null); };
        o[QStringLiteral("start")] = iso(f.startWallMs);
        o[QStringLiteral("end")] = iso(f.endWallMs);
        o[QStringLiteral("duration_s")] = f.durationMs / 1000.0;
        o[QStringLiteral("moving_s")] = f.movingMs / 1000.0;
        // Scaling, rounding and scaling back keeps one decimal: 1234.56 m becomes 12345.6, then
        // 12346, then 1234.6. The speeds below keep two in the same way, 48.347 km/h becoming
        // 48.35.
        o[QStringLiteral("distance_m")] = ifFixes(std::round(f.distanceM * 10) / 10);
        o[QStringLiteral("average_kmh")] = ifFixes(std::round(f.averageKmh * 100) / 100);
        o[QStringLiteral("top_kmh")] = ifFixes(std::round(f.topKmh * 100) / 100);
        o[QStringLiteral("event_marks")] = f.eventMarks;
        trips.append(o);

        // The trip was appended just above, so the size is already its number counted from 1. The
        // file names go in with the last arg() call, after which no further replacement could
        // mistake a "%2" in a name for a placeholder.
        text += QStringLiteral("trip %1: %2\n").arg(trips.size()).arg(names.join(QLatin1String(", ")));
        QList<QPair<QString, QString>> rows;
        // The text shows start and end as a pair or not at all, unlike the JSON, where each is
        // given or null on its own.
        if (f.startWallMs && f.endWallMs)
            rows << qMakePair(QStringLiteral("start"), TripFiguresText::wallClock(*f.startWallMs))
                 << qMakePair(QStringLiteral("end"), TripFiguresText::wallClock(*f.endWallMs));
        rows << qMakePair(QStringLiteral("duration"), TripFiguresText::duration(f.durationMs))
             << qMakePair(QStringLiteral("moving time"), TripFiguresText::duration(f.movingMs));
        if (f.hasFixes)
            rows << qMakePair(QStringLiteral("distance"), QStringLiteral("%1 km").arg(f.distanceM / 1000, 0, 'f', 3))
                 << qMakePair(QStringLiteral("average speed"), QStringLiteral("%1 km/h").arg(f.averageKmh, 0, 'f', 1))
                 << qMakePair(QStringLiteral("top speed"), QStringLiteral("%1 km/h").arg(f.topKmh, 0, 'f', 1));
        else
            rows << qMakePair(QStringLiteral("distance"), QStringLiteral("no position fixes"));
        rows << qMakePair(QStringLiteral("event marks"), QString::number(f.eventMarks));
        // Name and value are replaced in one arg() call, so a percent sign followed by a digit in
        // a value is not taken for a placeholder.
        for (const auto& [name, value] : rows)
            text += QStringLiteral("  %1: %2\n").arg(name, value);
    }
    // Both forms are built in the loop above and one is picked here, so a new figure has to be
    // added in two places: the object `o` and the `rows` of the text.
    const QByteArray bytes = json ? QJsonDocument(QJsonObject{{QStringLiteral("trips"), trips}}).toJson()
                                  : text.toUtf8();
    return writeOut(out, bytes, force) ? 0 : 1;
}

// What the overlay options asked for.
struct OverlayAsk {
    // Main sets this for --overlay and also for a timelapse. It chooses `encoder` in those cases
    // only; with `on` false that field still holds its default value.
    bool on = false;
    OverlayLayout layout;
    ViewMode composition = ViewMode::FrontOnly;
    VideoEncoderChoice encoder;
    int timelapse = 0; // 2 to 60: a timelapse (with the overlay)
};

// The exporter works in the background while this thread runs Qt's event loop. The timer brings
// signals to the exporter, and its finished signal sets the exit code and ends the loop. Main has
// checked the range, so `outMs` lies after `inMs` when --segment gave it.
int exportSegment(const QString& clip, qint64 inMs, qint64 outMs, const OverlayAsk& overlay, qint64 shiftMs,
                  const QString& out, bool force)
{
    if (refusedTarget(out, force))
        return 1;
    // Installed before the start, so that a signal arriving while the exporter is being set up is
    // remembered and acted on at the first tick of the timer.
    cancelOnSignals();
    SegmentExporter exporter;
    SegmentExporter::Request r;
    r.source = clip;
    r.target = out;
    r.inMs = inMs;
    r.outMs = outMs;
    r.overlay = overlay.on;
    r.layout = overlay.layout;
    r.composition = overlay.composition;
    r.encoder = overlay.encoder;
    r.timelapse = overlay.timelapse;
    r.overwrite = force;
    r.telemetryShiftMs = shiftMs;
    // A false return is a failure before the work began; the event loop is never entered and the
    // reason is said here. The finished signal is connected further down, so start() must not emit
    // it before returning, or nothing would end exec().
    if (!exporter.start(r)) {
        say(exporter.errorString());
        return 1;
    }
    // Bad input has been said in one line; now which encoder does the work.
    if (overlay.on)
        say(overlay.encoder.describe());
    // A signal handler may do very little, and calling into the exporter is not part of it. It
    // leaves a number in `interrupted`, and this timer, running in the event loop, makes the
    // actual call to cancel().
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &exporter, [&exporter] {
        // After a signal this holds at each tick until the loop ends, so cancel() can be called
        // several times for one export and has to bear that.
        if (interrupted)
            exporter.cancel();
    });
    // Every 20 ms, so that Ctrl+C is answered without a delay one would notice, at the cost of one
    // atomic read a tick.
    watch.start(20);
    // Progress is drawn for a terminal only; when stderr goes to a file or a pipe, the carriage
    // returns and percentages would end up among the messages.
    const bool showProgress = isatty(STDERR_FILENO);
    if (showProgress) {
        QObject::connect(&exporter, &SegmentExporter::progressChanged, [](int permille) {
            // Progress comes in thousandths and is cut to whole percent: 437 shows as 43%. The \r
            // without a newline goes back to the start of the line, so each figure is written over
            // the one before.
            std::fprintf(stderr, "\r%3d%%", permille / 10);
        });
    }
    // Stays 1 unless the finished handler sets something else. The handler holds this and the
    // other locals by reference, which works because exec() below keeps this function's frame
    // alive until the handler has run.
    int code = 1;
    QObject::connect(&exporter, &SegmentExporter::finished, [&](bool ok) {
        // Four blanks cover the widest figure, "100%", so that the next message starts on a clean
        // line.
        if (showProgress)
            std::fprintf(stderr, "\r    \r");
        // Success is tested before `interrupted`: when a signal comes too late to stop the work,
        // the file is complete and the run counts as done with code 0.
        if (ok) {
            code = 0;
            if (!exporter.notice().isEmpty())
                say(exporter.notice());
            if (overlay.on)
                say(QStringLiteral("overlay: %1 ms a picture").arg(exporter.overlayMsPerPicture(), 0, 'f', 2));
        } else if (interrupted) {
            code = 128 + interrupted;
            say(QStringLiteral("cancelled; nothing written"));
        } else {
            say(exporter.errorString());
        }
        QCoreApplication::exit(code);
    });
    // Its return value is not needed, since `code` carries the result. The handler's call to
    // QCoreApplication::exit is what ends this loop.
    QCoreApplication::exec();
    // A stalled export's thread still has its partial file to remove.
    exporter.waitForCleanup();
    return code;
}

// Writes just the instruments, to a MOV or a folder of pictures. Unlike exportSegment it blocks in
// run() and needs no event loop: the progress callback both draws the percentage and, by returning
// false once a signal has come, asks the work to stop.
int exportOverlayAlone(const QString& clip, qint64 inMs, qint64 outMs, const OverlayLayout& layout, qint64 shiftMs,
                       const QString& out, bool force)
{
    cancelOnSignals();
    OverlayAlone alone;
    OverlayAlone::Request r;
    r.source = clip;
    r.target = out;
    r.inMs = inMs;
    r.outMs = outMs;
    r.layout = layout;
    r.telemetryShiftMs = shiftMs;
    // The speed unit and the map tile folder are looked up here and handed over in the request;
    // exportSegment sets neither in its own.
    r.speedUnit = preferredSpeedUnit();
    r.tileFolder = mapTileCacheFolder();
    r.overwrite = force;
    const bool showProgress = isatty(STDERR_FILENO);
    const bool ok = alone.run(r, [showProgress](int permille) {
        if (showProgress)
            std::fprintf(stderr, "\r%3d%%", permille / 10);
        return !interrupted;
    });
    if (showProgress)
        std::fprintf(stderr, "\r    \r");
    if (ok) {
        say(QStringLiteral("%1 pictures (%2)").arg(alone.picturesWritten()).arg(alone.codecUsed()));
        return 0;
    }
    say(interrupted ? QStringLiteral("cancelled") : alone.errorString());
    return interrupted ? 128 + interrupted : 1;
}

QString clockText(qint64 ms)
{
    // Works in whole tenths of a second, cut and not rounded. 75560 ms gives 755 tenths: 755 / 600
    // = 1 minute, 75 % 60 = 15 seconds, rest 5, so "1:15.5". Minutes are not carried into hours;
    // an hour reads "60:00.0".
    const qint64 tenths = ms / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

// Checks the target, has ClipRescue do the work in one blocking call, and then reports. It does
// not install the signal handlers, so a signal is not turned into a cancel here as it is for
// segments and joins.
int rescueClip(const QString& clip, const QString& reference, qint64 shiftMs, const QString& out, bool force)
{
    if (refusedTarget(out, force))
        return 1;
    // Asked before the rescue starts, so that a name already in use is reported at once and not
    // after the whole clip has been read.
    if (OutputFile::entryAt(out) == OutputFile::Entry::File && !force) {
        say(QStringLiteral("%1: the file exists (--force replaces it)").arg(out));
        return 1;
    }
    // The request is filled by position: clip, target, reference, shift. Reordering the fields of
    // its struct would change the meaning of this line without an error where the types agree. An
    // empty reference stands for the clip's own folder.
    const ClipRescue::Outcome o = ClipRescue::rescue({clip, out, reference, shiftMs});
    if (!o.ok) {
        say(o.error);
        return 1;
    }
    // The result is for the user and goes to standard output, while errors go to stderr. The
    // percent sign and the path are put in by one arg() call, so neither can be read as a
    // placeholder for the other.
    std::printf("%s\n", qPrintable(QStringLiteral("rescued %1 of the recording (%2 %3 of the file's bytes) as %4")
                                       .arg(clockText(o.rescuedMs))
                                       .arg(o.percent())
                                       .arg(QStringLiteral("%"), out)));
    std::printf("%s\n", qPrintable(QStringLiteral("%1 pictures, %2 sound frames, %3; layout from %4")
                                       .arg(o.pictures)
                                       .arg(o.soundFrames)
                                       .arg(o.telemetry ? QStringLiteral("with telemetry")
                                                        : QStringLiteral("no telemetry (%1)").arg(o.withoutTelemetry),
                                            o.referenceUsed.isEmpty() ? QStringLiteral("the clip itself")
                                                                      : QFileInfo(o.referenceUsed).fileName())));
    return 0;
}

// Runs work that blocks this thread and asks to go on with its progress
// (0..1000): the progress shows on a terminal, a signal cancels. 0 when it
// is done, 128 + the signal, or 1 with what `why` says.
int runCancellable(const std::function<bool(const std::function<bool(int)>&)>& work,
                   const std::function<QString()>& why)
{
    // Shared by the exporters that block: the handlers go in first, then `work` gets a callback to
    // call as it proceeds. How quickly a signal takes effect depends on how often the exporter
    // calls it, since nothing else interrupts the work.
    cancelOnSignals();
    const bool showProgress = isatty(STDERR_FILENO);
    const bool ok = work([showProgress](int permille) {
        if (showProgress)
            std::fprintf(stderr, "\r%3d%%", permille / 10);
        return !interrupted;
    });
    if (showProgress)
        std::fprintf(stderr, "\r    \r");
    if (ok)
        return 0;
    // `why` is asked only now, after the work has failed, so it can read the error text the
    // exporter holds by then. When a signal has come, the failure is reported as a cancel,
    // whatever the exporter says.
    say(interrupted ? QStringLiteral("cancelled; nothing written") : why());
    return interrupted ? 128 + interrupted : 1;
}

using TimeRange = std::optional<std::pair<qint64, qint64>>;

// A range on the time line of clips joined whole (ms, the clips following
// each other), as the clips it touches and where it begins and ends in them.
struct Span {
    QStringList clips;
    qint64 inMs = 0;             // into the first
    std::optional<qint64> outMs; // into the last; none: its end
    int firstIndex = 0;          // the first's place among the clips given
};

// The clips a range touches (all of them without one); nothing, having
// said why, when the range lies past their end or a clip cannot be read.
std::optional<Span> spanOf(const QStringList& sources, const TimeRange& range)
{
    // Without a range the clips are passed on unread, with the start at 0 and no end, so a clip
    // that cannot be read is first noticed by the exporter that uses the span.
    Span s;
    s.clips = sources;
    if (!range)
        return s;
    QString why;
    // The flag says whether the time is a start or an end, which matters at a cut. With two clips
    // of 60 s and the range 50-60, the end belongs to the first clip at 60000 ms, not to the
    // second at 0, so the second is not drawn in.
    const auto from = JoinedExporter::place(sources, range->first, false, &why);
    // The end is looked up only when the start was found, so `why` keeps the first reason. Testing
    // `to` alone therefore covers both, and `from` may be read below.
    const auto to = from ? JoinedExporter::place(sources, range->second, true, &why) : std::nullopt;
    if (!to) {
        say(why);
        return std::nullopt;
    }
    // Both clip positions are included, hence the + 1. Two clips of 60 s with the range 50-70 give
    // positions 0 and 1, so two clips, with inMs 50000 in the first and outMs 10000 in the second.
    s.clips = sources.mid(from->clip, to->clip - from->clip + 1);
    s.inMs = from->ms;
    s.outMs = to->ms;
    // Kept because positions in the full list and in the span differ once leading clips are
    // dropped; main uses it to place the report's moment within the span.
    s.firstIndex = from->clip;
    return s;
}

// The clips as one MP4, copied without re-encoding. The work blocks this
// thread; a signal cancels it between two pieces of media data and leaves no
// partial file.
// With a range (ms on the time line of the clips joined whole), only the
// clips it touches join, from the in mark to the out mark.
int exportJoined(const QStringList& clips, bool trip, const TimeRange& range, bool reencode, qint64 shiftMs,
                 const QString& out, bool force)
{
    if (refusedTarget(out, force))
        return 1;
    // Trip clips are gathered first and the range is placed on the resulting list, so with --trip
    // the times count from the start of the trip's first clip, not of the clip named.
    const auto span = spanOf(clipPaths(clips, trip), range);
    if (!span)
        return 1;
    JoinedExporter::Request r;
    r.sources = span->clips;
    r.inMs = span->inMs;
    r.outMs = span->outMs;
    r.target = out;
    r.overwrite = force;
    r.reencode = reencode;
    r.telemetryShiftMs = shiftMs;
    JoinedExporter joiner;
    // The joiner and the request are held by reference, which is sound because runCancellable
    // finishes the work before it returns. The hint about --reencode is added just when the clips
    // differ, the case that option is for.
    return runCancellable([&](const auto& progress) { return joiner.run(r, progress); }, [&] {
        return joiner.differs() ? joiner.errorString() + QStringLiteral(" (--reencode re-encodes them)")
                                : joiner.errorString();
    });
}

// Clips (a whole trip, or a range across them) sped up; blocks like a
// join, cancelled by a signal.
int exportTripTimelapse(const Span& span, int factor, const std::optional<OverlayLayout>& layout, qint64 shiftMs,
                        const QString& out, bool force)
{
    if (refusedTarget(out, force))
        return 1;
    TripTimelapse timelapse;
    TripTimelapse::Request r;
    r.clips = span.clips;
    r.inMs = span.inMs;
    r.outMs = span.outMs;
    // Empty when --layout was not given; the choice is then left to TripTimelapse, whereas for a
    // single clip main loads a preset by name.
    r.layout = layout;
    r.factor = factor;
    r.target = out;
    r.overwrite = force;
    r.telemetryShiftMs = shiftMs;
    return runCancellable([&](const auto& progress) { return timelapse.run(r, progress); },
                          [&] { return timelapse.errorString(); });
}

// The package of a range (export/evidence_package.h), of one clip or
// across clips; the report's moment is a clip of the span and a time in it.
int exportEvidence(const Span& span, int momentClip, qint64 momentMs, qint64 shiftMs, const UtcOffset& offset,
                   const QString& folder)
{
    EvidencePackage package;
    EvidencePackage::Request r;
    r.clips = span.clips;
    r.fromMs = span.inMs;
    // A range to the end: the last clip's length (refused by the package,
    // which says why, when it has none).
    r.toMs = span.outMs ? *span.outMs : readClipLengthMs(span.clips.back()).value_or(1);
    // This is a position in `span.clips`, not in the clips of the command line; main has already
    // taken off the clips that lie before the span.
    r.momentClip = momentClip;
    r.momentMs = momentMs;
    r.telemetryShiftMs = shiftMs;
    r.offset = offset;
    r.folder = folder;
    // Any code but 0 means that the failure or the cancel has already been reported, so it is
    // passed on as it is. The notice and the manifest's sum are read only after success.
    if (const int code = runCancellable([&](const auto& progress) { return package.run(r, progress); },
                                        [&] { return package.errorString(); });
        code != 0)
        return code;
    if (!package.notice().isEmpty())
        say(package.notice());
    std::printf("%s\n", qPrintable(QStringLiteral("evidence package written: %1").arg(folder)));
    std::printf("%s\n", qPrintable(QStringLiteral("manifest.json SHA-256: %1").arg(package.manifestSha256())));
    return 0;
}

// Every sum of a package against its files: 0 when all match, else 1 with
// a line for each file changed, missing or not listed.
int verifyEvidence(const QString& folder)
{
    // Two kinds of failure are kept apart: a package that cannot be read has one problem text and
    // no lists, while one that can be read is judged file by file below.
    const EvidencePackage::Verdict v = EvidencePackage::verify(folder);
    if (!v.readable) {
        say(v.problem);
        return 1;
    }
    // Each file name gets a line of its own on standard output, grouped as changed, missing and
    // not listed. The summary that follows such a mismatch goes to stderr.
    for (const auto& [word, names] : {std::pair{"changed", v.changed}, {"missing", v.missing}, {"not listed", v.extra}}) {
        for (const QString& name : names)
            std::printf("%s: %s\n", word, qPrintable(name));
    }
    // Printed whether or not the files match, because the package cannot compare it with the
    // printed report; the reader does that by eye.
    if (!v.manifestSha256.isEmpty())
        std::printf("%s\n", qPrintable(QStringLiteral("manifest.json SHA-256: %1 (the printed report shows it)")
                                           .arg(v.manifestSha256)));
    if (v.ok()) {
        std::printf("%s\n", qPrintable(QStringLiteral("all %1 files match").arg(v.matched)));
        return 0;
    }
    say(QStringLiteral("%1: the package does not match its sums (%2 changed, %3 missing, %4 not listed)")
            .arg(folder)
            .arg(v.changed.size())
            .arg(v.missing.size())
            .arg(v.extra.size()));
    return 1;
}

} // namespace

// Reads the options, then tries the modes in a fixed order: rescue, verify, join, evidence,
// timelapse across clips, single-clip segment or timelapse, statistics, and at last plain tracks.
// A mode that applies returns from its block, so later checks may rely on the earlier ones not
// having matched. The order therefore matters when a mode is added.
int main(int argc, char** argv)
{
    // Comes before Qt because GStreamer takes its own options out of argc and argv, which the
    // parser would otherwise report as unknown. The checking form returns false on failure instead
    // of ending the program, so the error can be said in the usual way.
    if (!gst_init_check(&argc, &argv, nullptr)) {
        say(QStringLiteral("GStreamer cannot start"));
        return 1;
    }
    // The overlay draws text, which needs the GUI part of Qt; never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    quietFrameworkNoise();
    // The platform variable has to be settled by now, as the constructor loads the platform
    // plugin. A value the user has set is left alone; "offscreen" is put in only where there was
    // none.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qb731-export"));
    // The overlay's texts in the viewer's language (nothing is stored here).
    QString language;
    // The condition runs first and fills `language`, so the first branch reads the stored choice.
    // When there is none, the system's language decides.
    setCurrentLanguage(readLanguage(language) ? language : languageCodeFor(QLocale::system().language()));
    QCoreApplication::setApplicationVersion(QStringLiteral(QB731_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Exports the route of QB731 dash camera clips as GPX, KML, CSV or GeoJSON, or a segment of a clip as MP4 with its "
        "telemetry.\n\n"
        "  qb731-export [--format gpx|kml|csv|geojson] [--trip] [-o FILE] CLIP...\n"
        "  qb731-export --segment START-END [--overlay [--layout L] [--cameras C] [--encoder E]] -o OUT.mp4 CLIP\n"
        "  qb731-export --segment START-END --overlay-only [--layout L] -o OUT.mov|FOLDER CLIP\n"
        "  qb731-export --stats [--format text|json] [--trip] [-o FILE] CLIP...\n"
        "  qb731-export --join [--trip] [--segment START-END] [--reencode] [--gps-shift SECONDS] -o OUT.mp4 CLIP...\n"
        "  qb731-export --timelapse N [--segment START-END | --trip] -o OUT.mp4 CLIP\n"
        "  qb731-export --timelapse N --join [--trip] [--segment START-END] -o OUT.mp4 CLIP...\n"
        "  qb731-export --evidence FOLDER [--segment START-END] [--moment TIME] [--utc-offset OFFSET] CLIP\n"
        "  qb731-export --evidence FOLDER --join [--trip] [--segment START-END] [--moment TIME] CLIP...\n"
        "  qb731-export --verify FOLDER\n"
        "  qb731-export --rescue CLIP [--reference CLIP_OR_FOLDER] [--gps-shift SECONDS] -o OUT\n\n"
        "--rescue writes a playable copy of a clip the camera could not finish (power lost, card pulled): "
        "the pictures, sound and telemetry up to the cut, with the layout taken from a healthy clip of the "
        "same camera (the nearest in time in the clip's folder, or --reference). The clip is never changed.\n\n"
        "--evidence writes a new folder to hand over: the original clip and its sidecars byte for byte "
        "(clips/), the segment (segment.mp4), the incident report (report.pdf), the route (track.gpx), and "
        "manifest.txt and manifest.json with the SHA-256 of each of those files, the program version, the "
        "UTC offset used and the time of export. The report prints the SHA-256 of both manifests; SHA256SUMS "
        "holds those of the manifests and the report. --verify checks them all. With --join (or --trip) the "
        "range may span clips: every clip it touches goes in, and the segment is the clips joined.\n\n"
        "Times of a segment are seconds (75.5), minutes:seconds (1:15.5) or hours:minutes:seconds; with --join "
        "(and with --trip for --timelapse and --evidence), into the clips joined whole (a trip's time), and the "
        "piece may span clips; so does --moment.\n"
        "Exit status: 0 done, 1 bad input, 2 bad usage, 128 + n when signal n (INT, TERM, HUP, QUIT) cancelled a "
        "segment or a join."));
    // Help and version are only declared here. Since main uses parse() and not process(), nothing
    // acts on them by itself and the two checks after parsing do it.
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption formatOption(QStringList{QStringLiteral("f"), QStringLiteral("format")},
                                          QStringLiteral("Track format: gpx (default), kml, csv or geojson."),
                                          QStringLiteral("format"));
    const QCommandLineOption tripOption(QStringLiteral("trip"),
                                        QStringLiteral("Export every clip of the trip the clip belongs to."));
    const QCommandLineOption outOption(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                       QStringLiteral("Output file (tracks: standard output when left out)."),
                                       QStringLiteral("file"));
    const QCommandLineOption offsetOption(QStringLiteral("utc-offset"),
                                          QStringLiteral("UTC offset of the camera's clock, e.g. +09:00, for clips "
                                                         "whose fixes carry no UTC time (default: this computer's "
                                                         "offset at each time)."),
                                          QStringLiteral("offset"));
    const QCommandLineOption segmentOption(QStringLiteral("segment"),
                                           QStringLiteral("Write the part START-END of the clip as a new MP4 (with "
                                                          "--join: of the clips joined, across cuts)."),
                                           QStringLiteral("start-end"));
    const QCommandLineOption overlayOption(QStringLiteral("overlay"),
                                           QStringLiteral("Draw the instruments (speed, G meter and trace, date "
                                                          "and time, position, route map) into the front picture "
                                                          "(re-encodes it)."));
    const QCommandLineOption layoutOption(QStringLiteral("layout"),
                                          QStringLiteral("The overlay's instruments: bottom-bar (default), corners, or a "
                                                         "layout file."),
                                          QStringLiteral("name-or-file"));
    const QCommandLineOption camerasOption(QStringLiteral("cameras"),
                                           QStringLiteral("With --overlay: separate (each camera its own track, the "
                                                          "default), frontlarge (the rear as an inset), rearlarge or "
                                                          "sidebyside, as the viewer's view modes show them."),
                                           QStringLiteral("mode"));
    const QCommandLineOption encoderOption(QStringLiteral("encoder"),
                                           QStringLiteral("With --overlay: auto (VA-API where a test encode works, else "
                                                          "x264), x264, vaapi or x264enc."),
                                           QStringLiteral("encoder"));
    const QCommandLineOption overlayOnlyOption(QStringLiteral("overlay-only"),
                                               QStringLiteral("Write the overlay alone with transparency: a MOV with "
                                                              "alpha (-o NAME.mov) or PNG pictures (-o FOLDER)."));
    const QCommandLineOption timelapseOption(QStringLiteral("timelapse"),
                                             QStringLiteral("Write the segment (or the whole clip, or with --trip "
                                                            "the whole trip, or with --join the clips; a segment of "
                                                            "those may span clips) N times as fast (2 to 60): every "
                                                            "N-th picture of the front camera with the overlay of its "
                                                            "own moment, no sound."),
                                             QStringLiteral("n"));
    const QCommandLineOption evidenceOption(QStringLiteral("evidence"),
                                            QStringLiteral("Write an evidence package of the segment (or the whole "
                                                           "clip; with --join or --trip, of the clips, across them) "
                                                           "as a new folder: the original clips and their sidecars "
                                                           "byte for byte, the segment, the incident report, the "
                                                           "GPX and a SHA-256 manifest."),
                                            QStringLiteral("folder"));
    const QCommandLineOption momentOption(QStringLiteral("moment"),
                                          QStringLiteral("The incident report's moment in the clip (with --join "
                                                         "or --trip, in the clips joined; default: the segment's "
                                                         "start)."),
                                          QStringLiteral("time"));
    const QCommandLineOption verifyOption(QStringLiteral("verify"),
                                          QStringLiteral("Check every file of an evidence package against its "
                                                         "SHA-256: exit 0 when all match, 1 naming each file "
                                                         "changed, missing or not listed."),
                                          QStringLiteral("folder"));
    const QCommandLineOption forceOption(QStringLiteral("force"), QStringLiteral("Replace an existing output file (a link itself, "
                                                                                 "never a device or a pipe)."));
    const QCommandLineOption shiftOption(QStringLiteral("gps-shift"),
                                         QStringLiteral("Move the telemetry against the video by SECONDS (e.g. 0.5 "
                                                        "or -1.2: a fix recorded at t shows at t + SECONDS), as "
                                                        "the viewer's GPS time shift does."),
                                         QStringLiteral("seconds"));
    const QCommandLineOption statsOption(QStringLiteral("stats"),
                                         QStringLiteral("Write the figures of the clips' trips (times, distance, "
                                                        "speeds, event marks) as text or, with --format json, JSON."));
    const QCommandLineOption joinOption(QStringLiteral("join"),
                                        QStringLiteral("Join the clips (with --trip: the clip's whole trip) into one "
                                                       "MP4 without re-encoding, with their telemetry and a chapter "
                                                       "per clip."));
    const QCommandLineOption reencodeOption(QStringLiteral("reencode"),
                                            QStringLiteral("With --join: where the clips differ (picture size, codec), "
                                                           "re-encode them to the first clip's format (H.264 and AAC) "
                                                           "instead of refusing."));
    const QCommandLineOption rescueOption(QStringLiteral("rescue"),
                                          QStringLiteral("Write a playable copy of a clip cut short."),
                                          QStringLiteral("clip"));
    const QCommandLineOption referenceOption(QStringLiteral("reference"),
                                             QStringLiteral("A healthy clip of the same camera, or a folder of them, "
                                                            "to take the layout from (default: the clip's folder)."),
                                             QStringLiteral("clip-or-folder"));
    parser.addOptions({formatOption, tripOption, outOption, offsetOption, shiftOption, segmentOption, overlayOption,
                       forceOption, statsOption, joinOption, reencodeOption, rescueOption, referenceOption,
                       timelapseOption, evidenceOption, momentOption, verifyOption, layoutOption, camerasOption,
                       encoderOption, overlayOnlyOption});
    parser.addPositionalArgument(QStringLiteral("CLIP"), QStringLiteral("Clip files (.mp4, .avi)."),
                                 QStringLiteral("CLIP..."));

    // parse() just reports, while process() would print the error and leave with Qt's own exit
    // code 1. This way bad options end with 2, as the exit codes promise.
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    // Stands before the checks on clips and modes, so --help works with nothing else on the line.
    // An unknown option beside it is still an error, since parsing has failed by then.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("qb731-export %s\n", QB731_VERSION);
        return 0;
    }
    const QStringList clips = parser.positionalArguments();
    const QString out = parser.value(outOption);
    const bool force = parser.isSet(forceOption);
    qint64 shiftMs = 0;
    if (parser.isSet(shiftOption)) {
        bool ok = false;
        const double seconds = parser.value(shiftOption).toDouble(&ok);
        // An hour either way is more than any GPS is off.
        if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > 3600)
            return usage(QStringLiteral("--gps-shift wants seconds such as 0.5 or -1.2"));
        // llround is right for negative values too, where adding a half and cutting, as parseTime
        // does, would be off: -1.2 s must give -1200, not -1199.
        shiftMs = std::llround(seconds * 1000);
    }
    // Stands before the check for missing clips because the damaged clip is the value of --rescue
    // itself; a clip given as a plain argument is an error in this mode.
    if (parser.isSet(rescueOption)) {
        if (!clips.isEmpty() || parser.isSet(segmentOption) || parser.isSet(formatOption) || parser.isSet(tripOption) ||
            parser.isSet(overlayOption) || parser.isSet(offsetOption) || parser.isSet(statsOption) ||
            parser.isSet(joinOption) || parser.isSet(reencodeOption) || parser.isSet(timelapseOption) ||
            parser.isSet(evidenceOption) || parser.isSet(momentOption) || parser.isSet(verifyOption))
            return usage(QStringLiteral("--rescue takes one clip, -o OUT and optionally --reference and --gps-shift"));
        if (out.isEmpty() || out == QLatin1String("-"))
            return usage(QStringLiteral("--rescue needs -o OUT"));
        return rescueClip(parser.value(rescueOption), parser.value(referenceOption), shiftMs, out, force);
    }
    // The folder is the option's value, so this too has to come before the check that at least one
    // clip was given.
    if (parser.isSet(verifyOption)) {
        for (const QCommandLineOption* o : {&formatOption, &tripOption, &outOption, &offsetOption, &shiftOption,
                                            &segmentOption, &overlayOption, &forceOption, &statsOption, &joinOption,
                                            &referenceOption, &timelapseOption, &evidenceOption, &momentOption}) {
            if (parser.isSet(*o))
                return usage(QStringLiteral("--verify takes the folder alone"));
        }
        if (!clips.isEmpty())
            return usage(QStringLiteral("--verify takes the folder alone"));
        return verifyEvidence(parser.value(verifyOption));
    }
    // A rescue has returned by now, so any --reference still seen here belongs to another mode.
    // The checks that follow build on the same order.
    if (parser.isSet(referenceOption))
        return usage(QStringLiteral("--reference works with --rescue only"));
    if (parser.isSet(momentOption) && !parser.isSet(evidenceOption))
        return usage(QStringLiteral("--moment works with --evidence only"));
    if (clips.isEmpty())
        return usage(QStringLiteral("no clip given"));

    if (parser.isSet(reencodeOption) && !parser.isSet(joinOption))
        return usage(QStringLiteral("--reencode works with --join only"));
    const bool lapse = parser.isSet(timelapseOption);
    const bool evidence = parser.isSet(evidenceOption);
    // A timelapse or a package across clips (--join, or --trip: the trip's
    // clips) takes its range on the time line of the clips joined whole.
    const bool across = parser.isSet(joinOption) || parser.isSet(tripOption);
    TimeRange joinedRange;
    // With --join a range counts on the joined time line in every mode. With --trip alone it does
    // so just for a timelapse or a package; a plain --segment with --trip leaves this unset and is
    // refused further down.
    if (parser.isSet(segmentOption) && (parser.isSet(joinOption) || ((lapse || evidence) && across))) {
        const auto given = parseRange(parser, segmentOption, QString());
        if (!given.error.isEmpty())
            return usage(given.error);
        joinedRange = std::make_pair(given.fromMs, given.toMs);
    }
    // --join is a mode of its own only without --timelapse and --evidence; beside one of those it
    // just says that the clips are to be taken together, and their own branches handle it.
    if (parser.isSet(joinOption) && !lapse && !evidence) {
        // A copied join draws nothing: the overlay's options would go unheard.
        if (parser.isSet(formatOption) || parser.isSet(offsetOption) || parser.isSet(statsOption)
            || parser.isSet(overlayOption) || parser.isSet(layoutOption) || parser.isSet(camerasOption)
            || parser.isSet(encoderOption) || parser.isSet(overlayOnlyOption))
            return usage(QStringLiteral("--join takes no --format, --utc-offset, --stats, --overlay, --layout, "
                                        "--cameras, --encoder or --overlay-only"));
        if (out.isEmpty() || out == QLatin1String("-"))
            return usage(QStringLiteral("--join needs -o OUT.mp4"));
        return exportJoined(clips, parser.isSet(tripOption), joinedRange, parser.isSet(reencodeOption), shiftMs, out, force);
    }
    if (evidence) {
        for (const QCommandLineOption* o : {&formatOption, &outOption, &overlayOption, &forceOption, &statsOption,
                                            &timelapseOption, &reencodeOption, &layoutOption, &camerasOption,
                                            &encoderOption, &overlayOnlyOption}) {
            if (parser.isSet(*o))
                return usage(QStringLiteral("--evidence takes a clip, and optionally --join, --trip, --segment, "
                                            "--moment, --utc-offset and --gps-shift"));
        }
        if (!across && clips.size() != 1)
            return usage(QStringLiteral("--evidence takes exactly one clip (or --join)"));
        // Across clips the times are in `joinedRange`, and this empty Range merely passes the
        // error check. Its 0 and 0 must not be taken for real limits, which is why the code below
        // asks `across` first.
        const auto range = across ? Range{} : parseRange(parser, segmentOption, clips.front());
        if (!range.error.isEmpty())
            return usage(range.error);
        std::optional<qint64> moment;
        if (parser.isSet(momentOption)) {
            moment = parseTime(parser.value(momentOption));
            if (!moment)
                return usage(QStringLiteral("--moment wants a time such as 75.5 or 1:15.5"));
            const qint64 from = across ? (joinedRange ? joinedRange->first : 0) : range.fromMs;
            // Across clips without a segment the total length is not known here, so the moment
            // serves as its own upper limit and the test cannot fail on that side. A moment past
            // the end is left to the lookup in JoinedExporter::place below. Both limits count as
            // inside.
            const qint64 to = across ? (joinedRange ? joinedRange->second : *moment) : range.toMs;
            if (*moment < from || *moment > to)
                return usage(QStringLiteral("--moment lies outside the segment"));
        }
        UtcOffset offset = UtcOffset::system();
        if (parser.isSet(offsetOption)) {
            const auto given = UtcOffset::parse(parser.value(offsetOption));
            if (!given)
                return usage(QStringLiteral("--utc-offset wants an offset such as +09:00 or -05:30"));
            offset = *given;
        }
        if (!across) {
            // One clip is the simplest span: a single entry at position 0, with the end always
            // given. Both cases can then share exportEvidence.
            const Span one{clips, range.fromMs, range.toMs, 0};
            return exportEvidence(one, 0, moment.value_or(range.fromMs), shiftMs, offset, parser.value(evidenceOption));
        }
        const QStringList sources = clipPaths(clips, parser.isSet(tripOption));
        const auto span = spanOf(sources, joinedRange);
        if (!span)
            return 1;
        // With no moment given the report shows the start of the range, which by construction is
        // in the span's first clip at `inMs`, so no lookup is needed.
        if (!moment)
            return exportEvidence(*span, 0, span->inMs, shiftMs, offset, parser.value(evidenceOption));
        // A moment at the range's end is the out mark's: in the clip before a cut.
        QString why;
        // Looked up among all the sources, since the moment counts from their start. Take three
        // clips of 60 s, the range 70-120 and the moment 120: the flag puts it at 60000 ms in the
        // second clip, which the span holds. Taken as a start it would fall in the third, outside
        // the package.
        const auto place = JoinedExporter::place(sources, *moment, joinedRange && *moment == joinedRange->second, &why);
        if (!place) {
            say(why);
            return 1;
        }
        // Turns the position among the sources into one within the span. With three clips of 60 s,
        // the range 70-130 and the moment 80, the lookup gives position 1 at 20000 ms; firstIndex
        // is 1, so the report is told clip 0.
        return exportEvidence(*span, place->clip - span->firstIndex, place->ms, shiftMs, offset,
                              parser.value(evidenceOption));
    }
    // 0 stands for no timelapse in the code below and in OverlayAsk. A factor given by the user is
    // checked here, for one clip and for several, so what is passed on is 0 or a valid factor.
    int timelapse = 0;
    if (lapse) {
        bool ok = false;
        timelapse = parser.value(timelapseOption).toInt(&ok);
        if (!ok || !Timelapse::validFactor(timelapse))
            return usage(QStringLiteral("--timelapse wants how many times as fast, %1 to %2")
                             .arg(Timelapse::minFactor)
                             .arg(Timelapse::maxFactor));
    }
    if (lapse && across) {
        // Its pieces take the overlay's default encoder.
        if (parser.isSet(formatOption) || parser.isSet(offsetOption) || parser.isSet(statsOption)
            || parser.isSet(overlayOption) || parser.isSet(reencodeOption) || parser.isSet(camerasOption)
            || parser.isSet(encoderOption) || parser.isSet(overlayOnlyOption))
            return usage(QStringLiteral("--timelapse across clips (--join or --trip) takes no --format, --utc-offset, "
                                        "--stats, --overlay, --reencode, --cameras, --encoder or --overlay-only"));
        // With --trip one clip is enough to find the others, so more than one is taken as a
        // mistake unless --join says that they are meant to go together.
        if (!parser.isSet(joinOption) && clips.size() != 1)
            return usage(QStringLiteral("--timelapse --trip takes one clip of the trip (or --join, the clips)"));
        if (out.isEmpty() || out == QLatin1String("-"))
            return usage(QStringLiteral("--timelapse needs -o OUT.mp4"));
        std::optional<OverlayLayout> layout;
        if (parser.isSet(layoutOption)) {
            QString why;
            layout = OverlayLayout::load(parser.value(layoutOption), &why);
            if (!layout) {
                say(why);
                return 1;
            }
        }
        // Reached after the options and the layout have been checked, so the clips are not
        // searched for or read when the command line is wrong.
        const auto span = spanOf(clipPaths(clips, parser.isSet(tripOption)), joinedRange);
        if (!span)
            return 1;
        return exportTripTimelapse(*span, timelapse, layout, shiftMs, out, force);
    }
    // Just one clip from here to the end of this block: --join, and --trip with a timelapse, have
    // already returned, and --trip with a plain segment is refused below.
    if (parser.isSet(segmentOption) || parser.isSet(timelapseOption)) {
        const bool lapse = parser.isSet(timelapseOption);
        const QString what = lapse ? QStringLiteral("--timelapse") : QStringLiteral("--segment");
        if (parser.isSet(formatOption) || parser.isSet(tripOption) || parser.isSet(offsetOption)
            || parser.isSet(statsOption))
            return usage(QStringLiteral("%1 takes no --format, --trip, --utc-offset or --stats%2")
                             .arg(what, lapse ? QString() : QStringLiteral(" (but --join --trip)")));
        if (clips.size() != 1)
            return usage(QStringLiteral("%1 takes exactly one clip%2").arg(what, lapse ? QString() : QStringLiteral(" (or --join)")));
        // A video needs a named target; unlike the tracks it has no form for standard output, so
        // an empty name and "-" are both refused.
        if (out.isEmpty() || out == QLatin1String("-"))
            return usage(QStringLiteral("%1 needs -o OUT.mp4").arg(what));
        const auto range = parseRange(parser, segmentOption, clips.front());
        if (!range.error.isEmpty())
            return usage(range.error);
        const bool alone = parser.isSet(overlayOnlyOption);
        if (alone && (parser.isSet(overlayOption) || parser.isSet(camerasOption) || parser.isSet(encoderOption)
                      || timelapse != 0))
            return usage(QStringLiteral("--overlay-only takes no --overlay, --timelapse, --cameras or --encoder"));
        OverlayAsk ask;
        ask.on = parser.isSet(overlayOption) || timelapse != 0; // a timelapse has the overlay
        ask.timelapse = timelapse;
        // Without an overlay the front picture is not drawn on, so these options would have no
        // effect; they are refused instead of being ignored. --overlay-only is let through, since
        // it uses a layout.
        if (!ask.on && !alone && (parser.isSet(layoutOption) || parser.isSet(camerasOption) || parser.isSet(encoderOption)))
            return usage(QStringLiteral("--layout, --cameras and --encoder go with --overlay"));
        QString why;
        // Loaded for a plain cut as well, then with the default preset. The value travels in
        // `ask.layout`, and `ask.on` says whether the overlay is wanted.
        const auto layout = OverlayLayout::load(parser.isSet(layoutOption) ? parser.value(layoutOption)
                                                                           : QStringLiteral("bottom-bar"), &why);
        if (!layout) {
            say(why);
            return 1;
        }
        ask.layout = *layout;
        if (alone)
            return exportOverlayAlone(clips.front(), range.fromMs, range.toMs, ask.layout, shiftMs, out, force);
        if (parser.isSet(camerasOption)) {
            const QString mode = parser.value(camerasOption);
            // "separate" is this program's own word for FrontOnly and is tested before the mode
            // found by name. Of the viewer's modes just three are let through, so the name of any
            // other is refused like a misspelt one.
            const ViewMode named = viewModeFromName(mode);
            if (mode == QLatin1String("separate"))
                ask.composition = ViewMode::FrontOnly;
            else if (named == ViewMode::FrontLarge || named == ViewMode::RearLarge || named == ViewMode::SideBySide)
                ask.composition = named;
            else
                return usage(QStringLiteral("--cameras is separate, frontlarge, rearlarge or sidebyside"));
        }
        // Chosen only when pictures will be encoded. A plain cut skips it, because "auto" may run
        // a test encode and a missing encoder should not stop a cut that needs none.
        if (ask.on) {
            const auto encoder = VideoEncoderChoice::choose(
                parser.isSet(encoderOption) ? parser.value(encoderOption) : QStringLiteral("auto"), &why);
            if (!encoder) {
                say(why);
                return 1;
            }
            ask.encoder = *encoder;
        }
        return exportSegment(clips.front(), range.fromMs, range.toMs, ask, shiftMs, out, force);
    }
    // Reached only without --segment and --timelapse, so no video is written from here on and
    // options about its picture can be refused together.
    if (parser.isSet(layoutOption) || parser.isSet(camerasOption) || parser.isSet(encoderOption)
        || parser.isSet(overlayOnlyOption))
        return usage(QStringLiteral("--layout, --cameras, --encoder and --overlay-only work with --segment only"));

    if (parser.isSet(overlayOption))
        return usage(QStringLiteral("--overlay works with --segment only"));
    if (parser.isSet(statsOption)) {
        if (parser.isSet(offsetOption))
            return usage(QStringLiteral("--stats takes no --utc-offset (its times are the camera's clock)"));
        // In this mode --format means text or json, so it is read here, before the track formats
        // are looked up. Case is ignored in the comparison, but the error repeats the word as the
        // user typed it.
        const QString kind = parser.isSet(formatOption) ? parser.value(formatOption).toLower() : QStringLiteral("text");
        if (kind != QLatin1String("text") && kind != QLatin1String("json"))
            return usage(QStringLiteral("--stats writes text or json, not '%1'").arg(parser.value(formatOption)));
        return exportStats(clips, kind == QLatin1String("json"), parser.isSet(tripOption), shiftMs, out, force);
    }
    // Three sources in order: --format, then the suffix of the output name, then GPX. An unknown
    // --format is an error, while a suffix that names no format is not. So "-o route.kml" writes
    // KML, and with both given --format wins.
    std::optional<TrackFormat> format = TrackFormat::Gpx;
    if (parser.isSet(formatOption)) {
        format = TrackWriter::formatFromName(parser.value(formatOption));
        if (!format)
            return usage(QStringLiteral("unknown format '%1' (gpx, kml, csv or geojson)").arg(parser.value(formatOption)));
    } else if (!out.isEmpty()) {
        if (const auto bySuffix = TrackWriter::formatFromName(QFileInfo(out).suffix()))
            format = bySuffix;
    }
    // The computer's own offset unless the user names one. An offset that cannot be read stops the
    // run instead of falling back to that default, which would shift the times without a word.
    UtcOffset offset = UtcOffset::system();
    if (parser.isSet(offsetOption)) {
        const auto given = UtcOffset::parse(parser.value(offsetOption));
        if (!given)
            return usage(QStringLiteral("--utc-offset wants an offset such as +09:00 or -05:30"));
        offset = *given;
    }
    return exportTracks(clips, *format, parser.isSet(tripOption), offset, shiftMs, out, force);
}
