/*
 * Builds an option dialog with one set of choices for the LED mode and four captions stacked at
 * the same x, from Off down to Mode3.
 */
#include "settings/window_btn6.h"

#include "app/extra_text.h"

WindowBtn6::WindowBtn6(QWidget* parent)
    : OptionDialog(parent, art::DialogSecurityLed, extraText(ExtraText::CardTitleSecurityLed))
{
    addRow(securityvalue, art::DialogSecurityColumn);
    addText(QRect(49, 88, 100, 24), Qt::AlignLeft, QStringLiteral("Off"));
    addText(QRect(49, 115, 100, 24), Qt::AlignLeft, QStringLiteral("Mode1"));
    addText(QRect(49, 143, 100, 24), Qt::AlignLeft, QStringLiteral("Mode2"));
    addText(QRect(49, 171, 100, 24), Qt::AlignLeft, QStringLiteral("Mode3"));
}
