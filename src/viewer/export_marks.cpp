#include "viewer/export_marks.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "clips/clip.h"
#include "clips/trip.h"
#include "export/export_dialog.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "widgets/widget_progress_a.h"
#include "viewer/incident_moment.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

ExportMarks::ExportMarks(PlaybackSession* session, WidgetProgressA* panel, MapView* map, QWidget* owner,
                         std::function<int(QDialog&)> runDialog)
    : QObject(owner)
    , session(session)
    , panel(panel)
    , map(map)
    , owner(owner)
    , runDialog(std::move(runDialog))
{
}

bool ExportMarks::hasOpenClip() const
{
    return session->player() && session->player()->clip();
}

void ExportMarks::showOnBar()
{
    panel->setSegmentMarks(current.inMs ? int(*current.inMs) : -1, current.outMs ? int(*current.outMs) : -1);
}

bool ExportMarks::markHere(void (SegmentMarks::*set)(qint64))
{
    if (!hasOpenClip())
        return false;
    (current.*set)(session->player()->positionMs());
    showOnBar();
    return true;
}

bool ExportMarks::setIn()
{
    return markHere(&SegmentMarks::setIn);
}

bool ExportMarks::setOut()
{
    return markHere(&SegmentMarks::setOut);
}

bool ExportMarks::clear()
{
    if (current.isEmpty())
        return false;
    current.clear();
    showOnBar();
    return true;
}

bool ExportMarks::openDialog()
{
    if (exporter) {
        exporter->show();
        exporter->raise();
        exporter->activateWindow();
        return true;
    }
    Player* own = session->player();
    const Clip* clip = own ? own->clip() : nullptr;
    if (!clip)
        return false;
    ExportDialog::Context c;
    c.clipPath = clip->fileInfo().absoluteFilePath();
    c.clipStartWallMs = wallClockMs(clip->startTime());
    c.lengthMs = own->durationMs();
    c.positionMs = own->positionMs();
    c.marks = current;
    readPreference(QStringLiteral("export/lastfolder"), c.folder);
    if (c.folder.isEmpty() || !QFileInfo(c.folder).isDir())
        c.folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (c.folder.isEmpty() || !QFileInfo(c.folder).isDir())
        c.folder = QDir::homePath();
    // The moment of the report is the one on screen when the dialog opened.
    const IncidentReport::Data report = incidentReportNow(own, *panel, *map);
    c.reportData = [report] { return report; };
    c.confirmReplace = [this](const QString& path) {
        QMessageBox box(QMessageBox::Question, extraText(ExtraText::ExportTitle),
                        extraText(ExtraText::ExportReplace).arg(QFileInfo(path).fileName()),
                        QMessageBox::Yes | QMessageBox::No, exporter);
        box.setDefaultButton(QMessageBox::No);
        return runDialog(box) == QMessageBox::Yes;
    };
    c.runDialog = [this](QDialog& d) { return runDialog(d); };
    exporter = new ExportDialog(c, owner);
    exporter->setAttribute(Qt::WA_DeleteOnClose);
    connect(exporter, &ExportDialog::exportFinished, this, [this](bool ok) {
        if (ok && exporter)
            writePreference(QStringLiteral("export/lastfolder"), QFileInfo(exporter->fileName()).absolutePath());
    });
    // Not modal: the viewer keeps playing while the work runs.
    exporter->show();
    return true;
}

ExportDialog* ExportMarks::dialog() const
{
    return exporter;
}
