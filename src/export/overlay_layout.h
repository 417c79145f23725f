#pragma once

#include <QByteArray>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Where the instruments of an export's overlay stand on the picture: which
// items, their boxes (fractions of the picture, so one layout fits any
// size) and how opaque each is. A few presets, or a layout file:
//
//   # speed as a large number at the bottom left
//   [speed]
//   x = 2          ; left edge, percent of the picture's width
//   y = 80         ; top edge, percent of its height
//   width = 12
//   height = 16
//   opacity = 0.9  ; 0 to 1 (default 1)
//   style = number ; or dial (speed only)
//
// Sections: backdrop (a plain translucent plate), speed, gmeter, gtrace,
// clock, position, map; each at most once. Blank lines and lines starting
// with # or ; are skipped, and so is what follows a ; on a line.
struct OverlayLayout {
    enum class Kind { Backdrop, Speed, GMeter, GTrace, Clock, Position, Map };
    struct Item {
        Kind kind = Kind::Backdrop;
        QRectF box;          // fractions of the picture's width and height
        double opacity = 1.0;
        bool dial = false;   // speed: the viewer's dial instead of a number
    };
    QVector<Item> items;

    // The item's box in pixels of a picture of this size (even edges, so
    // the chroma planes of a 4:2:0 picture line up with it).
    static QRect pixelBox(const Item& item, QSize picture);
    const Item* find(Kind kind) const;

    static QStringList presetNames(); // "bottom-bar", "corners"
    static std::optional<OverlayLayout> preset(const QString& name);
    // A layout file's text; nothing and *error ("line 4: ...") when it is
    // not one.
    static std::optional<OverlayLayout> parse(const QByteArray& text, QString* error);
    // A preset by name, else a layout file by path; *error names the file
    // and the line at fault.
    static std::optional<OverlayLayout> load(const QString& nameOrFile, QString* error);

    static QString kindName(Kind kind);
};
