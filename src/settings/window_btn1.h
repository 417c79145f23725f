#pragma once

#include "settings/option_dialog.h"

// Whether event, manual and motion recordings may be overwritten (1 use, 0 do not use).
class WindowBtn1 : public OptionDialog {
    Q_OBJECT
public:
    explicit WindowBtn1(QWidget* parent);

    int evtoverwritevalue = 1;
    int manuoverwritevalue = 1;
    int motoverwritevalue = 1;
};
