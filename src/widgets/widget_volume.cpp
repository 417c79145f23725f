/*
 * Turns mouse drags into a sound level, writes it to the shared SoundVolume and paints one mark
 * for each level reached. Levels leave through volumeForLevel(), and the constructor reads the
 * volume in force back through levelForVolume(), so both have to use the same step.
 */
#include "widgets/widget_volume.h"

#include "gfx/art_tables.h"
#include "player/sound_volume.h"
#include "widgets/hidpi_picture.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int volumeStep = 6553; // level 10 gives 65530
}

WidgetVolume::WidgetVolume(QWidget* parent)
    : QWidget(parent)
    , barPicture(loadPicture(QLatin1String(art::PicturePrefix) + QLatin1String("volume_bar.png")))
    , levelPicture(loadPicture(QLatin1String(art::PicturePrefix) + QLatin1String("volume_level.png")))
{
    // Take the level from the volume in force; the volume itself is left alone.
    currentLevel = levelForVolume(SoundVolume::instance().value());
}

quint32 WidgetVolume::volumeForLevel(int level)
{
    // Level 9 gives 58977 (0xE661), which becomes 0xE661E661 with both halves filled.
    const quint32 v = quint32(level * volumeStep) & 0xFFFFu;
    return v | (v << 16);
}

int WidgetVolume::levelForVolume(quint32 volume)
{
    // Rounds down: 65535 gives level 10, and a volume under 6553 gives 0.
    return int(volume & 0xFFFFu) / volumeStep;
}

void WidgetVolume::apply()
{
    SoundVolume::instance().setValue(volumeForLevel(currentLevel));
}

void WidgetVolume::setSound(bool on)
{
    if (!on) {
        SoundVolume::instance().setValue(0);
        return;
    }
    // A level of 0, read from a low volume at construction, becomes 1 here.
    currentLevel = qBound(1, currentLevel, art::VolumeLevelCount);
    apply();
    update();
}

void WidgetVolume::setLevel(int level)
{
    currentLevel = qBound(1, level, art::VolumeLevelCount);
    apply();
    update();
}

void WidgetVolume::mouseMoveEvent(QMouseEvent* event)
{
    // Only while a button is held (no mouse tracking); a plain click changes nothing.
    const int x = event->position().toPoint().x();
    // Five pixels make one level: x = 27 gives 28 / 5 = 5, and a drag past either end stops at the
    // first or last level.
    currentLevel = qBound(1, (x + 1) / 5, art::VolumeLevelCount);
    apply();
    update();
}

void WidgetVolume::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!barPicture.isNull())
        p.drawPixmap(rect(), barPicture);
    if (!isEnabled() || currentLevel <= 0 || levelPicture.isNull())
        return;
    for (int i = 0; i < qMin(currentLevel, art::VolumeLevelCount); ++i) {
        const art::Box b = art::volumeLevelMark(i);
        p.drawPixmap(QRect(b.x, b.y, b.w, b.h), levelPicture);
    }
}
