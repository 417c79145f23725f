/*
 * Turns the start of the process into decisions the rest of the program can act on. The arguments
 * are decoded into strings, sorted into help, version, settings or viewer, and for the viewer
 * split further into folders, clips, non-clips and missing paths. The functions keep no state of
 * their own; the interface language is the one result stored elsewhere, through the preferences
 * and setCurrentLanguage.
 */
#include "startup.h"

#include "preferences.h"
#include "player/av_decoder_module.h"
#include "ui_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gst/gst.h>

#include <algorithm>

bool initMediaFramework(int* argc, char*** argv)
{
    GError* error = nullptr;
    const bool ok = gst_init_check(argc, argv, &error);
    // The error is tested apart from the result, because a message handed back here belongs to the
    // caller and must be freed.
    if (error) {
        qWarning("media framework: %s", error->message);
        g_error_free(error);
    }
    return ok;
}

namespace {

bool isClipFile(const QFileInfo& info)
{
    // Only the part after the last dot counts: "A.MP4" is a clip, "a.mp4.bak" is not.
    const QString suffix = info.suffix().toLower();
    return info.isFile() && (suffix == QLatin1String("mp4") || suffix == QLatin1String("avi"));
}

} // namespace

OpenRequest openRequestFor(const QStringList& paths)
{
    OpenRequest request;
    for (const QString& path : paths) {
        // An empty path would name the working folder.
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // Cleaning works on the text alone, so "/a/./b" and "/a/b/" both become "/a/b" and count
        // as one path. Links are not resolved: a link and its target stay two entries.
        const QString absolute = QDir::cleanPath(info.absoluteFilePath());
        if (request.paths.contains(absolute))
            continue;
        request.paths.append(absolute);
        // The folder test comes first, so a folder named "trip.mp4" is listed as a folder.
        if (info.isDir())
            request.folders.append(absolute);
        else if (isClipFile(info))
            request.files.append(absolute);
        else if (info.exists())
            request.notClips.append(absolute);
        else
            request.missing.append(absolute);
    }
    return request;
}

bool namesPath(const QString& argument)
{
    // The dash decides before the disk is asked, so an existing file "-x" has to be given as
    // "./-x".
    if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
        return false;
    const QFileInfo info(argument);
    return info.exists() || argument.contains(QLatin1Char('/')) || !info.suffix().isEmpty();
}

StartRequest startRequestFor(const QStringList& arguments)
{
    StartRequest request;
    // This pass ends before paths are looked at, so "a.mp4 --help" prints the help. Of the two
    // options, the one given first wins.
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
    // One argument that is no path decides for all: "a.mp4 --settings" opens the settings and
    // leaves the open request empty.
    if (!std::all_of(arguments.begin(), arguments.end(), namesPath)) {
        request.action = StartRequest::Action::Settings;
        return request;
    }
    request.open = openRequestFor(arguments);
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
        "Usage: qb731 [FOLDER | CLIP]...\n"
        "       qb731 --settings\n"
        "\n"
        "The desktop companion of the QB731 dash camera.\n"
        "\n"
        "Without an argument the viewer starts. Folders and .mp4/.avi clip files\n"
        "start the viewer with their clips in the list; a note names what does\n"
        "not exist or is not a clip. While a viewer runs, they go to that viewer.\n"
        "Any other argument (such as --settings) starts the settings editor of\n"
        "the camera's memory card.\n"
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
    // Not translated, so a second start finds the same title whatever the language.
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
    // The locale counts only while nothing is stored.
    if (!readLanguage(code)) {
        code = languageCodeFor(system.language());
        writeLanguage(code);
    }
    setCurrentLanguage(code);
    return code;
}
