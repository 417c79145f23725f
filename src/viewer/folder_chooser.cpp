#include "viewer/folder_chooser.h"

#include "app/preferences.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QPushButton>
#include <QFileSystemModel>
#include <QTimer>

bool folderHasClipEntries(const QString& path)
{
    if (path.isEmpty())
        return false;
    QDir dir(path);
    dir.setNameFilters({QStringLiteral("*.mp4"), QStringLiteral("*.avi")});
    dir.setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return !dir.entryList().isEmpty();
}

FolderChooser::FolderChooser(QWidget* owner, DialogRunner runner)
    : owner(owner)
    , runner(runner ? std::move(runner) : DialogRunner([](QDialog& d) { return d.exec(); }))
{
}

bool FolderChooser::browse()
{
    ClipFolderDialog dialog(owner);
    QString last;
    if (readLastFolder(last) && !last.isEmpty() && QDir(last).exists())
        dialog.setDirectory(last);
    chosen.clear();
    if (runner(dialog) == QDialog::Accepted) {
        const QString folder = dialog.currentFolder();
        if (folderHasClipEntries(folder)) {
            chosen = QDir::cleanPath(folder);
            writeLastFolder(chosen);
        }
    }
    return !chosen.isEmpty();
}

ClipFolderDialog::ClipFolderDialog(QWidget* parent)
    : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setWindowTitle(QString());
    if (QAbstractButton* ok = okButton())
        ok->installEventFilter(this);
    // The dialog sets its button on changes of selection, name and folder,
    // and it knows the new folder only once those changes are through: every
    // one of them is answered once more from the event loop.
    connect(this, &QFileDialog::currentChanged, this, &ClipFolderDialog::scheduleUpdate);
    connect(this, &QFileDialog::directoryEntered, this, &ClipFolderDialog::scheduleUpdate);
    if (auto* model = findChild<QFileSystemModel*>())
        connect(model, &QFileSystemModel::rootPathChanged, this, &ClipFolderDialog::scheduleUpdate);
    updateOk();
}

QAbstractButton* ClipFolderDialog::okButton() const
{
    auto* box = findChild<QDialogButtonBox*>();
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

QString ClipFolderDialog::currentFolder() const
{
    const QStringList selected = selectedFiles();
    const QString first = selected.value(0);
    return !first.isEmpty() && QFileInfo(first).isDir() ? first : directory().absolutePath();
}

bool ClipFolderDialog::okEnabled() const
{
    const QAbstractButton* ok = okButton();
    return ok && ok->isEnabled();
}

void ClipFolderDialog::updateOk()
{
    QAbstractButton* ok = okButton();
    if (!ok || updating)
        return;
    updating = true;
    ok->setEnabled(folderHasClipEntries(currentFolder()));
    updating = false;
}

void ClipFolderDialog::scheduleUpdate()
{
    if (updateScheduled)
        return;
    updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        updateScheduled = false;
        updateOk();
    });
}

bool ClipFolderDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && watched == okButton() && !updating) {
        updateOk();
        scheduleUpdate();
    }
    return QFileDialog::eventFilter(watched, event);
}

void ClipFolderDialog::accept()
{
    if (!folderHasClipEntries(currentFolder())) {
        updateOk();
        return;
    }
    QFileDialog::accept();
}
