#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// Vector glyphs of the picture set, designed on a 24 x 24 grid and drawn
// into the largest centred square of the target rectangle.
enum class Glyph {
    Play, Pause, Stop, PreviousFile, NextFile, FrameBack, FrameForward,
    ZoomIn, ZoomOut, OneToOne, Pan, Volume, Setup, Capture, Printer,
    FolderOpen, FileOpen, Minimise, Close, ArrowUp, ArrowDown,
    Sun, Contrast, Car, ParkedCar, Film, Timer, Battery, Led, Warning, Clock,
};

void drawGlyph(QPainter& painter, Glyph glyph, const QRectF& target, const QColor& colour);
