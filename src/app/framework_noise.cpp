#include "framework_noise.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <cstring>

namespace {

QtMessageHandler previousHandler = nullptr;

void filterNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (isFrameworkNoise(type, context.category, message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

bool isFrameworkNoise(QtMsgType type, const char* category, const QString& message)
{
    if (category && std::strcmp(category, "qt.webenginecontext") == 0)
        return type == QtInfoMsg || type == QtDebugMsg;
    // What the toolkit and the web engine say when the process runs without
    // OpenGL, as it does on purpose where OpenGL is a software one.
    static const char* const notes[] = {
        "Sandboxing disabled by user.",
        "QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled",
        "No suitable graphics backend found",
    };
    const QString text = message.trimmed();
    // The GUI part without a session (qb731-export draws text off screen).
    if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ")))
        return true;
    for (const char* note : notes) {
        if (text == QLatin1String(note))
            return true;
    }
    return false;
}

void quietFrameworkNoise()
{
    if (qEnvironmentVariableIsSet("QB731_DEBUG"))
        return;
    previousHandler = qInstallMessageHandler(filterNoise);
    // The web engine's own log (Chromium's, written to stderr directly).
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags.isEmpty() ? QByteArray() : flags + ' ') + "--log-level=3");
}
