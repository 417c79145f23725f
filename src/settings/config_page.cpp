/*
 * Holds the settings page as tables of option rows and fixed texts, and turns a click at page
 * coordinates into changed values. A click is tested against the rows' click areas and stores the
 * value of the option hit; selectedOption later goes the other way, from the stored value to the
 * option whose mark is drawn. Card values enter through pageValuesFromCard and leave through
 * cardRecordFromPage, which translate mute to volume "Off" and back. The shock setting exists
 * twice, as a level for the page and as a number pair, and the two have to be kept in step.
 */
#include "settings/config_page.h"

#include "app/ui_text.h"

namespace {

using DS = DeviceSettings;
constexpr FixedMark N = FixedMark::None;

constexpr PageString C(int id) { return catalogueString(id); }
constexpr PageString X(ExtraText id) { return extraString(id); }
constexpr PageString L(const char* utf8) { return literalString(utf8); }
using T = ExtraText;

// Top to bottom.
const PageRow rows[] = {
    {&art::PageRowResolution, C(5), {L("VGA"), L("HD"), L("Full-HD")}, {1, 2, 3}, &DS::resolutionvalue, false, {N, N}},
    {&art::PageRowQuality, X(T::CardVideoQuality),
     {X(T::CardQualityLowest), X(T::CardQualityNormal), X(T::CardQualityHighest)}, {1, 2, 3}, &DS::qualityvalue,
     false, {N, N}},
    {&art::PageRowRecordingQuality, X(T::CardRecordingQuality), {X(T::CardLowQuality), X(T::CardHighQuality)}, {},
     nullptr, false, {FixedMark::Disabled, FixedMark::Disabled}},
    {&art::PageRowFrameRate, C(7), {L("15"), L("24"), L("30")}, {1, 2, 3}, &DS::framevalue, false, {N, N}},
    {&art::PageRowSound, X(T::CardSoundRecording), {X(T::CardOn), X(T::CardOff)}, {1, 0}, &DS::soundvalue, false,
     {N, N}},
    {&art::PageRowSpeaker, X(T::CardVoiceVolume), {C(45), L("1"), L("2"), L("3"), L("4")}, {0, 1, 2, 3, 4},
     &DS::speakervalue, false, {N, N}},
    {&art::PageRowShockSensitivity, C(15), {X(T::CardLevelLow), X(T::CardLevelNormal), X(T::CardLevelHigh)},
     {1, 2, 3}, &DS::sensitivityvalue, false, {N, N}},
    {&art::PageRowAutoParking, X(T::CardAutoParking), {X(T::CardOn), X(T::CardOff)}, {}, nullptr, false,
     {FixedMark::Selected, FixedMark::Disabled}},
    {&art::PageRowParkingWatch, C(17), {X(T::CardShock), X(T::CardShockMotion)}, {1, 2}, &DS::parkingvalue, false,
     {N, N}},
    {&art::PageRowMotionSensitivity, C(16), {X(T::CardLevelLow), X(T::CardLevelNormal), X(T::CardLevelHigh)},
     {1, 2, 3}, &DS::motionvalue, false, {N, N}},
    {&art::PageRowCameraSpeedUnit, C(20), {L("KM/H"), L("MPH")}, {1, 2}, &DS::speedValue, false, {N, N}},
    {&art::PageRowHighTemperature, X(T::CardOverheat), {X(T::CardOn), X(T::CardOff)}, {}, nullptr, false,
     {FixedMark::Selected, FixedMark::Disabled}},
    {&art::PageRowPartition, X(T::CardPartitionType), {L("A"), L("B"), L("C")}, {1, 2, 3}, &DS::partitionvalue,
     false, {N, N}},
    {&art::PageRowViewerSpeedUnit, C(20), {L("KM/H"), L("MPH")}, {1, 2}, nullptr, true, {N, N}},
};
constexpr int rowCount = int(sizeof rows / sizeof rows[0]);

// Positions in the rows table, in the same order. The assertion below notices a row added or
// removed on one side, but two swapped rows keep the count, so a reordering has to be made in both
// places.
enum RowIndex {
    Resolution, Quality, RecordingQuality, FrameRate, Sound, Speaker, Shock, AutoParking,
    Parking, Motion, CameraSpeedUnit, HighTemperature, Partition, ViewerSpeedUnit
};
static_assert(ViewerSpeedUnit == rowCount - 1, "row indexes follow the table");

constexpr int H = art::PageTextHeight;
// Left-aligned boxes end where the next control or check begins, not at the
// page's nominal 250 pixels: a translation longer than the Korean the layout
// was made for is set smaller to fit rather than run under that control.
const PageText fixedTexts[] = {
    {{102, 12, 56, H}, true, X(T::CardDrive)},
    {{242, 12, 45, H}, true, X(T::CardFirmware)},   // drive box ends at 240
    {{371, 12, 45, H}, true, X(T::CardMicom)},      // firmware box ends at 369
    {{26, art::PageSectionVideoY, 250, H}, false, C(1)},
    {{24, art::PageSectionTimeY, 250, H}, false, C(2)},
    {{54, 253, 131 - 54, H}, false, C(10)},     // clock check at 133
    {{54, 286, 131 - 54, H}, false, C(11)},     // daylight-saving check at 135
    {{262, 286, 12, H}, false, L("~")},
    {{54, 316, 146 - 54, H}, false, C(12)},     // GMT button at 149
    {{24, art::PageSectionFunctionsY, 250, H}, false, C(3)},
    {{54, 476, 148 - 54, H}, false, C(19)},     // timer button at 151
    {{54, 579, 146 - 54, H}, false, X(T::CardSecurityLedCaption)}, // LED button at 149
    {{24, art::PageSectionViewerY, 526, H}, false, C(4)},
    {{54, 636, 153 - 54, H}, false, C(22)},     // language box at 156
    {{9, 699, 250, H}, false, L("QB731 Ver 1.02")},
};

// The viewer speed unit row's options stand for 1 km/h and 2 mph.
int viewerUnitOption(SpeedUnit unit)
{
    // These are the numbers in the values of the last table row, so the unit can be handled like
    // any other option value.
    return unit == SpeedUnit::Kmh ? 1 : 2;
}

// The option of `row` whose click area holds (x, y), or -1.
int optionAt(const PageRow& row, int x, int y)
{
    // A negative clickY marks a row without click areas, which gives -1 for any point. Otherwise
    // the first area that holds the point wins.
    const art::PageOptionRow& g = *row.geometry;
    if (g.clickY < 0)
        return -1;
    for (int k = 0; k < g.count; ++k) {
        if (g.click(k).contains(x, y))
            return k;
    }
    return -1;
}

// A plain row: the value of the option under the point, if any.
void takeOption(const PageRow& row, int& target, int x, int y)
{
    // A miss leaves target as it was, which lets pageClick offer the same point to one row after
    // another without knowing which was hit.
    const int k = optionAt(row, x, y);
    if (k >= 0)
        target = row.values[k];
}

} // namespace

QString PageString::text() const
{
    // An unused id is -1 and 0 is a real catalogue id, hence the test for >= 0. The literal is
    // read last, when neither id is set.
    if (catalogueId >= 0)
        return uiText(catalogueId);
    if (extraId >= 0)
        return extraText(ExtraText(extraId));
    return QString::fromUtf8(literal);
}

art::Box pageNameBox(const PageRow& row, int k)
{
    // The right edge stays put and only the left one moves. For option 0, a box at x = 160 with
    // width 40 is cut at 172 and becomes 28 wide, still ending at 200.
    const art::PageOptionRow& g = *row.geometry;
    const art::Box box = g.name(k);
    const int left = k == 0 ? PageCaptionRight : g.markX[k - 1] + art::PageMarkSize + 2;
    if (box.x >= left)
        return box;
    return {left, box.y, box.x + box.w - left, box.h};
}

const PageRow* pageRows(int* count)
{
    *count = rowCount;
    // The table is static, so the caller neither owns nor frees it. The count pointer is written
    // unchecked and must not be null; the same holds for pageFixedTexts.
    return rows;
}

const PageText* pageFixedTexts(int* count)
{
    *count = int(sizeof fixedTexts / sizeof fixedTexts[0]);
    return fixedTexts;
}

int selectedOption(const PageRow& row, const DeviceSettings& values, SpeedUnit speedUnit)
{
    // A fixed row has neither a field nor the viewer flag; its marks come from fixedMarks instead.
    if (!row.field && !row.viewerSpeedUnit)
        return -1;
    // The viewer row's field is null, so its flag has to be tested before the member pointer is
    // used.
    const int current = row.viewerSpeedUnit ? viewerUnitOption(speedUnit) : values.*row.field;
    // Compares values, not positions: with the sound row's {1, 0}, a stored 0 selects option 1.
    // Stopping at the row's own count keeps the zero-filled spare entries of values from matching.
    // A value that fits no option gives -1, and no mark is drawn.
    for (int k = 0; k < row.geometry->count; ++k) {
        if (row.values[k] == current)
            return k;
    }
    return -1;
}

int shockLevelFromPair(int value1, int value2)
{
    // Both numbers have to match. A pair such as (6, 7) falls through to 0, which is no option of
    // the shock row.
    if (value1 == 6 && value2 == 5)
        return 1;
    if (value1 == 8 && value2 == 7)
        return 2;
    if (value1 == 10 && value2 == 9)
        return 3;
    return 0;
}

void setShockPairFromLevel(DeviceSettings& s)
{
    // Level 0 stands for a pair that fits no level. Leaving the pair alone then means a card with
    // unusual numbers gets them back unchanged when it is saved.
    switch (s.sensitivityvalue) {
    case 1: s.sensitivityvalue1 = 6; s.sensitivityvalue2 = 5; break;
    case 2: s.sensitivityvalue1 = 8; s.sensitivityvalue2 = 7; break;
    case 3: s.sensitivityvalue1 = 10; s.sensitivityvalue2 = 9; break;
    default: break;
    }
}

DeviceSettings pageValuesFromCard(const DeviceSettings& card)
{
    DeviceSettings v = card;
    v.clockRequested = false;
    v.reversalvalue = 0;
    v.sharpnessvalue = 4;
    // The camera keeps its level in the pair; the stored level may be stale.
    v.sensitivityvalue = shockLevelFromPair(v.sensitivityvalue1, v.sensitivityvalue2);
    // A muted card with volume 3 shows "Off", and the 3 is not kept in the working copy. mutevalue
    // itself may go stale while the page is edited; cardRecordFromPage works it out anew from the
    // volume.
    if (v.mutevalue == 1)
        v.speakervalue = 0;
    return v;
}

DeviceSettings cardRecordFromPage(const DeviceSettings& page, const QString& settingFolder,
                                  const QString& clockText)
{
    DeviceSettings record;
    // Copies the listed fields first; the assignments below replace some of them and so have to
    // stay after the loop.
    for (const DeviceSettings::Field& f : DeviceSettings::fields())
        record.setValue(f, page.value(f));
    record.folder = settingFolder;
    record.reversalvalue = 0;
    record.sharpnessvalue = 4;
    // Volume 0 is stored as mute 1, volumes 1 to 4 as mute 0, the reverse of what
    // pageValuesFromCard does.
    record.mutevalue = page.speakervalue == 0 ? 1 : 0;
    record.setClock(page.clockRequested, clockText);
    return record;
}

int languageIndexForCode(const QString& code)
{
    if (code == QLatin1String("kr"))
        return 0;
    if (code == QLatin1String("ru"))
        return 2;
    if (code == QLatin1String("ch"))
        return 3;
    if (code == QLatin1String("es"))
        return 4;
    // An unknown or empty code lands on 1, which languageCodeForIndex turns back into "en".
    return 1;
}

QString languageCodeForIndex(int index)
{
    switch (index) {
    case 0: return QStringLiteral("kr");
    case 2: return QStringLiteral("ru");
    case 3: return QStringLiteral("ch");
    case 4: return QStringLiteral("es");
    // Takes in index 1 and also -1, the index of a box with nothing selected.
    default: return QStringLiteral("en");
    }
}

PageClickResult pageClick(DeviceSettings& values, SpeedUnit& speedUnit, int x, int y,
                          const std::function<bool()>& confirmPartition)
{
    // Each call is a no-op unless the point lies in one of that row's areas, so no result has to
    // be checked.
    takeOption(rows[Resolution], values.resolutionvalue, x, y);
    takeOption(rows[Quality], values.qualityvalue, x, y);
    takeOption(rows[FrameRate], values.framevalue, x, y);
    takeOption(rows[Sound], values.soundvalue, x, y);
    takeOption(rows[Speaker], values.speakervalue, x, y);

    if (art::PageClockCheckArea.contains(x, y)) {
        values.clockRequested = !values.clockRequested;
        return PageClickResult::ClockToggled;
    }

    takeOption(rows[Shock], values.sensitivityvalue, x, y);
    // Runs for a click anywhere that gets this far, not just on the shock row. For levels 1 to 3
    // it sets the pair to the level's numbers, for example level 2 to (8, 7); for level 0 it
    // changes nothing.
    setShockPairFromLevel(values);
    takeOption(rows[Parking], values.parkingvalue, x, y);
    takeOption(rows[Motion], values.motionvalue, x, y);
    takeOption(rows[CameraSpeedUnit], values.speedValue, x, y);

    // The partition type reformats the card: the wider confirmation areas ask
    // first, then the standard areas decide, so a confirmed click in the last
    // three pixels of an area asks and changes nothing.
    const PageRow& partition = rows[Partition];
    const art::PageOptionRow& g = *partition.geometry;
    for (int k = 0; k < g.count; ++k) {
        // The partition type already in force is skipped, so clicking it again asks nothing.
        const art::Box confirmArea{g.clickX[k], g.clickY, art::PagePartitionConfirmWidth, g.clickH};
        if (!confirmArea.contains(x, y) || values.partitionvalue == partition.values[k])
            continue;
        // An empty confirmPartition counts as a no. After a yes, takeOption tests the point again
        // with the standard areas.
        if (confirmPartition && confirmPartition())
            takeOption(partition, values.partitionvalue, x, y);
        // Leaves the loop whatever the answer was, so one click asks at most once.
        break;
    }

    // The unit makes a round trip through its option number: Mph becomes 2, a miss leaves 2, and
    // that becomes Mph again.
    int viewerUnit = viewerUnitOption(speedUnit);
    takeOption(rows[ViewerSpeedUnit], viewerUnit, x, y);
    speedUnit = viewerUnit == 1 ? SpeedUnit::Kmh : SpeedUnit::Mph;
    // Also the result when the click hit nothing, so the caller cannot tell from it that a value
    // really differs.
    return PageClickResult::Changed;
}
