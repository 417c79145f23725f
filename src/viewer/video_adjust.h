#pragma once

// The video adjustment for the levels the camera stores on its card (0 to 7):
// brightness as an offset, contrast in percent. A level outside 0..7 leaves
// the value as it was, so these take the current value as fallback.
constexpr int brightnessForLevel(int level, int current)
{
    constexpr int table[8] = {0, -60, -40, -20, 0, 20, 40, 60};
    return level >= 0 && level < 8 ? table[level] : current;
}

constexpr int contrastForLevel(int level, int current)
{
    constexpr int table[8] = {60, 40, 60, 80, 100, 120, 140, 160};
    return level >= 0 && level < 8 ? table[level] : current;
}
