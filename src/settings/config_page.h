#pragma once

#include "app/extra_text.h"
#include "app/preferences.h"
#include "gfx/art_tables.h"
#include "settings/device_settings.h"

#include <QString>

#include <functional>

// The painted settings page as data: which rows it shows, where their texts,
// marks and click areas are, and what a click does. No widgets: the window
// paints from these tables and hands its mouse releases to pageClick(), so
// both read the same geometry the background picture was drawn from.

// What the page shows and edits: the working copy of the card settings (its
// clockRequested is the "Time Setting" check) and the viewer speed unit.
// Marks of the rows that do not follow a value.
enum class FixedMark { None, Selected, Disabled };

// A text of the page in the current language: a catalogue text, a text of
// the added table, or a literal that reads the same in every language ("VGA").
struct PageString {
    int catalogueId = -1;
    int extraId = -1;
    const char* literal = nullptr;   // UTF-8
    QString text() const;
};
constexpr PageString catalogueString(int id) { return {id, -1, nullptr}; }
constexpr PageString extraString(ExtraText id) { return {-1, int(id), nullptr}; }
constexpr PageString literalString(const char* utf8) { return {-1, -1, utf8}; }

struct PageRow {
    const art::PageOptionRow* geometry;
    PageString caption;
    PageString names[5];
    int values[5];              // the value each option stands for
    int DeviceSettings::*field; // nullptr: a fixed row or the viewer speed unit
    bool viewerSpeedUnit;       // the row edits the viewer speed unit
    FixedMark fixedMarks[2];    // what a fixed row shows at its two positions
};

// Row captions start at art::PageCaptionX and end before the first option
// name (the shortest name box content starts right of this).
inline constexpr int PageCaptionRight = 172;

// Where option k's name is drawn: its box, cut on the left where the caption
// area or the previous option's mark begins, so a long translation is set
// smaller instead of running over either.
art::Box pageNameBox(const PageRow& row, int k);

// All option rows, top to bottom.
const PageRow* pageRows(int* count);

// The option of `row` whose mark is shown for the current values, or -1.
int selectedOption(const PageRow& row, const DeviceSettings& values, SpeedUnit speedUnit);

// A text of the page that is not part of an option row.
struct PageText {
    art::Box box;               // height is the page text height
    bool alignRight;
    PageString text;
};
const PageText* pageFixedTexts(int* count);

// Shock level from its detail pair: (6, 5) 1, (8, 7) 2, (10, 9) 3, else 0.
int shockLevelFromPair(int value1, int value2);
// Sets the detail pair of a level 1, 2 or 3; other levels leave it alone.
void setShockPairFromLevel(DeviceSettings& s);

// The working copy of a freshly read card: its stored shock level and
// reversal/sharpness are not used, a muted card shows the volume "Off", and
// the clock check starts off.
DeviceSettings pageValuesFromCard(const DeviceSettings& card);
// The record to save from the working copy: mute follows the volume,
// reversal 0 and sharpness 4 always.
DeviceSettings cardRecordFromPage(const DeviceSettings& page, const QString& settingFolder,
                                  const QString& clockText);

// Language box positions 0..4 stand for "kr", "en", "ru", "ch", "es".
int languageIndexForCode(const QString& code);
QString languageCodeForIndex(int index);
inline constexpr int LanguageCount = 5;
inline constexpr int LanguageNameTextId = 39;   // names are catalogue texts 39..43

enum class PageClickResult { Changed, ClockToggled };

// A mouse release on the page at (x, y): every row is tested in the page's
// click order and takes the value of the area under the point. The clock
// check stops the test. A different memory partition type is taken only when
// `confirmPartition` (the warning dialog) says yes.
PageClickResult pageClick(DeviceSettings& values, SpeedUnit& speedUnit, int x, int y,
                          const std::function<bool()>& confirmPartition);
