#include "settings/window_btn1.h"

WindowBtn1::WindowBtn1(QWidget* parent)
    : OptionDialog(parent, art::DialogVideoOverwrite, QStringLiteral("영상 덮어 쓰기"))
{
    addRow(evtoverwritevalue, art::DialogOverwriteRows[0]);
    addRow(manuoverwritevalue, art::DialogOverwriteRows[1]);
    addRow(motoverwritevalue, art::DialogOverwriteRows[2]);
    const char* const names[3] = {"이벤트 영상 덮어쓰기", "수동 녹화 영상 덮어쓰기", "모션 녹화 영상 덮어쓰기"};
    for (int i = 0; i < 3; ++i) {
        const int t = art::DialogOverwriteTextY[i];
        addText(QRect(49, t, 150, 24), Qt::AlignLeft, QString::fromUtf8(names[i]));
        addText(QRect(141, t, 150, 24), Qt::AlignRight, QStringLiteral("사용"));
        addText(QRect(238, t, 150, 24), Qt::AlignRight, QStringLiteral("사용안함"));
    }
}
