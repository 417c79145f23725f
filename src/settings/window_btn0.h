#pragma once

#include "settings/option_dialog.h"

// Brightness and contrast of the recorded picture, on scales of -3 to 3 (values 1 to 7).
class WindowBtn0 : public OptionDialog {
    Q_OBJECT
public:
    explicit WindowBtn0(QWidget* parent);

    // Handed over and returned unchanged.
    int reversalvalue = 0;
    int brightvalue = 4;
    // Handed over and returned unchanged.
    int sharpnessvalue = 4;
    int contrastvalue = 4;
};
