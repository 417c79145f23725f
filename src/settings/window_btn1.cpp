/*
 * Builds an option dialog with three rows, one per kind of recording, and labels each with its
 * name and the On and Off captions.
 */
#include "settings/window_btn1.h"

#include "app/extra_text.h"

WindowBtn1::WindowBtn1(QWidget* parent)
    : OptionDialog(parent, art::DialogVideoOverwrite, extraText(ExtraText::CardTitleVideoOverwrite))
{
    addRow(evtoverwritevalue, art::DialogOverwriteRows[0]);
    addRow(manuoverwritevalue, art::DialogOverwriteRows[1]);
    addRow(motoverwritevalue, art::DialogOverwriteRows[2]);
    const ExtraText names[3] = {ExtraText::CardOverwriteEvent, ExtraText::CardOverwriteManual,
                                ExtraText::CardOverwriteMotion};
    // names, the rows and DialogOverwriteTextY share one order (event, manual, motion), so a
    // change to one must be made in all three.
    for (int i = 0; i < 3; ++i) {
        const int t = art::DialogOverwriteTextY[i];
        addText(QRect(49, t, 150, 24), Qt::AlignLeft, extraText(names[i]));
        addText(QRect(141, t, 150, 24), Qt::AlignRight, extraText(ExtraText::CardOn));
        addText(QRect(238, t, 150, 24), Qt::AlignRight, extraText(ExtraText::CardOff));
    }
}
