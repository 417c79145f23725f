#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// How the two cameras of a clip share the video area, cycled with V and kept
// in local.ini ("viewer/viewmode").
enum class ViewMode {
    FrontOnly,  // the front camera alone (channel 0)
    FrontLarge, // front large, the rear as an inset in the top-right corner
    RearLarge,  // rear large, the front as the inset
    SideBySide, // front left, rear right, each letterboxed in its half
};
constexpr int ViewModeCount = 4;

ViewMode nextViewMode(ViewMode mode);
QString viewModeName(ViewMode mode);
// The mode of a stored name; FrontOnly for anything else.
ViewMode viewModeFromName(const QString& name);

ViewMode storedViewMode();
void storeViewMode(ViewMode mode);

// Where the two views stand inside the video area and which channel each
// shows. The large view is the one zoom and pan act on (the left one side by
// side); the small one is the inset or the right half, and is hidden (empty
// rectangle, channel -1) when the clip has one channel or the mode is
// FrontOnly.
struct ViewLayout {
    QRect large;
    int largeChannel = 0;
    QRect small;
    int smallChannel = -1;
    bool inset = false; // the small view is an inset with a border

    bool operator==(const ViewLayout& o) const
    {
        return large == o.large && largeChannel == o.largeChannel && small == o.small
            && smallChannel == o.smallChannel && inset == o.inset;
    }
};

// The inset is a quarter of the area's width; its height follows the
// picture it shows (`insetPicture`; 16:9 while unknown), plus its 1-pixel
// border on each side.
constexpr int InsetMargin = 6;
ViewLayout viewLayout(ViewMode mode, const QRect& area, int channels, QSize insetPicture);
