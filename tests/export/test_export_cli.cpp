// The qb731-export binary as a user runs it: exit codes and messages.
#include "export/output_file.h"
#include "export_clips.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gst/gst.h>
#include <sys/stat.h>

namespace W = TelemetryWriter;

namespace {
// Milliseconds since the epoch, with the clip's wall clock written as if it were UTC: 1364220309 s
// is 14:05:09 on that day. The file names REC_2013_03_25_14_05_09 must agree with it, because both
// go to clipWithTelemetry together.
constexpr qint64 start = 1364220309000ll; // 2013-03-25 14:05:09
// Nine hours less gives 05:05:09, the time that the tests expect wherever a zone of +09:00 or the
// fixes' own UTC applies.
constexpr qint64 utcStart = start - 9 * 3600 * 1000ll; // the same moment for a camera set to UTC+9

// Five fixes one second apart, for seconds 0 to 4 from utcStart. The rows of
// timesOfEachSource_data embed the same fixes in each layout, so their expected first time is
// always that of second 0.
QVector<W::GpsFix> utcFixes()
{
    QVector<W::GpsFix> fixes;
    for (int s = 0; s < 5; ++s)
        fixes.append(W::steadyFix(utcStart, s)); // wallMs is the UTC of the sentences
    return fixes;
}

// The first <time> of a GPX file.
QString firstTime(const QByteArray& gpx)
{
    // The 6 is the length of "<time>": the text starts 6 past the match and ends where the closing
    // tag begins. A file without any time gives a null string, which fails the comparison with an
    // expected time.
    const qsizetype at = gpx.indexOf("<time>");
    return at < 0 ? QString() : QString::fromUtf8(gpx.mid(at + 6, gpx.indexOf("</time>", at) - at - 6));
}
// The cell of `column` in the CSV row of clip time clipMs; empty when none.
QByteArray csvCell(const QByteArray& csv, qint64 clipMs, const QByteArray& column)
{
    // Cells are split at bare commas, with no handling of quotes, so a quoted comma in a row would
    // shift the cells after it.
    const QList<QByteArray> lines = csv.split('\n');
    qsizetype header = 0;
    while (header < lines.size() && !lines[header].startsWith("clip file,"))
        ++header;
    if (header == lines.size())
        return QByteArray();
    // An unknown column gives -1, which the loop below turns into an empty result.
    const int at = int(lines[header].split(',').indexOf(column));
    // The header and the lines before it are scanned too, but they do not match, since their
    // second cell is not the number clipMs. The first matching row wins. An empty result can mean
    // no row, no column or an empty cell, so a caller that compares two results should first check
    // that one is not empty.
    for (const QByteArray& line : lines) {
        const QList<QByteArray> cells = line.split(',');
        if (at >= 0 && cells.size() > at && cells.value(1) == QByteArray::number(clipMs))
            return cells[at];
    }
    return QByteArray();
}
} // namespace

// Each test starts the built binary as a separate process and judges it by exit code, standard
// output, standard error and the files it leaves. Qt Test calls initTestCase once before the rest,
// then runs each slot that has a _data partner once per row. The tests share the folder and the
// clip made in initTestCase, so none may alter the clip, and an output written there without
// --force needs a name that no other test uses.
class TestExportCli : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    QString clip;

    // Runs the tool to its end and returns its exit code. Standard output and standard error are
    // handed over only when the caller passes a place for them; environment entries have the form
    // NAME=value, as in the TZ of timesOfEachSource.
    int run(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr,
            const QStringList& environment = {})
    {
        // Starts at -1, a value that no test expects, so a run that never reports a code cannot
        // pass as a success.
        int code = -1;
        QByteArray o = runTool(QStringLiteral(QB731_EXPORT_EXE), args, &code, err, environment);
        if (out)
            *out = o;
        return code;
    }

private slots:
    void initTestCase()
    {
        // Checked first, because the clip and nearly every output path depend on this folder.
        QVERIFY(dir.isValid());
        clip = clipWithTelemetry(QDir(dir.path()), QStringLiteral("one_track.mp4"),
                                 QStringLiteral("REC_2013_03_25_14_05_09.mp4"), start, 5);
        // A file that exists before any run. Rows aim at it with -o and --evidence, and
        // badCommandLines checks after every row that it still reads "mine".
        QVERIFY(TelemetryWriter::writeFile(dir.filePath(QStringLiteral("taken.gpx")), "mine"));
    }

    // Code 2 stands for a command line that is wrong in itself, code 1 for a well-formed one that
    // fails on the files or folders it names. In the arguments "@clip" is the shared clip, "@name"
    // a path in the shared folder and "#name" a fixture; badCommandLines puts in the real paths.
    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString c = QStringLiteral("@clip");
        QTest::newRow("nothing") << QStringList{} << 2 << "no clip given";
        QTest::newRow("unknown option") << QStringList{"--bogus", c} << 2 << "Unknown option 'bogus'";
        QTest::newRow("unknown format") << QStringList{"--format", "xml", c} << 2 << "unknown format 'xml'";
        QTest::newRow("bad offset") << QStringList{"--utc-offset", "nine", c} << 2 << "--utc-offset wants";
        QTest::newRow("bad GPS shift") << QStringList{"--gps-shift", "soon", c} << 2 << "--gps-shift wants";
        // The value is a valid number, unlike "soon" above, but shifts are in seconds and 7200 of
        // them are two hours: the option also has a range.
        QTest::newRow("GPS shift of hours") << QStringList{"--gps-shift", "7200", c} << 2 << "--gps-shift wants";
        QTest::newRow("overlay alone") << QStringList{"--overlay", c} << 2 << "--overlay works with --segment only";
        QTest::newRow("segment without end") << QStringList{"--segment", "5", "-o", "@out.mp4", c} << 2 << "START-END";
        QTest::newRow("segment backwards") << QStringList{"--segment", "2-1", "-o", "@out.mp4", c} << 2
                                           << "the end must come after the start";
        // Seconds after a minute must stay below 60: 1:75 is refused, not read as 2:15.
        QTest::newRow("segment 1:75") << QStringList{"--segment", "1:75-2:00", "-o", "@out.mp4", c} << 2 << "START-END";
        QTest::newRow("segment without output") << QStringList{"--segment", "1-2", c} << 2 << "--segment needs -o";
        QTest::newRow("segment of two clips") << QStringList{"--segment", "1-2", "-o", "@out.mp4", c, c} << 2
                                              << "exactly one clip";
        QTest::newRow("segment with format") << QStringList{"--segment", "1-2", "--format", "gpx", "-o", "@out.mp4", c}
                                             << 2 << "--segment takes no";
        QTest::newRow("stats as gpx") << QStringList{"--stats", "--format", "gpx", c} << 2 << "--stats writes text or json";
        QTest::newRow("stats with segment") << QStringList{"--stats", "--segment", "1-2", "-o", "@out.mp4", c} << 2
                                            << "--segment takes no";
        QTest::newRow("not a clip") << QStringList{"#random.mp4"} << 1 << "not a clip";
        QTest::newRow("empty file") << QStringList{"#empty.mp4"} << 1 << "not a clip";
        QTest::newRow("no telemetry") << QStringList{"#two_tracks.mp4"} << 1 << "the clip has no telemetry";
        QTest::newRow("missing") << QStringList{"@nothing.mp4"} << 1 << "no such file";
        // The good clip comes first, yet the test also demands an empty standard output, so no
        // track of it may be written before the bad clip is found.
        QTest::newRow("one bad clip of two") << QStringList{c, "#random.mp4"} << 1 << "not a clip";
        QTest::newRow("output exists") << QStringList{"-o", "@taken.gpx", c} << 1 << "the file exists";
        // The clip is made 5 s long, so 6-8 starts after its end. The option itself is well formed
        // and only the clip shows the mistake, hence code 1 and not 2.
        QTest::newRow("segment outside") << QStringList{"--segment", "6-8", "-o", "@out.mp4", c} << 1
                                         << "lies outside the clip";
        QTest::newRow("segment of an AVI") << QStringList{"--segment", "0-1", "-o", "@out.mp4", "#mjpeg_pcm.avi"} << 1
                                           << "not an MP4 clip";
        QTest::newRow("folder missing") << QStringList{"--segment", "0-1", "-o", "@no/such/out.mp4", c} << 1
                                        << "no such folder";
        // 1 and 61 are the values just outside the two ends of the accepted range, so a limit that
        // is off by one shows up here.
        QTest::newRow("timelapse 1x") << QStringList{"--timelapse", "1", "-o", "@out.mp4", c} << 2 << "2 to 60";
        QTest::newRow("timelapse 61x") << QStringList{"--timelapse", "61", "-o", "@out.mp4", c} << 2 << "2 to 60";
        QTest::newRow("timelapse of words") << QStringList{"--timelapse", "fast", "-o", "@out.mp4", c} << 2 << "2 to 60";
        QTest::newRow("timelapse without output") << QStringList{"--timelapse", "5", c} << 2 << "--timelapse needs -o";
        QTest::newRow("timelapse joined") << QStringList{"--join", "--timelapse", "5", "-o", "@out.mp4", c} << 2
                                          << "--join takes no";
        QTest::newRow("timelapse of an AVI") << QStringList{"--timelapse", "5", "-o", "@out.mp4", "#mjpeg_pcm.avi"} << 1
                                             << "not an MP4 clip";
        QTest::newRow("evidence with -o") << QStringList{"--evidence", "@pkg", "-o", "@out.mp4", c} << 2
                                          << "--evidence takes a clip";
        QTest::newRow("evidence of two clips") << QStringList{"--evidence", "@pkg", c, c} << 2 << "exactly one clip";
        // Second 3 lies within the 5 s clip but after the segment's end at 2, so the moment is
        // held against the segment and not against the whole clip.
        QTest::newRow("moment outside") << QStringList{"--evidence", "@pkg", "--segment", "1-2", "--moment", "3", c} << 2
                                        << "--moment lies outside the segment";
        QTest::newRow("moment alone") << QStringList{"--moment", "3", c} << 2 << "--moment works with --evidence only";
        QTest::newRow("verify with a clip") << QStringList{"--verify", "@pkg", c} << 2 << "--verify takes the folder alone";
        QTest::newRow("verify nothing") << QStringList{"--verify", "@no-package"} << 1 << "no such folder";
        // A bare "@" becomes the shared folder itself, which exists but holds no package; the row
        // above covers a folder that does not exist.
        QTest::newRow("verify a plain folder") << QStringList{"--verify", "@"} << 1 << "not an evidence package";
        QTest::newRow("evidence into a file") << QStringList{"--evidence", "@taken.gpx", c} << 1
                                              << "exists and is not a folder";
        QTest::newRow("evidence of an AVI") << QStringList{"--evidence", "@pkg", "#mjpeg_pcm.avi"} << 1
                                            << "not an MP4 clip";
    }
    void badCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        // Only the row's fetched copy changes. "@clip" has to be tested before the general "@"
        // case, which would otherwise turn it into a file named "clip" in the folder.
        for (QString& a : args) {
            if (a == QLatin1String("@clip"))
                a = clip;
            else if (a.startsWith(QLatin1Char('@')))
                a = dir.filePath(a.mid(1));
            else if (a.startsWith(QLatin1Char('#')))
                a = fixtureClip(a.mid(1));
        }
        QByteArray out, err;
        QCOMPARE(run(args, &out, &err), code);
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
        // Errors belong on standard error alone, so that a script which redirects the output never
        // gets a message or half a track in it.
        QVERIFY(out.isEmpty());
        if (code == 1)
            QCOMPARE(err.count("qb731-export:"), 1); // one clear line
        // The folder is shared by all rows, so a file left by one failing command would make the
        // rows after it fail as well.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.mp4"))));
        QFile kept(dir.filePath(QStringLiteral("taken.gpx")));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
    }

    void helpAndVersion()
    {
        QByteArray out;
        // Asking for help or the version is a success with text on standard output, unlike an
        // empty command line, which gives code 2.
        QCOMPARE(run({"--help"}, &out), 0);
        QVERIFY(out.contains("--segment <start-end>"));
        QVERIFY(out.contains("--utc-offset <offset>"));
        QCOMPARE(run({"--version"}, &out), 0);
        QVERIFY(out.startsWith("qb731-export "));
    }

    void tracksToStandardOutputOrAFile()
    {
        QByteArray out;
        QCOMPARE(run({clip}, &out), 0);
        QVERIFY(out.contains("<gpx version=\"1.1\""));
        const QString kml = dir.filePath(QStringLiteral("route.kml"));
        // No format is given here, so the .kml suffix alone selects KML. There is no --force
        // either, so this run needs route.kml not to exist yet.
        QCOMPARE(run({"-o", kml, "--utc-offset", "+09:00", clip}, &out), 0);
        QFile f(kml);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("<kml"));
        // The clip's 14:05:09 less the given nine hours.
        QVERIFY(text.contains("<when>2013-03-25T05:05:09.000Z</when>"));
        // An explicit -f wins over the suffix: the file named .kml now holds CSV. Without --force
        // this second run would be refused, as in the "output exists" row.
        QCOMPARE(run({"-o", kml, "--force", "-f", "csv", clip}, &out), 0);
        // The file was read to its end above and has been written anew since, so it must be opened
        // again to see the new content from the start.
        f.close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("clip file,clip time (ms)"));
    }

    // --gps-shift moves the telemetry against the video: a fix recorded at t
    // is at clip time t + shift in every row and point, and so is its time.
    void gpsShiftMovesTheTelemetry()
    {
        const auto cell = csvCell;
        QByteArray plain, shifted, later;
        QCOMPARE(run({"-f", "csv", clip}, &plain), 0);
        QCOMPARE(run({"-f", "csv", "--gps-shift", "1", clip}, &shifted), 0);
        QCOMPARE(run({"-f", "csv", "--gps-shift=-1.5", clip}, &later), 0);
        // The reference value. It must not be empty, or the comparisons below could pass by
        // matching one empty cell with another.
        const QByteArray second1 = cell(plain, 1500, "latitude");
        QVERIFY2(!second1.isEmpty(), plain.left(600).constData());
        // 1500 + 1000 = 2500: the fix recorded at 1.5 s now belongs to 2.5 s of the video.
        QCOMPARE(cell(shifted, 2500, "latitude"), second1);
        // The other direction: 1500 - 1500 = 0, so the same fix moves to the very start of the
        // clip.
        QCOMPARE(cell(later, 0, "latitude"), cell(plain, 1500, "latitude"));
        // Clip time 500 would need a fix recorded at 500 - 1000 = -500 ms.
        QCOMPARE(cell(shifted, 500, "latitude"), QByteArray()); // before the telemetry begins

        QByteArray gpx, gpxShifted;
        QCOMPARE(run({"--utc-offset", "+09:00", clip}, &gpx), 0);
        QCOMPARE(run({"--utc-offset", "+09:00", "--gps-shift", "1", clip}, &gpxShifted), 0);
        QCOMPARE(firstTime(gpx), QStringLiteral("2013-03-25T05:05:09.000Z"));
        QCOMPARE(firstTime(gpxShifted), QStringLiteral("2013-03-25T05:05:10.000Z"));
    }

    // Two clips 6 s apart form a trip; one an hour later does not.
    void tripTakesTheClipsOfTheTrip()
    {
        // A folder of its own, because the clips beside the given one matter here and the shared
        // folder holds outputs of other tests.
        QTemporaryDir trip;
        const QDir d(trip.path());
        const QString a = clipWithTelemetry(d, QStringLiteral("one_track.mp4"), QStringLiteral("REC_2013_03_25_14_05_09.mp4"), start, 5);
        // The first clip runs from 14:05:09 for 5 s to 14:05:14, and this one starts at 14:05:20,
        // start + 11 s. It ends at 14:05:25, almost an hour before the third clip at 15:05:20,
        // start + 3611 s.
        clipWithTelemetry(d, QStringLiteral("one_track.mp4"), QStringLiteral("REC_2013_03_25_14_05_20.mp4"), start + 11000, 5);
        clipWithTelemetry(d, QStringLiteral("one_track.mp4"), QStringLiteral("REC_2013_03_25_15_05_20.mp4"), start + 3611000, 5);
        QByteArray out;
        QCOMPARE(run({"--trip", a}, &out), 0);
        // Each clip of the trip gives one segment of the track, so the two near clips give 2.
        // Without --trip the neighbours in the folder are ignored and the count is 1.
        QCOMPARE(out.count("<trkseg>"), 2);
        QCOMPARE(run({a}, &out), 0);
        QCOMPARE(out.count("<trkseg>"), 1);
    }

    // Where the fixes carry their own UTC date and time, those are the times,
    // whatever the machine's zone or --utc-offset; elsewhere the clip's wall
    // clock with the offset rule, also for names inside a daylight-saving gap.
    void timesOfEachSource_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("clip");   // the clip's bytes, or "avi" for a trailer AVI
        QTest::addColumn<QByteArray>("sidecar"); // beside it: "<ext>:<bytes>", or empty
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("note");
        const QString name = QStringLiteral("REC_2013_03_25_14_05_09.mp4");
        const QByteArray mp4 = W::skeletonMp4(4096);
        const QString gps = QStringLiteral("GPS fixes' own UTC");
        const QString utc = QStringLiteral("2013-03-25T05:05:09.000Z");
        // Two zones show that the machine's zone plays no part. If the tool fell back to the file
        // name's 14:05:09, the first time would be 14:05:09Z under UTC and 18:05:09Z under New
        // York's summer time, not the expected 05:05:09Z.
        for (const char* zone : {"UTC", "America/New_York"}) {
            const QString z = QString::fromLatin1(zone);
            QTest::addRow("freeGPS, %s", zone) << name << W::withFreeGps(mp4, utcFixes(), W::FreeGpsForm::Offset48, 1024)
                                               << QByteArray() << z << QStringList() << utc << gps;
            QTest::addRow("text track, %s", zone) << name << W::withNmeaTextTrack(mp4, utcFixes(), false) << QByteArray()
                                                  << z << QStringList() << utc << gps;
            QTest::addRow("GPX sidecar, %s", zone) << name << mp4 << ("gpx:" + W::gpxTrack(utcFixes())) << z
                                                   << QStringList() << utc << gps;
            QTest::addRow("NMEA sidecar, %s", zone) << name << mp4 << ("nmea:" + W::nmeaLog(utcFixes())) << z
                                                    << QStringList() << utc << gps;
        }
        // The fixes' UTC outranks even an explicit offset: applying -03:00 to the clip's 14:05:09
        // would give 17:05:09Z.
        QTest::newRow("freeGPS, --utc-offset") << name << W::withFreeGps(mp4, utcFixes(), W::FreeGpsForm::Offset48, 1024)
                                               << QByteArray() << "Europe/Berlin" << QStringList{"--utc-offset", "-03:00"}
                                               << utc << gps;
        // Clips of the camera's own clock: its wall time less the offset.
        const QString camera = QStringLiteral("camera records local wall-clock time");
        // Berlin is still on winter time on 25 March 2013, so 14:05:09 less one hour is 13:05:09Z.
        QTest::newRow("camera boxes, Berlin") << name << QByteArray("camera") << QByteArray() << "Europe/Berlin"
                                              << QStringList() << "2013-03-25T13:05:09.000Z" << camera;
        // The fixes passed in start at 05:05:09, yet the expected time is the name's 14:05:09: for
        // this layout the clip's wall clock counts.
        QTest::newRow("GPS records box, UTC") << name << W::withGpsRecordsBox(mp4, utcFixes(), utcStart) << QByteArray()
                                              << "UTC" << QStringList() << "2013-03-25T14:05:09.000Z" << camera;
        // Named inside the spring gap: the offset before the change, not +00:00.
        QTest::newRow("AVI in New York's gap") << "REC_2013_03_10_02_30_00.avi" << QByteArray("avi") << QByteArray()
                                               << "America/New_York" << QStringList() << "2013-03-10T07:30:00.000Z" << camera;
        // A given offset needs no zone rule, so the gap does not matter: 02:30 less nine hours is
        // 17:30 on the day before.
        QTest::newRow("AVI in the gap, --utc-offset")
            << "REC_2013_03_10_02_30_00.avi" << QByteArray("avi") << QByteArray() << "America/New_York"
            << QStringList{"--utc-offset", "+09:00"} << "2013-03-09T17:30:00.000Z" << "UTC offset +09:00 (given";
        // Berlin's gap is on 31 March, with +01:00 before the change, so 02:30 becomes 01:30Z. The
        // note must also name the offset and where it came from.
        QTest::newRow("GPS records box in Berlin's gap")
            << "REC_2013_03_31_02_30_00.mp4" << W::withGpsRecordsBox(mp4, utcFixes(), utcStart) << QByteArray()
            << "Europe/Berlin" << QStringList() << "2013-03-31T01:30:00.000Z" << "UTC offset +01:00 (this computer's";
        QTest::newRow("camera boxes in New York's gap")
            << "REC_2013_03_10_02_30_00.mp4" << QByteArray("camera gap") << QByteArray() << "America/New_York"
            << QStringList() << "2013-03-10T07:30:00.000Z" << "UTC offset -05:00";
    }
    void timesOfEachSource()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, clip);
        QFETCH(QByteArray, sidecar);
        QFETCH(QString, zone);
        QFETCH(QStringList, args);
        QFETCH(QString, first);
        QFETCH(QString, note);
        QTemporaryDir folder;
        const QDir d(folder.path());
        QString path = d.filePath(name);
        // "avi", "camera" and "camera gap" are markers for clips that have to be built on disk;
        // any other value is the clip's content and is written as it is.
        if (clip == "avi") {
            QVERIFY(QFile::copy(fixtureClip(QStringLiteral("mjpeg_pcm.avi")), path));
            // QFile::copy carries over the permissions of the source, so a read-only fixture would
            // give a read-only copy and the trailer could not be appended.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            QVector<W::TrailerRecord> records;
            for (int i = 0; i < 10; ++i)
                records.append({37.5 + i * 0.0001, 127.0, 40, 1, 2, 128});
            QVERIFY(W::appendToFile(path, W::aviTrailer(records)));
        } else if (clip.startsWith("camera")) {
            // The wall time has to agree with the clip's name, so the gap row needs its own value
            // instead of start.
            const qint64 wall = clip == "camera gap" ? 1362882600000ll : start; // 2013-03-10 02:30:00
            path = clipWithTelemetry(d, QStringLiteral("one_track.mp4"), name, wall, 5);
        } else {
            QVERIFY(W::writeFile(path, clip));
        }
        if (!sidecar.isEmpty()) {
            // Only the first colon separates the suffix from the content; the content may hold
            // further colons, as in its times.
            const qsizetype colon = sidecar.indexOf(':');
            // The sidecar gets the clip's name with its own suffix, such as
            // REC_2013_03_25_14_05_09.gpx, and lies in the same folder.
            QVERIFY(W::writeFile(d.filePath(QFileInfo(name).completeBaseName() + '.' + sidecar.left(colon)),
                                 sidecar.mid(colon + 1)));
        }
        QByteArray out, err;
        // TZ sets the zone for the child process alone, so the expected times hold on a machine in
        // any zone.
        QCOMPARE(run(args + QStringList{path}, &out, &err, {QStringLiteral("TZ=") + zone}), 0);
        QCOMPARE(firstTime(out), first);
        QVERIFY2(out.contains(note.toUtf8()), out.constData());
        // Every layout's GPX passes the GPX 1.1 schema.
        const QString gpx = d.filePath(QStringLiteral("out.gpx"));
        QVERIFY(W::writeFile(gpx, out));
        int valid = -1;
        QByteArray why;
        runTool(QStringLiteral("xmllint"), {"--noout", "--schema", QStringLiteral(QB731_GPX_SCHEMA), gpx}, &valid, &why);
        QVERIFY2(valid == 0, why.constData());
    }

    // A write that cannot succeed says which file and why, exit 1, and
    // leaves what was there: the old file, the device node, the pipe, the
    // file behind a link. --force replaces a link itself, never more.
    void writesThatFail_data()
    {
        QTest::addColumn<QString>("target"); // full:, readonly:, fifo:, link: <name>, or a path
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("full disk") << "full:route.gpx" << QStringList{"--force"} << 1 << "route.gpx: No space left on device";
        QTest::newRow("read-only disk") << "readonly:route.gpx" << QStringList{"--force"} << 1
                                        << "route.gpx: Read-only file system";
        QTest::newRow("/dev/full") << "/dev/full" << QStringList{"--force"} << 1 << "/dev/full: not a regular file";
        QTest::newRow("segment to /dev/full") << "/dev/full" << QStringList{"--force", "--segment", "1-2"} << 1
                                              << "/dev/full: not a regular file";
        // Nothing reads from this pipe, so an export that opened it for writing would block. The
        // refusal has to come before the open.
        QTest::newRow("a pipe") << "fifo:route.gpx" << QStringList{"--force"} << 1 << "route.gpx: not a regular file";
        QTest::newRow("a link") << "link:route.gpx" << QStringList{} << 1 << "route.gpx: a symbolic link";
        QTest::newRow("a link, forced") << "link:route.gpx" << QStringList{"--force"} << 0 << "";
    }
    void writesThatFail()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        // Made anew for every row, so a disk that one row filled or set read-only does not affect
        // the next. Rows that do not use it run even where it cannot be mounted.
        SmallDisk disk(256);
        QTemporaryDir folder;
        // A target without a colon, such as /dev/full, comes back whole, matches none of the kinds
        // below and is used as the path itself.
        const QString kind = target.section(QLatin1Char(':'), 0, 0);
        QString path = target;
        QString behind; // a file that must stay as it was
        if (kind == QLatin1String("full") || kind == QLatin1String("readonly")) {
            if (!disk.isMounted())
                QSKIP("a tmpfs cannot be mounted here (not root)");
            path = disk.filePath(target.section(QLatin1Char(':'), 1));
            // The old file must be written before the disk is filled or made read-only, since
            // afterwards that is no longer possible.
            QVERIFY(W::writeFile(path, "mine"));
            behind = path;
            if (kind == QLatin1String("full"))
                disk.fill();
            else
                QVERIFY(disk.setReadOnly());
        } else if (kind == QLatin1String("fifo")) {
            path = folder.filePath(target.section(QLatin1Char(':'), 1));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("link")) {
            path = folder.filePath(target.section(QLatin1Char(':'), 1));
            behind = folder.filePath(QStringLiteral("precious.txt"));
            QVERIFY(W::writeFile(behind, "mine"));
            QVERIFY(QFile::link(behind, path));
        }
        // Taken before the run, so that a failing export can be shown to leave the same kind of
        // entry at the path: a pipe stays a pipe and a link stays a link.
        const OutputFile::Entry before = OutputFile::entryAt(path);
        QByteArray out, err;
        QCOMPARE(run(args + QStringList{"-o", path, clip}, &out, &err), code);
        if (code != 0) {
            QVERIFY2(err.contains(message.toUtf8()), err.constData());
            QCOMPARE(err.count("qb731-export:"), 1);
            QCOMPARE(OutputFile::entryAt(path), before);
        } else {
            QCOMPARE(OutputFile::entryAt(path), OutputFile::Entry::File); // the link itself replaced
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY(written.readAll().contains("<gpx"));
        }
        // This holds for the forced link too, where the export succeeds: the new track must take
        // the link's place and not be written through it into precious.txt.
        if (!behind.isEmpty()) {
            QFile kept(behind);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("mine"));
            // No temporary file is left beside it.
            const QStringList entries = QDir(QFileInfo(behind).path()).entryList(QDir::Files | QDir::Hidden);
            // QDir::Files leaves out "." and "..", so a name that starts with a dot here can only
            // be a leftover file.
            QCOMPARE(entries.filter(QRegularExpression(QStringLiteral("^\\."))), QStringList());
        }
        // Any entry beside the device whose name contains "full", hidden ones included, would be a
        // leftover in /dev.
        QVERIFY(QDir(QStringLiteral("/dev")).entryList({QStringLiteral("*full*")}, QDir::AllEntries | QDir::System | QDir::Hidden)
                == QStringList{QStringLiteral("full")});
    }

    // Standard output that cannot be written: exit 1 and the reason.
    void standardOutputThatFails()
    {
        QProcess p;
        // Every write to this device fails with "No space left on device". Buffered output may
        // reach it only at the last flush, so the tool has to notice a failure there as well.
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(QB731_EXPORT_EXE), {clip});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("qb731-export: standard output: No space left on device"), err.constData());
    }

    void segmentToAFile()
    {
        const QString piece = dir.filePath(QStringLiteral("piece.mp4"));
        QByteArray err;
        QCOMPARE(run({"--segment", "0:01.5-3", "-o", piece, clip}, nullptr, &err), 0);
        QVERIFY2(!err.contains("qb731-export:"), err.constData()); // (a sanitizer build adds its own lines)
        // Asks an independent program whether the piece is a readable file with a video stream.
        QVERIFY(runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv", piece})
                    .contains("video"));

        // With the GPS 1 s later, the piece (cut at the key frame of 1 s)
        // carries the telemetry one second earlier at each of its moments.
        const QString shifted = dir.filePath(QStringLiteral("shifted.mp4"));
        QCOMPARE(run({"--segment", "0:01.5-3", "--gps-shift", "1", "-o", shifted, clip}, nullptr, &err), 0);
        QByteArray plainCsv, shiftedCsv;
        QCOMPARE(run({"-f", "csv", piece}, &plainCsv), 0);
        QCOMPARE(run({"-f", "csv", shifted}, &shiftedCsv), 0);
        // The piece starts at 1 s of the clip, so its 500 ms is the clip's 1500 ms.
        const QByteArray before = csvCell(plainCsv, 500, "latitude");
        QVERIFY2(!before.isEmpty(), plainCsv.left(600).constData());
        // 1500 ms of the shifted piece is 2500 ms of the clip, and less the shift of 1 s that is
        // again the fix recorded at 1500 ms.
        QCOMPARE(csvCell(shiftedCsv, 1500, "latitude"), before);
        // At 500 ms the shifted piece must differ, or a shift that was ignored could go unnoticed.
        QVERIFY(csvCell(shiftedCsv, 500, "latitude") != before);
    }

    // A machine without one of the overlay's plugin packages: the export says
    // which package to install, and writes nothing.
    void missingPluginNamesItsPackage_data()
    {
        QTest::addColumn<QString>("plugin");
        QTest::addColumn<QString>("named");
        QTest::newRow("no video scaler") << "libgstvideoconvertscale.so" << "videoscale (gstreamer1.0-plugins-base)";
        QTest::newRow("no app source") << "libgstapp.so" << "appsrc (gstreamer1.0-plugins-base)";
    }
    void missingPluginNamesItsPackage()
    {
        QFETCH(QString, plugin);
        QFETCH(QString, named);
        // GStreamer is started in the test process only to learn where the system keeps its
        // plugins: the folder of the file that holds coreelements.
        gst_init(nullptr, nullptr);
        GstPlugin* core = gst_registry_find_plugin(gst_registry_get(), "coreelements");
        QVERIFY(core);
        const QDir system = QFileInfo(QString::fromLocal8Bit(gst_plugin_get_filename(core))).absoluteDir();
        // The lookup returned a reference that the caller has to release; the file name was copied
        // into the QDir before this.
        gst_object_unref(core);
        // If the system has no file of this name, leaving it out would change nothing and the row
        // would prove nothing.
        QVERIFY2(system.exists(plugin), qPrintable(system.filePath(plugin)));
        // The system's plugins, less one, and a registry of their own.
        QTemporaryDir machine;
        QVERIFY(QDir(machine.path()).mkdir(QStringLiteral("plugins")));
        for (const QString& name : system.entryList({QStringLiteral("*.so")}, QDir::Files)) {
            if (name != plugin)
                QVERIFY(QFile::link(system.filePath(name), machine.filePath(QStringLiteral("plugins/") + name)));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This path takes the place of the default system folder. The separate registry keeps the
        // child from using a cached list that still names the missing plugin, and keeps the user's
        // own cache unchanged.
        env.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), machine.filePath(QStringLiteral("plugins")));
        env.insert(QStringLiteral("GST_REGISTRY_1_0"), machine.filePath(QStringLiteral("registry.bin")));
        // Both variables add further folders to the search, through which the missing plugin could
        // still be found.
        env.remove(QStringLiteral("GST_PLUGIN_PATH"));
        env.remove(QStringLiteral("GST_PLUGIN_PATH_1_0"));
        const QString out = machine.filePath(QStringLiteral("out.mp4"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QB731_EXPORT_EXE), {"--segment", "0-1", "--overlay", "-o", out, clip});
        // The registry file does not exist yet, so this run has to scan every plugin first, hence
        // the longer limit.
        QVERIFY(p.waitForFinished(120000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(named.toUtf8()), err.constData());
        // Hidden files are listed as well, because a partial output matching .*.part starts with a
        // dot and would otherwise be missed.
        QCOMPARE(QDir(machine.path()).entryList({QStringLiteral("*.mp4"), QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }
};

// Sets up a QCoreApplication, which QProcess needs, without a display. The class with Q_OBJECT is
// defined in a .cpp file, so its generated moc code has to be included below.
QTEST_GUILESS_MAIN(TestExportCli)
#include "test_export_cli.moc"
