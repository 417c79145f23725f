/*
 * Builds a dialog with no option rows, only a centred message and a caution text, each a styled
 * label at a fixed place.
 */
#include "settings/window_btn7.h"

#include "app/extra_text.h"

#include <QLabel>

namespace {

QLabel* makeLabel(QWidget* parent, const QString& text, const art::Box& box, const QString& style)
{
    // The parent owns the label and deletes it with itself, so the pointers WindowBtn7 keeps need
    // no delete.
    auto* label = new QLabel(text, parent);
    label->setGeometry(box.x, box.y, box.w, box.h);
    label->setStyleSheet(style);
    return label;
}

} // namespace

WindowBtn7::WindowBtn7(QWidget* parent)
    : OptionDialog(parent, art::DialogMemoryWarning, extraText(ExtraText::CardTitleWarning))
{
    message = makeLabel(this, extraText(ExtraText::CardPartitionMessage),
                        art::DialogWarningMessage,
                        QStringLiteral("color: rgb(0,0,0); font-family: \"Segoe UI\", Arial; font-size: 11pt;"
                                       "qproperty-alignment: AlignCenter; "));
    caution = makeLabel(this, extraText(ExtraText::CardPartitionCaution),
                        art::DialogWarningCaution, QLatin1String(OptionDialogTitleStyle));
}
