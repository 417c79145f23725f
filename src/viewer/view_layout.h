#pragma once

#include <QRect>
#include <QSize>
#include <QString>

// How the cameras of a clip share the video area, cycled with V and kept in
// local.ini ("viewer/viewmode"). The first four are the modes of one and
// two channels; clips of three and four cameras (front, rear, inside and a
// fourth) have modes of their own. V steps through the modes that fit the
// open clip's channels (viewModeFits); a kept mode that does not fit is
// shown as the one that stands for it (shownViewMode).
enum class ViewMode {
    FrontOnly,  // the front camera alone (channel 0)
    FrontLarge, // front large, the others as insets down the top-right corner
    RearLarge,  // two channels: rear large, the front as the inset
    SideBySide, // two channels: front left, rear right, each letterboxed in its half
    Grid,       // three or four: a 2x2 grid, front and rear above, inside and the fourth below
    RearOnly,   // three or four: one camera alone
    InsideOnly,
    FourthOnly, // four
};
constexpr int ViewModeCount = 8;
// Views the window has: the main one (always the large picture) and three more.
constexpr int ViewCount = 4;

QString viewModeName(ViewMode mode);
// The mode of a stored name; FrontOnly for anything else.
ViewMode viewModeFromName(const QString& name);

ViewMode storedViewMode();
void storeViewMode(ViewMode mode);

// Whether V offers `mode` for a clip of `channels` video channels: the first
// four for one or two, FrontOnly, FrontLarge, Grid and each camera alone for
// three or four.
bool viewModeFits(ViewMode mode, int channels);
// What a mode shows with `channels`: itself where it fits; otherwise, with
// one or two channels, Grid as SideBySide, RearOnly as RearLarge, the inside
// and the fourth camera alone as FrontOnly; with three or four, RearLarge as
// RearOnly, SideBySide as Grid, the fourth alone of three as FrontOnly.
ViewMode shownViewMode(ViewMode mode, int channels);
// The mode after the one shown, in the order above, that fits.
ViewMode nextViewMode(ViewMode mode, int channels);

// Where one view stands and which channel it shows; channel -1 (and an
// empty rectangle): hidden.
struct ViewPlace {
    QRect rect;
    int channel = -1;
    bool inset = false; // an inset with a border, over the large picture

    bool operator==(const ViewPlace& o) const { return rect == o.rect && channel == o.channel && inset == o.inset; }
};

// The views of a mode: views[0] is the main view, the large picture zoom
// and pan act on (the left half side by side, the top-left cell of the grid).
struct ViewLayout {
    ViewPlace views[ViewCount];

    bool operator==(const ViewLayout& o) const
    {
        for (int i = 0; i < ViewCount; ++i)
            if (!(views[i] == o.views[i]))
                return false;
        return true;
    }
};

// An inset is a quarter of the area's width; its height follows the picture
// it shows (16:9 while unknown), plus its 1-pixel border on each side. Three
// insets of four cameras stack down the right edge, each limited so that all
// fit in the area's height.
constexpr int InsetMargin = 6;
// The views of `mode` (as shownViewMode shows it) in `area` for a clip of
// `channels` channels; `pictures` holds the picture size of each channel
// (ViewCount of them), for the insets.
ViewLayout viewLayout(ViewMode mode, const QRect& area, int channels, const QSize* pictures);
