/*
 * Builds an option dialog with a single row for batteryvalue1.
 */
#include "settings/window_btn4.h"

#include "app/extra_text.h"

WindowBtn4::WindowBtn4(QWidget* parent)
    : OptionDialog(parent, art::DialogBattery12V, extraText(ExtraText::CardCutOff12V))
{
    addRow(batteryvalue1, art::DialogBattery12Row);
}
