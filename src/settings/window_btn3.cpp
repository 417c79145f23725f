/*
 * Builds an option dialog with a single row for the timer value.
 */
#include "settings/window_btn3.h"

#include "app/extra_text.h"

WindowBtn3::WindowBtn3(QWidget* parent)
    : OptionDialog(parent, art::DialogBatteryTimer, extraText(ExtraText::CardTitleTimer))
{
    addRow(timeoffvalue, art::DialogTimerRow);
}
