// Main window: opening folders and files, the logo's link and the settings.

#include "viewer/main_window.h"

#include "app/preferences.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "clips/clip.h"
#include "clips/clip_folder.h"
#include "clips/my_list_widget.h"
#include "map/home_page.h"
#include "player/player.h"
#include "player/video_view.h"
#include "settings/config_window.h"
#include "telemetry/widget_progress_a.h"
#include "viewer/folder_chooser.h"
#include "viewer/front_window.h"

#include <QDesktopServices>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>

namespace {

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
    // Clearing is no change of the current clip: the open one plays on.
    clipList->blockSignals(true);
    clipList->clear();
    clipList->blockSignals(false);
    delete folder;
    folder = nullptr;

    auto* scanned = new ClipFolder(path);
    if (scanned->hasClips()) {
        fillClipList(scanned);
        setControlsEnabled(true);
        return;
    }
    delete scanned;
    warn(QStringLiteral("QB731 Viewer"), QStringLiteral("Please select proper folder"));
}

void MainWindow::openPaths(const OpenRequest& request)
{
    if (!request.folder.isEmpty()) {
        openFolder(request.folder);
        if (folder)
            writeLastFolder(request.folder);
    }
    for (const QString& file : request.files)
        clipList->appendClip(ClipStore::make(QFileInfo(file)));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!dropRequestFor(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!dropRequestFor(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const OpenRequest request = dropRequestFor(event->mimeData());
    if (request.isEmpty())
        return;
    event->acceptProposedAction();
    openPaths(request);
}

void MainWindow::fillClipList(ClipFolder* scanned)
{
    folder = scanned;
    for (Clip* clip : folder->values())
        clipList->appendClip(clip);
    clipList->setCurrentRow(0);
    folderLabel->setText(QString::fromLocal8Bit(folder->path().toLocal8Bit()));
}

void MainWindow::OnSlotsfile_open()
{
    QFileDialog dialog(this, QStringLiteral("Open QB731"), QString(), QStringLiteral("QB731 Data Files (*.mp4)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.selectedFiles().value(0);
    if (name.isEmpty())
        return;
    // Appended only: the user chooses the row to play it.
    clipList->appendClip(ClipStore::make(QFileInfo(name)));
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
    if (dialog.speedUnit != panel->speedUnit()) {
        panel->setSpeedUnit(dialog.speedUnit);
        panel->update();
    }
    retranslateButtons();
}
