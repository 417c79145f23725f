// qb731-library: the clip library from the command line.
//   qb731-library [--library DIR] [--database SETTING] import [--bwlimit KB] CARD_OR_FOLDER
//   qb731-library [...] index FOLDER
//   qb731-library [...] search [--from DAY] [--to DAY] [--near LAT,LON --radius M]
//                              [--box SOUTH,WEST,NORTH,EAST (west > east: across 180)] [--speed-above KMH]
//                              [--event event|motion|jolt] [--limit N] [--json]
//   qb731-library [...] trips [--from DAY] [--to DAY] [--json]
// Exit codes: 0 done, 1 stopped or failed (one line on stderr), 2 bad usage.
#include "library/card_import.h"
#include "library/folder_index.h"
#include "library/library_index.h"
#include "library/library_settings.h"
#include "library/progress_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Set from the signal handler and handed by address to the import and the folder index as their
// cancel flag. It is atomic because the handler can interrupt the program between any two steps.
std::atomic<bool> interrupted{false};

// Storing to the flag is all a handler may sensibly do here: printing, allocating or touching the
// database is not allowed inside a signal handler. The running job reads the flag and winds down
// by itself.
void onSignal(int)
{
    interrupted = true;
}

// Messages go to stderr, so stdout carries results only and JSON can be piped on without stray
// lines.
void say(const QString& line)
{
    std::fprintf(stderr, "qb731-library: %s\n", qPrintable(line));
}

// Returns the bad-usage exit code, so that main can report and leave in one statement.
int usage(const QString& line)
{
    say(line);
    std::fprintf(stderr, "Try 'qb731-library --help'.\n");
    return 2;
}

// Writes UTF-8 whatever the locale is, which keeps JSON with non-ASCII paths valid.
void out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}

// The milliseconds are the camera's wall clock read as UTC, so they must be formatted as UTC too:
// 3600000 gives 1970-01-01 01:00:00 on every computer. Local time would shift it by the computer's
// own offset.
QString wallText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Takes exactly count numbers: "52.5, 13.4" with count 2 gives 52.5 and 13.4, while a third part
// or an empty one fails. The values are cleared first, so one vector can serve several options;
// after a failure it may be empty or partly filled and must not be indexed.
bool parseNumbers(const QString& text, int count, QVector<double>& values)
{
    values.clear();
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != count)
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const double v = p.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return false;
        values.append(v);
    }
    return true;
}

// Progress on the terminal: one line rewritten in place on a terminal, a line
// per finished file otherwise (logs, and the tests that follow it).
class TerminalProgress {
public:
    void operator()(const ImportProgress& p)
    {
        const bool tty = ::isatty(STDERR_FILENO);
        if (tty) {
            // The carriage return goes back to the start of the line and the escape sequence
            // clears it, so a shorter text leaves no tail of a longer one.
            std::fprintf(stderr, "\r\033[K%s", qPrintable(importProgressText(p)));
            std::fflush(stderr);
        } else if (p.filesDone != lastDone) {
            std::fprintf(stderr, "%s\n", qPrintable(importProgressText(p)));
            std::fflush(stderr);
        }
        lastDone = p.filesDone;
        shown = tty;
    }
    // Ends the line that the terminal form leaves open; without it the summary would continue on
    // the progress line. Nothing is written when no progress was shown or stderr is not a
    // terminal.
    void finish()
    {
        if (shown)
            std::fputc('\n', stderr);
    }

private:
    // Starts below any real count, so the first report is printed even with 0 files done.
    int lastDone = -1;
    bool shown = false;
};

// The callback holds a reference to the local progress object, so that object has to outlive
// run(). The summary is printed before the stop reason is looked at, and so a stopped import still
// tells what it copied.
int runImport(LibraryIndex& index, const QString& source, qint64 bytesPerSecond)
{
    CardImport import(index);
    import.setBandwidthLimit(bytesPerSecond);
    TerminalProgress progress;
    import.setProgress([&progress](const ImportProgress& p) { progress(p); });
    import.setCancelFlag(&interrupted);
    const ImportResult r = import.run(source);
    progress.finish();
    out(QStringLiteral("copied %1, already in the library %2, same content %3, %4 bytes\n")
            .arg(r.copied)
            .arg(r.alreadyThere)
            .arg(r.duplicates)
            .arg(r.bytesCopied));
    if (r.stop != ImportStop::Completed) {
        say(QStringLiteral("stopped: %1 (%2); what was verified stays, the next import goes on")
                .arg(importStopName(r.stop), r.message));
        return 1;
    }
    return 0;
}

// The exit code follows r.ok alone: damaged, missing or cut short clips show up in the counts but
// do not by themselves make the command fail.
int runIndex(LibraryIndex& index, const QString& folder)
{
    const FolderIndexResult r = indexFolder(index, folder, {}, &interrupted);
    out(QStringLiteral("added %1, unchanged %2, damaged %3, missing %4, same content %5, cut short %6\n")
            .arg(r.added)
            .arg(r.unchanged)
            .arg(r.damaged)
            .arg(r.missing)
            .arg(r.duplicates)
            .arg(r.cutShort));
    if (!r.ok) {
        say(r.message);
        return 1;
    }
    return 0;
}

QJsonObject clipJson(const SearchHit& h)
{
    QJsonObject o;
    o[QStringLiteral("path")] = h.absolutePath;
    o[QStringLiteral("hash")] = h.clip.hash;
    o[QStringLiteral("size")] = h.clip.size;
    // An undated clip keeps the "start" key with a null value, so each object has the same keys.
    o[QStringLiteral("start")] = h.clip.facts.startMs ? QJsonValue(wallText(*h.clip.facts.startMs)) : QJsonValue();
    o[QStringLiteral("length_ms")] = h.clip.facts.lengthMs;
    o[QStringLiteral("cameras")] = h.clip.facts.cameras;
    o[QStringLiteral("kind")] = h.clip.facts.kind;
    o[QStringLiteral("distance_m")] = qRound(h.clip.facts.distanceM);
    o[QStringLiteral("top_speed_kmh")] = h.clip.facts.topSpeedKmh;
    o[QStringLiteral("status")] = clipStatusName(h.clip.status);
    // A match without a position stays -1 here, whereas the text output leaves the position out.
    o[QStringLiteral("at_ms")] = h.atMs;
    return o;
}

} // namespace

// Import and index branch off first, then search and trips share the option parsing below. Each
// path checks its arguments before index.open(), so bad usage returns 2 without opening a
// database.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qb731-library"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QB731_VERSION));
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The clip library: import a card or folder (verified copies), index a folder, search, list trips."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("import, index, search or trips"));
    const QCommandLineOption library({ QStringLiteral("library") }, QStringLiteral("The library folder (default: local.ini)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption database({ QStringLiteral("database") },
                                      QStringLiteral("The index: sqlite, sqlite:FILE or postgresql:OPTIONS."),
                                      QStringLiteral("SETTING"));
    const QCommandLineOption from({ QStringLiteral("from") }, QStringLiteral("First day (yyyy-MM-dd)."), QStringLiteral("DAY"));
    const QCommandLineOption to({ QStringLiteral("to") }, QStringLiteral("Last day (yyyy-MM-dd)."), QStringLiteral("DAY"));
    const QCommandLineOption near({ QStringLiteral("near") }, QStringLiteral("A place, LAT,LON in degrees."),
                                  QStringLiteral("LAT,LON"));
    const QCommandLineOption radius({ QStringLiteral("radius") }, QStringLiteral("Around --near, in metres (default 200)."),
                                    QStringLiteral("M"), QStringLiteral("200"));
    const QCommandLineOption box({ QStringLiteral("box") }, QStringLiteral("An area, SOUTH,WEST,NORTH,EAST in degrees (west past east: across the 180th meridian)."),
                                 QStringLiteral("S,W,N,E"));
    const QCommandLineOption speed({ QStringLiteral("speed-above") }, QStringLiteral("Top speed above this, km/h."),
                                   QStringLiteral("KMH"));
    const QCommandLineOption event({ QStringLiteral("event") }, QStringLiteral("event, motion or jolt."), QStringLiteral("KIND"));
    const QCommandLineOption limit({ QStringLiteral("limit") }, QStringLiteral("At most this many clips (default 10000)."),
                                   QStringLiteral("N"), QStringLiteral("10000"));
    const QCommandLineOption bwlimit({ QStringLiteral("bwlimit") }, QStringLiteral("Import: read at most KB kilobytes a second."),
                                     QStringLiteral("KB"), QStringLiteral("0"));
    const QCommandLineOption json({ QStringLiteral("json") }, QStringLiteral("Answer in JSON."));
    parser.addOptions({ library, database, from, to, near, radius, box, speed, event, limit, bwlimit, json });
    // Handles --help and --version itself and ends the program there, so nothing after this line
    // runs for them.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usage(QStringLiteral("a command is needed"));
    const QString command = args.first();
    // Options given on the command line win over the stored settings.
    const QString folder = parser.isSet(library) ? parser.value(library) : storedLibraryFolder();
    LibraryIndex index(folder, parser.isSet(database) ? parser.value(database) : storedLibraryDatabase());

    if (command == QLatin1String("import") || command == QLatin1String("index")) {
        if (args.size() != 2)
            return usage(QStringLiteral("%1 takes one folder").arg(command));
        bool ok = false;
        // The option's default of "0" parses cleanly, so leaving --bwlimit out is no error.
        const qint64 kb = parser.value(bwlimit).toLongLong(&ok);
        if (!ok || kb < 0)
            return usage(QStringLiteral("--bwlimit takes kilobytes a second"));
        if (!index.open()) {
            say(index.errorString());
            return 1;
        }
        // A kilobyte is 1000 bytes here: --bwlimit 500 becomes 500000 bytes a second.
        return command == QLatin1String("import") ? runImport(index, args[1], kb * 1000) : runIndex(index, args[1]);
    }
    if (command != QLatin1String("search") && command != QLatin1String("trips"))
        return usage(QStringLiteral("%1: unknown command").arg(command));
    if (args.size() != 1)
        return usage(QStringLiteral("%1 takes options only").arg(command));

    LibraryQuery query;
    // Each pair holds pointers to an option and to the query field it fills, so one loop body
    // serves both ends. An option not given leaves its field unset, which means no bound on that
    // side.
    for (const auto& [option, day] : { std::pair{ &from, &query.fromDay }, std::pair{ &to, &query.toDay } }) {
        if (!parser.isSet(*option))
            continue;
        // A day that does not exist, such as 2023-02-30, comes back invalid and is refused like
        // any other bad text.
        const QDate d = QDate::fromString(parser.value(*option), Qt::ISODate);
        if (!d.isValid())
            return usage(QStringLiteral("%1: not a day (yyyy-MM-dd)").arg(parser.value(*option)));
        *day = d;
    }
    QVector<double> v;
    if (parser.isSet(near)) {
        bool ok = false;
        // The default applies when --radius is absent, so --near 52.5,13.4 alone asks for a circle
        // of 200 m. The radius is read only together with --near.
        const double r = parser.value(radius).toDouble(&ok);
        // parseNumbers has to stay first in the condition: v[0] and v[1] exist only once it has
        // succeeded.
        if (!parseNumbers(parser.value(near), 2, v) || qAbs(v[0]) > 90 || qAbs(v[1]) > 180)
            return usage(QStringLiteral("--near takes LAT,LON"));
        if (!ok || r <= 0 || r > 1e6)
            return usage(QStringLiteral("--radius takes metres up to 1000000"));
        query.near = PlaceCircle{ v[0], v[1], r };
    }
    if (parser.isSet(box)) {
        // West past east: the area crosses the 180th meridian.
        if (!parseNumbers(parser.value(box), 4, v) || v[0] > v[2] || qAbs(v[0]) > 90 || qAbs(v[2]) > 90 || qAbs(v[1]) > 180
            || qAbs(v[3]) > 180)
            return usage(QStringLiteral("--box takes SOUTH,WEST,NORTH,EAST in degrees with south <= north"
                                        " (west past east crosses the 180th meridian)"));
        // The order of the values must match the members of PlaceBox. For example -20,170,-10,-170
        // passes the checks and gives an area 20 degrees wide, from 170 east across the 180th
        // meridian to 170 west.
        query.box = PlaceBox{ v[0], v[1], v[2], v[3] };
    }
    if (parser.isSet(speed)) {
        bool ok = false;
        // A failed toInt stores 0 in the query, so ok must be checked before the query is used.
        // Fractions such as 80.5 are refused.
        query.speedAboveKmh = parser.value(speed).toInt(&ok);
        if (!ok)
            return usage(QStringLiteral("--speed-above takes km/h"));
    }
    if (parser.isSet(event)) {
        // An unknown name gives an empty optional, which in the query would mean "any clip"; hence
        // the check that follows.
        query.event = eventKindFromName(parser.value(event));
        if (!query.event)
            return usage(QStringLiteral("--event takes event, motion or jolt"));
    }
    bool limitOk = false;
    query.limit = parser.value(limit).toInt(&limitOk);
    if (!limitOk || query.limit <= 0)
        return usage(QStringLiteral("--limit takes a positive number"));
    if (!index.open()) {
        say(index.errorString());
        return 1;
    }

    if (command == QLatin1String("trips")) {
        const QVector<TripRecord> trips = index.trips(query.fromDay, query.toDay);
        QJsonArray list;
        // Text lines are written as the loop goes, while JSON is gathered and written once after
        // it, so no trips still gives a valid empty array.
        for (const TripRecord& t : trips) {
            if (parser.isSet(json)) {
                QJsonObject o;
                o[QStringLiteral("day")] = t.day.toString(Qt::ISODate);
                o[QStringLiteral("start")] = wallText(t.startMs);
                o[QStringLiteral("end")] = wallText(t.endMs);
                o[QStringLiteral("clips")] = t.clips;
                o[QStringLiteral("distance_m")] = qRound(t.distanceM);
                o[QStringLiteral("duration_ms")] = t.durationMs;
                o[QStringLiteral("top_speed_kmh")] = t.topSpeedKmh;
                o[QStringLiteral("events")] = t.events;
                list.append(o);
            } else {
                // QTime wraps at midnight, so the duration is capped at 86399999 ms: 5400000 shows
                // as 1:30:00, and 25 hours as 23:59:59 rather than 1:00:00. The cap also makes the
                // cast to int fit.
                out(QStringLiteral("%1  %2 clips  %3 km  %4  top %5 km/h  %6 events\n")
                        .arg(wallText(t.startMs))
                        .arg(t.clips)
                        .arg(t.distanceM / 1000.0, 0, 'f', 1)
                        .arg(QTime(0, 0).addMSecs(int(qMin<qint64>(t.durationMs, 86399999))).toString(QStringLiteral("h:mm:ss")))
                        .arg(t.topSpeedKmh)
                        .arg(t.events));
            }
        }
        if (parser.isSet(json))
            out(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
        return 0;
    }

    const QVector<SearchHit> hits = index.search(query);
    // An empty result can mean no match or a failed query; the error text tells them apart before
    // anything is printed.
    if (!index.errorString().isEmpty()) {
        say(index.errorString());
        return 1;
    }
    if (parser.isSet(json)) {
        QJsonArray list;
        for (const SearchHit& h : hits)
            list.append(clipJson(h));
        out(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented)));
        return 0;
    }
    for (const SearchHit& h : hits) {
        // The undated text is padded to the width of a date and time, keeping the columns aligned.
        // A position of 83500 ms prints as "at 83.5 s", 0 still prints, and -1 prints nothing. The
        // status appears only when it is not Ok.
        out(QStringLiteral("%1  %2  %3 km/h%4%5\n")
                .arg(h.clip.facts.startMs ? wallText(*h.clip.facts.startMs) : QStringLiteral("undated            "))
                .arg(h.absolutePath)
                .arg(h.clip.facts.topSpeedKmh)
                .arg(h.atMs >= 0 ? QStringLiteral("  at %1 s").arg(h.atMs / 1000.0, 0, 'f', 1) : QString())
                .arg(h.clip.status == ClipStatus::Ok ? QString() : QStringLiteral("  [%1]").arg(clipStatusName(h.clip.status))));
    }
    return 0;
}
