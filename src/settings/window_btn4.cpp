#include "settings/window_btn4.h"

WindowBtn4::WindowBtn4(QWidget* parent)
    : OptionDialog(parent, art::DialogBattery12V, QStringLiteral("12V 방전 전압 차단"))
{
    addRow(batteryvalue1, art::DialogBattery12Row);
}
