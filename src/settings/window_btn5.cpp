/*
 * Builds an option dialog with a single row for batteryvalue2.
 */
#include "settings/window_btn5.h"

#include "app/extra_text.h"

WindowBtn5::WindowBtn5(QWidget* parent)
    : OptionDialog(parent, art::DialogBattery24V, extraText(ExtraText::CardCutOff24V))
{
    addRow(batteryvalue2, art::DialogBattery24Row);
}
