#include "settings/config_page.h"

namespace {

using DS = DeviceSettings;
constexpr FixedMark N = FixedMark::None;

// Top to bottom. The Korean captions and names are the page's own fixed
// texts: they stay Korean in every interface language.
const PageRow rows[] = {
    {&art::PageRowResolution, 5, nullptr, {"VGA", "HD", "Full-HD"}, {1, 2, 3}, &DS::resolutionvalue, false, {N, N}},
    {&art::PageRowQuality, -1, "영상화질", {"최저", "보통", "최고"}, {1, 2, 3}, &DS::qualityvalue, false, {N, N}},
    {&art::PageRowRecordingQuality, -1, "녹화화질", {"저화질", "고화질"}, {}, nullptr, false,
     {FixedMark::Disabled, FixedMark::Disabled}},
    {&art::PageRowFrameRate, 7, nullptr, {"15", "24", "30"}, {1, 2, 3}, &DS::framevalue, false, {N, N}},
    {&art::PageRowSound, -1, "음성녹음", {"사용", "사용안함"}, {1, 0}, &DS::soundvalue, false, {N, N}},
    {&art::PageRowSpeaker, -1, "음성안내 음량", {"Off", "1", "2", "3", "4"}, {0, 1, 2, 3, 4}, &DS::speakervalue,
     false, {N, N}},
    {&art::PageRowShockSensitivity, 15, nullptr, {"낮음", "보통", "높음"}, {1, 2, 3}, &DS::sensitivityvalue, false,
     {N, N}},
    {&art::PageRowAutoParking, -1, "자동주차모드", {"사용", "사용안함"}, {}, nullptr, false,
     {FixedMark::Selected, FixedMark::Disabled}},
    {&art::PageRowParkingWatch, 17, nullptr, {"충격", "충격+움직임"}, {1, 2}, &DS::parkingvalue, false, {N, N}},
    {&art::PageRowMotionSensitivity, 16, nullptr, {"낮음", "보통", "높음"}, {1, 2, 3}, &DS::motionvalue, false,
     {N, N}},
    {&art::PageRowCameraSpeedUnit, 20, nullptr, {"KM/H", "MPH"}, {1, 2}, &DS::speedValue, false, {N, N}},
    {&art::PageRowHighTemperature, -1, "고온보호설정", {"사용", "사용안함"}, {}, nullptr, false,
     {FixedMark::Selected, FixedMark::Disabled}},
    {&art::PageRowPartition, -1, "메모리파티션타입", {"A", "B", "C"}, {1, 2, 3}, &DS::partitionvalue, false, {N, N}},
    {&art::PageRowViewerSpeedUnit, 20, nullptr, {"KM/H", "MPH"}, {1, 2}, nullptr, true, {N, N}},
};
constexpr int rowCount = int(sizeof rows / sizeof rows[0]);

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
    {{102, 12, 56, H}, true, -1, "드라이브"},
    {{231, 12, 56, H}, true, -1, "펌웨어"},
    {{360, 12, 56, H}, true, -1, "마이콤"},
    {{26, art::PageSectionVideoY, 250, H}, false, 1, nullptr},
    {{24, art::PageSectionTimeY, 250, H}, false, 2, nullptr},
    {{54, 253, 131 - 54, H}, false, 10, nullptr},     // clock check at 133
    {{54, 286, 131 - 54, H}, false, 11, nullptr},     // daylight-saving check at 135
    {{262, 286, 12, H}, false, -1, "~"},
    {{54, 316, 146 - 54, H}, false, 12, nullptr},     // GMT button at 149
    {{24, art::PageSectionFunctionsY, 250, H}, false, 3, nullptr},
    {{54, 476, 148 - 54, H}, false, 19, nullptr},     // timer button at 151
    {{54, 579, 146 - 54, H}, false, -1, "시큐리티LED"}, // LED button at 149
    {{24, art::PageSectionViewerY, 526, H}, false, 4, nullptr},
    {{54, 636, 153 - 54, H}, false, 22, nullptr},     // language box at 156
    {{9, 699, 250, H}, false, -1, "QB731 Ver 1.02"},
};

// The option of `row` whose click area holds (x, y), or -1.
int optionAt(const PageRow& row, int x, int y)
{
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
    const int k = optionAt(row, x, y);
    if (k >= 0)
        target = row.values[k];
}

} // namespace

const PageRow* pageRows(int* count)
{
    *count = rowCount;
    return rows;
}

const PageText* pageFixedTexts(int* count)
{
    *count = int(sizeof fixedTexts / sizeof fixedTexts[0]);
    return fixedTexts;
}

int selectedOption(const PageRow& row, const DeviceSettings& values, int speedUnit)
{
    if (!row.field && !row.viewerSpeedUnit)
        return -1;
    const int current = row.viewerSpeedUnit ? speedUnit : values.*row.field;
    for (int k = 0; k < row.geometry->count; ++k) {
        if (row.values[k] == current)
            return k;
    }
    return -1;
}

int shockLevelFromPair(int value1, int value2)
{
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
    if (v.mutevalue == 1)
        v.speakervalue = 0;
    return v;
}

DeviceSettings cardRecordFromPage(const DeviceSettings& page, const QString& settingFolder,
                                  const QString& clockText)
{
    DeviceSettings record;
    for (const DeviceSettings::Field& f : DeviceSettings::fields())
        record.setValue(f, page.value(f));
    record.folder = settingFolder;
    record.reversalvalue = 0;
    record.sharpnessvalue = 4;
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
    return 1;
}

QString languageCodeForIndex(int index)
{
    switch (index) {
    case 0: return QStringLiteral("kr");
    case 2: return QStringLiteral("ru");
    case 3: return QStringLiteral("ch");
    case 4: return QStringLiteral("es");
    default: return QStringLiteral("en");
    }
}

PageClickResult pageClick(DeviceSettings& values, int& speedUnit, int x, int y,
                          const std::function<bool()>& confirmPartition)
{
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
        const art::Box confirmArea{g.clickX[k], g.clickY, art::PagePartitionConfirmWidth, g.clickH};
        if (!confirmArea.contains(x, y) || values.partitionvalue == partition.values[k])
            continue;
        if (confirmPartition && confirmPartition())
            takeOption(partition, values.partitionvalue, x, y);
        break;
    }

    takeOption(rows[ViewerSpeedUnit], speedUnit, x, y);
    return PageClickResult::Changed;
}
