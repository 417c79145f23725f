#pragma once

#include "gfx/art_tables.h"

#include <QLatin1String>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// The shared art tables in Qt's types, for the widgets that build from them.

inline QRect toRect(const art::Box& b)
{
    return QRect(b.x, b.y, b.w, b.h);
}

inline QSize toSize(const art::Size& s)
{
    return QSize(s.w, s.h);
}

// The box of a widget's geometry, so that hit tests take the tables' rule
// (right and bottom edges inside).
inline art::Box toBox(const QRect& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

inline bool boxContains(const art::Box& b, const QPoint& p)
{
    return b.contains(p.x(), p.y());
}

// ":/gfx_r/2012/" + name, e.g. artPicture("qb731_logo.png").
inline QString artPicture(const char* name)
{
    return QLatin1String(art::PicturePrefix) + QLatin1String(name);
}

// A button's picture of one state: "1" normal, "2" hover, "3" pressed.
inline QString artPicture(const art::ButtonArt& button, const char* state)
{
    return QLatin1String(art::PicturePrefix) + QLatin1String(button.stem) + QLatin1String(state)
        + QLatin1String(".png");
}
