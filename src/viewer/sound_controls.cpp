#include "viewer/sound_controls.h"

#include "widgets/widget_volume.h"
#include "widgets/clear_button.h"

SoundControls::SoundControls(ClearButton* button, WidgetVolume* level)
    : button(button)
    , level(level)
{
}

void SoundControls::setEnabled(bool on)
{
    enabled = on;
    apply();
}

void SoundControls::followClip(bool hasSound)
{
    available = hasSound;
    apply();
}

void SoundControls::apply()
{
    const bool on = enabled && available;
    button->setEnabled(on);
    // The bar is what a mute disables: it comes back only when not muted.
    level->setEnabled(on && !button->latched);
}
