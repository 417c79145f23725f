#pragma once

class ClearButton;
class WidgetVolume;

// The volume button and level bar as the clip on screen allows: a clip
// without sound (the camera records so with "Sound Recording: Off") greys
// both out, so neither a click nor a key pretends to change what is not
// heard. A mute (the button latched, the bar disabled) holds through such a
// clip for the clips with sound that follow. GUI thread only.
class SoundControls {
public:
    SoundControls(ClearButton* button, WidgetVolume* level);

    // The window's controls as a whole (off while no clip can be chosen).
    void setEnabled(bool on);
    // After every open: whether the clip on screen has sound. With no clip
    // open, or after a failed open, say true: nothing is known to be silent.
    void followClip(bool hasSound);
    bool isAvailable() const { return available; }

private:
    void apply();

    ClearButton* button;
    WidgetVolume* level;
    bool enabled = true;
    bool available = true;
};
