/*
 * Builds an option dialog with two sensitivity rows, driving first and parking second, each with a
 * heading and two end captions.
 */
#include "settings/window_btn2.h"

#include "app/extra_text.h"

WindowBtn2::WindowBtn2(QWidget* parent)
    : OptionDialog(parent, art::DialogShockDetail, extraText(ExtraText::CardTitleDetail))
{
    addRow(sensitivityvalue1, art::DialogShockNormalRow);
    addRow(sensitivityvalue2, art::DialogShockParkingRow);
    addText(QRect(52, 65, 200, 24), Qt::AlignLeft, extraText(ExtraText::CardShockDriving));
    // The left caption is right-aligned and the right one left-aligned, so both keep their inner
    // edge in place whatever the length of the text.
    addText(QRect(4, 106, 50, 24), Qt::AlignRight, extraText(ExtraText::CardLessSensitive));
    addText(QRect(509, 106, 50, 24), Qt::AlignLeft, extraText(ExtraText::CardMoreSensitive));
    addText(QRect(52, 146, 200, 24), Qt::AlignLeft, extraText(ExtraText::CardShockParking));
    addText(QRect(4, 186, 50, 24), Qt::AlignRight, extraText(ExtraText::CardLessSensitive));
    addText(QRect(509, 186, 50, 24), Qt::AlignLeft, extraText(ExtraText::CardMoreSensitive));
}
