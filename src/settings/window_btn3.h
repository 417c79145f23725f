#pragma once

#include "settings/option_dialog.h"

// Discharge timer: values 1 to 8 stand for 1, 2, 4, 6, 12, 24, 36 and 48 hours.
class WindowBtn3 : public OptionDialog {
    Q_OBJECT
public:
    explicit WindowBtn3(QWidget* parent);

    int timeoffvalue = 0;
};
