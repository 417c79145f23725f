#pragma once

// Geometry shared by the drawn pictures and the widgets that place, paint or
// hit-test them. The picture generator draws scale labels, option dots and
// dial segments at exactly these places, so a widget that takes its hit boxes
// from here can never drift from what the user sees.
//
// Plain constexpr data only: no Qt types, so every library can include it.
// All boxes are x, y, width, height in the pixels of the owning widget.

namespace art {

struct Box {
    int x, y, w, h;
    constexpr int right() const { return x + w; }
    constexpr int bottom() const { return y + h; }
    constexpr int centerX() const { return x + w / 2; }
    constexpr int centerY() const { return y + h / 2; }
    // Clickable areas of the program count their right and bottom edges as inside.
    constexpr bool contains(int px, int py) const
    {
        return px >= x && px <= x + w && py >= y && py <= y + h;
    }
};

struct Size {
    int w, h;
};

// A picture button: the stem of its picture set and its place in the window.
// Pictures are ":/gfx_r/2012/" + stem + "1"/"2"/"3" + ".png" (normal, hover,
// pressed); the picture size equals box.w x box.h.
struct ButtonArt {
    const char* stem;
    Box box;
};

inline constexpr const char* PicturePrefix = ":/gfx_r/2012/";

// ---------------------------------------------------------------------------
// Instrument panel (WidgetProgressA), panel pixels; the panel is 642 x 250.

inline constexpr Size PanelSize{642, 250};

inline constexpr Box PanelSpeedMeter{227, 72, 184, 184};   // speed_meter1.png
inline constexpr Box PanelShockGauge{95, 98, 131, 131};    // shock_gage2.png
inline constexpr Box PanelEarth{413, 98, 131, 131};        // earth2.png
inline constexpr Box PanelGpsOn{347, 191, 43, 43};         // gps_on.png
inline constexpr Box PanelUnitKmh{326, 179, 24, 13};       // km.png
inline constexpr Box PanelUnitMph{310, 179, 36, 13};       // mph.png
inline constexpr Box PanelPlaytimePlate{13, 86, 82, 16};   // playtime.png
inline constexpr Box PanelModelPlate{13, 113, 82, 29};     // model.png
inline constexpr Box PanelDatePlate{548, 86, 82, 30};      // date.png
inline constexpr Size PanelProgressMarker{10, 33};         // progress_bar.png, top at y 2
inline constexpr int PanelProgressMarkerTop = 2;

// Speed digits 0.png ... 9.png, 20 x 23: hundreds, tens, ones.
inline constexpr Box PanelSpeedDigits[3] = {
    {286, 150, 20, 23}, {310, 150, 20, 23}, {334, 150, 20, 23}};

// The 24 dial segments s1.png ... s24.png (index 0 is s1), each lit segment
// stands for 10 km/h (or mph).
inline constexpr int PanelSpeedSegmentCount = 24;
inline constexpr Box PanelSpeedSegments[PanelSpeedSegmentCount] = {
    {289, 199, 20, 31}, {277, 195, 25, 31}, {267, 189, 28, 29}, {259, 183, 30, 26},
    {254, 176, 30, 21}, {250, 168, 31, 17}, {250, 158, 30, 14}, {250, 145, 31, 15},
    {252, 132, 31, 21}, {257, 120, 30, 25}, {264, 110, 29, 28}, {273, 102, 26, 30},
    {284, 96, 22, 32},  {297, 93, 17, 31},  {311, 93, 13, 30},  {322, 93, 16, 31},
    {329, 95, 21, 32},  {337, 100, 25, 31}, {344, 107, 28, 29}, {350, 117, 30, 26},
    {354, 128, 31, 22}, {358, 140, 31, 17}, {359, 154, 30, 13}, {358, 165, 31, 16}};

// Text boxes the panel writes into (text left-aligned at the top of the box).
inline constexpr Box PanelTimeText{20, 86, 82, 16};
inline constexpr Box PanelModelText{21, 127, 82, 16};
inline constexpr Box PanelDateText{556, 102, 82, 16};
inline constexpr Box PanelAxisText[3] = {{36, 174, 82, 16}, {36, 193, 82, 16}, {36, 212, 82, 16}};
inline constexpr Box PanelLatitudeText{560, 188, 82, 16};
inline constexpr Box PanelLongitudeText{560, 216, 82, 16};

// The progress bar strip along the top of the panel (G-sensor graph and marker).
inline constexpr int PanelProgressBarBottom = 40;
inline constexpr int PanelGraphBaseline = 18;
inline constexpr int PanelGraphLowest = 38;

// ---------------------------------------------------------------------------
// Volume level control (WidgetVolume), control pixels.

inline constexpr Size VolumeBarSize{52, 9};     // volume_bar.png
inline constexpr Size VolumeLevelSize{5, 7};    // volume_level.png
inline constexpr int VolumeLevelCount = 10;
// Rectangle of level mark i (0 .. 9).
constexpr Box volumeLevelMark(int i) { return {1 + 5 * i, 1, 5, 7}; }

// ---------------------------------------------------------------------------
// Viewer main window (MainWindow), window pixels; the window is 1024 x 645.

inline constexpr Size MainWindowSize{1024, 645};

inline constexpr Box MainMap{680, 32, 320, 206};
inline constexpr Box MainPanel{23, 394, 642, 250};
inline constexpr Box MainVolumeLevel{600, 445, 52, 9};
inline constexpr Box MainClipList{680, 259, 320, 370};
inline constexpr Box MainFolderLabel{683, 239, 290, 18};
inline constexpr Box MainView{22, 32, 640, 360};
inline constexpr Box MainSecondView{681, 32, 320, 180};
inline constexpr Box MainLogo{21, 7, 196, 22};              // qb731_logo.png (IconButton)
// Moves on the window's background here reach the large view (x 22 to 760,
// y 32 to 460, edges inside by Box::contains).
inline constexpr Box MainMoveArea{22, 32, 738, 428};
inline constexpr Size ListArrowSize{23, 17};                // list_up_1.png, list_down_1.png

inline constexpr ButtonArt MainPlay{"play_", {137, 433, 36, 36}};
inline constexpr ButtonArt MainPause{"pause", {137, 433, 36, 36}};
inline constexpr ButtonArt MainStop{"stop_", {190, 433, 36, 36}};
inline constexpr ButtonArt MainPreviousFile{"pre_file_", {27, 433, 36, 36}};
inline constexpr ButtonArt MainFrameBack{"rw_", {80, 433, 36, 36}};
inline constexpr ButtonArt MainFrameForward{"fw_", {247, 433, 36, 36}};
inline constexpr ButtonArt MainNextFile{"next_file_", {302, 433, 36, 36}};
inline constexpr ButtonArt MainZoomIn{"zoom_in_", {352, 433, 36, 36}};
inline constexpr ButtonArt MainZoomOut{"zoom_out_", {396, 433, 36, 36}};
inline constexpr ButtonArt MainOneToOne{"original_screen_", {440, 433, 36, 36}};
inline constexpr ButtonArt MainPan{"pan_", {484, 433, 36, 36}};
inline constexpr ButtonArt MainVolume{"volume", {576, 442, 19, 17}};
inline constexpr ButtonArt MainSettings{"setting_", {677, 7, 19, 20}};
inline constexpr ButtonArt MainSnapshot{"snapshot_", {718, 9, 22, 18}};
inline constexpr ButtonArt MainPrint{"print_", {761, 7, 20, 20}};
inline constexpr ButtonArt MainMinimise{"close_", {951, 8, 21, 19}};
inline constexpr ButtonArt MainExit{"exit_", {982, 8, 21, 19}};
inline constexpr ButtonArt MainFileOpen{"file_open_", {945, 433, 21, 16}};
inline constexpr ButtonArt MainFolderOpen{"folder_open_", {980, 242, 20, 16}};

inline constexpr ButtonArt MainWindowButtons[] = {
    MainPlay, MainPause, MainStop, MainPreviousFile, MainFrameBack, MainFrameForward,
    MainNextFile, MainZoomIn, MainZoomOut, MainOneToOne, MainPan, MainVolume,
    MainSettings, MainSnapshot, MainPrint, MainMinimise, MainExit, MainFileOpen,
    MainFolderOpen};

// ---------------------------------------------------------------------------
// Settings window (ConfigWindow), window pixels; the window is 554 x 730.
// Its buttons take pictures stem + "1" (normal), "3" (pressed), "2" (hover).

inline constexpr Size SettingsWindowSize{554, 730};

inline constexpr ButtonArt SettingsExit{"exit_", {510, 13, 21, 19}};
inline constexpr ButtonArt SettingsGetTime{"get_time_", {405, 250, 134, 28}};
inline constexpr ButtonArt SettingsGmt{"gmt_", {149, 314, 233, 28}};   // disabled picture: dis_saver.png
inline constexpr ButtonArt SettingsOption0{"video_edit_", {441, 61, 87, 50}};
inline constexpr ButtonArt SettingsOption1{"video_edit_", {441, 118, 87, 50}};
inline constexpr ButtonArt SettingsOption2{"shock_", {440, 365, 87, 36}};
inline constexpr ButtonArt SettingsOption3{"battery_time_", {151, 475, 134, 28}};
inline constexpr ButtonArt SettingsOption4{"battery_time_", {281, 475, 134, 28}};
inline constexpr ButtonArt SettingsOption5{"battery_time_", {411, 475, 134, 28}};
inline constexpr ButtonArt SettingsOption6{"gmt_", {149, 578, 233, 28}};
inline constexpr ButtonArt SettingsOk{"OK", {477, 688, 61, 28}};
inline constexpr ButtonArt SettingsCancel{"cancel", {412, 688, 61, 28}};

inline constexpr ButtonArt SettingsButtons[] = {
    SettingsExit, SettingsGetTime, SettingsGmt, SettingsOption0, SettingsOption1,
    SettingsOption2, SettingsOption3, SettingsOption4, SettingsOption5, SettingsOption6,
    SettingsOk, SettingsCancel};

inline constexpr Box SettingsTitleLabel{54, 9, 250, 24};
inline constexpr Box SettingsDriveBox{161, 13, 79, 18};
inline constexpr Box SettingsFirmwareBox{290, 13, 79, 18};
inline constexpr Box SettingsMicroBox{419, 13, 79, 18};
inline constexpr Box SettingsClockEditor{156, 256, 221, 18};
inline constexpr Box SettingsDstStartEditor{156, 289, 103, 18};
inline constexpr Box SettingsDstEndEditor{275, 289, 103, 18};
inline constexpr Box SettingsLanguageBox{156, 639, 222, 19};

inline constexpr int PageMarkSize = 14;                      // check.png, discheck2.png
inline constexpr Box PageClockCheck{135, 256, 16, 15};       // check1.png when on
inline constexpr Box PageClockCheckArea{133, 256, 20, 19};
inline constexpr Box PageDstCheck{135, 291, 16, 15};         // dst_check.png, always drawn
inline constexpr int PageTextHeight = 24;                    // painted texts, centred vertically
inline constexpr int PageCaptionX = 54;
inline constexpr int PageCaptionWidth = 250;

// One option row of the painted page. Option k (0-based) has its name box at
// (nameX[k], textY, nameW[k], 24), its 14 x 14 mark at (markX[k], markY) and
// its click area at (clickX[k], clickY, clickW, clickH); clickY is -1 for the
// fixed rows that do not react to clicks. The background picture carries a
// plain dot at every mark position.
struct PageOptionRow {
    int textY;
    int markY;
    int clickY;
    int count;
    int nameX[5];
    int nameW[5];
    int markX[5];
    int clickX[5];
    int clickW = 64;
    int clickH = 17;
    constexpr Box mark(int k) const { return {markX[k], markY, PageMarkSize, PageMarkSize}; }
    constexpr Box click(int k) const { return {clickX[k], clickY, clickW, clickH}; }
    constexpr Box name(int k) const { return {nameX[k], textY, nameW[k], PageTextHeight}; }
};

namespace detail {
constexpr PageOptionRow standardRow(int textY, int markY, int clickY, int count)
{
    return {textY, markY, clickY, count,
            {159, 256, 352, 0, 0}, {56, 56, 56, 0, 0},
            {219, 315, 411, 0, 0}, {168, 265, 361, 457, 0}};
}
constexpr PageOptionRow withName(PageOptionRow row, int k, int x, int w)
{
    row.nameX[k] = x;
    row.nameW[k] = w;
    return row;
}
} // namespace detail

inline constexpr PageOptionRow PageRowResolution = detail::standardRow(61, 67, 61, 3);
inline constexpr PageOptionRow PageRowQuality = detail::standardRow(88, 94, 88, 3);
inline constexpr PageOptionRow PageRowRecordingQuality = detail::standardRow(114, 120, -1, 2);
inline constexpr PageOptionRow PageRowFrameRate = detail::standardRow(140, 146, 140, 3);
inline constexpr PageOptionRow PageRowSound = detail::standardRow(167, 173, 167, 2);
inline constexpr PageOptionRow PageRowSpeaker{194, 200, 194, 5,
    {159, 233, 307, 381, 455}, {56, 56, 56, 56, 56},
    {219, 293, 365, 438, 511}, {168, 242, 316, 390, 464}};
inline constexpr PageOptionRow PageRowShockSensitivity = detail::standardRow(371, 377, 371, 3);
inline constexpr PageOptionRow PageRowAutoParking = detail::standardRow(398, 404, -1, 2);
inline constexpr PageOptionRow PageRowParkingWatch =
    detail::withName(detail::standardRow(424, 430, 424, 2), 1, 218, 95);
inline constexpr PageOptionRow PageRowMotionSensitivity = detail::standardRow(451, 456, 450, 3);
inline constexpr PageOptionRow PageRowCameraSpeedUnit = detail::standardRow(501, 507, 501, 2);
inline constexpr PageOptionRow PageRowHighTemperature = detail::standardRow(527, 533, -1, 2);
inline constexpr PageOptionRow PageRowPartition = detail::standardRow(553, 559, 553, 3);
inline constexpr PageOptionRow PageRowViewerSpeedUnit{664, 669, 669, 2,
    {168, 265, 0, 0, 0}, {47, 47, 0, 0, 0},
    {219, 315, 0, 0, 0}, {219, 315, 0, 0, 0}};

// The partition row asks before it changes: its confirmation areas are wider.
inline constexpr int PagePartitionConfirmWidth = 67;

inline constexpr PageOptionRow PageOptionRows[] = {
    PageRowResolution, PageRowQuality, PageRowRecordingQuality, PageRowFrameRate,
    PageRowSound, PageRowSpeaker, PageRowShockSensitivity, PageRowAutoParking,
    PageRowParkingWatch, PageRowMotionSensitivity, PageRowCameraSpeedUnit,
    PageRowHighTemperature, PageRowPartition, PageRowViewerSpeedUnit};

// Section heads of the page (caption box y); the background draws a rule under each.
inline constexpr int PageSectionVideoY = 36;
inline constexpr int PageSectionTimeY = 221;
inline constexpr int PageSectionFunctionsY = 347;
inline constexpr int PageSectionViewerY = 605;

// ---------------------------------------------------------------------------
// Option dialogs WindowBtn0 ... WindowBtn7, dialog pixels.

inline constexpr int DialogMarkSize = 14;   // check.png

// One choice of a dialog row: the value it stands for, the top-left corner of
// its 14 x 14 mark, its hit box, and the label the background picture shows
// for it (nullptr where the dialog paints its own text).
struct DialogChoice {
    int value;
    int markX, markY;
    Box hit;
    const char* label;
    constexpr Box mark() const { return {markX, markY, DialogMarkSize, DialogMarkSize}; }
};

// A row of choices. A value with no choice of its own is still marked, at
// (fallbackX, fallbackY).
struct DialogRow {
    int count;
    DialogChoice choices[10];
    int fallbackX, fallbackY;
    // Index of the choice for `value`, or -1.
    constexpr int indexOf(int value) const
    {
        for (int k = 0; k < count; ++k)
            if (choices[k].value == value)
                return k;
        return -1;
    }
    // Where the mark of `value` stands.
    constexpr Box markFor(int value) const
    {
        const int k = indexOf(value);
        return k >= 0 ? choices[k].mark() : Box{fallbackX, fallbackY, DialogMarkSize, DialogMarkSize};
    }
    // The value of the first hit box holding (x, y), or `current` when none does.
    constexpr int valueAt(int x, int y, int current) const
    {
        for (int k = 0; k < count; ++k)
            if (choices[k].hit.contains(x, y))
                return choices[k].value;
        return current;
    }
};

struct DialogFrame {
    const char* background;   // picture file name in the picture folder
    Size size;
    Box ok, cancel, close, title;
};

namespace detail {
// The 554-wide dialogs share their buttons' places; only the height moves them.
constexpr DialogFrame wideFrame(const char* background, int height)
{
    const int buttonY = height == 147 ? 108 : 221;
    return {background, {554, height}, {473, buttonY, 61, 28}, {408, buttonY, 61, 28},
            {510, 13, 21, 19}, {55, 10, 250, 24}};
}
} // namespace detail

inline constexpr DialogFrame DialogVideoAdjust = detail::wideFrame("video_edit_bg.png", 260);
inline constexpr DialogFrame DialogVideoOverwrite = detail::wideFrame("video_over_bg.png", 260);
inline constexpr DialogFrame DialogShockDetail = detail::wideFrame("shock_bg.png", 260);
inline constexpr DialogFrame DialogBatteryTimer = detail::wideFrame("batt_timer_bg.png", 147);
inline constexpr DialogFrame DialogBattery12V = detail::wideFrame("batt_12v_bg.png", 147);
inline constexpr DialogFrame DialogBattery24V = detail::wideFrame("batt_24v_bg.png", 147);
inline constexpr DialogFrame DialogSecurityLed{"LED_bg.png", {241, 260},
    {160, 221, 61, 28}, {95, 221, 61, 28}, {197, 13, 21, 19}, {55, 10, 100, 24}};
inline constexpr DialogFrame DialogMemoryWarning{"memory_warning_bg.png", {554, 260},
    {473, 221, 61, 28}, {408, 221, 61, 28}, {509, 13, 21, 19}, {55, 10, 100, 24}};

inline constexpr DialogFrame DialogFrames[8] = {
    DialogVideoAdjust, DialogVideoOverwrite, DialogShockDetail, DialogBatteryTimer,
    DialogBattery12V, DialogBattery24V, DialogSecurityLed, DialogMemoryWarning};

// Message boxes of the memory warning: the first stands on a white plate.
inline constexpr Box DialogWarningMessage{36, 84, 481, 39};
inline constexpr Box DialogWarningCaution{21, 155, 481, 39};

namespace detail {
// WindowBtn0: values 1..7 for the scale -3 .. 3, 50 px apart.
constexpr DialogRow adjustScale(int rowY)
{
    DialogRow row{7, {}, 469 - 7, rowY - 7};
    const char* labels[7] = {"-3", "-2", "-1", "0", "1", "2", "3"};
    for (int k = 0; k < 7; ++k) {
        const int cx = 169 + 50 * k;
        row.choices[k] = {k + 1, cx - 7, rowY - 7, {159 + 50 * k, rowY - 10, 20, 20}, labels[k]};
    }
    return row;
}
// WindowBtn1: use (1) / do not use (0).
constexpr DialogRow overwriteRow(int rowY)
{
    return {2, {{1, 294, rowY, {284, rowY - 5, 30, 30}, nullptr},
                {0, 390, rowY, {380, rowY - 5, 30, 30}, nullptr}}, 390, rowY};
}
// WindowBtn2: values 1..10.
constexpr DialogRow shockScale(int rowY)
{
    DialogRow row{10, {}, 497 - 7, rowY - 7};
    const int left[10] = {54, 102, 151, 199, 247, 295, 343, 391, 439, 487};
    const char* labels[10] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    for (int k = 0; k < 10; ++k)
        row.choices[k] = {k + 1, left[k] + 3, rowY - 7, {left[k], rowY - 10, 20, 20}, labels[k]};
    return row;
}
constexpr DialogRow timerScale()
{
    DialogRow row{8, {}, 108 - 7, 83};
    const char* labels[8] = {"1hr", "2hr", "4hr", "6hr", "12hr", "24hr", "36hr", "48hr"};
    for (int k = 0; k < 8; ++k) {
        const int cx = 108 + 52 * k;
        row.choices[k] = {k + 1, cx - 7, 83, {cx - 10, 65, 20, 40}, labels[k]};
    }
    return row;
}
constexpr DialogRow batteryScale(const int (&values)[9], const char* const (&labels)[9])
{
    DialogRow row{9, {}, 58 - 7, 84};
    for (int k = 0; k < 9; ++k) {
        const int cx = 58 + 55 * k;
        row.choices[k] = {values[k], cx - 7, 84, {cx - 10, 65, 20, 40}, labels[k]};
    }
    return row;
}
inline constexpr int Battery12Values[9] = {0, 116, 117, 118, 119, 120, 121, 122, 123};
inline constexpr const char* Battery12Labels[9] = {
    "Off", "11.6V", "11.7V", "11.8V", "11.9V", "12.0V", "12.1V", "12.2V", "12.3V"};
inline constexpr int Battery24Values[9] = {0, 232, 234, 236, 238, 240, 242, 244, 246};
inline constexpr const char* Battery24Labels[9] = {
    "Off", "23.2V", "23.4V", "23.6V", "23.8V", "24.0V", "24.2V", "24.4V", "24.6V"};
} // namespace detail

// WindowBtn0: brightvalue (row y 118), contrastvalue (row y 201).
inline constexpr DialogRow DialogBrightnessRow = detail::adjustScale(118);
inline constexpr DialogRow DialogContrastRow = detail::adjustScale(201);
// WindowBtn1: evtoverwritevalue, manuoverwritevalue, motoverwritevalue.
inline constexpr DialogRow DialogOverwriteRows[3] = {
    detail::overwriteRow(81), detail::overwriteRow(130), detail::overwriteRow(179)};
inline constexpr int DialogOverwriteTextY[3] = {77, 125, 174};
// WindowBtn2: sensitivityvalue1 (normal mode, y 117), sensitivityvalue2 (parking, y 198).
inline constexpr DialogRow DialogShockNormalRow = detail::shockScale(117);
inline constexpr DialogRow DialogShockParkingRow = detail::shockScale(198);
// WindowBtn3: timeoffvalue 1..8 = 1, 2, 4, 6, 12, 24, 36, 48 hours.
inline constexpr DialogRow DialogTimerRow = detail::timerScale();
// WindowBtn4 / WindowBtn5: batteryvalue1 / batteryvalue2.
inline constexpr DialogRow DialogBattery12Row =
    detail::batteryScale(detail::Battery12Values, detail::Battery12Labels);
inline constexpr DialogRow DialogBattery24Row =
    detail::batteryScale(detail::Battery24Values, detail::Battery24Labels);
// WindowBtn6: securityvalue 0..3 in a column; other values are marked at y 68.
inline constexpr DialogRow DialogSecurityColumn{4, {
    {0, 145, 93, {120, 83, 40, 20}, nullptr},
    {1, 145, 121, {120, 111, 40, 20}, nullptr},
    {2, 145, 149, {120, 139, 40, 20}, nullptr},
    {3, 145, 177, {120, 167, 40, 20}, nullptr}}, 145, 68};

} // namespace art
