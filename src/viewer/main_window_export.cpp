// Main window: in and out marks, the export dialog and the incident report.

#include "viewer/main_window.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "clips/clip.h"
#include "export/export_dialog.h"
#include "map/map_view.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "telemetry/telemetry_readers.h"
#include "telemetry/widget_progress_a.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QWebEngineView>

namespace {

void showMarks(WidgetProgressA* panel, const SegmentMarks& m)
{
    // The panel takes -1 for a mark that is not set: an in mark at 5000 ms without an out mark is
    // passed as 5000, -1.
    panel->setSegmentMarks(m.inMs ? int(*m.inMs) : -1, m.outMs ? int(*m.outMs) : -1);
}

} // namespace

bool MainWindow::setInMark()
{
    if (!hasOpenClip())
        return false;
    marks.setIn(session->player()->positionMs());
    showMarks(panel, marks);
    return true;
}

bool MainWindow::setOutMark()
{
    if (!hasOpenClip())
        return false;
    marks.setOut(session->player()->positionMs());
    showMarks(panel, marks);
    return true;
}

bool MainWindow::clearSegmentMarks()
{
    // Needs marks, not an open clip, so marks can still be cleared after the clip has closed.
    // False means there was nothing to clear.
    if (marks.isEmpty())
        return false;
    marks.clear();
    showMarks(panel, marks);
    return true;
}

// Fills in what can be had at this moment and leaves the rest at its default, so a caller must
// expect missing pictures, speed, position, model, time or map. Without a clip everything stays at
// its default.
IncidentReport::Data MainWindow::incidentReportData()
{
    IncidentReport::Data d;
    Player* own = session->player();
    const Clip* clip = own ? own->clip() : nullptr;
    if (!clip)
        return d;
    d.clipFile = clip->fileInfo().fileName();
    d.momentMs = own->positionMs();
    // As a snapshot takes them: the frame on screen, fetched now.
    for (int channel = 0; channel < qMin(Player::channelCount(), 2); ++channel) {
        // Channel 0 is the front picture and channel 1 the rear; further channels are not used. A
        // channel that yields no frame leaves its picture empty.
        if (const Frame* frame = own->picture(channel, true))
            (channel == 0 ? d.front : d.rear) = *frame;
    }
    d.samples = panel->series().samples;
    const TelemetrySample s = panel->series().sampleAt(int(d.momentMs));
    // A negative time marks the lack of a sample, and the speed then stays unset instead of
    // reading as 0. The position is tested separately, as a sample can have a speed without a fix.
    if (s.timeMs >= 0)
        d.speedKmh = s.speed;
    if (s.hasFix())
        d.position = QPointF(s.latitude, s.longitude);
    d.speedUnit = panel->speedUnit();
    const QString model = panel->modelTextShown();
    // This text is the panel's word for no known model, so it is kept out of the report.
    if (model != QLatin1String("unknown"))
        d.model = model;
    // The start time comes from the telemetry if it can be read, else from the file name. The
    // moment is added to it: a start at 1000000 ms and a position of 12000 ms give 1012000 ms.
    // With neither source, the wall time stays unset.
    std::optional<qint64> start;
    if (const auto t = readTelemetry(QFile::encodeName(clip->fileInfo().absoluteFilePath()).constData()))
        start = t->startWall;
    if (!start)
        start = nameWallClockMs(clip->fileInfo());
    if (start)
        d.wallMs = *start + d.momentMs;
    // The map as it shows now, route and marker included, once its page is up.
    if (QWebEngineView* web = mapView->webEngineView(); web && web->isVisible() && d.position)
        d.map = web->grab().toImage();
    return d;
}

bool MainWindow::openExportDialog()
{
    // Tested before the clip, so a dialog that is already open can be brought forward even when no
    // clip is open any more. There is no second dialog beside it.
    if (exporter) {
        exporter->show();
        exporter->raise();
        exporter->activateWindow();
        exporter->followScreen();
        return true;
    }
    if (!hasOpenClip())
        return false;
    ExportDialog::Context c;
    // The dialog follows the clip and moment on screen while it is open.
    c.onScreen = [this] {
        ExportDialog::Moment m;
        Player* own = session->player();
        if (const Clip* clip = own ? own->clip() : nullptr) {
            m.clipPath = clip->fileInfo().absoluteFilePath();
            // Taken from the file name alone, whereas incidentReportData tries the telemetry
            // first.
            m.clipStartWallMs = nameWallClockMs(clip->fileInfo());
            m.lengthMs = own->durationMs();
            m.positionMs = own->positionMs();
            m.marks = marks;
        }
        return m;
    };
    // The stored folder may have been deleted or its drive unplugged, so it must still exist as a
    // folder. Otherwise the system's movies folder is tried, then the home folder.
    readPreference(QStringLiteral("export/lastfolder"), c.folder);
    if (c.folder.isEmpty() || !QFileInfo(c.folder).isDir())
        c.folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (c.folder.isEmpty() || !QFileInfo(c.folder).isDir())
        c.folder = QDir::homePath();
    c.reportData = [this] { return incidentReportData(); };
    // The box takes the export dialog as its parent. That member is read when the question is
    // asked, by which time the dialog created below has been assigned.
    c.confirmReplace = [this](const QString& path) {
        QMessageBox box(QMessageBox::Question, extraText(ExtraText::ExportTitle),
                        extraText(ExtraText::ExportReplace).arg(QFileInfo(path).fileName()),
                        QMessageBox::Yes | QMessageBox::No, exporter);
        // Enter alone must not overwrite a file; only an explicit Yes returns true.
        box.setDefaultButton(QMessageBox::No);
        return runDialog(box) == QMessageBox::Yes;
    };
    c.runDialog = [this](QDialog& d) { return runDialog(d); };
    exporter = new ExportDialog(c, this);
    exporter->setAttribute(Qt::WA_DeleteOnClose);
    connect(exporter, &ExportDialog::exportFinished, this, [this](bool ok) {
        // Remembered only after a successful export: writing /home/clips/a.mp4 stores /home/clips
        // for the next time.
        if (ok && exporter)
            writePreference(QStringLiteral("export/lastfolder"), QFileInfo(exporter->fileName()).absolutePath());
    });
    // Not modal: the viewer keeps playing while the work runs.
    exporter->show();
    return true;
}

ExportDialog* MainWindow::exportDialog() const
{
    return exporter;
}
