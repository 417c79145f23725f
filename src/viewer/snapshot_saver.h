#pragma once

#include "export/photo_gps.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

// Saves the pictures of a snapshot under the name the user chose (the other
// cameras' pictures beside it as <name>_2, _3, _4, see snapshotFileName): asks once before
// replacing any file that is there, names which, and writes every picture
// through a temporary file beside its target, so that a full disk or a
// failing write replaces nothing and leaves no partial file. Folders,
// devices and pipes of the chosen names are never replaced; a link is
// replaced itself, after the question. With a fix, every picture carries it:
// Exif GPS tags in a JPEG, text chunks in a PNG (photo_gps.h). GUI thread.
class SnapshotSaver {
public:
    // Runs a dialog to its end and gives its result (the window's runner).
    using DialogRunner = std::function<int(QDialog&)>;
    SnapshotSaver(QWidget* parent, DialogRunner run);

    // The pictures 0 to count - 1 (a null one is left out) under `chosen`.
    // True when all were saved; false when the user kept the old files or a
    // write failed (the user was told which file and why).
    bool save(const QString& chosen, const QImage* pictures, int count, const std::optional<PhotoGps>& gps = {});

private:
    bool askToReplace(const QStringList& existing);
    void tellFailed(const QString& file, const QString& reason);

    QWidget* parent;
    DialogRunner run;
};
