/*
 * Names the picture files of a snapshot and works out where its pictures go on a printed page.
 * Both print functions scale through fitted(), which keeps a picture's proportions, and then
 * centre the result. One or two pictures are stacked, more go into a grid.
 */
#include "viewer/snapshot_layout.h"

#include <algorithm>

QString snapshotFileName(const QString& chosen, int channel)
{
    if (channel == 0)
        return chosen;
    // Before the extension's dot, when the file name (not a folder) has one.
    const int slash = chosen.lastIndexOf(QLatin1Char('/'));
    const int dot = chosen.lastIndexOf(QLatin1Char('.'));
    // The dot must stand past the name's first character, so in /a.b/shot or /a/.shot it starts no
    // extension and the suffix goes at the end.
    const int at = dot > slash + 1 ? dot : int(chosen.size());
    return chosen.left(at) + QLatin1Char('_') + QString::number(channel + 1) + chosen.mid(at);
}

namespace {

QSize fitted(const QRect& page, QSize picture)
{
    if (picture.isEmpty())
        return QSize();
    // The smaller ratio wins, so neither side overflows: 1600x800 on an 800x1000 page scales by
    // 0.5 to 800x400.
    const double s = std::min(double(page.width()) / picture.width(), double(page.height()) / picture.height());
    return QSize(int(picture.width() * s), int(picture.height() * s));
}

} // namespace

PrintPlacement printPlacement(const QRect& page, QSize first, QSize second)
{
    PrintPlacement p;
    const QSize a = fitted(page, first);
    if (!a.isEmpty())
        p.first = QRect(page.left() + (page.width() - a.width()) / 2, 20, a.width(), a.height());
    const QSize b = fitted(page, second);
    if (!b.isEmpty())
        p.second = QRect(page.left() + (page.width() - b.width()) / 2, a.height() + 30, b.width(), b.height());
    return p;
}

QVector<QRect> printPlacements(const QRect& page, const QSize* pictures, int count)
{
    // The first entry is read whatever the count, so callers pass at least one picture.
    if (count <= 2) {
        const PrintPlacement p = printPlacement(page, pictures[0], count > 1 ? pictures[1] : QSize());
        return count > 1 ? QVector<QRect>{p.first, p.second} : QVector<QRect>{p.first};
    }
    QVector<QRect> out(count);
    const int halfWidth = page.width() / 2;
    // The 30 px are the top margin and the row gap: a page 1030 high gives cells of 500, with rows
    // ending by 520 and 1030.
    const QRect cell(0, 0, halfWidth, (page.height() - 30) / 2);
    int top = 20;
    for (int row = 0; row < 2; ++row) {
        int tallest = 0;
        for (int col = 0; col < 2 && row * 2 + col < count; ++col) {
            const int i = row * 2 + col;
            const QSize s = fitted(cell, pictures[i]);
            // The slot keeps its default empty rectangle, so indexes still match the pictures.
            if (s.isEmpty())
                continue;
            out[i] = QRect(page.left() + col * halfWidth + (halfWidth - s.width()) / 2, top, s.width(), s.height());
            tallest = std::max(tallest, s.height());
        }
        top += tallest + 10;
    }
    return out;
}
