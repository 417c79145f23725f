#include "viewer/snapshot_layout.h"

#include <algorithm>

QString snapshotFileName(const QString& chosen, int channel)
{
    if (channel == 0)
        return chosen;
    // Before the extension's dot, when the file name (not a folder) has one.
    const int slash = chosen.lastIndexOf(QLatin1Char('/'));
    const int dot = chosen.lastIndexOf(QLatin1Char('.'));
    const int at = dot > slash + 1 ? dot : int(chosen.size());
    return chosen.left(at) + QLatin1Char('_') + QString::number(channel + 1) + chosen.mid(at);
}

namespace {

QSize fitted(const QRect& page, QSize picture)
{
    if (picture.isEmpty())
        return QSize();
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
