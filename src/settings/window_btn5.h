#pragma once

#include "settings/option_dialog.h"

// 24 V discharge cut-off: 0 off, 232 to 246 for 23.2 V to 24.6 V.
class WindowBtn5 : public OptionDialog {
    Q_OBJECT
public:
    explicit WindowBtn5(QWidget* parent);

    int batteryvalue2 = 0;
};
