#pragma once

// Sets up the web engine's environment. Call it in main() before the
// QApplication is created (the engine reads it once, at start).
//
// - As root Chromium refuses to start with its sandbox on, so the sandbox is
//   switched off then, and only then: a normal user keeps it.
// - The map needs no background traffic of the browser (component updates,
//   pings, reliability reports).
// - Without a display server (QT_QPA_PLATFORM=offscreen) the engine renders
//   in software.
// Settings already in the environment are kept.
void prepareWebEngineEnvironment();

#include "map/composition_choice.h"

// Chooses how the map's web view is drawn (see composition_choice.h): asks
// the OpenGL implementation for its renderer unless QB731_COMPOSITION or
// QT_QUICK_BACKEND decides. Call it after the QApplication exists and
// before the first web view is made; returns the path taken.
Composition chooseMapComposition();
