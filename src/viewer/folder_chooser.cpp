#include "viewer/folder_chooser.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "clips/clip_folder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QPushButton>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

namespace {

// A folder tree as wide as /usr must not stall the dialog on every click.
constexpr int kMostFoldersLookedInto = 400;

bool hasClipEntries(const QString& path, int depthLeft, int& budget)
{
    if (--budget < 0)
        return false;
    // Stops at the first such entry: a card's folder holds tens of
    // thousands, and this is asked at every change of the dialog's folder.
    if (ClipFolder::hasClipNamedEntry(path))
        return true;
    const QDir dir(path);
    if (depthLeft <= 0)
        return false;
    const QStringList subfolders = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& sub : subfolders)
        if (hasClipEntries(dir.filePath(sub), depthLeft - 1, budget))
            return true;
    return false;
}

} // namespace

bool folderHasClipEntries(const QString& path, int subfolderDepth)
{
    // QDir takes an empty path as the current directory, which would then be searched.
    if (path.isEmpty())
        return false;
    int budget = kMostFoldersLookedInto;
    return hasClipEntries(path, subfolderDepth, budget);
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
    if (readLastFolder(last) && !last.isEmpty() && QDir(last).exists()) {
        // The last folder preselected in the folder above it: the dialog's
        // model takes in every entry of the folder it shows, on the GUI
        // thread, which for a card's tens of thousands of clips froze it.
        QDir above(last);
        if (above.cdUp()) {
            dialog.setDirectory(above.absolutePath());
            dialog.selectFile(QDir(last).dirName());
        } else {
            dialog.setDirectory(last);
        }
    } else {
        dialog.setDirectory(QDir::homePath());
    }
    chosen.clear();
    if (runner(dialog) == QDialog::Accepted) {
        const QString folder = dialog.currentFolder();
        if (folderHasClipEntries(folder, ClipFolder::CardDepth)) {
            chosen = QDir::cleanPath(folder);
            writeLastFolder(chosen);
        }
    }
    return !chosen.isEmpty();
}

ClipFolderDialog::ClipFolderDialog(QWidget* parent)
    : QFileDialog(parent)
{
    // Has to come before the lookups below: a native dialog has no Qt layout, button box or file
    // model to find.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setWindowTitle(QString());
    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("clipNote"));
    noteLabel->setWordWrap(true);
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(noteLabel, grid->rowCount(), 0, 1, grid->columnCount());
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

// A selected folder wins over the one being shown; with nothing selected, or a name that is no
// folder, the shown one counts.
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

QString ClipFolderDialog::note() const
{
    return noteLabel->text();
}

void ClipFolderDialog::updateOk()
{
    QAbstractButton* ok = okButton();
    if (!ok || updating)
        return;
    // setEnabled() sends EnabledChange straight into eventFilter(); the flag stops that from
    // starting another update.
    updating = true;
    const bool clips = folderHasClipEntries(currentFolder(), ClipFolder::CardDepth);
    ok->setEnabled(clips);
    noteLabel->setText(clips ? QString() : extraText(ExtraText::FolderHasNoClips));
    updating = false;
}

void ClipFolderDialog::scheduleUpdate()
{
    if (updateScheduled)
        return;
    updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update, so a change that arrives during it can queue another one.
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
    // Searches the disk again instead of relying on the button, whose state dates from the last
    // update.
    if (!folderHasClipEntries(currentFolder(), ClipFolder::CardDepth)) {
        updateOk();
        return;
    }
    QFileDialog::accept();
}
