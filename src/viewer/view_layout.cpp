/*
 * Turns a view mode into rectangles and channel numbers for the two views, and keeps the mode as a
 * name in the preferences. Storing and reading go through the same name table, so a name written
 * by one is found by the other. The layout itself depends on its arguments alone.
 */
#include "viewer/view_layout.h"

#include "app/preferences.h"

namespace {

// Indexed by the value of ViewMode, so the order must follow the enum. The names are what gets
// stored: a renamed one reads back as FrontOnly.
const char* const kNames[ViewModeCount] = {"front", "frontlarge", "rearlarge", "sidebyside"};
const QString kViewModeKey = QStringLiteral("viewer/viewmode");

} // namespace

ViewMode nextViewMode(ViewMode mode)
{
    return ViewMode((int(mode) + 1) % ViewModeCount);
}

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

ViewLayout viewLayout(ViewMode mode, const QRect& area, int channels, QSize insetPicture)
{
    ViewLayout layout;
    layout.large = area;
    if (channels < 2 || mode == ViewMode::FrontOnly)
        return layout;
    if (mode == ViewMode::SideBySide) {
        const int left = area.width() / 2;
        layout.large = QRect(area.x(), area.y(), left, area.height());
        // The right half takes the odd pixel: a width of 101 splits into 50 and 51.
        layout.small = QRect(area.x() + left, area.y(), area.width() - left, area.height());
        layout.smallChannel = 1;
        return layout;
    }
    const bool rear = mode == ViewMode::RearLarge;
    layout.largeChannel = rear ? 1 : 0;
    layout.smallChannel = rear ? 0 : 1;
    layout.inset = true;
    if (insetPicture.isEmpty())
        insetPicture = QSize(16, 9);
    const int width = area.width() / 4;
    // The ratio applies inside the border: an area 648 wide gives width 162, and at 16:9 the
    // height is 160 * 9 / 16 + 2 = 92.
    const int height = qRound(double(width - 2) * insetPicture.height() / insetPicture.width()) + 2;
    layout.small = QRect(area.x() + area.width() - width - InsetMargin, area.y() + InsetMargin, width, height);
    return layout;
}
