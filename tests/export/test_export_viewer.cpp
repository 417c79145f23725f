// Export from the viewer as the user does it: keys to the focused widget,
// the dialog over the real window, the real players' pictures in the report.
#include "export_clips.h"
#include "viewer/viewer_fixture.h"

#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/my_list_widget.h"
#include "export/export_dialog.h"
#include "export/incident_report.h"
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
#include <QMessageBox>
#include <QPrintDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <gst/gst.h>

namespace {

constexpr qint64 start = 1364220300000ll; // 2013-03-25 14:05:00, the fixture folder's first name

QImage renderPdf(const QString& pdf)
{
    const QString prefix = pdf + QStringLiteral(".page");
    runTool(QStringLiteral("pdftoppm"), {"-r", "72", "-png", "-singlefile", pdf, prefix});
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB888);
}

// Mean absolute difference of a picture drawn into `where` of the page.
double differenceIn(const QImage& page, const QRectF& where, const QImage& picture)
{
    const QRect r = where.toAlignedRect().adjusted(2, 2, -2, -2);
    const QImage scaled = picture.convertToFormat(QImage::Format_RGB888)
                              .scaled(where.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y += 3) {
        for (int x = r.left(); x <= r.right(); x += 3) {
            const QColor a = page.pixelColor(x, y);
            const QColor b = scaled.pixelColor(qBound(0, int(x - where.left()), scaled.width() - 1),
                                               qBound(0, int(y - where.top()), scaled.height() - 1));
            sum += qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            n += 3;
        }
    }
    return sum / n;
}

} // namespace

class TestExportViewer : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeDrives> drives;
    std::unique_ptr<ClipFolderFixture> clips;
    DialogAnswers answers;
    std::function<int(QDialog&)> runner;
    std::unique_ptr<MainWindow> w;

    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key(k), m);
    }
    void seek(int ms)
    {
        w->OnSlotsProgress(ms);
        QTRY_COMPARE(w->currentPlayer()->positionMs(), qint64(ms));
    }

private slots:
    void initTestCase()
    {
        writePreference(QLatin1String(kTileUrlKey), QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
        drives = std::make_unique<FakeDrives>();
        drives->install();
        setCurrentLanguage(QStringLiteral("en"));
    }

    void init()
    {
        Player::setChannelCount(0);
        clips = std::make_unique<ClipFolderFixture>();
        clips->add(QStringLiteral("two_tracks.mp4"),
                   TelemetryWriter::telemetryBox(TelemetryWriter::steadyDrive(start, 5)));
        answers = DialogAnswers();
        runner = nullptr;
        w = std::make_unique<MainWindow>(nullptr, Qt::FramelessWindowHint);
        w->setDialogRunner([this](QDialog& d) { return runner ? runner(d) : answers(d); });
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->openFolder(clips->path());
        w->clipListWidget()->setCurrentRow(0);
        QTRY_VERIFY(w->instrumentPanel()->rangeMaximum() > 4000);
        w->button(MainWindow::Pause)->click();
        // The user's focus: the list took the click.
        w->clipListWidget()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->clipListWidget()));
    }
    void cleanup()
    {
        w.reset();
        clips.reset();
    }

    void marksByKeysOnTheProgressBar()
    {
        WidgetProgressA* panel = w->instrumentPanel();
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
        const int inside = WidgetProgressA::markerX(2000, panel->rangeMaximum(), panel->width());
        const int outside = WidgetProgressA::markerX(4500, panel->rangeMaximum(), panel->width());
        const int y = 20;
        QVERIFY(after.pixelColor(inside, y) != before.pixelColor(inside, y));
        QVERIFY(after.pixelColor(inside, y).red() > after.pixelColor(inside, y).blue());
        QCOMPARE(after.pixelColor(outside, y), before.pixelColor(outside, y));
        // An in mark after the out mark drops the out mark.
        seek(4000);
        key(Qt::Key_I);
        QCOMPARE(w->exportMarks()->marks().inMs, std::optional<qint64>(4000));
        QVERIFY(!w->exportMarks()->marks().outMs);
    }

    // Esc leaves full screen first; the marks go with the next Esc.
    void escapeClearsMarksOutsideFullScreen()
    {
        seek(1000);
        key(Qt::Key_I);
        QTest::mouseRelease(w->mainVideoView(), Qt::RightButton, Qt::NoModifier, QPoint(320, 180));
        QVERIFY(w->isFullScreen());
        key(Qt::Key_Escape);
        QVERIFY(!w->isFullScreen());
        QVERIFY(!w->exportMarks()->marks().isEmpty());
        key(Qt::Key_Escape);
        QVERIFY(w->exportMarks()->marks().isEmpty());
        QCOMPARE(w->instrumentPanel()->segmentInMs(), -1);
        QCOMPARE(answers.asked, QStringList());
    }

    void marksBelongToTheirClip()
    {
        key(Qt::Key_I);
        QVERIFY(!w->exportMarks()->marks().isEmpty());
        w->openFolder(clips->path());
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
        QCOMPARE(d->kind(), ExportDialog::Segment);
        QVERIFY2(d->fileName().endsWith(QStringLiteral("QB731_20130325_140500_0m01s-0m03s.mp4")),
                 qPrintable(d->fileName()));
        QTemporaryDir out;
        d->setFileName(out.filePath(QStringLiteral("piece.mp4")));
        d->setOverlay(true);
        seek(0);
        w->button(MainWindow::Play)->click();
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(d->isRunning());
        QCOMPARE(d->cancelButton()->text(), QStringLiteral("Cancel"));
        // The window stays responsive and plays while the work runs.
        const qint64 playedFrom = w->currentPlayer()->positionMs();
        QTRY_VERIFY(w->currentPlayer()->positionMs() > playedFrom + 300);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().first().toBool(), true);
        QVERIFY2(d->statusText().contains(QStringLiteral("Saved")), qPrintable(d->statusText()));
        QVERIFY(runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv",
                                                    out.filePath(QStringLiteral("piece.mp4"))})
                    .count("video") == 2);
    }

    void replacingAsksFirst()
    {
        key(Qt::Key_E, Qt::ControlModifier);
        ExportDialog* d = w->exportMarks()->dialog();
        QVERIFY(d);
        QCOMPARE(d->kind(), ExportDialog::ClipTrack);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("route.gpx"));
        QVERIFY(TelemetryWriter::writeFile(path, "mine"));
        d->setFileName(path);
        QStringList asked;
        int answer = QMessageBox::No;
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
        f.close();
        answer = QMessageBox::Yes;
        QSignalSpy done(d, &ExportDialog::exportFinished);
        d->startButton()->click();
        QVERIFY(done.wait(20000));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("<gpx"));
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
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Browse..."))
                b->click();
        }
        QCOMPARE(answers.asked, QStringList{"QFileDialog"});
        QCOMPARE(d->fileName(), chosen);
    }

    // The PDF shows both pictures of the moment where the layout puts them,
    // and its facts as text.
    void incidentReport()
    {
        seek(2000);
        const QImage front = *w->currentPlayer()->picture(0, true);
        const QImage rear = *w->currentPlayer()->picture(1, true);
        QVERIFY(!front.isNull() && !rear.isNull());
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
                                    QStringLiteral("37.50020 N, 127.00040 E"), QStringLiteral("Camera model")})
            QVERIFY2(text.contains(want), qPrintable(want + QStringLiteral(" not in: ") + text));

        const QImage page = renderPdf(pdf);
        QCOMPARE(page.size(), QSize(595, 842));
        IncidentReport::Data shape;
        shape.front = front;
        shape.rear = rear;
        const IncidentReport::Layout l = IncidentReport::layout(shape);
        QVERIFY2(differenceIn(page, l.front, front) < 12, qPrintable(QString::number(differenceIn(page, l.front, front))));
        QVERIFY2(differenceIn(page, l.rear, rear) < 12, qPrintable(QString::number(differenceIn(page, l.rear, rear))));
        // And not by chance: the pictures differ from each other there.
        QVERIFY(differenceIn(page, l.front, rear) > 30);
    }

    void printOffersTheReportSheet()
    {
        seek(2000);
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("printed.pdf"));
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
    prepareWebEngineEnvironment();
    gst_init(&argc, &argv);
    QApplication app(argc, argv);
    TestExportViewer test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_export_viewer.moc"
