// Main window: opening folders and files, the logo's link and the settings.

#include "viewer/main_window.h"

#include "app/preferences.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "clips/clip.h"
#include "clips/clip_folder.h"
#include "clips/my_list_widget.h"
#include "map/home_page.h"
#include "map/map_view.h"
#include "player/player.h"
#include "player/video_view.h"
#include "settings/config_window.h"
#include "widgets/widget_progress_a.h"
#include "viewer/folder_chooser.h"
#include "viewer/folder_fill.h"
#include "viewer/front_window.h"
#include "viewer/on_screen_note.h"
#include "viewer/open_plan.h"

#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>

namespace {

// Long enough to read a few paths.
constexpr int kNotOpenedNoteMs = 10000;

// Empties the list and closes the open folder. Clearing is no change of the
// current clip: the open one plays on.
void dropFolder(MyListWidget* list, ClipFolder*& folder)
{
    list->blockSignals(true);
    list->clear();
    list->blockSignals(false);
    delete folder;
    folder = nullptr;
}

// The paths a drag carries when it carries only local files and folders.
OpenRequest dropRequestFor(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        paths.append(url.toLocalFile());
    }
    return openRequestFor(paths);
}

} // namespace

void MainWindow::OnSlotsfolder_open()
{
    FolderChooser chooser(this, dialogRunner);
    if (chooser.browse() && !chooser.path().isEmpty())
        openFolder(chooser.path());
}

void MainWindow::openFolder(const QString& path)
{
    dropFolder(clipList, folder);
    OpenRequest request;
    request.folders = QStringList{path};
    fill->open(
        request,
        [this](OpenPlan& plan) {
            std::unique_ptr<ClipFolder> opened = plan.takeFolder();
            if (!opened) {
                warn(QStringLiteral("QB731 Viewer"), QStringLiteral("Please select proper folder"));
                return false;
            }
            takeFolder(opened.release());
            return true;
        },
        [this](OpenPlan&) { chooseFirstRow(); });
}

void MainWindow::openPaths(const OpenRequest& request)
{
    fill->open(
        request,
        [this](OpenPlan& plan) {
            std::unique_ptr<ClipFolder> opened = plan.takeFolder();
            if (!opened)
                return false;
            dropFolder(clipList, folder);
            takeFolder(opened.release());
            writeLastFolder(folder->path());
            return true;
        },
        [this](OpenPlan& plan) {
            if (!plan.folderClips().isEmpty())
                chooseFirstRow();
            for (const QString& file : plan.files())
                listFile(file);
            if (!plan.note().isEmpty())
                note->say(plan.note(), kNotOpenedNoteMs);
        });
}

void MainWindow::takeFolder(ClipFolder* scanned)
{
    folder = scanned;
    setControlsEnabled(true);
    folderLabel->setText(QString::fromLocal8Bit(folder->path().toLocal8Bit()));
}

void MainWindow::chooseFirstRow()
{
    // A row the user chose while the rows came stays chosen.
    if (clipList->currentRow() < 0)
        clipList->setCurrentRow(0);
}

void MainWindow::listFile(const QString& file)
{
    // A file the list holds already is chosen there, not listed twice.
    const QString path = QFileInfo(file).absoluteFilePath();
    for (int row = 0; row < clipList->count(); ++row) {
        if (const Clip* clip = clipList->clipAt(row); clip && clip->filePath() == path) {
            clipList->setCurrentRow(row);
            return;
        }
    }
    // Appended only: the user chooses the row to play it.
    clipList->appendClip(ClipStore::make(QFileInfo(file)));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (dropRequestFor(event->mimeData()).opensSomething())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (dropRequestFor(event->mimeData()).opensSomething())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const OpenRequest request = dropRequestFor(event->mimeData());
    if (!request.opensSomething())
        return;
    event->acceptProposedAction();
    openPaths(request);
}

void MainWindow::OnSlotsfile_open()
{
    // Where the clips are (the folder chosen last), else the process's own
    // folder; an empty start would be the dialog's last folder instead.
    QString start;
    if (!readLastFolder(start) || start.isEmpty() || !QDir(start).exists())
        start = QDir::currentPath();
    QFileDialog dialog(this, QStringLiteral("Open QB731"), start, QStringLiteral("QB731 Data Files (*.mp4 *.avi)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.selectedFiles().value(0);
    if (!name.isEmpty())
        listFile(name);
}

void MainWindow::OnSlotsLink()
{
    const QUrl url = homePageUrl();
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void MainWindow::OnSlotssetting()
{
    // The viewer's editor takes part in the settings mode's one instance: a
    // running editor is raised instead, and a later start raises this one.
    SingleInstance editorGuard(windowTitleFor(RunMode::Settings));
    if (editorGuard.start() == SingleInstance::Outcome::AnotherRuns)
        return;
    pauseForDialog();
    ConfigWindow dialog;
    connect(&editorGuard, &SingleInstance::focusRequested, &dialog, [&dialog] { bringToFront(&dialog); });
    dialog.speedUnit = panel->speedUnit();
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    adjustReloadPending = true;
    // The dialog's OK stored the unit; the panel only takes it over.
    panel->setSpeedUnit(dialog.speedUnit);
    retranslateButtons();
    mapView->retranslate();
}
