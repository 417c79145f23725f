#pragma once

#include <QFont>

// The picture buttons' face: "Segoe UI, Gulim" with the Linux faces that stand in for them,
// upright, at `points` and `weight`.
QFont buttonFont(int points, QFont::Weight weight);
