#pragma once

#include <QFont>

// The face of the picture buttons and the option dialogs: "Segoe UI, Gulim" followed by
// the Linux faces that stand in for them, upright, at `points` and `weight`.
QFont interfaceFont(int points, QFont::Weight weight);
