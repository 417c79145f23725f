/*
 * Keeps one packed stereo volume for the process, signals only real changes, and converts packed
 * values to linear gains.
 */
#include "sound_volume.h"

#include <algorithm>

SoundVolume& SoundVolume::instance()
{
    static SoundVolume volume;
    return volume;
}

void SoundVolume::setValue(quint32 volume)
{
    if (volume == current)
        return;
    current = volume;
    emit changed(volume);
}

double SoundVolume::gain(quint32 volume)
{
    return std::max(channelGain(volume, 0), channelGain(volume, 1));
}

double SoundVolume::channelGain(quint32 volume, int channel)
{
    // 0x8000FFFF gives left 1.0 and right about 0.5.
    const quint32 level = channel == 0 ? (volume & 0xFFFFu) : (volume >> 16);
    return level / 65535.0;
}
