#include "settings/window_btn0.h"

WindowBtn0::WindowBtn0(QWidget* parent)
    : OptionDialog(parent, art::DialogVideoAdjust, QStringLiteral("영상 조절"))
{
    addRow(brightvalue, art::DialogBrightnessRow);
    addRow(contrastvalue, art::DialogContrastRow);
    addText(QRect(49, 108, 100, 24), Qt::AlignLeft, QStringLiteral("밝기조절"));
    addText(QRect(49, 190, 100, 24), Qt::AlignLeft, QStringLiteral("대비조절"));
}
