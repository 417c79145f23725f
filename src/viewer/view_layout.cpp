/*
 * Works out which camera each view shows and where, for a mode, an area and a number of channels,
 * and steps and stores the modes. A mode is first passed through shownViewMode(), so the geometry
 * code meets only modes that fit the channel count. Modes are stored by name, and an unknown or
 * missing name reads as FrontOnly.
 */
#include "viewer/view_layout.h"

#include "app/preferences.h"

#include <algorithm>

namespace {

// In the order of ViewMode, whose value is the index; a changed name would make a stored one read
// as FrontOnly.
const char* const kNames[ViewModeCount] = {"front", "frontlarge", "rearlarge", "sidebyside",
                                           "grid",  "rear",       "inside",    "fourth"};
const QString kViewModeKey = QStringLiteral("viewer/viewmode");

// The camera a mode shows alone.
int aloneChannel(ViewMode mode)
{
    switch (mode) {
    case ViewMode::RearOnly:
        return 1;
    case ViewMode::InsideOnly:
        return 2;
    case ViewMode::FourthOnly:
        return 3;
    default:
        return 0;
    }
}

// An inset's height for a picture, border included.
int insetHeight(int width, QSize picture)
{
    if (picture.isEmpty())
        picture = QSize(16, 9);
    // The border is taken off before scaling and added back: a width of 320 at 16:9 gives 318 * 9
    // / 16, rounded to 179, plus 2, so 181.
    return qRound(double(width - 2) * picture.height() / picture.width()) + 2;
}

} // namespace

QString viewModeName(ViewMode mode)
{
    return QLatin1String(kNames[int(mode)]);
}

ViewMode viewModeFromName(const QString& name)
{
    for (int i = 0; i < ViewModeCount; ++i)
        if (name == QLatin1String(kNames[i]))
            return ViewMode(i);
    return ViewMode::FrontOnly;
}

ViewMode storedViewMode()
{
    QString name;
    return readPreference(kViewModeKey, name) ? viewModeFromName(name) : ViewMode::FrontOnly;
}

void storeViewMode(ViewMode mode)
{
    writePreference(kViewModeKey, viewModeName(mode));
}

bool viewModeFits(ViewMode mode, int channels)
{
    if (channels <= 2)
        return int(mode) <= int(ViewMode::SideBySide);
    switch (mode) {
    case ViewMode::RearLarge:
    case ViewMode::SideBySide:
        return false;
    case ViewMode::FourthOnly:
        return channels >= 4;
    default:
        return true;
    }
}

ViewMode shownViewMode(ViewMode mode, int channels)
{
    if (viewModeFits(mode, channels))
        return mode;
    // Grid and RearOnly come here only with up to two channels, RearLarge and SideBySide only with
    // three or more.
    switch (mode) {
    case ViewMode::Grid:
        return ViewMode::SideBySide;
    case ViewMode::RearOnly:
        return ViewMode::RearLarge;
    case ViewMode::RearLarge:
        return ViewMode::RearOnly;
    case ViewMode::SideBySide:
        return ViewMode::Grid;
    default:
        return ViewMode::FrontOnly;
    }
}

ViewMode nextViewMode(ViewMode mode, int channels)
{
    // Steps from the mode on screen, not the kept one: Grid kept with two channels shows as
    // SideBySide, and the next that fits is FrontOnly. The loop ends because FrontOnly fits every
    // count.
    ViewMode next = shownViewMode(mode, channels);
    do
        next = ViewMode((int(next) + 1) % ViewModeCount);
    while (!viewModeFits(next, channels));
    return next;
}

ViewLayout viewLayout(ViewMode mode, const QRect& area, int channels, const QSize* pictures)
{
    ViewLayout layout;
    ViewPlace& large = layout.views[0];
    large.rect = area;
    large.channel = 0;
    mode = shownViewMode(mode, channels);
    if (channels < 2)
        return layout;
    switch (mode) {
    case ViewMode::FrontOnly:
    case ViewMode::RearOnly:
    case ViewMode::InsideOnly:
    case ViewMode::FourthOnly:
        large.channel = aloneChannel(mode);
        return layout;
    case ViewMode::SideBySide: {
        // The right half takes the odd pixel: 1281 splits into 640 and 641.
        const int left = area.width() / 2;
        large.rect = QRect(area.x(), area.y(), left, area.height());
        layout.views[1] = {QRect(area.x() + left, area.y(), area.width() - left, area.height()), 1, false};
        return layout;
    }
    case ViewMode::Grid: {
        const int left = area.width() / 2, top = area.height() / 2;
        const int xs[2] = {area.x(), area.x() + left}, ws[2] = {left, area.width() - left};
        const int ys[2] = {area.y(), area.y() + top}, hs[2] = {top, area.height() - top};
        // Column is c % 2 and row c / 2, so channel 2 goes bottom left; with three channels the
        // fourth view stays hidden.
        for (int c = 0; c < std::min(channels, ViewCount); ++c)
            layout.views[c] = {QRect(xs[c % 2], ys[c / 2], ws[c % 2], hs[c / 2]), c, false};
        return layout;
    }
    case ViewMode::FrontLarge:
    case ViewMode::RearLarge:
        break;
    }
    const int width = area.width() / 4;
    const int x = area.x() + area.width() - width - InsetMargin;
    if (channels == 2) {
        const bool rear = mode == ViewMode::RearLarge;
        large.channel = rear ? 1 : 0;
        const int shown = rear ? 0 : 1;
        layout.views[1] = {QRect(x, area.y() + InsetMargin, width, insetHeight(width, pictures[shown])), shown, true};
        return layout;
    }
    // The other cameras down the right edge, each at most its share of the height.
    const int insets = std::min(channels, ViewCount) - 1;
    // For three insets in a height of 400, (400 - 4 * 6) / 3 gives at most 125 each; the last then
    // ends at 393, inside the area.
    const int most = (area.height() - (insets + 1) * InsetMargin) / insets;
    int y = area.y() + InsetMargin;
    for (int c = 1; c <= insets; ++c) {
        const int height = std::min(insetHeight(width, pictures[c]), most);
        layout.views[c] = {QRect(x, y, width, height), c, true};
        y += height + InsetMargin;
    }
    return layout;
}
