/*
 * Keeps an in and an out mark, each as a clip and a time, and feeds them to the progress bar and
 * the export dialog. barMs turns a mark into a bar position or -1, and both drawing and dropping
 * marks rest on it: markHere checks the other mark against the new one, barChanged checks both
 * again. The dialog gets an onScreen callback, so it can ask for the current clip, position and
 * marks when it needs them.
 */
#include "viewer/export_marks.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "clips/clip.h"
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
    setBarPlaces(nullptr);
}

// An empty function brings back the default rule, so barMs stays callable. Marks already set are
// not checked against the new rule here; barChanged does that.
void ExportMarks::setBarPlaces(std::function<int(const Clip*, qint64)> places)
{
    barMs = places ? std::move(places) : [this](const Clip* clip, qint64 ms) {
        return session->player() && session->player()->clip() == clip ? int(ms) : -1;
    };
}

int ExportMarks::barOf(const std::optional<Mark>& mark) const
{
    return mark ? barMs(mark->clip, mark->ms) : -1;
}

SegmentMarks ExportMarks::marks() const
{
    SegmentMarks here;
    // With the in mark in one clip and the out mark in another, each of the two clips gets its own
    // mark alone, and a third clip gets none.
    const Clip* shown = session->player() ? session->player()->clip() : nullptr;
    if (in && in->clip == shown)
        here.inMs = in->ms;
    if (out && out->clip == shown)
        here.outMs = out->ms;
    return here;
}

void ExportMarks::barChanged()
{
    if (in && barOf(in) < 0)
        in.reset();
    if (out && barOf(out) < 0)
        out.reset();
    showOnBar();
}

bool ExportMarks::hasOpenClip() const
{
    return session->player() && session->player()->clip();
}

void ExportMarks::showOnBar()
{
    panel->setSegmentMarks(barOf(in), barOf(out));
}

bool ExportMarks::markHere(bool isIn)
{
    if (!hasOpenClip())
        return false;
    const Mark here{session->player()->clip(), session->player()->positionMs()};
    (isIn ? in : out) = here;
    // A mark on the wrong side of the other drops the other: the newest
    // mark is what the user meant. Sides by the bar, which spans the trip
    // in trip mode.
    std::optional<Mark>& other = isIn ? out : in;
    const int at = barMs(here.clip, here.ms);
    const int there = barOf(other);
    // Under the default rule, with in at 5000 and out now set at 3000, there (5000) >= at (3000),
    // so the in mark goes. Equal places drop it too, as the piece would have no length.
    if (other && (there < 0 || (isIn ? there <= at : there >= at)))
        other.reset();
    showOnBar();
    return true;
}

bool ExportMarks::setIn()
{
    return markHere(true);
}

bool ExportMarks::setOut()
{
    return markHere(false);
}

bool ExportMarks::clear()
{
    if (!in && !out)
        return false;
    in.reset();
    out.reset();
    showOnBar();
    return true;
}

bool ExportMarks::openDialog()
{
    // exporter turns null by itself once the closed dialog is deleted (WA_DeleteOnClose below),
    // and the next call builds a new one. An open dialog is raised even with no clip on screen.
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
            m.clipPath = clip->filePath();
            m.clipStartWallMs = clip->recording().wallMs;
            m.lengthMs = own->durationMs();
            m.positionMs = own->positionMs();
            m.marks = marks();
            // Unlike m.marks, which covers the clip on screen, these carry each mark with the path
            // of its own clip, so marks in two different clips both reach the dialog.
            for (const auto& [mark, to] : {std::pair{&in, &m.inMark}, std::pair{&out, &m.outMark}}) {
                if (*mark && (*mark)->clip)
                    *to = ExportDialog::Moment::ClipMark{(*mark)->clip->filePath(), (*mark)->ms};
            }
            m.telemetryShiftMs = panel->telemetryShiftMs();
        }
        return m;
    };
    readPreference(QStringLiteral("export/lastfolder"), c.folder);
    if (c.folder.isEmpty() || !QFileInfo(c.folder).isDir())
        c.folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Tested again because the movies location may be empty or not exist as a folder; home is the
    // last resort.
    if (c.folder.isEmpty() || !QFileInfo(c.folder).isDir())
        c.folder = QDir::homePath();
    // The report of the moment on screen when the user exports it.
    c.reportData = [this] { return incidentReportNow(session->player(), *panel, *map); };
    // exporter is read when the question is asked, so the box gets the dialog as its parent
    // although that is created further down. With No as the default button, a plain Enter answers
    // false.
    c.confirmReplace = [this](const QString& path) {
        QMessageBox box(QMessageBox::Question, extraText(ExtraText::ExportTitle),
                        extraText(ExtraText::ExportReplace).arg(QFileInfo(path).fileName()),
                        QMessageBox::Yes | QMessageBox::No, exporter);
        box.setDefaultButton(QMessageBox::No);
        return runDialog(box) == QMessageBox::Yes;
    };
    c.confirmReencode = [this](const QString& why) {
        QMessageBox box(QMessageBox::Question, extraText(ExtraText::ExportTitle), extraText(ExtraText::ExportReencodeAsk).arg(why),
                        QMessageBox::Yes | QMessageBox::No, exporter);
        box.setDefaultButton(QMessageBox::No);
        return runDialog(box) == QMessageBox::Yes;
    };
    c.runDialog = [this](QDialog& d) { return runDialog(d); };
    exporter = new ExportDialog(c, owner);
    exporter->setAttribute(Qt::WA_DeleteOnClose);
    connect(exporter, &ExportDialog::exportFinished, this, [this](bool ok) {
        // A successful export stores its file's folder, which the next new dialog starts from; a
        // failed one leaves the stored folder as it was.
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
