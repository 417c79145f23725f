/*
 * Builds an upright font from a fixed list of families, which Qt tries in order until one is
 * available.
 */
#include "widgets/interface_font.h"

#include <QStringList>

QFont interfaceFont(int points, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Gulim"), QStringLiteral("Noto Sans"),
                      QStringLiteral("Noto Sans CJK KR")});
    font.setPointSize(points);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}
