// The index and the searches on a library imported from the fixture card,
// whose answers are known: trips with their figures, each search kind and a
// combination, `index` of a folder filled by other means (incremental,
// damaged and deleted files marked), and the command line's text and JSON.
#include "library_card.h"
#include "library/card_import.h"
#include "library/folder_index.h"
#include "library/library_index.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>


using namespace LibraryCard;

// Checks one library, filled once from the fixture card, through direct calls to the index and
// then through the command-line program. Qt Test runs the slots in the order they are declared,
// and they share state: `initTestCase` fills `index`, and the reading tests and the command-line
// test rely on its contents. With a test database named, the libraries share that database, so the
// folder test wipes the card's library and rebuilds it at its end, and the meridian test, which
// wipes it for good, has to stay last. The `_data` slots supply the rows that the slot of the same
// name fetches one by one.
class TestLibrarySearch : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString card() const { return tmp.filePath(QStringLiteral("card")); }
    QString library() const { return tmp.filePath(QStringLiteral("library")); }
    // Members are destroyed in reverse order, so both libraries go before `tmp` deletes the
    // folders they work in. Keep them declared after it.
    std::unique_ptr<LibraryIndex> index;
    std::unique_ptr<LibraryIndex> far; // clips on both sides of the 180th meridian

    // Gives the options that go before the subcommand. The database is passed on only when one is
    // named, so the program opens the same library as the test's own index.
    QStringList commandLine(const QString& libraryFolder) const
    {
        QStringList base{ QStringLiteral("--library"), libraryFolder };
        if (!testDatabase().isEmpty())
            base << QStringLiteral("--database") << testDatabase();
        return base;
    }

    // Keeps the order of the hits and any repeats, so comparing with an expected list also checks
    // sorting and that a clip comes back once, however many of its fixes match.
    static QStringList namesOf(const QVector<SearchHit>& hits)
    {
        QStringList names;
        for (const SearchHit& h : hits)
            names << QFileInfo(h.absolutePath).fileName();
        return names;
    }

private slots:
    // A skip or a failure here keeps the other slots from running, so they need not check that
    // `index` exists. The reset comes before the library is opened, because a named database may
    // still hold tables from an earlier run.
    void initTestCase()
    {
        // The database setting may hold `skip:` and a reason in place of a database; `mid(5)` cuts
        // off those five characters and leaves the reason to report.
        if (testDatabase().startsWith(QLatin1String("skip:")))
            QSKIP(qPrintable(testDatabase().mid(5)));
        QVERIFY(resetDatabase(testDatabase()));
        makeCard(card());
        index = std::make_unique<LibraryIndex>(library(), testDatabase());
        QVERIFY2(index->open(), qPrintable(index->errorString()));
        QCOMPARE(CardImport(*index).run(card()).stop, ImportStop::Completed);
    }

    void recordsHoldTheClipsFacts()
    {
        // Paths are relative to the library folder: the import files a clip under its year and
        // day, and one without a known day under `undated`.
        const std::optional<ClipRecord> event = index->clipAtPath(QStringLiteral("2024/2024-05-17/EVS_2024_05_17_08_00_40.mp4"));
        QVERIFY(event);
        QCOMPARE(event->facts.cameras, 2);
        QCOMPARE(event->facts.kind, 2);
        // The length comes from the video itself, so it may be up to 100 ms off the nominal 5 s.
        QVERIFY(qAbs(event->facts.lengthMs - 5000) < 100);
        QCOMPARE(event->facts.topSpeedKmh, 54);
        QCOMPARE(index->clipAtPath(QStringLiteral("undated/DRIVE.avi"))->facts.cameras, 1);
        QVERIFY(!index->clipAtPath(QStringLiteral("undated/DRIVE.avi"))->facts.startMs);
        // Five fixes a clip with positions, none for the two without.
        QCOMPARE(index->fixCount(), qint64(6 * 5));
    }

    // Distance and duration treat the pauses between clips differently. The first trip's distance
    // is 3 clips of about 71 m, some 212 m, although the first gap alone is 370 m, so only
    // movement inside clips counts. Its duration does include the pauses: 90 s to the start of the
    // last clip plus that clip's 5 s gives 95000 ms.
    void tripsByDayWithTheirFigures()
    {
        const QVector<TripRecord> trips = index->trips();
        QCOMPARE(trips.size(), 3);
        const QDate days[] = { QDate(2024, 5, 17), QDate(2024, 5, 18), QDate(2024, 6, 1) };
        const int clipsPer[] = { 3, 2, 2 };
        const int top[] = { 74, 135, 44 };
        // The first trip's 2 both come from the EVS clip, which the searches below find as an
        // event clip and as a jolt. The second trip's 1 is the jolt in its 18:01 clip.
        const int events[] = { 2, 1, 0 };
        // Four steps of 0.0002 degrees east a clip.
        const double stepM = greatCircleM(37.5, 127.0, 37.5, 127.0008);
        // The June trip has two clips but the distance of one, since only the clip with a sidecar
        // has positions.
        const double distance[] = { 3 * stepM, 2 * greatCircleM(35.1, 129.04, 35.1, 129.0408),
                                    greatCircleM(36.35, 127.38, 36.35, 127.3808) };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(trips[i].day, days[i]);
            QCOMPARE(trips[i].clips, clipsPer[i]);
            QCOMPARE(trips[i].topSpeedKmh, top[i]);
            QCOMPARE(trips[i].events, events[i]);
            QVERIFY2(qAbs(trips[i].distanceM - distance[i]) < 1.0, qPrintable(QString::number(trips[i].distanceM)));
        }
        // 08:00:00 to the end of the clip at 08:01:30.
        QVERIFY(qAbs(trips[0].durationMs - 95000) < 200);
        QCOMPARE(index->clipsOfTrip(trips[1].id).size(), 2);
        // Only 18 May lies in this range: the 17th falls before the first bound, and June after
        // the last.
        QCOMPARE(index->trips(QDate(2024, 5, 18), QDate(2024, 5, 31)).size(), 1);
    }

    // Values are streamed in the order of the columns and must have their types, so a new column
    // needs a value in every row and a matching QFETCH. An empty string or list, or a speed of -1,
    // leaves that filter out of the query.
    void searchFindsTheKnownClips_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QList<double>>("near");   // lat, lon, radius
        QTest::addColumn<QList<double>>("box");    // south, west, north, east
        QTest::addColumn<int>("speedAbove");       // -1: none
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("atMs");             // of the first hit; -2: not checked
        const QList<double> none;
        // The same day as both bounds returns that day's clips, so both ends of the range are
        // inclusive.
        QTest::newRow("one day") << "2024-05-18" << "2024-05-18" << none << none << -1 << QString()
                                 << QStringList{ "REC_2024_05_18_18_00_00.mp4", "REC_2024_05_18_18_01_00.mp4" } << -2;
        // Expected names stand in order of recording time, not of name: the EVS clip of 08:00:40
        // comes between the two REC clips of 08:00:00 and 08:01:30.
        QTest::newRow("date range") << "2024-05-17" << "2024-05-31" << none << none << -1 << QString()
                                    << QStringList{ "REC_2024_05_17_08_00_00.mp4", "EVS_2024_05_17_08_00_40.mp4",
                                                    "REC_2024_05_17_08_01_30.mp4", "REC_2024_05_18_18_00_00.mp4",
                                                    "REC_2024_05_18_18_01_00.mp4" }
                                    << -2;
        // With no last day the range is open, yet the undated clip stays out: a clip without a day
        // meets no day bound.
        QTest::newRow("from a day on") << "2024-06-01" << QString() << none << none << -1 << QString()
                                       << QStringList{ "REC_2024_06_01_12_00_00.mp4", "REC_2024_06_01_12_00_30.mp4" } << -2;
        // The event clip starts 370 m east of the first clip's last fix.
        QTest::newRow("place, small radius") << QString() << QString() << QList<double>{ 37.5, 127.005, 300 } << none << -1
                                             << QString() << QStringList{ "EVS_2024_05_17_08_00_40.mp4" } << 0;
        // The moment reported is that of the matching fix, not the start of the clip. Fixes lie
        // about 17.6 m apart here, so a radius of 8 m can take in only one of them, the one at 3
        // s.
        QTest::newRow("place, later in the clip") << QString() << QString() << QList<double>{ 37.5, 127.0106, 8 } << none
                                                  << -1 << QString() << QStringList{ "REC_2024_05_17_08_01_30.mp4" } << 3000;
        // The same centre as the small radius, now reaching the first clip, whose last fix is 370
        // m away.
        QTest::newRow("place, larger radius") << QString() << QString() << QList<double>{ 37.5, 127.005, 1000 } << none << -1
                                              << QString()
                                              << QStringList{ "REC_2024_05_17_08_00_00.mp4", "EVS_2024_05_17_08_00_40.mp4",
                                                              "REC_2024_05_17_08_01_30.mp4" }
                                              << -2;
        QTest::newRow("place from a sidecar") << QString() << QString() << QList<double>{ 36.35, 127.38, 50 } << none << -1
                                              << QString() << QStringList{ "REC_2024_06_01_12_00_30.mp4" } << 0;
        // A row that expects no hits must have -2 as its moment, because the test reads the moment
        // from the first hit.
        QTest::newRow("nowhere") << QString() << QString() << QList<double>{ 10.0, 10.0, 5000 } << none << -1 << QString()
                                 << QStringList{} << -2;
        QTest::newRow("visible area") << QString() << QString() << none << QList<double>{ 35.0, 129.0, 35.2, 129.045 } << -1
                                      << QString() << QStringList{ "REC_2024_05_18_18_00_00.mp4" } << 0;
        QTest::newRow("speed above") << QString() << QString() << none << none << 120 << QString()
                                     << QStringList{ "REC_2024_05_18_18_00_00.mp4", "REC_2024_05_18_18_01_00.mp4" } << 4000;
        // The second clip's top speed is 135, so it alone passes 130. The first passes 120 but not
        // 130.
        QTest::newRow("speed above, fewer") << QString() << QString() << none << none << 130 << QString()
                                            << QStringList{ "REC_2024_05_18_18_01_00.mp4" } << 4000;
        QTest::newRow("event clip") << QString() << QString() << none << none << -1 << "event"
                                    << QStringList{ "EVS_2024_05_17_08_00_40.mp4" } << 0;
        QTest::newRow("jolt") << QString() << QString() << none << none << -1 << "jolt"
                              << QStringList{ "EVS_2024_05_17_08_00_40.mp4", "REC_2024_05_18_18_01_00.mp4" } << 2500;
        // A valid kind that no clip has gives an empty result without an error.
        QTest::newRow("motion, none") << QString() << QString() << none << none << -1 << "motion" << QStringList{} << -2;
        // Filters narrow each other: the jolt search alone also finds the EVS clip of 17 May,
        // which the day removes here.
        QTest::newRow("day and jolt") << "2024-05-18" << "2024-05-18" << none << none << -1 << "jolt"
                                      << QStringList{ "REC_2024_05_18_18_01_00.mp4" } << 2500;
        // Each filter alone would let more through. The box holds all three clips of 17 May, of
        // which only the last goes over 72 (its top is 74), while the faster clips of 18 May lie
        // south of the box at latitude 35.1.
        QTest::newRow("area and speed") << QString() << QString() << none << QList<double>{ 37.0, 126.0, 38.0, 128.0 } << 72
                                        << QString() << QStringList{ "REC_2024_05_17_08_01_30.mp4" } << -2;
    }

    void searchFindsTheKnownClips()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QList<double>, near);
        QFETCH(QList<double>, box);
        QFETCH(int, speedAbove);
        QFETCH(QString, event);
        QFETCH(QStringList, expected);
        QFETCH(int, atMs);
        LibraryQuery q;
        if (!from.isEmpty())
            q.fromDay = QDate::fromString(from, Qt::ISODate);
        if (!to.isEmpty())
            q.toDay = QDate::fromString(to, Qt::ISODate);
        if (!near.isEmpty())
            q.near = PlaceCircle{ near[0], near[1], near[2] };
        if (!box.isEmpty())
            q.box = PlaceBox{ box[0], box[1], box[2], box[3] };
        if (speedAbove >= 0)
            q.speedAboveKmh = speedAbove;
        if (!event.isEmpty())
            q.event = eventKindFromName(event);
        const QVector<SearchHit> hits = index->search(q);
        // Checked before the names, because a search that failed and returned nothing would
        // otherwise pass the rows that expect no hits.
        QVERIFY2(index->errorString().isEmpty(), qPrintable(index->errorString()));
        QCOMPARE(namesOf(hits), expected);
        if (atMs != -2)
            QCOMPARE(hits.first().atMs, atMs);
    }

    void radiusSearchesMeasureOnTheSpheroidWherePostgisIs()
    {
        if (!index->isPostgres())
            QSKIP("SQLite: the R*Tree serves every place search");
        // Uses the index's own connection, so the queries below look at the very database the
        // library works in.
        QSqlQuery q(QSqlDatabase::database(index->connectionName()));
        // Asks what the server could install, not what this database has installed, so a library
        // that failed to set up PostGIS where it is on offer fails the next check instead of being
        // skipped.
        QVERIFY(q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_available_extensions WHERE name = 'postgis')")) && q.next());
        if (!q.value(0).toBool())
            QSKIP("the server has no PostGIS (Debian package postgresql-15-postgis-3)");
        // A role that may not create extensions keeps the plain points; the
        // searches above ran on them.
        const bool plain = qEnvironmentVariable("QB731_TEST_ROLE") == QLatin1String("qb731plain");
        QCOMPARE(index->usesGeography(), !plain);
        if (plain)
            return;
        // `count(geog)` leaves out nulls, so 30 in both counts means that each fix has its point.
        // The greatest difference, in degrees, also catches swapped coordinates: X must be the
        // longitude and Y the latitude. The lambda runs the query anew at each call, so it sees
        // what another connection has changed.
        const auto everyFixPlaced = [&q] {
            return q.exec(QStringLiteral("SELECT count(*), count(geog), max(abs(ST_Y(geog::geometry) - lat) + abs(ST_X(geog::geometry) - lon))"
                                         " FROM fixes"))
                   && q.next() && q.value(0).toInt() == 6 * 5 && q.value(1).toInt() == 6 * 5 && q.value(2).toDouble() < 1e-9;
        };
        QVERIFY(everyFixPlaced());
        // A library made before PostGIS came gets its points when it is next opened.
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE fixes DROP COLUMN geog")));
        // A second library object on the same folder and database, since the points are added on
        // opening and `index` is already open.
        LibraryIndex again(library(), testDatabase());
        QVERIFY2(again.open(), qPrintable(again.errorString()));
        QVERIFY(again.usesGeography());
        QVERIFY(everyFixPlaced());
        LibraryQuery near;
        near.near = PlaceCircle{ 37.5, 127.005, 300 };
        // The 300 m search from the table must give the same clip on the points that were just
        // rebuilt.
        QCOMPARE(namesOf(again.search(near)), QStringList{ "EVS_2024_05_17_08_00_40.mp4" });
    }

    void indexOfAFolderIsIncrementalAndMarksWhatWent()
    {
        // A folder filled by hand: the card's clips copied flat.
        const QString folder = tmp.filePath(QStringLiteral("by-hand"));
        // `QFile::copy` does not create folders, so the target has to exist first.
        QDir().mkpath(folder);
        for (const CardClip& c : clips()) {
            QVERIFY(QFile::copy(QDir(card()).filePath(QLatin1String(c.folder) + QLatin1Char('/') + QLatin1String(c.name)),
                                QDir(folder).filePath(QStringLiteral("copy_") + QLatin1String(c.name))));
        }
        // Another library, so the card's clips are new to it.
        const QString otherLibrary = tmp.filePath(QStringLiteral("other"));
        // A separate folder is not enough when a database is named, as the card's library sits in
        // that same database. From here until it is rebuilt at the end, `index` must not be used.
        if (!testDatabase().isEmpty())
            QVERIFY(resetDatabase(testDatabase()));
        // Handed over without a call to `open()`: `indexFolder` has to cope with a library that is
        // not open yet.
        LibraryIndex other(otherLibrary, testDatabase());
        FolderIndexResult r = indexFolder(other, folder);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.added, int(clips().size()));
        QCOMPARE(other.clipCount(), qint64(clips().size()));
        // The names keep no camera time; the camera's telemetry in the files'
        // headers does, so the days of May make their trips again (June's
        // clips hold none: one has no telemetry, the other a sidecar only).
        QCOMPARE(other.trips().size(), 2);

        r = indexFolder(other, folder);
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(r.added, 0);
        QCOMPARE(r.damaged + r.missing + r.duplicates, 0);
        QCOMPARE(r.unchanged, int(clips().size()));

        // Bytes changed under the same size and time are not read again...
        const QString changed = QDir(folder).filePath(QStringLiteral("copy_REC_2024_05_18_18_00_00.mp4"));
        // Taken before the write, which moves the file's time.
        const QDateTime mtime = QFileInfo(changed).lastModified();
        {
            // `ReadWrite` does not truncate, so four bytes replaced at offset 100 leave the size
            // as it was. The block closes the file, and so flushes it, before the old time is put
            // back; a later flush would move the time again.
            QFile f(changed);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(100);
            f.write("XXXX");
        }
        // Qt sets a file's time only through an open file. Nothing is written here, so closing it
        // leaves the new time alone.
        const auto setTime = [&](const QDateTime& t) {
            QFile f(changed);
            return f.open(QIODevice::ReadWrite) && f.setFileTime(t, QFileDevice::FileModificationTime);
        };
        QVERIFY(setTime(mtime));
        r = indexFolder(other, folder);
        QCOMPARE(r.unchanged, int(clips().size()));
        QCOMPARE(r.damaged, 0);
        // ...a new time makes it read, and it no longer matches: damaged.
        QVERIFY(setTime(mtime.addSecs(10)));
        r = indexFolder(other, folder);
        QCOMPARE(r.damaged, 1);
        // A deleted file is marked missing.
        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("copy_DRIVE.avi"))));
        r = indexFolder(other, folder);
        QCOMPARE(r.missing, 1);

        // A recording the camera could not finish is cut short, not damaged.
        {
            // The first half of a sound clip's bytes under a new name stands for the unfinished
            // recording. The name is new to the library, so the file counts both as added and as
            // cut short.
            QFile whole(QDir(folder).filePath(QStringLiteral("copy_REC_2024_05_17_08_00_00.mp4")));
            QFile cut(QDir(folder).filePath(QStringLiteral("copy_REC_2024_05_17_09_00_00.mp4")));
            QVERIFY(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
            QVERIFY(cut.write(whole.readAll().left(whole.size() / 2)) > 0);
        }
        r = indexFolder(other, folder);
        QCOMPARE(r.added, 1);
        QCOMPARE(r.cutShort, 1);
        // The counts tell what this run found, not the state of the library: the clip changed
        // above was counted in an earlier run and is not counted again, though its status below is
        // still `Damaged`.
        QCOMPARE(r.damaged, 0);

        // All stay in the results, with what became of them.
        LibraryQuery everything;
        // An empty query has no filters and returns every clip, the missing one included. File
        // names can serve as keys because all the clips lie in one flat folder, so the map ends
        // with one entry for each clip plus the cut one.
        QMap<QString, ClipStatus> status;
        for (const SearchHit& h : other.search(everything))
            status.insert(QFileInfo(h.absolutePath).fileName(), h.clip.status);
        QCOMPARE(status.size(), int(clips().size()) + 1);
        QCOMPARE(status.value(QStringLiteral("copy_REC_2024_05_17_09_00_00.mp4")), ClipStatus::CutShort);
        QCOMPARE(status.value(QStringLiteral("copy_REC_2024_05_18_18_00_00.mp4")), ClipStatus::Damaged);
        QCOMPARE(status.value(QStringLiteral("copy_DRIVE.avi")), ClipStatus::Missing);
        QCOMPARE(status.value(QStringLiteral("copy_REC_2024_05_17_08_00_00.mp4")), ClipStatus::Ok);
        if (!testDatabase().isEmpty()) {
            // The shared database held the card's library: bring it back.
            QVERIFY(resetDatabase(testDatabase()));
            // The import's files are still in the library folder, so indexing that folder restores
            // the records without the card. The command-line test that follows needs them.
            index = std::make_unique<LibraryIndex>(library(), testDatabase());
            QCOMPARE(indexFolder(*index, library()).added, int(clips().size()));
        }
    }

    void commandLineSearchAndTrips()
    {
        // The program runs as a process of its own and sees only what is stored on disk or in the
        // database, not what `index` holds in memory.
        const QStringList base = commandLine(library());
        QProcess p;
        p.start(QStringLiteral(QB731_LIBRARY_EXE),
                QStringList(base) << QStringLiteral("search") << QStringLiteral("--near") << QStringLiteral("37.5,127.005")
                                  << QStringLiteral("--radius") << QStringLiteral("300") << QStringLiteral("--json"));
        // Also false when the program could not be started, so a wrong path to it fails here and
        // not in the parsing below.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonArray hits = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
        QCOMPARE(hits.size(), 1);
        QVERIFY(hits[0].toObject()[QStringLiteral("path")].toString().endsWith(QLatin1String("/EVS_2024_05_17_08_00_40.mp4")));
        QCOMPARE(hits[0].toObject()[QStringLiteral("cameras")].toInt(), 2);
        QCOMPARE(hits[0].toObject()[QStringLiteral("status")].toString(), QStringLiteral("ok"));

        p.start(QStringLiteral(QB731_LIBRARY_EXE), QStringList(base) << QStringLiteral("search") << QStringLiteral("--speed-above")
                                                                     << QStringLiteral("130"));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // The same hit as in the "speed above, fewer" row: its moment of 4000 ms is printed as 4.0
        // s.
        QVERIFY2(text.startsWith(QStringLiteral("2024-05-18 18:01:00  ")) && text.contains(QLatin1String("135 km/h  at 4.0 s")),
                 qPrintable(text));

        p.start(QStringLiteral(QB731_LIBRARY_EXE), QStringList(base) << QStringLiteral("trips"));
        QVERIFY(p.waitForFinished(30000));
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // Worked out from the fixture: two clips of about 73 m make 146 m, printed as 0.1 km, and
        // 60 s between the two starts plus the last clip's 5 s make 0:01:05.
        QVERIFY2(lines[1].startsWith(QStringLiteral("2024-05-18 18:00:00  2 clips  0.1 km  0:01:05  top 135 km/h  1 events")),
                 qPrintable(lines[1]));

        // Bad input is told, not guessed at.
        for (const QStringList& bad : { QStringList{ "search", "--near", "91,0" }, QStringList{ "search", "--event", "crash" },
                                        QStringList{ "search", "--from", "2024-13-01" }, QStringList{ "search", "--box", "38,126,37,128" },
                                        QStringList{ "frobnicate" } }) {
            // In turn: a latitude beyond 90, an unknown event kind, a month 13, a box whose south
            // lies above its north, and an unknown command. West greater than east is no such
            // error; it means a box across the 180th meridian.
            p.start(QStringLiteral(QB731_LIBRARY_EXE), QStringList(base) << bad);
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 2);
        }
    }

    // Last: on PostgreSQL its library takes the shared database.
    void areasAcrossThe180thMeridian_data()
    {
        QTest::addColumn<QList<double>>("near"); // lat, lon, radius
        QTest::addColumn<QList<double>>("box");  // south, west, north, east
        QTest::addColumn<QStringList>("expected");
        // Fixes 0.0002 degrees (21 m) apart eastwards: A from 179.9990 to
        // 179.9998, B from -179.9990 to -179.9982, C at 178.
        const QString a = QStringLiteral("REC_2024_07_01_10_00_00.mp4"), b = QStringLiteral("REC_2024_07_01_10_01_00.mp4"),
                      c = QStringLiteral("REC_2024_07_01_10_02_00.mp4");
        const QList<double> none;
        // West greater than east makes the box run eastwards over the line: 179.99 to 180 takes in
        // A, and -180 to -179.99 takes in B.
        QTest::newRow("area, west past east") << none << QList<double>{ -17, 179.99, -16.6, -179.99 } << QStringList{ a, b };
        // A map scrolled over the line counts on past 180, so 180.01 stands for -179.99 and this
        // is the same area as in the row above.
        QTest::newRow("area, the map's longitude past 180") << none << QList<double>{ -17, 179.99, -16.6, 180.01 }
                                                             << QStringList{ a, b };
        // The west edge lies just past A's last fix at 179.9998, so what is left begins at the
        // line and holds only B.
        QTest::newRow("area, the far side only") << none << QList<double>{ -17, 179.9999, -16.6, -179.995 } << QStringList{ b };
        QTest::newRow("area up to the line") << none << QList<double>{ -17, 179.99, -16.6, 180 } << QStringList{ a };
        // The box is 400 degrees wide, more than a full turn, so every longitude is inside and C
        // at 178 is found too.
        QTest::newRow("area, a zoomed-out map wider than the world") << none << QList<double>{ -17, -200, -16.6, 200 }
                                                                      << QStringList{ a, b, c };
        // The nearest fixes are 0.0002 degrees (21 m) west of the line for A and 0.001 degrees
        // (106 m) east of it for B, both within 150 m.
        QTest::newRow("circle on the line") << QList<double>{ -16.8, 180, 150 } << none << QStringList{ a, b };
        // A's last fix lies 181 m west of this centre, across the line.
        QTest::newRow("circle reaching across") << QList<double>{ -16.8, -179.9985, 200 } << none << QStringList{ a, b };
        QTest::newRow("circle short of the line") << QList<double>{ -16.8, -179.9985, 150 } << none << QStringList{ b };
        // The circle alone finds A and B. The area takes in A's last two fixes, 179.9996 and
        // 179.9998, but ends at -179.9995, short of B's first fix at -179.9990.
        QTest::newRow("circle and area across the line") << QList<double>{ -16.8, 180, 150 }
                                                         << QList<double>{ -17, 179.9995, -16.6, -179.9995 } << QStringList{ a };
    }

    void areasAcrossThe180thMeridian()
    {
        QFETCH(QList<double>, near);
        QFETCH(QList<double>, box);
        QFETCH(QStringList, expected);
        const QString farLibrary = tmp.filePath(QStringLiteral("far-library"));
        // Built for the first row and kept for the rest. Resetting the database again for each row
        // would pull it away from under the open library.
        if (!far) {
            const QVector<CardClip> fiji = {
                { "DCIM/Movie", "REC_2024_07_01_10_00_00.mp4", "one_track.mp4", -16.8, 179.999, 0.0002, 60, false, false },
                { "DCIM/Movie", "REC_2024_07_01_10_01_00.mp4", "one_track.mp4", -16.8, -179.999, 0.0002, 60, false, false },
                { "DCIM/Movie", "REC_2024_07_01_10_02_00.mp4", "one_track.mp4", -16.8, 178.0, 0.0002, 60, false, false },
            };
            makeCard(tmp.filePath(QStringLiteral("far-card")), fiji);
            QVERIFY(resetDatabase(testDatabase()));
            far = std::make_unique<LibraryIndex>(farLibrary, testDatabase());
            QVERIFY2(far->open(), qPrintable(far->errorString()));
            QCOMPARE(CardImport(*far).run(tmp.filePath(QStringLiteral("far-card"))).stop, ImportStop::Completed);
        }
        LibraryQuery q;
        QStringList args = commandLine(farLibrary) << QStringLiteral("search") << QStringLiteral("--json");
        // Ten significant digits, because Qt's default of six would turn 179.9999 into 180 and
        // move the very edges these rows test.
        const auto joined = [](const QList<double>& v) {
            QStringList parts;
            for (double d : v)
                parts << QString::number(d, 'g', 10);
            return parts.join(QLatin1Char(','));
        };
        if (!near.isEmpty()) {
            q.near = PlaceCircle{ near[0], near[1], near[2] };
            // The first two numbers are the centre; the radius has an option of its own.
            args << QStringLiteral("--near") << joined(near.mid(0, 2)) << QStringLiteral("--radius") << QString::number(near[2]);
        }
        if (!box.isEmpty()) {
            q.box = PlaceBox{ box[0], box[1], box[2], box[3] };
            args << QStringLiteral("--box") << joined(box);
        }
        const QVector<SearchHit> hits = far->search(q);
        QVERIFY2(far->errorString().isEmpty(), qPrintable(far->errorString()));
        QCOMPARE(namesOf(hits), expected);

        // The command line takes the same area, west past east included.
        if (box.isEmpty() || (box[1] >= -180 && box[3] <= 180)) {
            // The two rows whose box goes beyond 180 degrees, to 180.01 and to 200 either way, are
            // searched only through the index.
            QProcess p;
            p.start(QStringLiteral(QB731_LIBRARY_EXE), args);
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
            QStringList names;
            for (const QJsonValue& hit : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
                names << QFileInfo(hit.toObject()[QStringLiteral("path")].toString()).fileName();
            QCOMPARE(names, expected);
        }
    }
};

// Runs the tests under a `QCoreApplication`, so they need no display.
QTEST_GUILESS_MAIN(TestLibrarySearch)
#include "test_library_search.moc"
