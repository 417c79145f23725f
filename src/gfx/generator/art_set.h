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
    void addPicture(const QString& fileName, const QImage& image)
    {
        add(QStringLiteral("gfx_r/2012/") + fileName, image);
    }

    // Writes every picture below `folder` and a resource list `folder`/gfx.qrc
    // naming them. False with a message on stderr when a file cannot be written.
    bool write(const QString& folder) const;

private:
    struct Entry {
        QString path;
        QByteArray data;   // encoded file
    };
    void put(const QString& path, QByteArray data);
    QVector<Entry> entries;
};

// Each module adds the pictures of one window or instrument.
void addMainWindowArt(ArtSet& set);
void addPanelArt(ArtSet& set);
void addSettingsArt(ArtSet& set);
void addDialogArt(ArtSet& set);
