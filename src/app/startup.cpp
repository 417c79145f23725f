#include "startup.h"

#include "preferences.h"
#include "player/av_decoder_module.h"
#include "ui_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

namespace {

bool isClipFile(const QFileInfo& info)
{
    const QString suffix = info.suffix().toLower();
    return info.isFile() && (suffix == QLatin1String("mp4") || suffix == QLatin1String("avi"));
}

} // namespace

OpenRequest openRequestFor(const QStringList& paths)
{
    OpenRequest request;
    if (paths.isEmpty())
        return request;
    if (paths.size() == 1) {
        const QFileInfo info(paths.first());
        // An empty argument would name the working folder.
        if (!paths.first().isEmpty() && info.isDir()) {
            request.folder = QDir::cleanPath(info.absoluteFilePath());
            return request;
        }
    }
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (path.isEmpty() || !isClipFile(info))
            return {};
        files.append(QDir::cleanPath(info.absoluteFilePath()));
    }
    request.files = files;
    return request;
}

StartRequest startRequestFor(const QStringList& arguments)
{
    StartRequest request;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            request.action = StartRequest::Action::Help;
            return request;
        }
        if (argument == QLatin1String("--version")) {
            request.action = StartRequest::Action::Version;
            return request;
        }
    }
    if (arguments.isEmpty())
        return request;
    request.open = openRequestFor(arguments);
    if (request.open.isEmpty())
        request.action = StartRequest::Action::Settings;
    return request;
}

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}

QString commandLineHelp()
{
    return QStringLiteral(
        "Usage: qb731 [FOLDER | CLIP...]\n"
        "       qb731 --settings\n"
        "\n"
        "The desktop companion of the QB731 dash camera.\n"
        "\n"
        "Without an argument the viewer starts. A folder, or one or more .mp4/.avi\n"
        "clip files, start the viewer on them. Any other argument (such as\n"
        "--settings) starts the settings editor of the camera's memory card.\n"
        "\n"
        "  -h, --help     print this help and end\n"
        "      --version  print the version and end\n");
}

QString versionText()
{
    // The decoders in use, so a missing module of ours shows.
    return QStringLiteral("qb731 " QB731_VERSION "\n") + QString::fromStdString(avDecoderModuleLine())
        + QLatin1Char('\n');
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
