#include "settings/window_btn5.h"

WindowBtn5::WindowBtn5(QWidget* parent)
    : OptionDialog(parent, art::DialogBattery24V, QStringLiteral("24V 방전 전압 차단"))
{
    addRow(batteryvalue2, art::DialogBattery24Row);
}
