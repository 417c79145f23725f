#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Pieces of start-up that main() strings together; each is testable alone.

// Initialises GStreamer once for the process and takes its own options
// (--gst-*) out of the command line; either pointer may be null. False when
// the media framework cannot start: main then ends with exit code 1.
bool initMediaFramework(int* argc, char*** argv);

enum class RunMode { Viewer, Settings };

// What a list of paths asks the viewer to open, each path made absolute: the
// existing folders and the existing clip files (.mp4, .avi in any case), and
// what cannot be opened: paths that do not exist, and files that are not
// clips. The command line, a drop on the viewer and a second start share the
// rule.
struct OpenRequest {
    QStringList paths;    // every path named, in the order given, without repeats
    QStringList folders;
    QStringList files;
    QStringList missing;
    QStringList notClips;
    bool opensSomething() const { return !folders.isEmpty() || !files.isEmpty(); }
    bool isEmpty() const { return paths.isEmpty(); }
};
OpenRequest openRequestFor(const QStringList& paths);

// Whether a command-line argument names a file or a folder, existing or not:
// it exists, or it holds a slash or a file name extension ("typo.mp4").
// Options ("-x", "--settings") and plain words ("x") do not.
bool namesPath(const QString& argument);

// What one start of the program does, from the arguments after the program
// name once the media framework and the toolkit removed their own options.
struct StartRequest {
    enum class Action { Viewer, Settings, Help, Version };
    Action action = Action::Viewer;
    OpenRequest open;   // the viewer's folders and files, when given
    RunMode mode() const { return action == Action::Settings ? RunMode::Settings : RunMode::Viewer; }
};
// "--help"/"-h" or "--version" anywhere: print and end. No argument: the
// viewer. Arguments that all name paths: the viewer on them (what does not
// exist or is not a clip is named in a note). Anything else: the settings
// editor.
StartRequest startRequestFor(const QStringList& arguments);

// The arguments of argv after the program name, decoded as file names.
QStringList argumentsOf(int argc, char** argv);

// The texts of --help and --version, each ending in a newline.
QString commandLineHelp();
QString versionText();

// The title by which the window of a run mode is known, and by which a second
// start finds it.
QString windowTitleFor(RunMode mode);

// The interface language code a system locale maps to, by language:
// Korean "kr", Russian or Kikuyu "ru", Chinese "ch", Spanish "es", else "en".
QString languageCodeFor(QLocale::Language language);

// Sets the current interface language once at start-up and returns it: the
// stored preference unchanged when there is one (and it is not rewritten),
// otherwise the code of `system`, which is then stored.
QString chooseInterfaceLanguage(const QLocale& system);
