#pragma once

#include <QString>

// Developer aid: composes the drawn pictures the way the windows place them
// (viewer with a lit dial, settings page with marks, each dialog) plus a
// contact sheet of every picture, written as PNGs into `outFolder`.
bool writePreviews(const QString& artFolder, const QString& outFolder);
