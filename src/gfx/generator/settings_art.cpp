// The settings window: its page background with a dot at every option
// position, the option marks, the check boxes and the text button faces.
#include "gfx/generator/art_set.h"
#include "gfx/generator/art_style.h"

#include <QPainter>
#include <QPainterPath>

using namespace art;

namespace {

constexpr int SettingsHeaderHeight = 34;

// The three corners are fractions of r, so the tick scales with it: in a 13 by 13 square at the
// origin it runs from (2.86, 6.76) through (5.46, 9.36) to (10.14, 3.9).
void paintTick(QPainter& p, const QRectF& r, const QColor& c, qreal width)
{
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{r.left() + r.width() * 0.22, r.top() + r.height() * 0.52},
                              {r.left() + r.width() * 0.42, r.top() + r.height() * 0.72},
                              {r.left() + r.width() * 0.78, r.top() + r.height() * 0.30}}));
}

// The square is 13 by 13 whatever the cell's size, centred in it. In a 20 by 20 cell its edge lies
// at 3.5, so the one pixel border fills exactly the pixel from 3 to 4. checkedBox repeats these
// numbers for its tick and must change with them.
void paintCheckBox(QPainter& p, const QRectF& cell, const QColor& border, const QColor& fill)
{
    const QRectF box(cell.center().x() - 6.5, cell.center().y() - 6.5, 13, 13);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 2, 2);
}

QImage settingsBackground()
{
    QImage image = blankImage(SettingsWindowSize, look::Background);
    QPainter p(&image);
    paintHeaderBand(p, SettingsWindowSize.w, SettingsHeaderHeight);
    paintSymbolTile(p, QRectF(18, 5, 26, 26), Glyph::Setup);

    for (int y : {PageSectionVideoY, PageSectionTimeY, PageSectionFunctionsY, PageSectionViewerY}) {
        p.fillRect(QRect(14, y + 6, 3, 12), look::Accent);
        // The divider starts at x 24 and stops 14 pixels before the right edge, the same margin
        // the accent bar has on the left.
        p.fillRect(QRect(24, y + PageTextHeight - 1, SettingsWindowSize.w - 24 - 14, 1), look::LineSoft);
    }
    // The footer with the version text and the OK and Cancel buttons.
    p.fillRect(QRect(0, SettingsOk.box.y - 8, SettingsWindowSize.w, 1), look::LineSoft);

    p.setRenderHint(QPainter::Antialiasing, true);
    for (const PageOptionRow& row : PageOptionRows)
        for (int k = 0; k < row.count; ++k)
            paintOptionDot(p, toRectF(row.mark(k)));
    // The unchecked box is part of the background. check1.png has the same cell size, so its
    // square covers this one exactly when placed on it.
    paintCheckBox(p, toRectF(PageClockCheck), QColor(110, 110, 110), QColor(18, 18, 18));

    for (const ButtonArt& b : SettingsButtons)
        if (b.box.w > 40)
            paintButtonSocket(p, b.box);
    return image;
}

QImage selectedMark()
{
    QImage image = blankImage(PageMarkSize, PageMarkSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(look::AccentLight, 1));
    p.setBrush(look::Accent);
    // With half the pen width the disc spans 0.2 to 13.8. These numbers, and those in
    // disabledMark, are not derived from PageMarkSize, so a new size needs new ones.
    p.drawEllipse(QPointF(7, 7), 6.3, 6.3);
    paintTick(p, QRectF(1.5, 1.5, 11, 11), Qt::white, 1.8);
    return image;
}

QImage disabledMark()
{
    QImage image = blankImage(PageMarkSize, PageMarkSize);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(56, 56, 56), 1.2));
    p.setBrush(QColor(24, 24, 24));
    p.drawEllipse(QPointF(7, 7), 5.5, 5.5);
    p.setPen(QPen(QColor(56, 56, 56), 1.2));
    p.drawLine(QPointF(4, 10), QPointF(10, 4));
    return image;
}

QImage checkedBox()
{
    QImage image = blankImage(PageClockCheck.w, PageClockCheck.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF cell(0, 0, PageClockCheck.w, PageClockCheck.h);
    paintCheckBox(p, cell, look::AccentLight, look::Accent);
    paintTick(p, QRectF(cell.center().x() - 6.5, cell.center().y() - 6.5, 13, 13), Qt::white, 1.8);
    return image;
}

QImage disabledBox()
{
    QImage image = blankImage(PageDstCheck.w, PageDstCheck.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintCheckBox(p, QRectF(0, 0, PageDstCheck.w, PageDstCheck.h), QColor(52, 52, 52), QColor(22, 22, 22));
    return image;
}

QImage textButton(const Box& box, ButtonState state)
{
    QImage image = blankImage(box.w, box.h);
    QPainter p(&image);
    paintTextButtonFace(p, QRectF(0, 0, box.w, box.h), state);
    return image;
}

} // namespace

// These names are the ones settingsPage in the preview loads, and its dialogs load check.png too,
// so a renamed picture must be renamed there as well.
void addSettingsArt(ArtSet& set)
{
    set.addPicture(QStringLiteral("setting_bg.png"), settingsBackground());
    set.addPicture(QStringLiteral("check.png"), selectedMark());
    set.addPicture(QStringLiteral("discheck2.png"), disabledMark());
    set.addPicture(QStringLiteral("check1.png"), checkedBox());
    set.addPicture(QStringLiteral("dst_check.png"), disabledBox());

    for (const ButtonArt& b : SettingsButtons) {
        for (ButtonState state : AllButtonStates) {
            const QString name = QLatin1String(b.stem) + stateSuffix(state) + QStringLiteral(".png");
            // The close button is recognised by its size, not its stem: any button with the same
            // width and height gets the close icon.
            if (b.box.w == SettingsExit.box.w && b.box.h == SettingsExit.box.h)
                set.addPicture(name, chromeIconButton({b.box.w, b.box.h}, Glyph::Close, state));
            else
                set.addPicture(name, textButton(b.box, state));
        }
    }
    // The time zone button is never usable: its disabled face.
    QImage saver = blankImage(SettingsGmt.box.w, SettingsGmt.box.h);
    {
        // The inner block ends the painter, so drawing is finished before the picture is handed to
        // the set.
        QPainter p(&saver);
        paintDisabledButtonFace(p, QRectF(0, 0, saver.width(), saver.height()));
    }
    set.addPicture(QStringLiteral("dis_saver.png"), saver);
}
