/*
 * Supplies the fonts, canvases and button faces that the picture modules share. blankImage applies
 * the drawing scale as the image's device pixel ratio, so the painting code works in logical
 * pixels and never multiplies by the scale itself. The scale is global and read when a canvas is
 * made, so it has to be set before the pictures of a run are drawn. Some functions paint on the
 * caller's painter and leave its state as they found it; the icon button functions return a
 * finished image of their own.
 */
#include "gfx/generator/art_style.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace look {

namespace {

struct FontFile {
    const char* path;
    const char* package;
};

const FontFile FontFiles[] = {
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "fonts-dejavu-core"},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "fonts-noto-cjk"},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", "fonts-noto-cjk"},
};

} // namespace

bool loadFonts()
{
    // Stops at the first font that fails, so one run reports one missing file; addApplicationFont
    // returns -1 on failure.
    for (const FontFile& file : FontFiles) {
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file.path)) < 0) {
            std::fprintf(stderr,
                         "qb731gfx: the font file %s is missing or unreadable; the pictures are drawn with it.\n"
                         "Install the Debian package %s (scripts/install-deps.sh does).\n",
                         file.path, file.package);
            return false;
        }
    }
    return true;
}

QFont latinFont(int pixelSize, int weight)
{
    QFont font;
    // Order matters: DejaVu Sans draws what it can, and characters it lacks, such as Hangul, fall
    // through to the Noto font.
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK KR")});
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QFont koreanFont(int pixelSize, int weight)
{
    QFont font;
    // Reversed against latinFont, so Latin letters and digits inside Korean text also come from
    // Noto and match their neighbours.
    font.setFamilies({QStringLiteral("Noto Sans CJK KR"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace look

QString stateSuffix(ButtonState state)
{
    switch (state) {
    case ButtonState::Normal: return QStringLiteral("1");
    case ButtonState::Hover: return QStringLiteral("2");
    case ButtonState::Pressed: return QStringLiteral("3");
    }
    // Reached only by a value outside the enum; the result is then an empty suffix.
    return {};
}

namespace {
// Read by both blankImage overloads; a change affects later canvases only, as existing images keep
// their own ratio.
int scaleOfDrawing = 1;
} // namespace

void setDrawingScale(int scale) { scaleOfDrawing = scale; }

int drawingScale() { return scaleOfDrawing; }

QImage blankImage(int width, int height, const QColor& fill)
{
    // At scale 2 a 120 x 20 picture gets 240 x 40 real pixels, and the ratio set next makes a
    // painter see 120 x 20 again. The ratio must be in place before a painter opens on the image.
    QImage image(width * scaleOfDrawing, height * scaleOfDrawing, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scaleOfDrawing);
    image.fill(fill);
    return image;
}

// Divides the pixel size by the image's own ratio, not the current drawing scale, so it stays
// right after the scale changes.
QRectF logicalRect(const QImage& image) { return QRectF(QPointF(0, 0), image.deviceIndependentSize()); }

QImage blankImage(art::Size size, const QColor& fill) { return blankImage(size.w, size.h, fill); }

QRectF toRectF(const art::Box& box) { return QRectF(box.x, box.y, box.w, box.h); }

void paintTextButtonFace(QPainter& p, const QRectF& rect, ButtonState state)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // A 1-pixel pen straddles its path, so the path moves in by half a pixel: for a height of 20
    // it runs from 0.5 to 19.5, and the border fills the first and last rows exactly instead of
    // blurring over two.
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    QColor border;
    switch (state) {
    case ButtonState::Normal:
        g.setColorAt(0, QColor(44, 44, 44));
        g.setColorAt(1, QColor(26, 26, 26));
        border = QColor(70, 70, 70);
        break;
    case ButtonState::Hover:
        g.setColorAt(0, QColor(58, 62, 66));
        g.setColorAt(1, QColor(36, 40, 44));
        border = look::Accent;
        break;
    case ButtonState::Pressed:
        // The dark end is on top here, the opposite of the other two states, which makes the face
        // look sunk.
        g.setColorAt(0, look::AccentDark.darker(130));
        g.setColorAt(1, look::AccentDark);
        border = look::Accent;
        break;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 3, 3);
    if (state != ButtonState::Pressed) {
        // A hairline of light along the top edge reads as a raised key.
        p.setPen(QPen(QColor(255, 255, 255, state == ButtonState::Hover ? 40 : 24), 1));
        // Lies one pixel under the border and stops 3 short of each side, the corner radius, so it
        // does not run into the rounding.
        p.drawLine(QPointF(r.left() + 3, r.top() + 1), QPointF(r.right() - 3, r.top() + 1));
    }
    p.restore();
}

void paintDisabledButtonFace(QPainter& p, const QRectF& rect)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(20, 20, 20));
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.restore();
}

QImage tileIconButton(art::Size size, Glyph glyph, ButtonState state)
{
    QImage image = blankImage(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Half a pixel aligns the border as usual; the other whole pixel stays transparent around the
    // tile.
    const QRectF tile = QRectF(0, 0, size.w, size.h).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor fill, border, ink;
    QPointF shift(0, 0);
    switch (state) {
    case ButtonState::Normal:
        fill = QColor(22, 22, 22);
        border = QColor(50, 50, 50);
        ink = look::Glyph;
        break;
    case ButtonState::Hover:
        fill = QColor(34, 38, 42);
        border = look::Accent;
        ink = look::AccentLight;
        break;
    case ButtonState::Pressed:
        fill = look::AccentDark;
        border = look::Accent;
        ink = Qt::white;
        // Moves the glyph only; the tile stays where it is in all three states.
        shift = QPointF(0.5, 1);
        break;
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 5, 5);
    // Taken from the width but used on all four sides: a 40 x 40 button has a 37-pixel tile and an
    // inset of 8.8, which leaves 19.4 for the glyph.
    const qreal inset = size.w * 0.22;
    drawGlyph(p, glyph, tile.adjusted(inset, inset, -inset, -inset).translated(shift), ink);
    return image;
}

QImage chromeIconButton(art::Size size, Glyph glyph, ButtonState state)
{
    QImage image = blankImage(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF all(0, 0, size.w, size.h);
    // The normal state keeps this ink and paints no backing, so whatever lies under the button
    // shows through around the glyph.
    QColor ink = look::Glyph;
    if (state == ButtonState::Hover) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(38, 42, 46));
        p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        ink = look::AccentLight;
    } else if (state == ButtonState::Pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(look::AccentDark);
        p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        ink = Qt::white;
    }
    // The smallest buttons give the glyph every pixel they can spare.
    const qreal inset = size.h <= 17 ? 1 : 2;
    // A button 17 high keeps 15 rows for its glyph, one 18 high only 14, because the inset doubles
    // at that step.
    drawGlyph(p, glyph, all.adjusted(inset, inset, -inset, -inset), ink);
    return image;
}

void paintOptionDot(QPainter& p, const QRectF& mark)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(92, 92, 92), 1.2));
    p.setBrush(QColor(18, 18, 18));
    // Only the centre of the mark counts; the ring has a fixed size, about 10 pixels across with
    // its pen, whatever the mark measures.
    p.drawEllipse(mark.center(), 4.5, 4.5);
    p.restore();
}

void paintSymbolTile(QPainter& p, const QRectF& rect, Glyph glyph)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(look::AccentDark.lighter(140), 1));
    p.setBrush(QColor(16, 24, 30));
    p.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // The inset of 4 leaves an 18-pixel glyph in a 26-pixel tile.
    drawGlyph(p, glyph, rect.adjusted(4, 4, -4, -4), look::Accent);
    p.restore();
}

void paintButtonSocket(QPainter& p, const art::Box& button)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(look::LineSoft, 1));
    p.setBrush(look::Recess);
    // The frame lies outside the button: one at x 100 and 60 wide gets a path from 97.5 to 162.5,
    // so a clear gap of 2 pixels shows between face and frame.
    p.drawRoundedRect(QRectF(button.x - 2.5, button.y - 2.5, button.w + 5, button.h + 5), 4, 4);
    p.restore();
}

void paintHeaderBand(QPainter& p, int width, int height)
{
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(22, 22, 22));
    g.setColorAt(1, QColor(13, 13, 13));
    p.fillRect(QRect(0, 0, width, height), g);
    // This line sits just below the band, so a height of 40 fills rows 0 to 39 and also takes row
    // 40. The accent goes on row 39, the band's own last row, over its first 80 pixels.
    p.fillRect(QRect(0, height, width, 1), look::Line);
    p.fillRect(QRect(0, height - 1, 80, 1), look::Accent);
}
