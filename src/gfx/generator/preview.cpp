/*
 * Rebuilds sample windows from picture files already on disk and saves each one as a PNG.
 * writePreviews runs the composers in turn: each loads a background through Loader, opens a
 * painter on it and puts further pictures and sample text at the boxes of the art tables. A
 * missing small picture leaves a gap and a line on stderr, while a missing background gives a null
 * image whose save fails, which turns the result false. contactSheet uses no Loader and walks the
 * art folder itself.
 */
#include "gfx/generator/preview.h"

#include "gfx/art_tables.h"
#include "gfx/generator/art_style.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QPainter>

#include <cstdio>

using namespace art;

namespace {

// Hands back a null image when the file cannot be read. Drawing a null image does nothing, so the
// rest of the preview is still composed.
struct Loader {
    QString folder;
    QImage operator()(const QString& name) const
    {
        QImage image(folder + QStringLiteral("/gfx_r/2012/") + name);
        if (image.isNull())
            std::fprintf(stderr, "preview: missing %s\n", qPrintable(name));
        return image;
    }
};

// The picture is scaled to the box, so one whose size differs from its table entry shows up
// stretched or squeezed.
void put(QPainter& p, const QImage& image, const Box& box) { p.drawImage(toRectF(box), image); }

// The file name is stem, suffix and extension: stem "OK" with suffix "1" loads OK1.png. When there
// is text, its pen and font stay set on the painter, so callers choose their own again before
// drawing other text.
void putButton(QPainter& p, const Loader& load, const ButtonArt& b, const char* suffix, const QString& text = {})
{
    put(p, load(QLatin1String(b.stem) + QLatin1String(suffix) + QStringLiteral(".png")), b.box);
    if (!text.isEmpty()) {
        p.setPen(QColor(200, 200, 200));
        p.setFont(look::koreanFont(12, QFont::DemiBold));
        p.drawText(toRectF(b.box), Qt::AlignCenter, text);
    }
}

QImage viewer(const Loader& load)
{
    // QPainter cannot paint on an indexed image, which a PNG may load as, so the background is
    // converted before the painter opens on it.
    QImage image = load(QStringLiteral("main_viewer_bg.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // The pictures are inset by one pixel on each side, which leaves the frame in the background
    // visible.
    put(p, load(QStringLiteral("screen.png")), {MainView.x + 1, MainView.y + 1, MainView.w - 2, MainView.h - 2});
    put(p, load(QStringLiteral("screen.png")), {MainMap.x + 1, MainMap.y + 1, MainMap.w - 2, MainMap.h - 2});
    put(p, load(QStringLiteral("qb731_logo.png")), MainLogo);
    p.fillRect(toRectF(MainClipList), QColor(7, 7, 7));
    p.setPen(QColor(62, 62, 59));
    // A one pixel outline reaches one pixel past the given width and height, hence the minus one
    // to stay inside the box.
    p.drawRect(MainClipList.x, MainClipList.y, MainClipList.w - 1, MainClipList.h - 1);
    put(p, load(QStringLiteral("list_up_1.png")), {MainClipList.right() - 24, MainClipList.y + 1, 23, 17});
    put(p, load(QStringLiteral("list_down_1.png")), {MainClipList.right() - 24, MainClipList.bottom() - 18, 23, 17});
    p.setPen(QColor(220, 220, 220));
    p.setFont(look::latinFont(13));
    p.drawText(toRectF(MainFolderLabel), Qt::AlignVCenter, QStringLiteral("/media/card/DCIM"));
    for (int i = 0; i < 6; ++i)
        p.drawText(QRectF(MainClipList.x + 6, MainClipList.y + 4 + 20 * i, 280, 20), Qt::AlignVCenter,
                   QStringLiteral("REC_2013_03_25_10_%1_00.mp4").arg(10 + i));

    // The Panel boxes are relative to the panel's corner, so the origin moves there until
    // resetTransform. The buttons and volume marks below are in window coordinates and would land
    // in the wrong place without that reset.
    p.translate(MainPanel.x, MainPanel.y);
    put(p, load(QStringLiteral("speed_meter1.png")), PanelSpeedMeter);
    put(p, load(QStringLiteral("shock_gage2.png")), PanelShockGauge);
    put(p, load(QStringLiteral("earth2.png")), PanelEarth);
    put(p, load(QStringLiteral("gps_on.png")), PanelGpsOn);
    put(p, load(QStringLiteral("km.png")), PanelUnitKmh);
    // Lights one segment per full ten: 123 / 10 gives 12, so s1.png to s12.png are drawn. The
    // digits below are fixed pictures and do not follow this value.
    const int speed = 123;
    for (int i = 0; i < speed / 10; ++i)
        put(p, load(QStringLiteral("s%1.png").arg(i + 1)), PanelSpeedSegments[i]);
    put(p, load(QStringLiteral("1.png")), PanelSpeedDigits[0]);
    put(p, load(QStringLiteral("2.png")), PanelSpeedDigits[1]);
    put(p, load(QStringLiteral("3.png")), PanelSpeedDigits[2]);
    put(p, load(QStringLiteral("playtime.png")), PanelPlaytimePlate);
    put(p, load(QStringLiteral("model.png")), PanelModelPlate);
    put(p, load(QStringLiteral("date.png")), PanelDatePlate);
    // Three sample lines joined end to end at (200, 30) and (400, 22). The progress bar comes
    // after them and so covers the part it overlaps.
    p.setPen(QColor(255, 0, 0));
    p.drawLine(0, 18, 200, 30);
    p.setPen(QColor(255, 255, 0));
    p.drawLine(200, 30, 400, 22);
    p.setPen(QColor(0, 0, 255));
    p.drawLine(400, 22, 640, 18);
    p.drawImage(QPointF(179, 2), load(QStringLiteral("progress_bar.png")));
    p.fillRect(QRect(179, 2, 1, 33), Qt::white);
    p.setFont(look::latinFont(11));
    p.setPen(QColor(96, 96, 96));
    const auto text = [&](const Box& b, const QString& s) { p.drawText(toRectF(b), Qt::AlignLeft | Qt::AlignTop, s); };
    text(PanelTimeText, QStringLiteral("00:50/03:00"));
    text(PanelModelText, QStringLiteral("QB731"));
    text(PanelDateText, QStringLiteral("2013.03.25"));
    text(PanelAxisText[0], QStringLiteral("1"));
    text(PanelAxisText[1], QStringLiteral("-0.781"));
    text(PanelAxisText[2], QStringLiteral("0.25"));
    text(PanelLatitudeText, QStringLiteral("37.5665"));
    text(PanelLongitudeText, QStringLiteral("126.978"));
    p.resetTransform();

    // One suffix per entry of MainWindowButtons, in table order, so a change to that table needs
    // the same change here. The index also advances for the pause button, which is not drawn;
    // otherwise each later button would take its neighbour's suffix.
    const char* suffixes[] = {"1", "1", "1", "1", "2", "1", "1", "3", "1", "1", "1", "1", "1", "2", "1", "1", "1", "1", "1"};
    int i = 0;
    for (const ButtonArt& b : MainWindowButtons) {
        if (b.stem != MainPause.stem)
            putButton(p, load, b, suffixes[i]);
        ++i;
    }
    put(p, load(QStringLiteral("volume_bar.png")), MainVolumeLevel);
    for (int l = 0; l < 7; ++l) {
        // The mark's box is relative to the volume bar, so the bar's position is added to it.
        const Box m = volumeLevelMark(l);
        put(p, load(QStringLiteral("volume_level.png")), {MainVolumeLevel.x + m.x, MainVolumeLevel.y + m.y, m.w, m.h});
    }
    return image;
}

QImage settingsPage(const Loader& load)
{
    QImage image = load(QStringLiteral("setting_bg.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const QImage check = load(QStringLiteral("check.png"));
    const QImage dis = load(QStringLiteral("discheck2.png"));
    // Each row marks only its first option. A negative clickY selects the disabled mark instead of
    // the normal one; zero still counts as enabled.
    for (const PageOptionRow& row : PageOptionRows) {
        p.setFont(look::koreanFont(13));
        p.setPen(QColor(220, 220, 220));
        p.drawText(QRectF(PageCaptionX, row.textY, PageCaptionWidth, PageTextHeight), Qt::AlignVCenter, QStringLiteral("항목"));
        for (int k = 0; k < row.count; ++k)
            p.drawText(toRectF(row.name(k)), Qt::AlignVCenter | Qt::AlignRight, QStringLiteral("보통"));
        put(p, row.clickY < 0 ? dis : check, row.mark(0));
    }
    put(p, load(QStringLiteral("check1.png")), PageClockCheck);
    put(p, load(QStringLiteral("dst_check.png")), PageDstCheck);
    // Matched by index to SettingsButtons, so both need the same order and this list needs at
    // least as many entries. An empty string leaves the button face without text.
    const QStringList texts = {QString(), QStringLiteral("Get Current Time"), QStringLiteral("GMT"),
                               QStringLiteral("영상\n조절"), QStringLiteral("영상\n덮어쓰기"), QStringLiteral("상세설정"),
                               QStringLiteral("타이머방전전압차단"), QStringLiteral("12V 방전 전압 차단"),
                               QStringLiteral("24V 방전 전압 차단"), QStringLiteral("LED 설정"), QStringLiteral("OK"),
                               QStringLiteral("Cancel")};
    int i = 0;
    for (const ButtonArt& b : SettingsButtons) {
        // Stem and height must both match, so a button that shares only the stem keeps its normal
        // face. This branch sets no font and draws with the one set last.
        if (b.stem == SettingsGmt.stem && b.box.y == SettingsGmt.box.y) {
            put(p, load(QStringLiteral("dis_saver.png")), b.box);
            p.setPen(QColor(200, 200, 200));
            p.drawText(toRectF(b.box), Qt::AlignCenter, texts[i]);
        } else {
            putButton(p, load, b, i == 4 ? "2" : i == 10 ? "3" : "1", texts[i]);
        }
        ++i;
    }
    // No pictures are loaded for these areas; white rectangles show where they lie.
    for (const Box& w : {SettingsDriveBox, SettingsFirmwareBox, SettingsMicroBox, SettingsClockEditor,
                         SettingsDstStartEditor, SettingsDstEndEditor, SettingsLanguageBox})
        p.fillRect(toRectF(w), Qt::white);
    return image;
}

QImage dialog(const Loader& load, const DialogFrame& frame, std::initializer_list<const DialogRow*> rows)
{
    QImage image = load(QLatin1String(frame.background)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const QImage check = load(QStringLiteral("check.png"));
    // Marks the choice at half the count, rounded down: index 2 of five choices, index 0 of a
    // single one. An empty row list draws no marks.
    for (const DialogRow* row : rows)
        put(p, check, row->choices[row->count / 2].mark());
    putButton(p, load, {"OK", frame.ok}, "1", QStringLiteral("OK"));
    putButton(p, load, {"cancel", frame.cancel}, "2", QStringLiteral("Cancel"));
    putButton(p, load, {"exit_", frame.close}, "1");
    p.setPen(QColor(220, 220, 220));
    p.setFont(look::koreanFont(15));
    p.drawText(toRectF(frame.title), Qt::AlignVCenter, QStringLiteral("제목"));
    return image;
}

QImage contactSheet(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    const int columns = 8, cell = 150;
    // Rounds up so that a partly filled last row gets its space: 17 files give (17 + 7) / 8 = 3
    // rows.
    const int rowsNeeded = (int(files.size()) + columns - 1) / columns;
    QImage sheet = blankImage(columns * cell, rowsNeeded * cell, QColor(60, 60, 60));
    QPainter p(&sheet);
    p.setFont(look::latinFont(10));
    for (int i = 0; i < files.size(); ++i) {
        const QImage image(files[i]);
        const QRect slot((i % columns) * cell, (i / columns) * cell, cell, cell);
        p.fillRect(slot.adjusted(2, 2, -2, -16), look::Background);
        const QSize fitted = image.size().scaled(slot.adjusted(4, 4, -4, -18).size(), Qt::KeepAspectRatio);
        // The free area of a cell is 142 by 128 pixels, above the caption. Smaller pictures keep
        // their real size and are never enlarged; a 200 by 100 picture shrinks to 142 by 71. The
        // caption states the real size in both cases.
        const QSize shown = image.width() <= cell - 8 && image.height() <= cell - 22 ? image.size() : fitted;
        p.drawImage(QRect(slot.x() + (cell - shown.width()) / 2, slot.y() + 4 + (cell - 22 - shown.height()) / 2,
                          shown.width(), shown.height()), image);
        p.setPen(Qt::white);
        p.drawText(QRect(slot.x(), slot.bottom() - 15, cell, 14), Qt::AlignCenter,
                   QFileInfo(files[i]).fileName() + QStringLiteral(" %1x%2").arg(image.width()).arg(image.height()));
    }
    return sheet;
}

} // namespace

bool writePreviews(const QString& artFolder, const QString& outFolder)
{
    QDir().mkpath(outFolder);
    const Loader load{artFolder};
    // Results are combined with &= rather than &&, so a failed save does not stop the remaining
    // previews from being written.
    bool ok = viewer(load).save(outFolder + QStringLiteral("/viewer.png"));
    ok &= settingsPage(load).save(outFolder + QStringLiteral("/settings.png"));
    ok &= dialog(load, DialogVideoAdjust, {&DialogBrightnessRow, &DialogContrastRow}).save(outFolder + QStringLiteral("/dialog0.png"));
    ok &= dialog(load, DialogVideoOverwrite, {&DialogOverwriteRows[0], &DialogOverwriteRows[1], &DialogOverwriteRows[2]})
              .save(outFolder + QStringLiteral("/dialog1.png"));
    ok &= dialog(load, DialogShockDetail, {&DialogShockNormalRow, &DialogShockParkingRow}).save(outFolder + QStringLiteral("/dialog2.png"));
    ok &= dialog(load, DialogBatteryTimer, {&DialogTimerRow}).save(outFolder + QStringLiteral("/dialog3.png"));
    ok &= dialog(load, DialogBattery12V, {&DialogBattery12Row}).save(outFolder + QStringLiteral("/dialog4.png"));
    ok &= dialog(load, DialogBattery24V, {&DialogBattery24Row}).save(outFolder + QStringLiteral("/dialog5.png"));
    ok &= dialog(load, DialogSecurityLed, {&DialogSecurityColumn}).save(outFolder + QStringLiteral("/dialog6.png"));
    ok &= dialog(load, DialogMemoryWarning, {}).save(outFolder + QStringLiteral("/dialog7.png"));
    ok &= contactSheet(artFolder).save(outFolder + QStringLiteral("/contact_sheet.png"));
    return ok;
}
