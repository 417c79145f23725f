#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>

class QAbstractButton;

// True when the folder holds at least one entry named *.mp4 or *.avi (any
// case), empty files and folders of that name included.
bool folderHasClipEntries(const QString& path);

// The folder dialog of the open-folder button: Qt's own dialog in directory
// mode, starting at the last folder chosen, with OK enabled only on a folder
// that holds clip files. A chosen folder is stored as the last folder.
// GUI thread only.
class FolderChooser {
public:
    using DialogRunner = std::function<int(QDialog&)>;

    explicit FolderChooser(QWidget* owner, DialogRunner runner = {});

    bool browse();
    QString path() const { return chosen; }

private:
    QWidget* owner;
    DialogRunner runner;
    QString chosen;
};

// The dialog itself. It keeps its OK button disabled, whatever the dialog's
// own checks decide, while the current folder has no clip entries, and
// refuses to accept then (Enter in the name field).
class ClipFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit ClipFolderDialog(QWidget* parent);

    // The folder OK would choose now.
    QString currentFolder() const;
    bool okEnabled() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOk();
    void scheduleUpdate();
    QAbstractButton* okButton() const;

    bool updating = false;
    bool updateScheduled = false;
};
