#pragma once

#include "gfx/art_tables.h"
#include "gfx/generator/glyphs.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The look of the picture set: a dark, quiet instrument panel with light grey
// text and one accent colour. Every picture is drawn in logical pixels, the
// size the windows place it at; the drawing scale multiplies its pixels (2 for
// the "@2x" pictures of HiDPI screens) without changing any coordinate.
namespace look {

inline const QColor Background(9, 9, 9);
inline const QColor Recess(3, 3, 3);
inline const QColor Face(24, 24, 24);
inline const QColor FaceHover(36, 36, 36);
inline const QColor Line(44, 44, 44);
inline const QColor LineSoft(28, 28, 28);
inline const QColor Text(220, 220, 220);
inline const QColor TextDim(140, 140, 140);
inline const QColor Glyph(196, 196, 196);
inline const QColor Accent(38, 160, 218);
inline const QColor AccentLight(140, 210, 245);
inline const QColor AccentDark(14, 70, 100);

// Loads the font files the set-up script installs (DejaVu Sans for Latin
// text, Noto Sans CJK for Korean), so the pictures do not depend on the fonts
// a build machine happens to have. False, with the missing file and its
// Debian package on stderr, when one is missing or unreadable.
bool loadFonts();
QFont latinFont(int pixelSize, int weight = QFont::Normal);
QFont koreanFont(int pixelSize, int weight = QFont::Normal);

} // namespace look

enum class ButtonState { Normal, Hover, Pressed };
inline constexpr ButtonState AllButtonStates[3] = {ButtonState::Normal, ButtonState::Hover, ButtonState::Pressed};
// The file name suffix of a state: "1" normal, "2" hover, "3" pressed.
QString stateSuffix(ButtonState state);

void setDrawingScale(int scale);
int drawingScale();
// A picture of `width` x `height` logical pixels at the drawing scale (its
// device pixel ratio), so a painter on it draws in logical coordinates.
QImage blankImage(int width, int height, const QColor& fill = Qt::transparent);
// The whole of a picture in logical coordinates.
QRectF logicalRect(const QImage& image);
QImage blankImage(art::Size size, const QColor& fill = Qt::transparent);
QRectF toRectF(const art::Box& box);

// A face for buttons whose owner draws the text on top (settings, dialogs).
void paintTextButtonFace(QPainter& painter, const QRectF& rect, ButtonState state);
// The greyed face of a button that can never be used.
void paintDisabledButtonFace(QPainter& painter, const QRectF& rect);
// A transport button: glyph on a rounded tile.
QImage tileIconButton(art::Size size, Glyph glyph, ButtonState state);
// A small window-chrome button: glyph only, lit on hover, backed when pressed.
QImage chromeIconButton(art::Size size, Glyph glyph, ButtonState state);

// An option position that is not chosen: a plain ring, centred in `mark`.
void paintOptionDot(QPainter& painter, const QRectF& mark);
// The accent symbol tile at the top left of windows and dialogs.
void paintSymbolTile(QPainter& painter, const QRectF& rect, Glyph glyph);
// A thin frame around the place of a button, so the face sits in a socket.
void paintButtonSocket(QPainter& painter, const art::Box& button);
// The title band of the settings window and the dialogs.
void paintHeaderBand(QPainter& painter, int width, int height);
