#pragma once

#include <QPixmap>
#include <QString>

// A picture of the compiled-in set, in the resolution of the screens: where a
// screen has a device pixel ratio above 1 and the set holds a drawing at twice
// the size ("name@2x.png", drawn by the same code), that one, with a device
// pixel ratio of 2, so it keeps its logical size and stays sharp. Otherwise the
// picture itself (a null pixmap when there is none).
QPixmap loadPicture(const QString& path);

// The logical size of a picture (its pixel size over its device pixel ratio).
QSize logicalSize(const QPixmap& picture);
