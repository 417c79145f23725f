#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>

class QAbstractButton;
class QLabel;

// True when the folder holds at least one entry named *.mp4 or *.avi (any
// case), empty files and folders of that name included; with a depth, also
// when one of its subfolders down to that depth does (symbolic links to
// folders not followed, at most a few hundred folders looked into).
bool folderHasClipEntries(const QString& path, int subfolderDepth = 0);

// The folder dialog of the open-folder button: Qt's own dialog in directory
// mode, with the last folder chosen preselected in the folder above it, and
// OK enabled only on a folder that holds clip files. A chosen folder is
// stored as the last folder.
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
// own checks decide, while neither the current folder nor its subfolders
// (a card's root) have clip entries, says so under the folder view, and
// refuses to accept then (Enter in the name field).
class ClipFolderDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit ClipFolderDialog(QWidget* parent);

    // The folder OK would choose now.
    QString currentFolder() const;
    bool okEnabled() const;
    // The note that says why OK is off; empty while it is on.
    QString note() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOk();
    void scheduleUpdate();
    QAbstractButton* okButton() const;

    QLabel* noteLabel = nullptr;
    bool updating = false;
    bool updateScheduled = false;
};
