#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

// Where the pictures of a snapshot go.

// The file a channel's picture is saved as: the chosen name for channel 0;
// for channel n the same with "_<n + 1>" before the extension's dot (a.png,
// a_2.png, a_3.png; a.jpeg, a_2.jpeg), so no picture replaces another.
QString snapshotFileName(const QString& chosen, int channel);

// The print targets on a page (painter coordinates): each picture scaled by
// itself to fit the page, centred across it; the first 20 px from the top,
// the second 10 px below the first. Empty rectangles for empty sizes.
struct PrintPlacement {
    QRect first;
    QRect second;
};
PrintPlacement printPlacement(const QRect& page, QSize first, QSize second);

// The print targets of `count` pictures (up to four): one or two as
// printPlacement places them; three or four in a 2x2 grid, each fitted by
// itself into half the page's width and half of the height below the top
// 20 px and a 10 px gap, centred across its half; the first row 20 px from
// the top, the second 10 px below the first row's taller picture. Empty
// rectangles for empty sizes.
QVector<QRect> printPlacements(const QRect& page, const QSize* pictures, int count);
