#include "web_engine_environment.h"

#include "map/tile_scheme_handler.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <unistd.h>

namespace {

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

// The renderer of the OpenGL implementation windows would get, or empty
// when no context can be made.
bool probeRenderer(QString* renderer)
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    *renderer = QString::fromLatin1(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
    context.doneCurrent();
    return true;
}

} // namespace

void prepareWebEngineEnvironment()
{
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    QList<QByteArray> flags = { "--disable-background-networking", "--disable-component-update",
                                "--disable-domain-reliability", "--no-pings" };
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        flags << "--disable-gpu";
    addChromiumFlags(flags);

    // The map's tiles come through a scheme of the program's own.
    TileSchemeHandler::registerScheme();

    // Qt WebEngine shares OpenGL contexts with the widgets; it must be said
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

Composition chooseMapComposition()
{
    CompositionInput input;
    input.choice = qgetenv("QB731_COMPOSITION");
    input.quickBackend = qgetenv("QT_QUICK_BACKEND");
    if (compositionNeedsProbe(input.choice, input.quickBackend))
        input.glAvailable = probeRenderer(&input.glRenderer);
    const Composition chosen = chooseComposition(input);
    // Set through the API, not the environment: programs the viewer starts
    // (the desktop's browser) must not inherit it.
    if (chosen == Composition::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    else if (chosen == Composition::OpenGL)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    return chosen;
}
