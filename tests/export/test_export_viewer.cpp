// Export from the viewer as the user does it: keys to the focused widget,
// the dialog over the real window, the real players' pictures in the report.
#include "export_clips.h"
#include "viewer/viewer_fixture.h"

#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/clip.h"
#include "clips/my_list_widget.h"
#include "export/evidence_package.h"
#include "export/export_dialog.h"
#include "export/incident_report.h"
#include "export/output_file.h"
#include "fixtures/drives/fake_drives.h"
#include "map/map_settings.h"
#include "map/web_engine_environment.h"
#include "player/player.h"
#include "player/video_view.h"
#include "widgets/widget_progress_a.h"
#include "viewer/main_window.h"
#include "viewer/export_marks.h"
#include "widgets/clear_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

#include <gst/gst.h>

namespace {

// Read as UTC, 1364220300 s after the epoch is 14:05:00 of that day. The telemetry of the first
// clip begins here, so the expected wall times are this plus the position: seek(2000) has to show
// 14:05:02.
constexpr qint64 start = 1364220300000ll; // 2013-03-25 14:05:00, the fixture folder's first name

// Renders at 72 dpi so that one pixel is one PDF point; a rectangle in page points can then be
// used as pixel coordinates without scaling. With -singlefile, pdftoppm writes just the first page
// and adds no page number to the name, which is why prefix + ".png" is the file to load. If the
// tool produces nothing, the result is a null image.
QImage renderPdf(const QString& pdf)
{
    const QString prefix = pdf + QStringLiteral(".page");
    runTool(QStringLiteral("pdftoppm"), {"-r", "72", "-png", "-singlefile", pdf, prefix});
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB888);
}

// Mean absolute difference of a picture drawn into `where` of the page.
double differenceIn(const QImage& page, const QRectF& where, const QImage& picture)
{
    // The rectangle is rounded outward and then loses two pixels on each side, because pixels on
    // the border may be blended with the paper around the picture.
    const QRect r = where.toAlignedRect().adjusted(2, 2, -2, -2);
    // The aspect ratio is ignored so that the picture fills `where` exactly and each page pixel
    // has its counterpart at the same offset.
    const QImage scaled = picture.convertToFormat(QImage::Format_RGB888)
                              .scaled(where.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    int n = 0;
    // Every third pixel in both directions, about a ninth of the area, is enough for a mean and
    // keeps the slow pixelColor() calls down.
    for (int y = r.top(); y <= r.bottom(); y += 3) {
        for (int x = r.left(); x <= r.right(); x += 3) {
            const QColor a = page.pixelColor(x, y);
            // `where` may begin at a fraction of a pixel and its size is rounded, so the offset
            // can land just outside the scaled picture; qBound pulls it back to the border pixel.
            const QColor b = scaled.pixelColor(qBound(0, int(x - where.left()), scaled.width() - 1),
                                               qBound(0, int(y - where.top()), scaled.height() - 1));
            // Three channel differences go into the sum and n grows by three, so the result is per
            // channel, from 0 to 255. A single sample off by 10, 20 and 30 gives 60 / 3 = 20.
            sum += qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            n += 3;
        }
    }
    // If the area is too small to hold a sample, this is 0.0 / 0, a NaN, which is neither below
    // nor above a limit; a check against it fails.
    return sum / n;
}

// A file that cannot be opened reads as empty. For the manifest this ends as the number 0 instead
// of the expected moment, so the comparison in the test reports it.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Drives a real MainWindow and its export dialog, and checks the files that come out with external
// tools. QTest calls init() and cleanup() around each test and each data row, so every one gets a
// new clip folder and window, paused on the first clip with the focus in the list. A typical test
// places marks with seek() and key(), opens the dialog with Ctrl+E, points it at a temporary
// folder, attaches a signal spy, clicks start and waits for exportFinished. Modal dialogs go to
// `runner` if a test has set one, otherwise to `answers`.
class TestExportViewer : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeDrives> drives;
    std::unique_ptr<ClipFolderFixture> clips;
    // Stands in for the user at modal dialogs: it hands out the queued fileNames and notes the
    // class of each dialog in `asked`. While `runner` is set it is bypassed, and `asked` does not
    // grow.
    DialogAnswers answers;
    // Gets the dialog instead of `answers` and returns its result code, such as QMessageBox::Yes.
    std::function<int(QDialog&)> runner;
    // As the last member it is destroyed first, ahead of `runner` and `answers`, which its dialog
    // callback reaches through `this`.
    std::unique_ptr<MainWindow> w;

    // Sends the key to whatever has the focus, as a keyboard would, so shortcuts are tested
    // through the real focus chain. A failed check in here marks the test as failed but leaves
    // just this helper; the test itself goes on.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key(k), m);
    }
    // Asks for the position and then runs the event loop until the player reports exactly that
    // millisecond. Without the wait, a mark set by the next key could take the old position. The
    // player has to be paused, or the position would run past the wanted value.
    void seek(int ms)
    {
        w->OnSlotsProgress(ms);
        QTRY_COMPARE(w->currentPlayer()->positionMs(), qint64(ms));
    }

private slots:
    void initTestCase()
    {
        // Map tiles are asked of the local machine, so the tests do not depend on a tile server.
        // It is set before the first MainWindow is made.
        writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        drives = std::make_unique<FakeDrives>();
        drives->install();
        // The tests compare English texts such as "Cancel", "Saved" and "Browse...", so the
        // language must not come from the system.
        setCurrentLanguage(QStringLiteral("en"));
    }

    void init()
    {
        Player::setChannelCount(0);
        clips = std::make_unique<ClipFolderFixture>();
        // The fixture stores the clip under a recorder-style name, REC_2013_03_25_14_05_00.mp4,
        // which the tests look for later. The telemetry covers 5 s, the clip's length.
        clips->add(QStringLiteral("two_tracks.mp4"),
                   TelemetryWriter::telemetryBox(TelemetryWriter::steadyDrive(start, 5)));
        answers = DialogAnswers();
        // A runner left by the test before holds references to that test's local variables, which
        // are gone by now; it has to be dropped before a dialog can ask.
        runner = nullptr;
        w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
        // `runner` is looked up when a dialog opens, not here, so a test can set it or change it
        // while the window exists.
        w->setDialogRunner([this](QDialog& d) { return runner ? runner(d) : answers(d); });
        w->show();
        w->activateWindow();
        // Without an active window there is no focus widget, and key() would have no receiver.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        listFolder(*w, clips->path());
        w->clipListWidget()->setCurrentRow(0);
        // The range passes 4000 once the length of the 5 s clip is known; from then on the tests
        // can seek as far as 4000.
        QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 4000);
        // Paused, the position stays where seek() puts it, which the exact comparisons of marks
        // and file names rely on.
        w->button(MainWindow::Pause)->click();
        // The user's focus: the list took the click.
        w->clipListWidget()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->clipListWidget()));
    }
    void cleanup()
    {
        // The window goes before the folder, since its player works on the clips in there.
        w.reset();
        clips.reset();
    }

    void marksByKeysOnTheProgressBar()
    {
        WidgetProgressA* panel = w->instrumentPanel();
        // Taken before any mark exists, as the reference for the tint.
        const QImage before = panel->grab().toImage();
        seek(1000);
        key(Qt::Key_I);
        seek(3000);
        key(Qt::Key_O);
        QCOMPARE(w->exportMarks()->marks().inMs, std::optional<qint64>(1000));
        QCOMPARE(w->exportMarks()->marks().outMs, std::optional<qint64>(3000));
        QCOMPARE(panel->segmentInMs(), 1000);
        QCOMPARE(panel->segmentOutMs(), 3000);
        // The stretch between them is tinted on the bar, outside it is not.
        const QImage after = panel->grab().toImage();
        // 2000 lies between the marks at 1000 and 3000, and 4500 beyond them. Neither is near
        // 3000, the position when the second picture is taken, so the position marker does not
        // disturb the samples.
        const int inside = WidgetProgressA::markerX(2000, panel->rangeMaximum(), panel->width());
        const int outside = WidgetProgressA::markerX(4500, panel->rangeMaximum(), panel->width());
        const int y = 20;
        QVERIFY(after.pixelColor(inside, y) != before.pixelColor(inside, y));
        QVERIFY(after.pixelColor(inside, y).red() > after.pixelColor(inside, y).blue());
        QCOMPARE(after.pixelColor(outside, y), before.pixelColor(outside, y));
        // An in mark after the out mark drops the out mark.
        seek(4000);
        // 4000 is later than the out mark at 3000; keeping both would give a range that ends
        // before it begins.
        key(Qt::Key_I);
        QCOMPARE(w->exportMarks()->marks().inMs, std::optional<qint64>(4000));
        QVERIFY(!w->exportMarks()->marks().outMs);
    }

    // Esc leaves full screen first; the marks go with the next Esc.
    void escapeClearsMarksOutsideFullScreen()
    {
        seek(1000);
        key(Qt::Key_I);
        // Releasing the right button over the video switches to full screen.
        QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
        QVERIFY(w->isFullScreen());
        key(Qt::Key_Escape);
        QVERIFY(!w->isFullScreen());
        QVERIFY(!w->exportMarks()->marks().isEmpty());
        key(Qt::Key_Escape);
        QVERIFY(w->exportMarks()->marks().isEmpty());
        // -1 is how the bar says that it has no in mark.
        QCOMPARE(w->instrumentPanel()->segmentInMs(), -1);
        // Neither Esc may open a dialog, for instance to ask whether to drop the marks.
        QCOMPARE(answers.asked, QStringList());
    }

    void marksBelongToTheirClip()
    {
        key(Qt::Key_I);
        QVERIFY(!w->exportMarks()->marks().isEmpty());
        // The folder is listed again and the same row chosen, so the marks go with the loading of
        // a clip even when it is the same file.
        listFolder(*w, clips->path());
        w->clipListWidget()->setCurrentRow(0);
        QTRY_VERIFY(w->exportMarks()->marks().isEmpty());
    }

    // Ctrl+E opens the dialog over the window; the segment is written in the
    // background while the viewer plays on.
    void segmentInTheBackground()
    {
        seek(1500);
        key(Qt::Key_I);
        seek(3500);
        key(Qt::Key_O);
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d && d->isVisible());
        // With both marks set the dialog starts on Segment; without marks it starts on ClipTrack,
        // as replacingAsksFirst() checks.
        QCOMPARE(d->kind(), ExportDialog::Segment);
        // Seconds in the name are cut off, not rounded: 1500 ms becomes 0m01s and 3500 ms becomes
        // 0m03s.
        QVERIFY2(d->fileName().endsWith(QStringLiteral("QB731_20130325_140500_0m01s-0m03s.mp4")),
                 qPrintable(d->fileName()));
        QTemporaryDir out;
        d->setFileName(out.filePath(QStringLiteral("piece.mp4")));
        d->setOverlay(true);
        // Back to the beginning, so that nearly 5 s are left to play while the export runs.
        seek(0);
        w->button(MainWindow::Play)->click();
        // The spy is attached before the click; an export that ends quickly would otherwise send
        // its signal unseen.
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(d->isRunning());
        QCOMPARE(d->cancelButton()->text(), QStringLiteral("Cancel"));
        // The window stays responsive and plays while the work runs.
        const qint64 playedFrom = w->currentPlayer()->positionMs();
        QTRY_VERIFY(w->currentPlayer()->positionMs() > playedFrom + 300);
        // The export may have ended while playback went on.
        QVERIFY(!done.isEmpty() || done.wait(60000));
        QCOMPARE(done.first().first().toBool(), true);
        QVERIFY2(d->statusText().contains(QStringLiteral("Saved")), qPrintable(d->statusText()));
        // ffprobe prints one line per stream, so two occurrences of "video" mean that front and
        // rear camera are still separate tracks, also with the overlay on.
        QVERIFY(runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv",
                                                    out.filePath(QStringLiteral("piece.mp4"))})
                    .count("video") == 2);
    }

    // The dialog's instruments and cameras reach the file: both cameras side
    // by side in one picture with the corners layout; a file that is no
    // layout is refused with its line, and the choice stays.
    void overlayLayoutAndCameras()
    {
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d);
        d->setKind(ExportDialog::Segment);
        d->setOverlay(true);
        QVERIFY(d->layoutBox()->isEnabled());
        QTemporaryDir out;
        const QString bad = out.filePath(QStringLiteral("bad.layout"));
        // The unknown key stands in the third line, after the section and a valid key, so the
        // message has to count lines correctly.
        QVERIFY(TelemetryWriter::writeFile(bad, "[speed]\nx = 1\nwide = 2\n"));
        // A valid choice comes first, so that the refusal of the bad file has something to leave
        // in place.
        QVERIFY(d->setLayoutChoice(QStringLiteral("corners")));
        QVERIFY(!d->setLayoutChoice(bad));
        QVERIFY2(d->statusText().contains(QStringLiteral("line 3: unknown key 'wide'")), qPrintable(d->statusText()));
        QCOMPARE(d->layoutChoice(), QStringLiteral("corners"));
        // Side by side, both cameras share one picture, hence the single video stream expected at
        // the end, against two in segmentInTheBackground().
        d->setComposition(ViewMode::SideBySide);
        const QString piece = out.filePath(QStringLiteral("both.mp4"));
        d->setFileName(piece);
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(done.wait(60000));
        QVERIFY2(done.first().first().toBool(), qPrintable(d->statusText()));
        QCOMPARE(runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv", piece})
                     .count("video"),
                 1);
    }

    // The marked range as a timelapse and as an evidence package, from the
    // dialog, in the background; the package's report is of the moment on
    // screen and names its manifest.
    void timelapseAndEvidenceOfTheMarks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("streams"); // of a timelapse: its one track and pictures
        // 1-3 s from the key frame at 1 s, every 4th of 60 pictures; the
        // trip (this clip) every 4th of 150.
        QTest::newRow("timelapse") << int(ExportDialog::Timelapse) << "QB731_20130325_140500_0m01s-0m03s_timelapse.mp4"
                                   << QByteArray("video,15\n");
        // Of 150 pictures, numbers 0, 4, 8 up to 148 are kept: 148 / 4 + 1 = 38. The incomplete
        // last group still gives a picture.
        QTest::newRow("trip timelapse") << int(ExportDialog::TripTimelapse) << "QB731_20130325_140500_trip_timelapse.mp4"
                                        << QByteArray("video,38\n");
        // The result is a folder, not a video, so there are no streams to compare.
        QTest::newRow("evidence package") << int(ExportDialog::Evidence) << "QB731_20130325_140500_0m01s-0m03s_evidence"
                                          << QByteArray();
    }
    void timelapseAndEvidenceOfTheMarks()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, streams);
        seek(1000);
        key(Qt::Key_I);
        seek(3000);
        key(Qt::Key_O);
        // The moment on screen is moved between the marks, so the report's 14:05:02 can come
        // neither from the in mark nor from the out mark.
        seek(2000);
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d && d->offers(ExportDialog::Kind(kind)));
        d->setKind(ExportDialog::Kind(kind));
        const bool evidence = kind == ExportDialog::Evidence;
        // The slash makes this a comparison of the whole file name; a longer name with the same
        // ending would not pass.
        QVERIFY2(d->fileName().endsWith(QLatin1Char('/') + name), qPrintable(d->fileName()));
        QTemporaryDir out;
        const QString target = out.filePath(evidence ? QStringLiteral("package") : QStringLiteral("fast.mp4"));
        d->setFileName(target);
        d->setTimelapseFactor(4);
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(d->isRunning());
        QVERIFY(done.wait(60000));
        QVERIFY2(done.first().first().toBool(), qPrintable(d->statusText()));
        if (!evidence) {
            // With p=0 the lines lack the leading "stream", and the comparison is of the whole
            // output. A sound track would add a line and fail it.
            QCOMPARE(runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type,nb_frames",
                                                         "-of", "csv=p=0", target}),
                     streams);
            return;
        }
        // The package is read back from the disk; a file that was changed, is missing or does not
        // belong appears in the message by name.
        const EvidencePackage::Verdict v = EvidencePackage::verify(target);
        QVERIFY2(v.ok(), qPrintable((v.changed + v.missing + v.extra).join(QLatin1Char(' '))));
        QCOMPARE(v.matched, 6);
        const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {target + "/report.pdf", "-"}));
        QVERIFY2(text.contains(QStringLiteral("2013-03-25 14:05:02")) && text.contains(v.manifestSha256)
                     && text.contains(QStringLiteral("Manifest SHA-256")),
                 qPrintable(text));
        QCOMPARE(QJsonDocument::fromJson(readFile(target + "/manifest.json")).object().value("report_moment_ms").toInteger(),
                 2000);
        // A folder with something in it is never written into.
        d->startButton()->click();
        // The folder just written is now the occupied target. The refusal comes within the click,
        // so there is no signal to wait for.
        QVERIFY(!d->isRunning());
        QVERIFY2(d->statusText().contains(QStringLiteral("already exists and is not empty")), qPrintable(d->statusText()));
    }

    void replacingAsksFirst()
    {
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d);
        // Nothing is marked here, so the dialog offers the clip's track, which fits the .gpx name
        // below.
        QCOMPARE(d->kind(), ExportDialog::ClipTrack);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("route.gpx"));
        QVERIFY(TelemetryWriter::writeFile(path, "mine"));
        d->setFileName(path);
        QStringList asked;
        int answer = QMessageBox::No;
        // `answer` is captured by reference: the same runner says No at the first click and Yes
        // after the variable is changed.
        runner = [&](QDialog& dialog) {
            asked << dialog.metaObject()->className();
            return answer;
        };
        d->startButton()->click();
        QCOMPARE(asked, QStringList{"QMessageBox"});
        QVERIFY(!d->isRunning());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("mine"));
        // An open QFile cannot be opened again, and a new open is needed to read the file that
        // then stands at this path.
        f.close();
        answer = QMessageBox::Yes;
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(done.wait(20000));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("<gpx"));
    }

    void cancelAfterAgreeingKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("route") << int(ExportDialog::ClipTrack) << "route.gpx";
        QTest::newRow("report") << int(ExportDialog::Report) << "report.pdf";
    }
    void cancelAfterAgreeingKeepsTheOldFile()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d);
        d->setKind(ExportDialog::Kind(kind));
        QTemporaryDir out;
        const QString path = out.filePath(name);
        QVERIFY(TelemetryWriter::writeFile(path, "mine"));
        d->setFileName(path);
        runner = [](QDialog&) { return int(QMessageBox::Yes); };
        // Yes to replacing, then Cancel at once: the work had not written yet.
        d->startButton()->click();
        QVERIFY(d->isRunning());
        d->cancelButton()->click();
        // Cancel frees the dialog at once, while the worker may still be winding down.
        QVERIFY(!d->isRunning());
        // The folder is inspected after the worker has gone; before that it could still write or
        // have a temporary file there.
        QTRY_VERIFY_WITH_TIMEOUT(!d->hasWorker(), 20000);
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("mine"));
        // Hidden files are listed too, so a leftover under a dot name would raise the count above
        // the one old file.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no leftovers
    }

    void browseGoesThroughTheWindowsDialogs()
    {
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d);
        d->setFormat(TrackFormat::Kml);
        QVERIFY(d->fileName().endsWith(QStringLiteral("QB731_20130325_140500.kml")));
        QTemporaryDir out;
        const QString chosen = out.filePath(QStringLiteral("chosen.kml"));
        answers.fileNames << chosen;
        // The button is found by its text. If none matches, `asked` stays empty and the comparison
        // after the loop fails.
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Browse..."))
                b->click();
        }
        QCOMPARE(answers.asked, QStringList{"QFileDialog"});
        QCOMPARE(d->fileName(), chosen);
    }

    // From a fresh start, nothing asked of the players before: the PDF holds
    // both pictures of the moment as ffmpeg decodes them (read back with
    // pdfimages), where the layout puts them, and its facts as text.
    void incidentReport()
    {
        seek(2000);
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        d->setKind(ExportDialog::Report);
        QVERIFY(d->fileName().endsWith(QStringLiteral("_report_0m02s.pdf")));
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("report.pdf"));
        d->setFileName(pdf);
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(done.wait(20000));
        QVERIFY2(done.first().first().toBool(), qPrintable(d->statusText()));

        const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}));
        for (const QString& want : {QStringLiteral("Incident report"), QStringLiteral("REC_2013_03_25_14_05_00.mp4"),
                                    QStringLiteral("2013-03-25 14:05:02"), QStringLiteral("41 km/h"),
                                    QStringLiteral("37.50020 N, 127.00040 E"), QStringLiteral("Camera model"),
                                    QStringLiteral("Trip"), QStringLiteral("Duration 0:05")})
            QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral(" not in: ") + text));

        // ffmpeg's frames of that moment, front and rear track.
        const QString clip = w->currentPlayer()->clip()->fileInfo().absoluteFilePath();
        QImage expected[2];
        for (int track = 0; track < 2; ++track) {
            const QString png = out.filePath(QStringLiteral("ffmpeg%1.png").arg(track));
            // -ss before -i seeks in the input, and 0:v:0 or 0:v:1 selects the front or rear
            // track; one frame is written for each.
            runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", "2", "-i", clip, "-map", QStringLiteral("0:v:%1").arg(track),
                                               "-frames:v", "1", "-y", png});
            expected[track] = QImage(png).convertToFormat(QImage::Format_RGB888);
            // Checked here because the pictures from the PDF are recognized by the size of these
            // frames, and a null image has none.
            QVERIFY(!expected[track].isNull());
        }
        runTool(QStringLiteral("pdfimages"), {"-png", pdf, out.filePath(QStringLiteral("image"))});
        QImage found[2];
        for (const QString& name : QDir(out.path()).entryList({QStringLiteral("image-*.png")})) {
            const QImage image = QImage(out.filePath(name)).convertToFormat(QImage::Format_RGB888);
            for (int track = 0; track < 2; ++track) {
                // pdfimages numbers the pictures itself, so they are told apart by size and not by
                // order. This works because the two tracks differ in size; with equal sizes both
                // entries would hold the same picture and the check for different pictures would
                // fail.
                if (image.size() == expected[track].size())
                    found[track] = image;
            }
        }
        for (int track = 0; track < 2; ++track) {
            QVERIFY2(!found[track].isNull(), qPrintable(QStringLiteral("no picture of track %1 in the PDF").arg(track)));
            const double diff = differenceIn(found[track], QRectF(QPointF(0, 0), found[track].size()), expected[track]);
            // A mean of up to 12 of 255 per channel is let through, as the pictures come by
            // different decoding paths.
            QVERIFY2(diff < 12, qPrintable(QStringLiteral("track %1 differs by %2").arg(track).arg(diff)));
        }
        // Not black, and not one picture twice.
        QVERIFY(differenceIn(found[0], QRectF(QPointF(0, 0), found[0].size()), found[1]) > 30);

        const QImage page = renderPdf(pdf);
        // An A4 page in points, which confirms that pixels and layout units agree before the
        // positions are compared.
        QCOMPARE(page.size(), QSize(595, 842));
        // Just the two pictures are filled in, yet the layout computed from them has to give the
        // same places as in the real report with all its facts.
        IncidentReport::Data shape;
        shape.front = expected[0];
        shape.rear = expected[1];
        const IncidentReport::Layout l = IncidentReport::layout(shape);
        QVERIFY(differenceIn(page, l.front, expected[0]) < 12);
        QVERIFY(differenceIn(page, l.rear, expected[1]) < 12);
    }

    // The dialog takes the moment and clip on screen: a seek after it opened
    // moves the report's moment, Ctrl+E raises the same dialog, another
    // clip becomes the dialog's clip.
    void dialogFollowsTheScreen()
    {
        seek(1000);
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d);
        d->setKind(ExportDialog::Report);
        QVERIFY2(d->momentText().contains(QStringLiteral("REC_2013_03_25_14_05_00.mp4 at 00:01")), qPrintable(d->momentText()));
        w->activateWindow();
        // The dialog took the focus when it opened; the list needs it back so that the next Ctrl+E
        // reaches the main window.
        w->clipListWidget()->setFocus();
        seek(3000);
        key(Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(w->exportMarks()->dialog(), d);
        // The suggested name follows the new moment, from 1 s to 3 s, and may do so a little
        // later, hence the retry.
        QTRY_VERIFY2(d->fileName().endsWith(QStringLiteral("_report_0m03s.pdf")), qPrintable(d->fileName()));
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("moment.pdf"));
        d->setFileName(pdf);
        seek(4000); // after the name was chosen: the report still takes the screen's moment
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(done.wait(20000));
        const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}));
        // The moment appears twice, as 4 s into the clip and as wall time, 14:05:00 + 4 s.
        QVERIFY2(text.contains(QStringLiteral("(00:04)")) && text.contains(QStringLiteral("2013-03-25 14:05:04")),
                 qPrintable(text));

        // Another clip: the dialog offers it.
        clips->add(QStringLiteral("one_track.mp4"), TelemetryWriter::telemetryBox(TelemetryWriter::steadyDrive(start + 6000, 5)));
        // The clip was added after the folder was listed, so it needs a new listing to become row
        // 1.
        listFolder(*w, clips->path());
        w->clipListWidget()->setCurrentRow(1);
        QTRY_VERIFY2(d->momentText().contains(QStringLiteral("REC_2013_03_25_14_05_01.mp4")), qPrintable(d->momentText()));
        QCOMPARE(d->moment().clipPath, clips->filePath(QStringLiteral("REC_2013_03_25_14_05_01.mp4")));
    }

    // A name the user typed keeps up with what it will hold.
    void typedNameFollowsTheFormat()
    {
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        d->setKind(ExportDialog::Report);
        QTemporaryDir out;
        auto* edit = d->findChild<QLineEdit*>();
        QVERIFY(edit);
        edit->clear();
        // Typed key by key, unlike setFileName() elsewhere, so the dialog sees the edits of a
        // user.
        QTest::keyClicks(edit, out.filePath(QStringLiteral("rA.pdf")));
        d->setKind(ExportDialog::ClipTrack);
        d->setFormat(TrackFormat::Gpx);
        // Folder and base name stay as typed; just the ending changes from .pdf to .gpx, and below
        // to .csv.
        QCOMPARE(d->fileName(), out.filePath(QStringLiteral("rA.gpx")));
        d->setFormat(TrackFormat::Csv);
        QCOMPARE(d->fileName(), out.filePath(QStringLiteral("rA.csv")));
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(done.wait(20000));
        QFile csv(out.filePath(QStringLiteral("rA.csv")));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The content must follow the format as well, not merely the name: the CSV opens with a
        // comment line.
        QVERIFY(csv.readAll().startsWith("# "));
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("rA.pdf"))));
    }

    // A segment is offered for an MP4 clip, not for an AVI one.
    void segmentOnlyWhereTheClipAllowsIt()
    {
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d->offers(ExportDialog::Segment));
        QVector<TelemetryWriter::TrailerRecord> records(10, {37.5, 127.0, 40, 1, 2, 128});
        clips->add(QStringLiteral("mjpeg_pcm.avi"), TelemetryWriter::aviTrailer(records));
        listFolder(*w, clips->path());
        w->clipListWidget()->setCurrentRow(1);
        // The dialog is already open when the AVI is chosen, so the offer has to be withdrawn from
        // a visible dialog, and come back with the MP4.
        QTRY_VERIFY(!d->offers(ExportDialog::Segment));
        QVERIFY(d->offers(ExportDialog::ClipTrack) && d->offers(ExportDialog::Report));
        w->clipListWidget()->setCurrentRow(0);
        QTRY_VERIFY(d->offers(ExportDialog::Segment));
    }

    // A full disk or a device as the target: the dialog says which file and
    // why, and the old file stays whole.
    void failedWritesKeepTheOldFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("target"); // "full:<name>" on a full disk of the test's own, "fifo:<name>" a pipe
        QTest::addColumn<QString>("reason");
        QTest::newRow("route, full disk") << int(ExportDialog::ClipTrack) << "full:route.gpx" << "No space left on device";
        QTest::newRow("report, full disk") << int(ExportDialog::Report) << "full:report.pdf" << "No space left on device";
        QTest::newRow("route to a pipe") << int(ExportDialog::ClipTrack) << "fifo:route.gpx" << "not a regular file";
    }
    void failedWritesKeepTheOldFile()
    {
        QFETCH(int, kind);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        SmallDisk disk(256);
        QTemporaryDir folder;
        QString path;
        if (target.startsWith(QLatin1String("fifo:"))) {
            // Both prefixes, "full:" and "fifo:", are five characters long; what follows is the
            // file name.
            path = folder.filePath(target.mid(5));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            if (!disk.isMounted())
                QSKIP("a tmpfs cannot be mounted here (not root)");
            path = disk.filePath(target.mid(5));
            // The old file has to be written while there is still room; fill() then uses up the
            // rest.
            QVERIFY(TelemetryWriter::writeFile(path, "mine"));
            disk.fill();
        }
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        d->setKind(ExportDialog::Kind(kind));
        d->setFileName(path);
        answers = DialogAnswers();
        runner = [](QDialog&) { return int(QMessageBox::Yes); };
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        // A target can be refused within the click, with no work started; waiting for the signal
        // would then run into the timeout.
        if (d->isRunning())
            QVERIFY(done.wait(20000));
        QVERIFY2(d->statusText().contains(path) && d->statusText().contains(reason), qPrintable(d->statusText()));
        if (target.startsWith(QLatin1String("fifo:"))) {
            // The pipe is still a pipe: neither replaced by a regular file nor removed.
            QCOMPARE(OutputFile::entryAt(path), OutputFile::Entry::Other);
            // Qt counts pipes as system entries, so without QDir::System the one expected entry
            // would not be listed.
            QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
        } else {
            QFile kept(path);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("mine"));
            // The two are the old file and what fill() put on the disk.
            QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no leftovers
        }
    }

    void printOffersTheReportSheet()
    {
        seek(2000);
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("printed.pdf"));
        // Starts as true, so the test also fails if the runner rejects the dialog or does not find
        // the check box.
        bool sheetDefault = true;
        runner = [&](QDialog& dialog) {
            auto* print = qobject_cast<QPrintDialog*>(&dialog);
            if (!print)
                return int(QDialog::Rejected);
            auto* sheet = print->findChild<QCheckBox*>(QStringLiteral("reportSheet"));
            if (!sheet)
                return int(QDialog::Rejected);
            sheetDefault = sheet->isChecked();
            sheet->setChecked(true);
            // Printing into a PDF needs no printer and leaves a file whose text can be read back.
            print->printer()->setOutputFormat(QPrinter::PdfFormat);
            print->printer()->setOutputFileName(pdf);
            return int(QDialog::Accepted);
        };
        key(Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!sheetDefault); // the bare frame stays the default
        const QByteArray text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QVERIFY2(text.contains("Incident report") && text.contains("REC_2013_03_25_14_05_00.mp4"), text.constData());
    }
};

int main(int argc, char** argv)
{
    // The tests need their own main for this and for GStreamer: the web engine's environment is
    // prepared before QApplication exists.
    prepareWebEngineEnvironment();
    // GStreamer takes its own options out of argc and argv; QApplication and QTest see what
    // remains.
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, while QApplication still exists
    // for any widgets it holds.
    TestExportViewer test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_export_viewer.moc"
