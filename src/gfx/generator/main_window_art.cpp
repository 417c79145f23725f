// The viewer window: background, picture buttons, logo, empty-view picture,
// list arrows, volume bar and the program icon.
#include "gfx/generator/art_set.h"
#include "gfx/generator/art_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

using namespace art;

namespace {

// Panel boxes are relative to the panel's top left corner, while the background is painted in
// window coordinates; adding MainPanel's position converts one to the other.
QRectF panelToWindow(const Box& box)
{
    return toRectF(box).translated(MainPanel.x, MainPanel.y);
}

void paintFrame(QPainter& p, const Box& inner)
{
    p.setPen(QPen(look::Line, 1));
    p.setBrush(Qt::NoBrush);
    // The half-unit offset puts the one-unit line entirely outside the box. With x = 10 and w =
    // 100 the sides are centred on 9.5 and 110.5, so they cover 9 to 10 and 110 to 111, and
    // content filling the box leaves the frame visible.
    p.drawRect(QRectF(inner.x - 0.5, inner.y - 0.5, inner.w + 1, inner.h + 1));
}

void paintPanelGround(QPainter& p)
{
    // Groove of the progress bar: the G-sensor trace hangs from its baseline.
    const QRectF groove(MainPanel.x + 0.5, MainPanel.y + 2.5, MainPanel.w - 1, 33);
    p.setPen(QPen(look::LineSoft, 1));
    p.setBrush(look::Recess);
    p.drawRect(groove);
    p.fillRect(QRectF(MainPanel.x + 2, MainPanel.y + PanelGraphBaseline, MainPanel.w - 4, 1), QColor(20, 20, 20));

    // Quiet outlines where the dials appear once a clip plays.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(22, 22, 22), 1));
    p.setBrush(Qt::NoBrush);
    for (const Box& dial : {PanelSpeedMeter, PanelShockGauge, PanelEarth}) {
        // Takes 6.5 off each side, so a box 120 wide gets an outline 107 across.
        const QRectF r = panelToWindow(dial).adjusted(6.5, 6.5, -6.5, -6.5);
        p.drawEllipse(r);
    }
    // The painter belongs to the caller and is not saved here, so the hint is put back by hand;
    // the pen, brush and font stay changed.
    p.setRenderHint(QPainter::Antialiasing, false);

    p.setFont(look::latinFont(9, QFont::DemiBold));
    p.setPen(look::TextDim);
    const char* axes[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        const Box text = PanelAxisText[i];
        // The box is 11 wide and starts 15 left of the value, so the right-aligned letter ends 4
        // before it whatever its own width.
        p.drawText(panelToWindow({text.x - 15, text.y + 1, 11, text.h}), Qt::AlignRight | Qt::AlignTop,
                   QString::fromLatin1(axes[i]));
    }
    p.setFont(look::latinFont(8, QFont::DemiBold));
    p.drawText(panelToWindow({PanelLatitudeText.x, PanelLatitudeText.y - 12, 60, 12}),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("LAT"));
    p.drawText(panelToWindow({PanelLongitudeText.x, PanelLongitudeText.y - 12, 60, 12}),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("LON"));
}

// Everything goes onto one picture in window coordinates, and later steps paint over earlier ones.
// The header band, frames and folder row use plain lines and fills, so antialiasing is left off
// until the panel needs it.
QImage mainBackground()
{
    QImage image = blankImage(MainWindowSize, look::Background);
    QPainter p(&image);
    paintHeaderBand(p, MainWindowSize.w, 30);
    paintFrame(p, MainView);
    paintFrame(p, MainMap);
    // The folder row above the clip list.
    p.fillRect(QRect(MainClipList.x, MainFolderLabel.y - 1, MainClipList.w, MainFolderLabel.h + 2), QColor(15, 15, 15));
    // The row's fill starts one above the label and is two taller, and this line follows directly
    // below. A label at y = 40 with height 18 gives fill rows 39 to 58 and the line on row 59.
    p.fillRect(QRect(MainClipList.x, MainFolderLabel.y + MainFolderLabel.h + 1, MainClipList.w, 1), look::LineSoft);
    paintPanelGround(p);
    return image;
}

QImage logo()
{
    QImage image = blankImage(MainLogo.w, MainLogo.h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(look::Accent, 2));
    p.drawEllipse(QPointF(10, 11), 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(look::Accent);
    p.drawEllipse(QPointF(10, 11), 2.5, 2.5);
    p.setFont(look::latinFont(15, QFont::Bold));
    p.setPen(look::Text);
    // Both words have fixed places. This one starts at 22 and the next at 82, so a larger font or
    // a longer word here would run into it.
    p.drawText(QRectF(22, 0, 70, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QB731"));
    p.setFont(look::latinFont(12));
    p.setPen(look::TextDim);
    p.drawText(QRectF(82, 0, 114, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Companion"));
    return image;
}

QImage emptyView()
{
    QImage image = blankImage(640, 360, look::Background);
    QPainter p(&image);
    // The corners are about 367 from the centre, so a radius of 380 keeps the whole picture inside
    // the gradient, with no flat area at its end.
    QRadialGradient g(320, 180, 380);
    g.setColorAt(0, QColor(20, 20, 20));
    g.setColorAt(1, QColor(6, 6, 6));
    p.fillRect(logicalRect(image), g);
    drawGlyph(p, Glyph::Capture, QRectF(290, 150, 60, 60), QColor(40, 40, 40));
    return image;
}

QImage listArrow(Glyph glyph)
{
    QImage image = blankImage(ListArrowSize.w, ListArrowSize.h, QColor(7, 7, 7));
    QPainter p(&image);
    p.setPen(QColor(62, 62, 59));
    // An outline covers one unit more than the size given to drawRect, hence the - 1; with the
    // full size the right and lower edges would fall outside the picture.
    p.drawRect(0, 0, ListArrowSize.w - 1, ListArrowSize.h - 1);
    drawGlyph(p, glyph, QRectF(5.5, 2.5, 12, 12), QColor(160, 160, 160));
    return image;
}

QImage volumeBar()
{
    QImage image = blankImage(VolumeBarSize, look::Recess);
    QPainter p(&image);
    p.setPen(QColor(50, 50, 50));
    p.drawRect(0, 0, VolumeBarSize.w - 1, VolumeBarSize.h - 1);
    for (int i = 0; i < VolumeLevelCount; ++i) {
        const Box slot = volumeLevelMark(i);
        // Filling one unit less than the slot leaves a gap between neighbouring marks. volumeLevel
        // leaves its last column unpainted in the same way.
        p.fillRect(QRect(slot.x, slot.y, slot.w - 1, slot.h), QColor(26, 26, 26));
    }
    return image;
}

QImage volumeLevel()
{
    QImage image = blankImage(VolumeLevelSize);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, VolumeLevelSize.h);
    g.setColorAt(0, look::AccentLight);
    g.setColorAt(1, look::Accent);
    p.fillRect(QRect(0, 0, VolumeLevelSize.w - 1, VolumeLevelSize.h), g);
    return image;
}

} // namespace

QImage programIcon(int side)
{
    // Drawn for its pixel size, whatever the drawing scale: the icon sizes are pixels.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the area outside the rounded plate is never painted,
    // so it must be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // All measures below are given for a side of 256 and multiplied by s, so one design serves
    // every size.
    const qreal s = side / 256.0;
    QLinearGradient g(0, 0, 0, side);
    g.setColorAt(0, QColor(40, 40, 40));
    g.setColorAt(1, QColor(12, 12, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(8 * s, 8 * s, 240 * s, 240 * s), 48 * s, 48 * s);
    p.setBrush(Qt::NoBrush);
    // The lower limit keeps the ring visible in the smallest icon: at side 16 the scaled width is
    // 1.375 and 1.5 is used, while at side 32 the width is 2.75.
    p.setPen(QPen(look::Accent, qMax(1.5, 22 * s)));
    p.drawEllipse(QPointF(128 * s, 128 * s), 72 * s, 72 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(look::AccentLight);
    p.drawEllipse(QPointF(128 * s, 128 * s), 30 * s, 30 * s);
    p.setBrush(QColor(255, 255, 255, 200));
    // The highlight sits up and to the left, and still lies inside the disc: its far edge is about
    // 28.8 from the centre, against a radius of 30.
    p.drawEllipse(QPointF(114 * s, 114 * s), 9 * s, 9 * s);
    return image;
}

namespace {

QImage splash()
{
    QImage image = blankImage(420, 220, look::Background);
    QPainter p(&image);
    p.setPen(look::Line);
    p.drawRect(logicalRect(image).adjusted(0, 0, -1, -1));
    // programIcon counts in pixels, so the size is multiplied by the drawing scale and the ratio
    // set to match. At scale 2 the icon has 160 pixels but still takes up 80 units; without the
    // ratio it would be painted twice as large.
    QImage icon = programIcon(80 * drawingScale());
    icon.setDevicePixelRatio(drawingScale());
    p.drawImage(QPointF(40, 70), icon);
    p.setFont(look::latinFont(30, QFont::Bold));
    p.setPen(look::Text);
    p.drawText(QRectF(140, 72, 260, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QB731"));
    p.setFont(look::latinFont(16));
    p.setPen(look::TextDim);
    p.drawText(QRectF(141, 110, 260, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Companion"));
    p.fillRect(QRect(141, 146, 60, 2), look::Accent);
    return image;
}

// One row of the button tables below: art supplies the file stem and the box size, glyph the
// symbol drawn on the face.
struct TransportButton {
    ButtonArt art;
    Glyph glyph;
};

} // namespace

// Runs once for each drawing scale, after the caller has set the scale and the name suffix that
// the pictures depend on.
void addMainWindowArt(ArtSet& set)
{
    set.addPicture(QStringLiteral("main_viewer_bg.png"), mainBackground());
    set.addPicture(QStringLiteral("qb731_logo.png"), logo());
    set.addPicture(QStringLiteral("screen.png"), emptyView());
    set.addPicture(QStringLiteral("list_up_1.png"), listArrow(Glyph::ArrowUp));
    set.addPicture(QStringLiteral("list_down_1.png"), listArrow(Glyph::ArrowDown));
    set.addPicture(QStringLiteral("volume_bar.png"), volumeBar());
    set.addPicture(QStringLiteral("volume_level.png"), volumeLevel());

    const TransportButton tiles[] = {
        {MainPlay, Glyph::Play}, {MainPause, Glyph::Pause}, {MainStop, Glyph::Stop},
        {MainPreviousFile, Glyph::PreviousFile}, {MainFrameBack, Glyph::FrameBack},
        {MainFrameForward, Glyph::FrameForward}, {MainNextFile, Glyph::NextFile},
        {MainZoomIn, Glyph::ZoomIn}, {MainZoomOut, Glyph::ZoomOut},
        {MainOneToOne, Glyph::OneToOne}, {MainPan, Glyph::Pan}};
    const TransportButton chrome[] = {
        {MainVolume, Glyph::Volume}, {MainSettings, Glyph::Setup}, {MainSnapshot, Glyph::Capture},
        {MainPrint, Glyph::Printer}, {MainMinimise, Glyph::Minimise}, {MainExit, Glyph::Close},
        {MainFileOpen, Glyph::FileOpen}, {MainFolderOpen, Glyph::FolderOpen}};
    // Each button yields one picture per state, named from its stem, the state's suffix and the
    // extension. The two tables differ only in the face drawn: tileIconButton for the first,
    // chromeIconButton for the second.
    for (ButtonState state : AllButtonStates) {
        const QString suffix = stateSuffix(state) + QStringLiteral(".png");
        for (const TransportButton& b : tiles)
            set.addPicture(QLatin1String(b.art.stem) + suffix,
                           tileIconButton({b.art.box.w, b.art.box.h}, b.glyph, state));
        for (const TransportButton& b : chrome)
            set.addPicture(QLatin1String(b.art.stem) + suffix,
                           chromeIconButton({b.art.box.w, b.art.box.h}, b.glyph, state));
    }

    // These pixels are the same in every run, since programIcon ignores the drawing scale.
    const QVector<QImage> icon{programIcon(256), programIcon(48), programIcon(32), programIcon(16)};
    set.addIcon(QStringLiteral("gfx_r/2012/ico_256.ico"), icon);
    // Start-up binds the window icon and the splash picture from these paths.
    set.addIcon(QStringLiteral("gfx_r/icon/ico_256.ico"), icon);
    set.add(QStringLiteral("gfx_r/splash/splash.png"), splash());
}
