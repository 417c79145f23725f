#include "startup.h"

#include "preferences.h"
#include "ui_text.h"

#include <gst/gst.h>

bool initMediaFramework(int* argc, char*** argv)
{
    GError* error = nullptr;
    const bool ok = gst_init_check(argc, argv, &error);
    if (error) {
        qWarning("media framework: %s", error->message);
        g_error_free(error);
    }
    return ok;
}

RunMode runModeFor(int argc)
{
    // argc 0 (a start without even the program name) has no argument either.
    return argc <= 1 ? RunMode::Viewer : RunMode::Settings;
}

QString windowTitleFor(RunMode mode)
{
    return mode == RunMode::Viewer ? QStringLiteral("QB731 Viewer") : QStringLiteral("QB731 Setting");
}

QString languageCodeFor(QLocale::Language language)
{
    switch (language) {
    case QLocale::Korean:
        return QStringLiteral("kr");
    case QLocale::Russian:
    case QLocale::Kikuyu: // same number as Russian's country code in the old numbering
        return QStringLiteral("ru");
    case QLocale::Chinese:
        return QStringLiteral("ch");
    case QLocale::Spanish:
        return QStringLiteral("es");
    default:
        return QStringLiteral("en");
    }
}

QString chooseInterfaceLanguage(const QLocale& system)
{
    QString code;
    if (!readLanguage(code)) {
        code = languageCodeFor(system.language());
        writeLanguage(code);
    }
    setCurrentLanguage(code);
    return code;
}
