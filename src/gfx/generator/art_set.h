#pragma once

#include <QImage>
#include <QString>
#include <QVector>

// The pictures made by one generator run, by resource path below ":/".
class ArtSet {
public:
    // `path` like "gfx_r/2012/play_1.png"; a second picture under the same path
    // replaces the first (button stems shared by two windows draw the same).
    void add(const QString& path, const QImage& image);
    void addIcon(const QString& path, const QVector<QImage>& sizes);
    // From now on pictures go in under their name with `suffix` before the
    // extension ("@2x"), and the pixel-sized files (icons) are left out.
    void setNameSuffix(const QString& suffix) { nameSuffix = suffix; }
    void addPicture(const QString& fileName, const QImage& image)
    {
        add(QStringLiteral("gfx_r/2012/") + fileName, image);
    }
    // A picture written beside the resources but not compiled in (the
    // desktop's icon theme files).
    void addFile(const QString& path, const QImage& image);

    // Writes every picture below `folder` and a resource list `folder`/gfx.qrc
    // naming them. False with a message on stderr when a file cannot be written.
    bool write(const QString& folder) const;

private:
    struct Entry {
        QString path;
        QByteArray data;   // encoded file
        bool resource;
    };
    void put(const QString& path, QByteArray data, bool resource = true);
    QString suffixed(const QString& path) const;
    QVector<Entry> entries;
    QString nameSuffix;
};

// The program's icon, `side` pixels square.
QImage programIcon(int side);
// The icon theme sizes the desktop asks for, written as
// "hicolor/<side>x<side>/apps/<name>.png".
inline constexpr int IconThemeSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
void addIconThemeFiles(ArtSet& set, const QString& name);

// Each module adds the pictures of one window or instrument.
void addMainWindowArt(ArtSet& set);
void addPanelArt(ArtSet& set);
void addSettingsArt(ArtSet& set);
void addDialogArt(ArtSet& set);
