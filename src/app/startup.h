#pragma once

#include <QLocale>
#include <QString>

// Pieces of start-up that main() strings together; each is testable alone.

// Initialises GStreamer once for the process and takes its own options
// (--gst-*) out of the command line; either pointer may be null. False when
// the media framework cannot start: main then ends with exit code 1.
bool initMediaFramework(int* argc, char*** argv);

enum class RunMode { Viewer, Settings };

// The run mode from the argument count left after the application object
// removed the toolkit's own options: no argument means the viewer.
RunMode runModeFor(int argc);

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
