#pragma once

#include "app/startup.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class Clip;
class ClipFolder;

// What a request to open paths (the command line, a drop, a second start)
// brings into the viewer's list: every folder scanned as the open-folder
// command scans it, the clips of all of them in recording order, the clip
// files as given, and a note that names what could not be opened and why.
// No widgets; made on any thread (a worker's scan), then used on one.
class OpenPlan {
public:
    explicit OpenPlan(const OpenRequest& request);
    ~OpenPlan();

    // The first folder that holds clips: it becomes the viewer's open folder.
    // Null when none does, and after it was taken once.
    std::unique_ptr<ClipFolder> takeFolder();
    // The clips of every folder that holds clips, in recording order, each
    // file once.
    const QList<Clip*>& folderClips() const { return clips; }
    const QStringList& files() const { return clipFiles; }
    // Empty when everything named could be opened.
    const QString& note() const { return noteText; }

    // A note lists at most this many paths, then how many more there are.
    static constexpr int maxNoteLines = 5;

private:
    std::unique_ptr<ClipFolder> firstFolder;
    QList<Clip*> clips;
    QStringList clipFiles;
    QString noteText;
};
