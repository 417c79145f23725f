#include "settings/window_btn3.h"

WindowBtn3::WindowBtn3(QWidget* parent)
    : OptionDialog(parent, art::DialogBatteryTimer, QStringLiteral("타이머 방전 전압 차단"))
{
    addRow(timeoffvalue, art::DialogTimerRow);
}
