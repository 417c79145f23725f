#include "settings/window_btn2.h"

WindowBtn2::WindowBtn2(QWidget* parent)
    : OptionDialog(parent, art::DialogShockDetail, QStringLiteral("상세설정"))
{
    addRow(sensitivityvalue1, art::DialogShockNormalRow);
    addRow(sensitivityvalue2, art::DialogShockParkingRow);
    addText(QRect(52, 65, 200, 24), Qt::AlignLeft, QStringLiteral("상시 모드시 충격 민감도"));
    addText(QRect(4, 106, 50, 24), Qt::AlignRight, QStringLiteral("둔감"));
    addText(QRect(509, 106, 50, 24), Qt::AlignLeft, QStringLiteral("민감"));
    addText(QRect(52, 146, 200, 24), Qt::AlignLeft, QStringLiteral("주차 모드시 충격 민감도"));
    addText(QRect(4, 186, 50, 24), Qt::AlignRight, QStringLiteral("둔감"));
    addText(QRect(509, 186, 50, 24), Qt::AlignLeft, QStringLiteral("민감"));
}
