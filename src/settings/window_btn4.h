#pragma once

#include "settings/option_dialog.h"

// 12 V discharge cut-off: 0 off, 116 to 123 for 11.6 V to 12.3 V.
class WindowBtn4 : public OptionDialog {
    Q_OBJECT
public:
    explicit WindowBtn4(QWidget* parent);

    int batteryvalue1 = 0;
};
