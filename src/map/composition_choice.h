#pragma once

#include <QByteArray>
#include <QString>

// How the viewer's window is put together on screen. The map's web view
// makes Qt compose the whole top-level window with OpenGL, so every video
// frame recomposes the window. On a GPU that is nearly free; on a software
// OpenGL (Mesa's llvmpipe, as on machines or virtual displays without a
// GPU) it costs more than decoding the video. There the web view is drawn
// with Qt Quick's software scene graph instead, and the window stays a
// plain raster window that only repaints what changed.
enum class Composition {
    OpenGL,   // the toolkit's default: the scene graph on the GPU
    Software, // Qt Quick's software scene graph, raster window
    Inherited // the user set QT_QUICK_BACKEND: the toolkit follows it
};

struct CompositionInput {
    QByteArray choice;       // QB731_COMPOSITION: "auto" (or empty), "software", "opengl"
    QByteArray quickBackend; // QT_QUICK_BACKEND as found in the environment
    bool glAvailable = false; // an OpenGL context could be made
    QString glRenderer;      // its GL_RENDERER string
};

// True for the renderer strings of OpenGL implementations that draw on the
// CPU.
bool isSoftwareRenderer(const QString& glRenderer);

// Whether the renderer must be probed at all: not when the choice is made
// by a setting.
bool compositionNeedsProbe(const QByteArray& choice, const QByteArray& quickBackend);

// The platforms without a screen: offscreen and minimal. `platform` is
// QT_QPA_PLATFORM or the -platform argument ("name:options").
bool isHeadlessPlatform(const QByteArray& platform);

// Whether a renderer can be probed on the display the toolkit will use:
// not on a headless platform nor without a display server to connect to.
// `platform` is empty for the toolkit's default.
bool displayCanBeProbed(const QByteArray& platform, bool hasDisplayServer);

Composition chooseComposition(const CompositionInput& input);

// What the process sets up before the application object exists for a
// chosen composition. Without OpenGL in the window nothing else in the
// process needs it either: then no context is made at all, so that no
// OpenGL driver (for llvmpipe the whole of LLVM) is loaded into the process.
struct CompositionSetup {
    bool shareOpenGLContexts = true; // Qt::AA_ShareOpenGLContexts (the web engine's GPU path)
    bool chromiumGpu = true;         // false: the web engine gets --disable-gpu
    bool platformOpenGL = true;      // false: the X11 platform loads no OpenGL (QT_XCB_GL_INTEGRATION=none)
};

// `headless`: a headless platform, where the web engine has no GPU to use
// whatever was chosen.
CompositionSetup compositionSetup(Composition chosen, const QByteArray& quickBackend, bool headless);
