// The import of a card into the library: verified copies, the order, a
// second import, and every way an import can be stopped (a read error, the
// card pulled mid-file, a full disk, a failed flush or read-back, Cancel, a
// killed process), after which nothing recorded is wrong and the next import
// completes. Real clips on a fake card folder; the same cases run on
// PostgreSQL when the wrapper starts one.
#include "library_card.h"
#include "library/card_import.h"
#include "library/library_index.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

using namespace LibraryCard;

// Each slot builds its own card and library in a fresh Place, runs one or more imports and then
// compares index, library files and card by content hash. Only a PostgreSQL test database outlives
// a slot, so it is emptied at the start of every case. Stops are produced inside the process
// through the fault hook, by a small filesystem, or by killing the command-line program.
class TestLibraryImport : public QObject {
    Q_OBJECT

private:
    // Both functions only compute paths: makeCard creates the card folder. Declare a Place before
    // the LibraryIndex that uses it, because locals are destroyed in reverse order and the index
    // must go before the temporary folder is removed.
    struct Place {
        QTemporaryDir tmp;
        QString card() const { return tmp.filePath(QStringLiteral("card")); }
        QString library() const { return tmp.filePath(QStringLiteral("library")); }
    };

    // Every recorded clip's file holds the bytes its hash names, and those
    // are the bytes of a clip on the card; no clip is recorded twice.
    static void checkRecordedMatchCard(LibraryIndex& index, const QMap<QString, QString>& card)
    {
        // Iterating a QMap gives its values, so this set holds the hashes and not the paths. The
        // map has to be taken before an import that damages the card, or a clip copied correctly
        // would no longer be found in it.
        const QSet<QString> cardHashes(card.cbegin(), card.cend());
        QSet<QString> seen;
        for (const ClipRecord& r : index.clipsIn(QString())) {
            const QString path = index.absolutePath(r.path);
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
            QCOMPARE(ContentHash::ofFile(path), r.hash);
            QVERIFY2(cardHashes.contains(r.hash), qPrintable(r.path));
            QVERIFY2(!seen.contains(r.hash), qPrintable(r.path));
            seen.insert(r.hash);
            QCOMPARE(r.status, ClipStatus::Ok);
        }
    }

    // Expects a card made from the full clips() list. The count together with a lookup of every
    // expected path rules out extra records. A failing check returns from this helper only: the
    // test is marked as failed, but the calling slot runs on.
    static void checkComplete(LibraryIndex& index, const QString& card)
    {
        QCOMPARE(index.clipCount(), qint64(clips().size()));
        for (const CardClip& c : clips()) {
            const QString onCard = QDir(card).filePath(QLatin1String(c.folder) + QLatin1Char('/') + QLatin1String(c.name));
            // For REC_2024_05_17_08_00_00.mp4 the expected path is
            // 2024/2024-05-17/REC_2024_05_17_08_00_00.mp4, cut from fixed positions in the name;
            // DRIVE.avi has neither prefix and is expected at undated/DRIVE.avi.
            const std::optional<ClipRecord> r = index.clipAtPath(libraryPathOf(c));
            QVERIFY2(r, c.name);
            QCOMPARE(r->hash, ContentHash::ofFile(onCard));
            QCOMPARE(ContentHash::ofFile(index.absolutePath(r->path)), r->hash);
            QCOMPARE(r->sourceName, QLatin1String(c.name));
            if (c.gpxSidecar) {
                // chopped(4) takes off ".mp4", so this relies on clips with a three-letter
                // extension, as makeCard does when it writes the sidecar.
                const QString side = index.absolutePath(libraryPathOf(c)).chopped(4) + QStringLiteral(".gpx");
                QCOMPARE(ContentHash::ofFile(side), ContentHash::ofFile(onCard.chopped(4) + QStringLiteral(".gpx")));
            }
        }
        // Nothing half-written is left behind once an import has completed.
        for (const QString& f : treeHashes(index.libraryFolder()).keys())
            QVERIFY2(!f.contains(QLatin1String(".partial-")), qPrintable(f));
    }

    static QString cli() { return QStringLiteral(QB731_LIBRARY_EXE); }

    // The options come first and callers append the command and the card path. Without a test
    // database the option is left out, matching the empty setting given to LibraryIndex in this
    // process; the tests need both to reach the same database, since they check here what the
    // child process recorded.
    QStringList cliArgs(const Place& p) const
    {
        QStringList args{ QStringLiteral("--library"), p.library() };
        if (!testDatabase().isEmpty())
            args << QStringLiteral("--database") << testDatabase();
        return args;
    }

private slots:
    void fullImportIsVerifiedAgainstTheCard()
    {
        // The macro contains QSKIP and QVERIFY, which return from the enclosing function, so it
        // has to stand in the slot itself and not in a helper. It also has to run before an index
        // is opened, because it drops the tables left by the previous case.
        LIBRARY_SKIP_WITHOUT_DATABASE();
        Place p;
        makeCard(p.card());
        const QMap<QString, QString> before = treeHashes(p.card());
        // A folder's modification time changes when an entry in it is created, renamed or removed.
        // This catches a temporary file made on the card and deleted again, which comparing the
        // hashes before and after would miss.
        const qint64 cardTime = QFileInfo(p.card() + QStringLiteral("/DCIM/Movie")).lastModified().toMSecsSinceEpoch();

        LibraryIndex index(p.library(), testDatabase());
        QVERIFY2(index.open(), qPrintable(index.errorString()));
        CardImport import(index);
        QStringList order;
        qint64 lastDone = -1;
        bool progressSane = true;
        import.setProgress([&](const ImportProgress& pr) {
            // Consecutive reports for one file are folded into one entry, and sidecars are left
            // out because the expected order names clips only. Reports of two files may still
            // alternate, which is why removeDuplicates follows before the comparison.
            if (!pr.file.endsWith(QLatin1String(".gpx")) && (order.isEmpty() || order.last() != pr.file))
                order << pr.file;
            // A failing QVERIFY would only leave the lambda, so the verdict is gathered in a flag
            // and checked after the run. lastDone starts at -1 so that a first report of 0 bytes
            // passes.
            progressSane = progressSane && pr.bytesDone >= lastDone && pr.bytesDone <= pr.bytesTotal;
            lastDone = pr.bytesDone;
        });
        const ImportResult r = import.run(p.card());
        QCOMPARE(r.stop, ImportStop::Completed);
        // The result counts clips, not files: it is 8 here although one clip also brings a .gpx.
        QCOMPARE(r.copied, int(clips().size()));
        QVERIFY(progressSane);
        checkComplete(index, p.card());

        // Event clips first, then the newest first, undated last.
        order.removeDuplicates();
        QCOMPARE(order, (QStringList{ "EVS_2024_05_17_08_00_40.mp4", "REC_2024_06_01_12_00_30.mp4",
                                      "REC_2024_06_01_12_00_00.mp4", "REC_2024_05_18_18_01_00.mp4",
                                      "REC_2024_05_18_18_00_00.mp4", "REC_2024_05_17_08_01_30.mp4",
                                      "REC_2024_05_17_08_00_00.mp4", "DRIVE.avi" }));

        // The card is only read.
        QCOMPARE(treeHashes(p.card()), before);
        QCOMPARE(QFileInfo(p.card() + QStringLiteral("/DCIM/Movie")).lastModified().toMSecsSinceEpoch(), cardTime);

        // A second import copies nothing and leaves the library as it was.
        const QMap<QString, QString> library = treeHashes(p.library());
        CardImport again(index);
        const ImportResult second = again.run(p.card());
        QCOMPARE(second.stop, ImportStop::Completed);
        QCOMPARE(second.copied, 0);
        QCOMPARE(second.alreadyThere, int(clips().size()));
        QCOMPARE(second.bytesCopied, qint64(0));
        // The database files are dropped from both maps before comparing, as their bytes may
        // change without any clip changing. Matching by prefix also covers the side files SQLite
        // names by adding a suffix, such as -wal and -shm.
        QMap<QString, QString> now = treeHashes(p.library());
        for (auto* m : { &now, const_cast<QMap<QString, QString>*>(&library) }) {
            for (const QString& k : m->keys())
                if (k.startsWith(QLatin1String("qb731-library.sqlite")))
                    m->remove(k);
        }
        QCOMPARE(now, library);
    }

    void sameContentUnderAnotherNameIsNotCopiedTwice()
    {
        LIBRARY_SKIP_WITHOUT_DATABASE();
        Place p;
        makeCard(p.card());
        LibraryIndex index(p.library(), testDatabase());
        QCOMPARE(CardImport(index).run(p.card()).stop, ImportStop::Completed);
        // The same recording copied to another folder under another name.
        QDir().mkpath(p.tmp.filePath(QStringLiteral("again")));
        // The new name is one second later, so its own path in the library would be free. Only the
        // content hash can tell that the clip is already there.
        QVERIFY(QFile::copy(p.card() + QStringLiteral("/DCIM/Movie/REC_2024_05_18_18_00_00.mp4"),
                            p.tmp.filePath(QStringLiteral("again/REC_2024_05_18_18_00_01.mp4"))));
        CardImport import(index);
        const ImportResult r = import.run(p.tmp.filePath(QStringLiteral("again")));
        QCOMPARE(r.stop, ImportStop::Completed);
        QCOMPARE(r.copied, 0);
        QCOMPARE(r.duplicates, 1);
        QVERIFY(!QFileInfo::exists(p.library() + QStringLiteral("/2024/2024-05-18/REC_2024_05_18_18_00_01.mp4")));
        QCOMPARE(index.clipCount(), qint64(clips().size()));
    }

    void sameNameWithOtherContentGetsAFreeName()
    {
        LIBRARY_SKIP_WITHOUT_DATABASE();
        Place p;
        // One after the other in the import order, both still being checked
        // when the next name is chosen.
        const QVector<CardClip> twins = {
            { "DCIM/Movie", "REC_2024_05_17_08_00_00.mp4", "one_track.mp4", 37.5, 127.0, 0.0002, 60, false, false },
            { "DCIM/Other", "REC_2024_05_17_08_00_00.mp4", "one_track.mp4", 35.1, 129.04, 0.0002, 125, false, false },
            { "DCIM/Spare", "REC_2024_05_17_08_00_00.mp4", "two_tracks.mp4", 36.35, 127.38, 0.0002, 40, false, false },
        };
        // The card folder does not enter the library path, so all three want the same name. The
        // first two even share a fixture and differ only in the telemetry makeCard appends, which
        // is enough to give them different hashes.
        makeCard(p.card(), twins);
        LibraryIndex index(p.library(), testDatabase());
        const ImportResult r = CardImport(index).run(p.card());
        QCOMPARE(r.stop, ImportStop::Completed);
        QCOMPARE(r.copied, 3);
        const QString day = p.library() + QStringLiteral("/2024/2024-05-17/");
        QStringList names = QDir(day).entryList(QDir::Files);
        // entryList sorts by name and a space sorts before a dot, so the plain name comes last.
        // Which clip got which name is left open here; the loop below only requires that file and
        // record agree.
        QCOMPARE(names, (QStringList{ "REC_2024_05_17_08_00_00 (2).mp4", "REC_2024_05_17_08_00_00 (3).mp4",
                                      "REC_2024_05_17_08_00_00.mp4" }));
        // Each name holds the clip it was recorded for.
        for (const QString& name : names) {
            const std::optional<ClipRecord> clip = index.clipAtPath(QStringLiteral("2024/2024-05-17/") + name);
            QVERIFY(clip);
            QCOMPARE(ContentHash::ofFile(day + name), clip->hash);
        }
    }

    void interruptedImportLeavesOnlyVerifiedClips_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("atFile");       // the n-th file at that step (sidecars count)
        QTest::addColumn<QString>("action");   // what the hook does besides failing
        QTest::addColumn<int>("stop");
        using S = CardImport::Step;
        QTest::newRow("read error") << int(S::Read) << EIO << 3 << QString() << int(ImportStop::ReadError);
        // The hook returns 0 here, so no error is injected: the import meets the shortened file by
        // itself and has to report the missing card rather than a plain read error as in the row
        // above.
        QTest::newRow("card pulled mid-file") << int(S::Read) << 0 << 4 << QStringLiteral("pull") << int(ImportStop::SourceGone);
        QTest::newRow("disk full while writing") << int(S::Write) << ENOSPC << 2 << QString() << int(ImportStop::DiskFull);
        QTest::newRow("flush fails") << int(S::Flush) << EIO << 5 << QString() << int(ImportStop::WriteError);
        // A read-back that fails with an errno counts as a write error, while one that succeeds
        // but yields other bytes, as in the next row, is a failed verification.
        QTest::newRow("read-back fails") << int(S::ReadBack) << EIO << 1 << QString() << int(ImportStop::WriteError);
        // A bit flipped on its way to the disk: the read-back sees it.
        QTest::newRow("copy reads back changed") << int(S::ReadBack) << 0 << 3 << QStringLiteral("corrupt")
                                                 << int(ImportStop::VerifyFailed);
        QTest::newRow("cancel") << int(S::Write) << 0 << 3 << QStringLiteral("cancel") << int(ImportStop::Cancelled);
    }

    // Runs once per row: the hook stops the first import, the records and files left behind are
    // checked, the card is repaired if it was pulled, and a second import has to finish the rest.
    void interruptedImportLeavesOnlyVerifiedClips()
    {
        QFETCH(int, step);
        QFETCH(int, error);
        QFETCH(int, atFile);
        QFETCH(QString, action);
        QFETCH(int, stop);
        LIBRARY_SKIP_WITHOUT_DATABASE();
        Place p;
        makeCard(p.card());
        const QMap<QString, QString> card = treeHashes(p.card());
        LibraryIndex index(p.library(), testDatabase());
        QVERIFY(index.open());

        // Atomic because a read-back runs beside the next copy, so the flag may be set and read on
        // different threads. It is declared before the import that keeps a pointer to it, and so
        // outlives it.
        std::atomic<bool> cancel{false};
        QStringList filesSeen;
        QString pulledFile, savedCopy = p.tmp.filePath(QStringLiteral("saved"));
        CardImport import(index);
        import.setCancelFlag(&cancel);
        import.setFaultHook([&](CardImport::Step s, const QString& path, qint64 offset) -> int {
            // The n-th file to reach the step (a read-back runs beside the next copy).
            if (int(s) != step)
                return 0;
            // The hook is called at several offsets of the same file, so distinct paths are
            // counted, not calls. With atFile 3 the first two paths return 0, the third brings the
            // size to 3 and triggers, and a fourth would make the hook passive again.
            if (!filesSeen.contains(path))
                filesSeen << path;
            if (filesSeen.size() != atFile)
                return 0;
            // An offset above 0 means the file has already been partly read, and the empty
            // pulledFile lets this happen only once.
            if (action == QLatin1String("pull") && offset > 0 && pulledFile.isEmpty()) {
                // The card goes mid-file: the file ends early and the card's folder is gone.
                pulledFile = path;
                // The order matters: the whole clip is saved first for the later repair, then the
                // file is cut while its path is still valid, and only then is the folder renamed.
                // The rename alone would not end the read, because an open file stays readable
                // after it.
                QFile::copy(path, savedCopy);
                QFile::resize(path, 1000);
                QDir().rename(p.card(), p.card() + QStringLiteral(".gone"));
            }
            if (action == QLatin1String("cancel"))
                cancel = true;
            // Offset 0 is before the read-back has read anything, so the changed byte is still
            // ahead of it. The partial's name starts with a dot, hence QDir::Hidden. getChar moves
            // the position on, so a second seek is needed to write back to byte 100; the file's
            // size stays the same and only its hash can differ.
            if (action == QLatin1String("corrupt") && offset == 0) {
                QDirIterator partials(p.library(), { QStringLiteral(".%1.partial-*").arg(QFileInfo(path).fileName()) },
                                      QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                QFile f(partials.next());
                char c = 0;
                if (f.open(QIODevice::ReadWrite) && f.seek(100) && f.getChar(&c) && f.seek(100))
                    f.putChar(char(c ^ 1));
            }
            return error;
        });
        const ImportResult r = import.run(p.card());
        QCOMPARE(int(r.stop), stop);
        QVERIFY(r.copied < int(clips().size()));
        QVERIFY2(!r.message.isEmpty(), "a stop says why");
        checkRecordedMatchCard(index, card);
        // Clips whose copy had begun but was not verified and recorded when the stop came must not
        // be counted as copied.
        QCOMPARE(index.clipCount(), qint64(r.copied));
        // The failed file's partial is gone with it.
        for (const QString& f : treeHashes(p.library()).keys())
            QVERIFY2(!f.contains(QLatin1String(".partial-")), qPrintable(f));

        // The folder has to be renamed back first, since pulledFile is a path under the old name.
        // The cut file is removed because QFile::copy does not overwrite.
        if (!pulledFile.isEmpty()) {
            QVERIFY(QDir().rename(p.card() + QStringLiteral(".gone"), p.card()));
            QFile::remove(pulledFile);
            QVERIFY(QFile::copy(savedCopy, pulledFile));
        }
        CardImport next(index);
        const ImportResult done = next.run(p.card());
        QCOMPARE(done.stop, ImportStop::Completed);
        QCOMPARE(done.copied + done.alreadyThere, int(clips().size()));
        // What the stopped run recorded is recognised and not copied again: if it recorded 3
        // clips, this run finds 3 and copies the other 5.
        QCOMPARE(done.alreadyThere, r.copied);
        checkComplete(index, p.card());
    }

    void fullDiskOnASmallFilesystem()
    {
        LIBRARY_SKIP_WITHOUT_DATABASE();
        Place p;
        makeCard(p.card());
        const QMap<QString, QString> card = treeHashes(p.card());
        QDir().mkpath(p.library());
        // Room for about two of the clips.
        if (::mount("tmpfs", QFile::encodeName(p.library()).constData(), "tmpfs", 0, "size=900k") != 0)
            QSKIP("mounting a small tmpfs is not allowed here");
        // Unmounts on every way out of the slot, including a failed check. Being declared after
        // the Place, it runs before the temporary folder is deleted, and MNT_DETACH lets it
        // succeed even while something on the mount is still in use.
        struct Unmount {
            QString at;
            ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
        } unmount{ p.library() };
        // The index lives off the small disk: what fills up is the clips' room.
        const QString database = testDatabase().isEmpty() ? QStringLiteral("sqlite:") + p.tmp.filePath(QStringLiteral("index.sqlite"))
                                                           : testDatabase();
        {
            LibraryIndex index(p.library(), database);
            const ImportResult r = CardImport(index).run(p.card());
            QCOMPARE(r.stop, ImportStop::DiskFull);
            // At least one clip must have been finished, so the disk fills up in the course of the
            // import and not at its very start.
            QVERIFY(r.copied >= 1);
            checkRecordedMatchCard(index, card);
            QCOMPARE(index.clipCount(), qint64(r.copied));
        }
        // A remount enlarges the same tmpfs and keeps its files. A second ordinary mount would
        // hide the clips already recorded.
        QVERIFY(::mount("tmpfs", QFile::encodeName(p.library()).constData(), "tmpfs", MS_REMOUNT, "size=20m") == 0);
        LibraryIndex index(p.library(), database);
        const ImportResult done = CardImport(index).run(p.card());
        QCOMPARE(done.stop, ImportStop::Completed);
        checkComplete(index, p.card());
    }

    void killedImportsThenOneThatCompletes()
    {
        LIBRARY_SKIP_WITHOUT_DATABASE();
        Place p;
        makeCard(p.card());
        const QMap<QString, QString> card = treeHashes(p.card());
        // Seeded, so a failing run can be repeated; the seed is in the log.
        const quint32 seed = QRandomGenerator::global()->generate();
        // To repeat a run, use the logged number as the seed above; the delays of the processes
        // themselves still vary.
        qInfo("kill seed %u", seed);
        QRandomGenerator random(seed);
        int interrupted = 0;
        for (int round = 0; round < 8; ++round) {
            qint64 recorded = 0;
            {
                // The inner scope destroys this index before the child process starts on the same
                // library.
                LibraryIndex index(p.library(), testDatabase());
                QVERIFY(index.open());
                recorded = index.clipCount();
            }
            const int left = int(clips().size() - recorded);
            if (left < 2)
                break;
            // Killed once this run tells that k of the files left are done,
            // k at random and at least one file still to come: mid-copy, in
            // the read-back or between the rename and the record.
            const int k = random.bounded(0, left - 1);
            QProcess import;
            import.setReadChannel(QProcess::StandardError);
            // Read slowly (about 25 ms a clip), so the kill finds work to cut.
            import.start(cli(), cliArgs(p) << QStringLiteral("import") << QStringLiteral("--bwlimit")
                                           << QStringLiteral("20000") << p.card());
            QVERIFY(import.waitForStarted());
            QByteArray said;
            // The program counts only the files this run still has to copy, so the total in its
            // line is left and not 8. The output is collected across reads because a line may
            // arrive in pieces.
            const QByteArray mark = QByteArray::number(k) + " of " + QByteArray::number(left) + " files";
            while (!said.contains(mark) && import.state() == QProcess::Running)
                if (import.waitForReadyRead(5000))
                    said += import.readAllStandardError();
            QThread::usleep(random.bounded(0, 20000));
            import.kill();
            import.waitForFinished();
            // kill() sends SIGKILL on Unix, so the child gets no chance to tidy up, and it has
            // been waited for before the library is opened again. Partial files may remain after
            // such a round and are not checked here; checkComplete demands after the final import
            // that they are gone.
            LibraryIndex index(p.library(), testDatabase());
            QVERIFY(index.open());
            qInfo("round %d: killed after %d of %d files, %lld recorded", round, k, left, index.clipCount());
            checkRecordedMatchCard(index, card);
            interrupted += index.clipCount() < clips().size();
        }
        // Keeps the test from passing without having tested anything: at least two rounds must
        // have ended with clips still missing.
        QVERIFY(interrupted >= 2);
        QProcess import;
        import.start(cli(), cliArgs(p) << QStringLiteral("import") << p.card());
        QVERIFY(import.waitForFinished(120000));
        QVERIFY2(import.exitCode() == 0, import.readAllStandardError().constData());
        LibraryIndex index(p.library(), testDatabase());
        checkComplete(index, p.card());

        QProcess second;
        second.start(cli(), cliArgs(p) << QStringLiteral("import") << p.card());
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        // The 8 is the size of clips() written out, here and in cliReportsProgress, so adding a
        // clip to the card means changing these texts too.
        QVERIFY(second.readAllStandardOutput().startsWith("copied 0, already in the library 8"));
    }

    void concurrentImportsNeitherDuplicateNorLose()
    {
        LIBRARY_SKIP_WITHOUT_DATABASE();
        Place p;
        makeCard(p.card());
        QList<QProcess*> imports;
        for (int i = 0; i < 3; ++i) {
            // All three processes are started before any is waited for, so they compete for the
            // same clips. The parent deletes those left over if a check below returns early.
            auto* import = new QProcess(this);
            import->start(cli(), cliArgs(p) << QStringLiteral("import") << p.card());
            imports << import;
        }
        for (QProcess* import : imports) {
            QVERIFY(import->waitForFinished(120000));
            QVERIFY2(import->exitCode() == 0, import->readAllStandardError().constData());
            delete import;
        }
        LibraryIndex index(p.library(), testDatabase());
        checkComplete(index, p.card());
        checkRecordedMatchCard(index, treeHashes(p.card()));
        // One file per clip: no "(2)" copies beside them.
        int files = 0;
        // A second copy without a record would not show in the index, so the files themselves are
        // counted. Going by extension leaves out the sidecar and the database.
        for (const QString& f : treeHashes(p.library()).keys())
            files += f.endsWith(QLatin1String(".mp4")) || f.endsWith(QLatin1String(".avi"));
        QCOMPARE(files, int(clips().size()));
    }

    void cliReportsProgress()
    {
        LIBRARY_SKIP_WITHOUT_DATABASE();
        Place p;
        makeCard(p.card());
        QProcess import;
        import.start(cli(), cliArgs(p) << QStringLiteral("import") << p.card());
        QVERIFY(import.waitForFinished(120000));
        QCOMPARE(import.exitCode(), 0);
        // The expression is multiline, so ^ and $ bind to one line among all the progress lines;
        // only the last one can show 8 of 8 with no time left.
        const QString err = QString::fromUtf8(import.readAllStandardError());
        // A line per finished file: the amount, the speed and the time left.
        QVERIFY2(err.contains(QRegularExpression(QStringLiteral(
                     "^8 of 8 files, [0-9.]+ [KM]B of [0-9.]+ [KM]B, [0-9.]+ [KMG]?B/s, 0:00 left$"),
                     QRegularExpression::MultilineOption)),
                 qPrintable(err));
        QVERIFY(import.readAllStandardOutput().startsWith("copied 8, already in the library 0"));
    }
};

// Supplies a main with a QCoreApplication and no GUI, so no display is needed. The .moc include
// after it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLibraryImport)
#include "test_library_import.moc"
