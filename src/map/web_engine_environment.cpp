#include "web_engine_environment.h"

#include "map/tile_scheme_handler.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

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
