#pragma once

#include "map/composition_choice.h"
#include "map/renderer_probe.h"

#include <memory>

// Sets up the web engine's environment. Call it in main() before the
// QApplication is created (the engine reads it once, at start).
//
// - As root Chromium refuses to start with its sandbox on, so the sandbox is
//   switched off then, and only then: a normal user keeps it.
// - The map needs no background traffic of the browser (component updates,
//   pings, reliability reports).
// - Nor the zygote of unsandboxed helpers, which would sit idle.
// - Without a display server (QT_QPA_PLATFORM=offscreen) the engine renders
//   in software.
// Settings already in the environment are kept. This form keeps the
// toolkit's default composition (tests and benchmarks use it); the program
// itself starts through MapCompositionStart.
void prepareWebEngineEnvironment();

// The program's start: chooses how the map's web view is drawn (see
// composition_choice.h) and prepares the process for it. Unless
// QB731_COMPOSITION or QT_QUICK_BACKEND decides, or there is no display
// to ask, the OpenGL renderer is asked for in a child process, so that on
// the software path no OpenGL driver is ever loaded here. In main():
//   MapCompositionStart composition(argc, argv); // early: the probe runs meanwhile
//   ...
//   composition.prepare();                       // before the QApplication
//   QApplication app(argc, argv);
//   composition.finish();                        // right after it
class MapCompositionStart {
public:
    MapCompositionStart(int argc, char** argv);
    ~MapCompositionStart();

    // Waits for the probe (3 s at most), chooses and sets the web engine's
    // environment and the application attributes for the choice.
    Composition prepare();
    // Sets the scene graph of the choice (the web engine sets its own while
    // the application object is made) and takes back what only this
    // process's toolkit was meant to read from the environment.
    void finish();

private:
    CompositionInput input;
    bool headless = false;
    std::unique_ptr<RendererProbe> probe;
    Composition chosen = Composition::OpenGL;
    bool platformOpenGLSet = false;
};

// Chooses as MapCompositionStart does, but asks the renderer in this
// process (which then loads its driver); for benchmarks that make the
// viewer's window without the program's start. Call it after the
// QApplication exists and before the first web view is made.
Composition chooseMapComposition();
