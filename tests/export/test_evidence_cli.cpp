// The evidence package as a user makes and checks it with qb731-export:
// the folder's files, their sums read by sha256sum, the report naming its
// manifest, and --verify catching every change; disks that fill or refuse.
#include "export_clips.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace W = TelemetryWriter;

namespace {
// The camera's wall clock is stored as if it were UTC, so its digits match the clip's file name.
// Read at +09:00, the fix 2 s in (14:05:11) becomes 05:05:11Z, the time looked for in the route.
constexpr qint64 start = 1364220309000ll; // 2013-03-25 14:05:09 on the camera's clock

// A file that cannot be opened gives empty bytes, the same as an empty file, so a comparison of
// two reads means something only once both files are known to exist.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lower-case hex, the form sha256sum prints, so the result can be searched for as text in the
// manifests, the report and the program's output. A missing file gives the sum of no bytes, not an
// error.
QString sha256(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
}

// Every entry under `folder`, relative, folders with a trailing slash.
QStringList entriesUnder(const QString& folder)
{
    QStringList out;
    // Hidden and system entries are included so that a leftover under a dotted temporary name, or
    // a broken link, shows up in the exact comparisons instead of passing unseen.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out << QDir(folder).relativeFilePath(p) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    // The iterator promises no order. The sort is case-sensitive, so expected lists have to put
    // capitals first: SHA256SUMS comes before clips/.
    out.sort();
    return out;
}
} // namespace

// Qt Test runs the slots in the order they are declared, and that order matters here:
// packageIsMadeAndVerifies leaves the package that verifyNamesWhatChanged copies for each of its
// rows. Tests that fill or cancel work in folders of their own, so the shared folder's contents
// stay predictable.
class TestEvidenceCli : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    // Full paths set once in initTestCase. The tests read the clip and the sidecar but do not
    // change them, since later tests export or hash the same files.
    QString clip, sidecar, package;

    // Runs the export program to its end and returns its exit status. The -1 it starts from
    // matches no status expected in these tests, so a status that was never filled in fails the
    // comparison.
    int run(const QStringList& args, QByteArray* out = nullptr, QByteArray* err = nullptr)
    {
        int code = -1;
        const QByteArray o = runTool(QStringLiteral(QB731_EXPORT_EXE), args, &code, err);
        if (out)
            *out = o;
        return code;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The recordings get a folder of their own, so that whatever the export leaves beside the
        // package can be told from the input.
        QDir(dir.path()).mkdir(QStringLiteral("card"));
        const QDir card(dir.filePath(QStringLiteral("card")));
        clip = clipWithTelemetry(card, QStringLiteral("two_tracks.mp4"), QStringLiteral("REC_2013_03_25_14_05_09.mp4"),
                                 start, 5);
        // A log the camera wrote beside the clip, with its stem.
        sidecar = card.filePath(QStringLiteral("REC_2013_03_25_14_05_09.nmea"));
        QVERIFY(W::writeFile(sidecar, W::nmeaLog({W::steadyFix(start, 0), W::steadyFix(start, 1)})));
        // A log of the same type from a minute later. It must not appear in the package, which
        // shows that the sidecar is chosen by the clip's stem and not by its extension alone.
        QVERIFY(W::writeFile(card.filePath(QStringLiteral("REC_2013_03_25_14_06_09.nmea")), "another clip's"));
        package = dir.filePath(QStringLiteral("package"));
    }

    // The folder holds what it says, sha256sum agrees with both listings,
    // the report prints the manifests' sums, and --verify says all match.
    void packageIsMadeAndVerifies()
    {
        // One second is taken off because a time stamp in whole seconds drops the fraction: an
        // export at 12:00:00.9 stamped 12:00:00 would otherwise seem earlier than a start noted at
        // 12:00:00.7.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QByteArray out, err;
        QCOMPARE(run({"--evidence", package, "--segment", "1.5-3.5", "--moment", "2", "--utc-offset", "+09:00", clip},
                     &out, &err),
                 0);
        QVERIFY2(!err.contains("qb731-export:"), err.constData());
        // The list is compared whole, so an extra entry fails as surely as a missing one.
        QCOMPARE(entriesUnder(package),
                 QStringList({"SHA256SUMS", "clips/", "clips/REC_2013_03_25_14_05_09.mp4",
                              "clips/REC_2013_03_25_14_05_09.nmea", "manifest.json", "manifest.txt", "report.pdf",
                              "segment.mp4", "track.gpx"}));
        // Nothing of the work is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"card", "package"}));
        // The originals byte for byte.
        QCOMPARE(readAll(package + "/clips/REC_2013_03_25_14_05_09.mp4"), readAll(clip));
        QCOMPARE(readAll(package + "/clips/REC_2013_03_25_14_05_09.nmea"), readAll(sidecar));

        // An independent checker reads both listings.
        for (const char* listing : {"manifest.txt", "SHA256SUMS"}) {
            QProcess check;
            // Both listings name files relative to the package, so sha256sum has to run inside it
            // to find them.
            check.setWorkingDirectory(package);
            check.start(QStringLiteral("sha256sum"), {"--quiet", "-c", QString::fromLatin1(listing)});
            QVERIFY(check.waitForFinished(30000));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput() + check.readAllStandardError());
        }

        const QJsonObject m = QJsonDocument::fromJson(readAll(package + "/manifest.json")).object();
        QCOMPARE(m.value("version").toString(), QStringLiteral(QB731_VERSION));
        const QDateTime exported = QDateTime::fromString(m.value("exported_utc").toString(), Qt::ISODate);
        QVERIFY2(exported >= before && exported <= QDateTime::currentDateTimeUtc(), qPrintable(m.value("exported_utc").toString()));
        QCOMPARE(m.value("utc_offsets_used").toArray(), QJsonArray({"+09:00"}));
        QCOMPARE(m.value("from_ms").toInteger(), 1500);
        QCOMPARE(m.value("to_ms").toInteger(), 3500);
        QStringList listed;
        for (const QJsonValue& f : m.value("files").toArray()) {
            const QJsonObject o = f.toObject();
            listed << o.value("path").toString();
            QCOMPARE(o.value("sha256").toString(), sha256(package + "/" + o.value("path").toString()));
            QCOMPARE(o.value("size").toInteger(), QFileInfo(package + "/" + o.value("path").toString()).size());
        }
        // The report is not in this list: it prints the sums of both manifests, so a manifest
        // holding the report's sum would make each depend on the other.
        QCOMPARE(listed, QStringList({"clips/REC_2013_03_25_14_05_09.mp4", "clips/REC_2013_03_25_14_05_09.nmea",
                                      "segment.mp4", "track.gpx"}));
        // The offset stands on a line that begins with #, which sha256sum skips as a comment, so
        // the same file serves a reader and the checker.
        QVERIFY(readAll(package + "/manifest.txt").contains("# UTC offset used: +09:00"));

        // The segment and the route are the range's; the GPX's times are the
        // camera's clock read at +09:00.
        const QByteArray types = runTool(QStringLiteral("ffprobe"),
                                         {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                          package + "/segment.mp4"});
        // One line per stream in the order of the file: both pictures tracks survive the cutting,
        // followed by the sound.
        QCOMPARE(types, QByteArray("video\nvideo\naudio\n"));
        const QByteArray gpx = readAll(package + "/track.gpx");
        QCOMPARE(gpx.count("<trkpt"), 2); // the fixes of 2 s and 3 s
        QVERIFY2(gpx.contains("<time>2013-03-25T05:05:11.000Z</time>"), gpx.constData());

        // The printed report names both manifests by their sums.
        const QByteArray report = runTool(QStringLiteral("pdftotext"), {package + "/report.pdf", "-"});
        // The sum has to come out of the PDF as one unbroken run of 64 characters, so a layout
        // that wraps it would fail here too.
        QVERIFY2(report.contains(sha256(package + "/manifest.json").toLatin1()), report.constData());
        QVERIFY2(report.contains(sha256(package + "/manifest.txt").toLatin1()), report.constData());
        QVERIFY(out.contains(sha256(package + "/manifest.json").toLatin1()));

        QCOMPARE(run({"--verify", package}, &out, &err), 0);
        // The package holds eight files. SHA256SUMS cannot hold its own sum, which leaves seven to
        // match.
        QVERIFY2(out.contains("all 7 files match"), out.constData());
        QVERIFY(out.contains(sha256(package + "/manifest.json").toLatin1()));

        // A package is never written over.
        QCOMPARE(run({"--evidence", package, clip}, &out, &err), 1);
        QVERIFY2(err.contains("the folder exists and is not empty"), err.constData());
        // Checked again after the refused export, to prove that the refusal came before anything
        // in the folder was touched.
        QCOMPARE(run({"--verify", package}), 0);
    }

    // Each change to a copy of the package fails the check, naming the file.
    void verifyNamesWhatChanged_data()
    {
        QTest::addColumn<QString>("change"); // byte:, cut:, gone:, add:, json: <file>
        QTest::addColumn<QString>("says");
        QTest::newRow("a byte of the clip") << "byte:clips/REC_2013_03_25_14_05_09.mp4"
                                            << "changed: clips/REC_2013_03_25_14_05_09.mp4";
        QTest::newRow("a byte of the sidecar") << "byte:clips/REC_2013_03_25_14_05_09.nmea"
                                               << "changed: clips/REC_2013_03_25_14_05_09.nmea";
        QTest::newRow("a byte of the segment") << "byte:segment.mp4" << "changed: segment.mp4";
        QTest::newRow("a byte of the report") << "byte:report.pdf" << "changed: report.pdf";
        QTest::newRow("a byte of the manifest") << "byte:manifest.json" << "changed: manifest.json";
        QTest::newRow("the route cut short") << "cut:track.gpx" << "changed: track.gpx";
        QTest::newRow("the route gone") << "gone:track.gpx" << "missing: track.gpx";
        QTest::newRow("the report gone") << "gone:report.pdf" << "missing: report.pdf";
        QTest::newRow("the sums gone") << "gone:SHA256SUMS" << "missing: SHA256SUMS";
        QTest::newRow("a file added") << "add:clips/other.mp4" << "not listed: clips/other.mp4";
        // A manifest made to name a file outside the package is broken
        // itself; nothing outside is read.
        QTest::newRow("a manifest pointing outside") << "json:../card/REC_2013_03_25_14_05_09.mp4"
                                                     << "changed: manifest.json";
    }
    // Each row makes a fresh copy of the package, changes one thing in it, and expects --verify to
    // fail with that one thing named. The package itself stays as it was for the next row.
    void verifyNamesWhatChanged()
    {
        QFETCH(QString, change);
        QFETCH(QString, says);
        QVERIFY2(QFileInfo(package + "/SHA256SUMS").isFile(), "the package of the first test");
        const QString copy = dir.filePath(QStringLiteral("copy"));
        // A row that fails returns before its own clean-up. If its copy were still there, cp would
        // put the package inside it instead of making it anew.
        QDir(copy).removeRecursively();
        QCOMPARE(runTool(QStringLiteral("cp"), {"-a", package, copy}).isNull(), false);
        const QString kind = change.section(QLatin1Char(':'), 0, 0);
        const QString file = copy + "/" + change.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("byte") || kind == QLatin1String("cut")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (kind == QLatin1String("cut")) {
                QVERIFY(f.resize(f.size() - 1));
            } else {
                QVERIFY(f.seek(f.size() / 2));
                char c = 0;
                QVERIFY(f.getChar(&c));
                // Reading the byte moved the position on by one, so it is set back before writing.
                // Flipping the lowest bit always gives a different byte (0x41 becomes 0x40) and
                // keeps the file's size, so only the sum can tell.
                QVERIFY(f.seek(f.size() / 2));
                QVERIFY(f.putChar(char(c ^ 0x01)));
            }
        } else if (kind == QLatin1String("gone")) {
            QVERIFY(QFile::remove(file));
        } else if (kind == QLatin1String("add")) {
            QVERIFY(W::writeFile(file, "planted"));
        } else if (kind == QLatin1String("json")) {
            QJsonObject m = QJsonDocument::fromJson(readAll(copy + "/manifest.json")).object();
            QJsonArray files = m.value("files").toArray();
            // From the copy, this path leads up to the real clip on the card, and the sum given is
            // that clip's true one, so the entry names a file that does exist.
            files.append(QJsonObject{{"path", change.section(QLatin1Char(':'), 1)}, {"size", 1}, {"sha256", sha256(clip)}});
            m["files"] = files;
            QVERIFY(W::writeFile(copy + "/manifest.json", QJsonDocument(m).toJson()));
        }
        QByteArray out, err;
        QCOMPARE(run({"--verify", copy}, &out, &err), 1);
        // The line break is part of the match, so the message has to end with the file's name.
        QVERIFY2(out.contains(says.toUtf8() + '\n'), out.constData());
        QVERIFY2(err.contains("does not match its sums"), err.constData());
        // Only what changed is named.
        QCOMPARE(out.count("changed: ") + out.count("missing: ") + out.count("not listed: "), 1);
        QDir(copy).removeRecursively();
    }

    // One file per camera: the other cameras' files of the moment go along,
    // byte for byte; files of another moment or another device do not.
    void otherCamerasGoAlong_data()
    {
        QTest::addColumn<QStringList>("files");   // on the card; the first is exported
        QTest::addColumn<QStringList>("clips");   // under clips/ in the package
        // The rear clip starts a second after the front one and still belongs to the same moment.
        // The one a minute later does not, nor does the one whose name begins with EVT.
        QTest::newRow("camera letters") << QStringList{"REC_2013_03_25_14_05_09_F.mp4", "REC_2013_03_25_14_05_10_R.mp4",
                                                       "REC_2013_03_25_14_06_09_R.mp4", "EVT_2013_03_25_14_05_09_R.mp4"}
                                        << QStringList{"REC_2013_03_25_14_05_09_F.mp4", "REC_2013_03_25_14_05_10_R.mp4"};
        // Here the file names are equal and only the folders differ, so the package has to keep
        // the folders or one clip would take the other's place.
        QTest::newRow("camera folders") << QStringList{"Front/REC_2013_03_25_14_05_09.mp4", "Rear/REC_2013_03_25_14_05_09.mp4",
                                                       "Rear/REC_2013_03_25_14_06_09.mp4"}
                                        << QStringList{"Front/REC_2013_03_25_14_05_09.mp4", "Rear/REC_2013_03_25_14_05_09.mp4"};
    }
    // The expected clips must be the first entries of the row's files, in the same order, because
    // the bytes are compared index by index. They must also be sorted, as the found list is.
    void otherCamerasGoAlong()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, clips);
        QTemporaryDir card;
        for (const QString& f : files) {
            // For a name without a folder the path is ".", so this does nothing on the card
            // itself.
            QVERIFY(QDir(card.path()).mkpath(QFileInfo(f).path()));
            QVERIFY(QFile::copy(fixtureClip(QStringLiteral("one_track.mp4")), card.filePath(f)));
        }
        const QString out = dir.filePath(QStringLiteral("paired"));
        QDir(out).removeRecursively();
        QByteArray err;
        QCOMPARE(run({"--evidence", out, "--segment", "0-2", card.filePath(files.first())}, nullptr, &err), 0);
        QStringList found;
        for (const QString& e : entriesUnder(out + "/clips")) {
            if (!e.endsWith(QLatin1Char('/')))
                found << e;
        }
        QCOMPARE(found, clips);
        for (int i = 0; i < clips.size(); ++i)
            QCOMPARE(readAll(out + "/clips/" + clips[i]), readAll(card.filePath(files[i])));
        QCOMPARE(run({"--verify", out}), 0);
        QDir(out).removeRecursively();
    }

    // Ctrl+C or kill while the package is made: nothing of it stays, and
    // the exit status is 128 + the signal. The signal is sent while the
    // program is stopped just after it began the folder, so it lands mid-work.
    void signalsCancel_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalsCancel()
    {
        QFETCH(int, signal);
        QTemporaryDir folder;
        const QString target = QDir(folder.path()).filePath(QStringLiteral("package"));
        // Started directly and not through run(), which returns only when the program has ended,
        // too late to send it a signal.
        QProcess p;
        p.start(QStringLiteral(QB731_EXPORT_EXE), {"--evidence", target, clip});
        QVERIFY(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        // The wait also ends when the program exits or 20 seconds pass, so a failure to start work
        // cannot hang the test.
        while (entriesUnder(folder.path()).isEmpty() && p.state() == QProcess::Running && t.elapsed() < 20000)
            ::usleep(200);
        ::kill(pid_t(p.processId()), SIGSTOP);
        // While the program is stopped, a signal sent to it stays pending. It is delivered when
        // SIGCONT lets the program go on, before it can finish the package.
        QVERIFY2(!entriesUnder(folder.path()).isEmpty(), "the work's folder never showed");
        ::kill(pid_t(p.processId()), signal);
        ::kill(pid_t(p.processId()), SIGCONT);
        QVERIFY(p.waitForFinished(20000));
        // A normal exit shows that the program handled the signal and left by itself; death by the
        // signal would be reported as a crash. The status is then 130 for SIGINT and 143 for
        // SIGTERM.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        QVERIFY(p.readAllStandardError().contains("cancelled; nothing written"));
        QCOMPARE(entriesUnder(folder.path()), QStringList());
    }

    // A disk that fills or is read-only leaves no package and no part of
    // one, and says which file and why.
    void diskThatFailsLeavesNothing_data()
    {
        QTest::addColumn<int>("kilobytes");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("message");
        // Both full-disk rows expect the same message, so only the sizes decide which step runs
        // out of room. Check them again when the fixture clip changes size.
        QTest::newRow("full at the clip's copy") << 256 << false << "No space left on device";
        QTest::newRow("full at the segment") << 900 << false << "No space left on device";
        QTest::newRow("read-only") << 256 << true << "Read-only file system";
    }
    void diskThatFailsLeavesNothing()
    {
        QFETCH(int, kilobytes);
        QFETCH(bool, readOnly);
        QFETCH(QString, message);
        SmallDisk disk(kilobytes);
        if (!disk.isMounted())
            QSKIP("a tmpfs cannot be mounted here (not root)");
        // The disk is mounted writable first and switched afterwards, so the export meets a folder
        // that exists but refuses writes.
        if (readOnly)
            QVERIFY(disk.setReadOnly());
        const QString target = disk.filePath(QStringLiteral("package"));
        QByteArray out, err;
        QCOMPARE(run({"--evidence", target, clip}, &out, &err), 1);
        QVERIFY2(err.contains(message.toUtf8()), err.constData());
        QVERIFY2(err.contains(target.toUtf8()), err.constData());
        // One failure gives one message, with no further complaints from the clean-up.
        QCOMPARE(err.count("qb731-export:"), 1);
        QVERIFY(!out.contains("written"));
        // This lists the disk's top folder and not the target, so a working folder left beside the
        // target is caught as well.
        QCOMPARE(entriesUnder(QFileInfo(target).path()), QStringList());
    }
};

// The guiless main makes a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestEvidenceCli)
#include "test_evidence_cli.moc"
