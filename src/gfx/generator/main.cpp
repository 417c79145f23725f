// qb731gfx: draws the program's picture set into a folder at build time and
// lists it in a resource file for rcc. Runs on the offscreen platform, so the
// build needs no display; the fonts are loaded by file (see loadFonts).
#include "gfx/generator/art_set.h"
#include "gfx/generator/art_style.h"
#include "gfx/generator/preview.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (!look::loadFonts())
        return 1;
    if (args.size() == 4 && args.at(1) == QLatin1String("--preview"))
        return writePreviews(args.at(2), args.at(3)) ? 0 : 1;
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: qb731gfx <output folder>\n"
                             "       qb731gfx --preview <picture folder> <preview folder>\n");
        return 2;
    }
    // Every picture twice from the same code: as it is, and with twice the
    // pixels for HiDPI screens.
    ArtSet set;
    for (int scale : {1, 2}) {
        setDrawingScale(scale);
        set.setNameSuffix(scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale));
        addMainWindowArt(set);
        addPanelArt(set);
        addSettingsArt(set);
        addDialogArt(set);
        addIconThemeFiles(set, QStringLiteral("org.qb731.Companion"));
    }
    return set.write(args.at(1)) ? 0 : 1;
}
