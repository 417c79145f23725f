#pragma once

#include "settings/option_dialog.h"

// Shock sensitivity 1 to 10 in normal and in parking mode.
class WindowBtn2 : public OptionDialog {
    Q_OBJECT
public:
    explicit WindowBtn2(QWidget* parent);

    int sensitivityvalue1 = 8;
    int sensitivityvalue2 = 7;
};
