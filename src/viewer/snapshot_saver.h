#pragma once

#include <QImage>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Saves the pictures of a snapshot under the name the user chose (the rear
// picture beside it as <name>_2, see snapshotFileName): asks once before
// replacing any file that is there, names which, and writes every picture
// through a temporary file beside its target, so that a full disk or a
// failing write replaces nothing and leaves no partial file. Folders,
// devices and pipes of the chosen names are never replaced; a link is
// replaced itself, after the question. GUI thread.
class SnapshotSaver {
public:
    // Runs a dialog to its end and gives its result (the window's runner).
    using DialogRunner = std::function<int(QDialog&)>;
    SnapshotSaver(QWidget* parent, DialogRunner run);

    // The pictures 0 and 1 (a null one is left out) under `chosen`. True
    // when all were saved; false when the user kept the old files or a
    // write failed (the user was told which file and why).
    bool save(const QString& chosen, const QImage pictures[2], int count);

private:
    bool askToReplace(const QStringList& existing);
    void tellFailed(const QString& file, const QString& reason);

    QWidget* parent;
    DialogRunner run;
};
