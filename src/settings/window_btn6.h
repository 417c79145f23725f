#pragma once

#include "settings/option_dialog.h"

// Security LED mode 0 (off) to 3.
class WindowBtn6 : public OptionDialog {
    Q_OBJECT
public:
    explicit WindowBtn6(QWidget* parent);

    int securityvalue = 0;
};
