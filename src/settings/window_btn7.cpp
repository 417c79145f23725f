#include "settings/window_btn7.h"

#include <QLabel>

namespace {

QLabel* makeLabel(QWidget* parent, const QString& text, const art::Box& box, const QString& style)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(box.x, box.y, box.w, box.h);
    label->setStyleSheet(style);
    return label;
}

} // namespace

WindowBtn7::WindowBtn7(QWidget* parent)
    : OptionDialog(parent, art::DialogMemoryWarning, QStringLiteral("경고"))
{
    // The trailing blanks belong to the texts.
    message = makeLabel(this,
                        QStringLiteral("메모리 파티션 타입 변경 후 SD 메모리 카드를 블랙박스에 삽입하여\n"
                                       "전원을 연결하면 포맷이 자동 진행 됩니다. "),
                        art::DialogWarningMessage,
                        QStringLiteral("color: rgb(0,0,0); font-family: \"Segoe UI\", Arial; font-size: 11pt;"
                                       "qproperty-alignment: AlignCenter; "));
    caution = makeLabel(this, QStringLiteral("-주  의-\n포맷시 블랙박스에 저장 된 모든 데이터가 삭제 됩니다. "),
                        art::DialogWarningCaution, QLatin1String(OptionDialogTitleStyle));
}
