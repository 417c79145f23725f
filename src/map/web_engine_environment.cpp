#include "web_engine_environment.h"

#include "map/tile_scheme_handler.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <unistd.h>

namespace {

// Long enough for a slow driver's first context, short enough that a hung
// one does not keep the window from showing much longer.
constexpr int probeTimeoutMs = 3000;

void addChromiumFlags(const QList<QByteArray>& wanted)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QList<QByteArray> present = flags.split(' ');
    for (const QByteArray& flag : wanted) {
        const QByteArray name = flag.split('=').first();
        bool found = false;
        for (const QByteArray& p : present)
            found = found || p.split('=').first() == name;
        if (found)
            continue;
        if (!flags.isEmpty())
            flags += ' ';
        flags += flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// The platform the toolkit will take: -platform wins over QT_QPA_PLATFORM.
QByteArray platformOf(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    }
    return qgetenv("QT_QPA_PLATFORM");
}

void prepareFor(const CompositionSetup& setup)
{
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    // The engine's second zygote only forks helpers that run without a
    // sandbox, and the map starts none; idle, it still holds its own copy of
    // the engine's relocated data (about 6 MB). Without it such a helper
    // would be started directly; the renderers' sandboxed zygote stays.
    QList<QByteArray> flags = { "--disable-background-networking", "--disable-component-update",
                                "--disable-domain-reliability", "--no-pings", "--no-unsandboxed-zygote" };
    if (!setup.chromiumGpu)
        flags << "--disable-gpu";
    addChromiumFlags(flags);

    // The map's tiles come through a scheme of the program's own.
    TileSchemeHandler::registerScheme();

    // Qt WebEngine's GPU path shares OpenGL contexts with the widgets; it
    // must be said before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, setup.shareOpenGLContexts);
}

// The user's overrides of the choice, as the environment gives them.
CompositionInput overridesFromEnvironment()
{
    CompositionInput input;
    input.choice = qgetenv("QB731_COMPOSITION");
    input.quickBackend = qgetenv("QT_QUICK_BACKEND");
    return input;
}

void setSceneGraph(Composition chosen)
{
    // Set through the API, not the environment: programs the viewer starts
    // (the desktop's browser) must not inherit it.
    if (chosen == Composition::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else if (chosen == Composition::OpenGL)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

} // namespace

void prepareWebEngineEnvironment()
{
    CompositionSetup setup;
    setup.chromiumGpu = !isHeadlessPlatform(qgetenv("QT_QPA_PLATFORM"));
    prepareFor(setup);
}

MapCompositionStart::MapCompositionStart(int argc, char** argv)
    : input(overridesFromEnvironment())
{
    const QByteArray platform = platformOf(argc, argv);
    headless = isHeadlessPlatform(platform);
    const bool displayServer = !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
    if (compositionNeedsProbe(input.choice, input.quickBackend) && displayCanBeProbed(platform, displayServer))
        probe = std::make_unique<RendererProbe>(QStringLiteral("/proc/self/exe"), argc, argv, probeTimeoutMs);
}

MapCompositionStart::~MapCompositionStart() = default;

Composition MapCompositionStart::prepare()
{
    if (probe) {
        const RendererProbeResult found = probe->result();
        input.glAvailable = found.glAvailable;
        input.glRenderer = found.renderer;
        probe.reset();
    }
    chosen = chooseComposition(input);
    const CompositionSetup setup = compositionSetup(chosen, input.quickBackend, headless);
    prepareFor(setup);
    // The web engine makes a shared OpenGL context while the application
    // object is made, whether asked to or not; with no OpenGL in the X11
    // platform that context fails quietly and loads no driver.
    if (!setup.platformOpenGL && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        platformOpenGLSet = true;
    }
    return chosen;
}

void MapCompositionStart::finish()
{
    setSceneGraph(chosen);
    if (platformOpenGLSet)
        qunsetenv("QT_XCB_GL_INTEGRATION");
    platformOpenGLSet = false;
}

Composition chooseMapComposition()
{
    CompositionInput input = overridesFromEnvironment();
    if (compositionNeedsProbe(input.choice, input.quickBackend))
        input.glAvailable = currentRenderer(&input.glRenderer);
    const Composition chosen = chooseComposition(input);
    setSceneGraph(chosen);
    return chosen;
}
