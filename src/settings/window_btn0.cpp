/*
 * Builds an option dialog with one row for brightness and one for contrast, plus a label for each;
 * the other two values get no row.
 */
#include "settings/window_btn0.h"

#include "app/extra_text.h"

WindowBtn0::WindowBtn0(QWidget* parent)
    : OptionDialog(parent, art::DialogVideoAdjust, extraText(ExtraText::CardTitleVideoAdjust))
{
    addRow(brightvalue, art::DialogBrightnessRow);
    addRow(contrastvalue, art::DialogContrastRow);
    addText(QRect(49, 108, 100, 24), Qt::AlignLeft, extraText(ExtraText::CardBrightness));
    addText(QRect(49, 190, 100, 24), Qt::AlignLeft, extraText(ExtraText::CardContrast));
}
