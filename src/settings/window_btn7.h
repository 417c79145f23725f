#pragma once

#include "settings/option_dialog.h"

// Confirmation before the memory partition type changes: OK confirms, anything else keeps
// the current type. It has no values of its own.
class WindowBtn7 : public OptionDialog {
    Q_OBJECT
public:
    explicit WindowBtn7(QWidget* parent);

    QLabel* messageLabel() const { return message; }
    QLabel* cautionLabel() const { return caution; }

private:
    QLabel* message = nullptr;
    QLabel* caution = nullptr;
};
