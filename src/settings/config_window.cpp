/*
 * Shows the settings page, painted from the page tables with real widgets laid over it, and edits
 * a working copy of one card's settings. Choosing an entry in the drive box loads that card into
 * pageValues; clicks on the page and the option dialogs change this copy, and OK writes it to the
 * card. cardRoot names the card the copy belongs to and stays set while the card is out, so a
 * changing drive list does not cost the user any edits. The other widgets have to exist before the
 * drive box is filled, because its first entry loads at once and sets them.
 */
#include "settings/config_window.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "app/safe_file_write.h"
#include "app/ui_text.h"
#include "gfx/art_tables.h"
#include "settings/camera_card.h"
#include "settings/card_watcher.h"
#include "settings/config_page.h"
#include "settings/removable_drive.h"
#include "settings/window_btn0.h"
#include "settings/window_btn1.h"
#include "settings/window_btn2.h"
#include "settings/window_btn3.h"
#include "settings/window_btn4.h"
#include "settings/window_btn5.h"
#include "settings/window_btn6.h"
#include "settings/window_btn7.h"
#include "widgets/fl_hlp.h"
#include "widgets/hidpi_picture.h"
#include "widgets/icon_button.h"
#include "widgets/icon_tool_button.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace {

const QColor pageTextColour(220, 220, 220);

// The layout was measured with "Segoe UI"; Linux desktops rarely have it, so
// Noto follows, with its CJK cut for the Korean texts.
const QStringList pageFontFamilies = {QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
                                      QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK KR")};
// The same families in the same order as pageFontFamilies, written for style sheets. Change both
// together, or measured texts and shown texts will use different fonts.
const char* const cssFontFamilies = R"("Segoe UI", Arial, "Noto Sans", "Noto Sans CJK KR")";

QFont pageFont(int points)
{
    QFont f;
    f.setFamilies(pageFontFamilies);
    f.setPointSize(points);
    f.setWeight(QFont::Normal);
    return f;
}

QString boxStyle(int points)
{
    // The font is named here as well because a style sheet's font takes precedence over one set
    // with setFont.
    return QStringLiteral("QComboBox { background-color: white; color: black; border: none; "
                          "font-family: %1; font-size: %2pt; }")
        .arg(QLatin1String(cssFontFamilies))
        .arg(points);
}

// The look an editor has from makeEditor until updateClockControls puts the enabled or disabled
// style in its place.
const QString editorNeutralStyle = QStringLiteral(
    "QDateTimeEdit { background-color: white; color: rgb(172,173,177); }"
    "QDateTimeEdit:focus { color: black; }");
const QString editorEnabledStyle = QStringLiteral("QDateTimeEdit { background-color: white; color: black; }");
const QString editorDisabledStyle =
    QStringLiteral("QDateTimeEdit { background-color: rgb(224,223,228); color: rgb(172,173,177); }");

QString picture(const char* name)
{
    return QLatin1String(art::PicturePrefix) + QLatin1String(name);
}

QString picture(const char* stem, const char* state)
{
    // Builds prefix, stem, state and extension: stem "a" with state "1" ends in "a1.png". The
    // overload with one argument wants the whole file name, extension included.
    return QLatin1String(art::PicturePrefix) + QLatin1String(stem) + QLatin1String(state) +
           QLatin1String(".png");
}

QRect toRect(const art::Box& b)
{
    return QRect(b.x, b.y, b.w, b.h);
}

// Normal, pressed, hover, disabled: the order the buttons take their pictures.
IconToolButton* makeButton(QWidget* parent, const art::ButtonArt& a, const QString& text,
                           const char* disabledPicture = nullptr)
{
    // The states are not in number order: "3" is the pressed picture and "2" the hover one.
    // disabledPicture is a full file name, not a stem; without it the normal picture also serves
    // as the disabled face.
    auto* b = new IconToolButton(parent, picture(a.stem, "1"), picture(a.stem, "3"), picture(a.stem, "2"),
                                 disabledPicture ? picture(disabledPicture) : picture(a.stem, "1"), a.box.w,
                                 a.box.h);
    b->setGeometry(toRect(a.box));
    b->setText(text);
    return b;
}

QDateTimeEdit* makeEditor(QWidget* parent, const art::Box& box, const QString& format, const char* name)
{
    // The parent owns the editor and deletes it, as with the other widgets made here, so the
    // window's pointers to them need no cleanup.
    auto* e = new QDateTimeEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(toRect(box));
    e->setDisplayFormat(format);
    e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    e->setStyleSheet(editorNeutralStyle);
    return e;
}

// Indexed by button number, in step with the options table in buildWidgets and with optionButtons.
// loadData relies on 4 being the 12 V cut-off and 5 the 24 V one.
const ExtraText optionButtonTexts[7] = {
    ExtraText::CardButtonVideoAdjust, ExtraText::CardButtonVideoOverwrite, ExtraText::CardButtonDetail,
    ExtraText::CardButtonTimer, ExtraText::CardCutOff12V, ExtraText::CardCutOff24V, ExtraText::CardButtonLed,
};

// The free line at the foot of the page, between the version and Cancel.
constexpr art::Box cardNoteBox{110, 690, 296, 24};

QString driveEntryText(const RemovableDrive& d)
{
    // Both texts go into one arg() call, so a volume label that itself contains "%2" is not filled
    // in a second time.
    return QStringLiteral("%1 (%2)").arg(d.volumeLabel, d.root);
}

constexpr int pageTextPoints = 10;
constexpr int smallestFittedPoints = 7;
constexpr int titlePoints = 11;

// The largest size from `points` down to 7 pt at which `text` fits `width`:
// where eliding it to that width leaves it whole (the whole-pixel advance
// may round a text that does not quite fit down into the width).
QFont fittedFont(QFont font, int points, const QString& text, int width)
{
    // From 10 this tries 10, 9, 8 and 7. If none of them fits, the font stays at 7 and the caller
    // has to elide the text.
    for (int pt = points; pt >= smallestFittedPoints; --pt) {
        font.setPointSize(pt);
        if (QFontMetrics(font).elidedText(text, Qt::ElideRight, width) == text)
            break;
    }
    return font;
}

// Page text in its box, vertically centred; set smaller, and elided past
// 7 pt, when it is wider than the box.
void drawFitted(QPainter& painter, const QRect& box, Qt::Alignment align, const QString& text)
{
    // The box is measured with the same font it is drawn with. Eliding below changes the text only
    // when even 7 pt was too wide.
    const QFont font = fittedFont(pageFont(pageTextPoints), pageTextPoints, text, box.width());
    painter.setFont(font);
    painter.drawText(box, align | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

// The language names, with each language's own words, are wider than the
// box: its open list shows them whole.
void fitLanguageList(QComboBox* box)
{
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = qMax(widest, box->view()->fontMetrics().horizontalAdvance(box->itemText(i)));
    // With a widest name of 120 pixels and a frame of 1, the list gets at least 120 + 2 + 16 =
    // 138. The result depends on the item texts, so it has to be worked out again when the names
    // change language.
    box->view()->setMinimumWidth(widest + 2 * box->view()->frameWidth() + 16);
}

} // namespace

// The default runner shows a dialog modally and returns when it is closed. The code that reads a
// dialog's result right afterwards depends on that.
ConfigWindow::ConfigWindow(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint),
      dialogRunner([](QDialog& d) { d.exec(); })
{
    dragHelper = new FlHlp(this);
    background = loadPicture(picture("setting_bg.png"));
    checkMark = loadPicture(picture("check.png"));
    clockCheckMark = loadPicture(picture("check1.png"));
    disabledMark = loadPicture(picture("discheck2.png"));
    dstCheck = loadPicture(picture("dst_check.png"));

    setFixedSize(art::SettingsWindowSize.w, art::SettingsWindowSize.h);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(9, 9, 9));
    pal.setColor(QPalette::WindowText, pageTextColour);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(pageFont(pageTextPoints));
    // Default values hold the page until a card is loaded. With no drive present loadData does not
    // run, and painting and updateClockControls still read this copy.
    pageValues = pageValuesFromCard(DeviceSettings());

    buildWidgets();

    QString language;
    readLanguage(language);
    // A code that is not known, an empty one included, selects position 1, "en".
    languageBox->setCurrentIndex(languageIndexForCode(language));

    // Has to come after buildWidgets: adding the first drive runs loadData, which enables option
    // buttons and restyles the clock editor.
    fillDriveBox();
    setWindowTitle(QStringLiteral("QB731 Setting"));

    speedUnit = preferredSpeedUnit();

    dragHelper->activateOn(this);
    dragHelper->setMoving(true);
    dragHelper->setResizing(false);
    // loadData has already done this if there was a drive. Without one, this call is what greys
    // out the clock controls.
    updateClockControls();
}

ConfigWindow::~ConfigWindow() = default;

void ConfigWindow::buildWidgets()
{
    titleLabel = new QLabel(uiText(0), this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setGeometry(toRect(art::SettingsTitleLabel));
    // Gives the label its font size and its text, fitted to the space before the drive caption.
    fitTitle();

    const art::ButtonArt& ex = art::SettingsExit;
    exitButton = new IconButton(this, picture(ex.stem, "1"), picture(ex.stem, "3"), picture(ex.stem, "2"),
                                picture(ex.stem, "1"), ex.box.w, ex.box.h);
    exitButton->setObjectName(QStringLiteral("exit"));
    exitButton->setGeometry(toRect(ex.box));
    connect(exitButton, &QAbstractButton::clicked, this, &ConfigWindow::OnSlotsExit);

    clockEdit = makeEditor(this, art::SettingsClockEditor, QStringLiteral("yyyy-MM-dd hh:mm:ss"), "dateTime");
    showRunningClock();
    // Until the user sets a time of their own, the editor shows the running
    // clock and OK writes the time of OK; a typed time is written as typed.
    connect(clockEdit, &QDateTimeEdit::dateTimeChanged, this, [this] { clockFollowsNow = false; });
    // Ticks once a second for as long as the window exists. After the user has edited the time,
    // the ticks change nothing until OnSlotsGetTime sets clockFollowsNow again.
    clockTick.setInterval(1000);
    connect(&clockTick, &QTimer::timeout, this, [this] {
        if (clockFollowsNow)
            showRunningClock();
    });
    clockTick.start();

    getTimeButton = makeButton(this, art::SettingsGetTime, uiText(13));
    getTimeButton->setObjectName(QStringLiteral("getTime"));
    connect(getTimeButton, &QAbstractButton::clicked, this, &ConfigWindow::OnSlotsGetTime);

    // Daylight saving is not offered: both editors stay disabled at the
    // value "00-00-00" gives (no valid date, so the editor keeps its own).
    const QDateTime dstValue = QDateTime::fromString(QStringLiteral("00-00-00"), QStringLiteral("MM-dd-hh"));
    dstStartEdit = makeEditor(this, art::SettingsDstStartEditor, QStringLiteral("MM-dd hh:00"), "dstStart");
    dstEndEdit = makeEditor(this, art::SettingsDstEndEditor, QStringLiteral("MM-dd hh:00"), "dstEnd");
    for (QDateTimeEdit* e : {dstStartEdit, dstEndEdit}) {
        if (dstValue.isValid())
            e->setDateTime(dstValue);
    }

    // No time-zone choice either: the button stands there disabled.
    gmtButton = makeButton(this, art::SettingsGmt, QStringLiteral("GMT"), "dis_saver.png");
    gmtButton->setObjectName(QStringLiteral("gmt"));

    // Pairs a button's picture and place with its slot, so one loop can build all seven. The
    // position in the table is the button's number.
    struct Option {
        const art::ButtonArt* art;
        void (ConfigWindow::*slot)();
    };
    const Option options[7] = {
        {&art::SettingsOption0, &ConfigWindow::OnSlotsBtn0}, {&art::SettingsOption1, &ConfigWindow::OnSlotsBtn1},
        {&art::SettingsOption2, &ConfigWindow::OnSlotsBtn2}, {&art::SettingsOption3, &ConfigWindow::OnSlotsBtn3},
        {&art::SettingsOption4, &ConfigWindow::OnSlotsBtn4}, {&art::SettingsOption5, &ConfigWindow::OnSlotsBtn5},
        {&art::SettingsOption6, &ConfigWindow::OnSlotsBtn6},
    };
    for (int i = 0; i < 7; ++i) {
        // The cut-off of the other supply voltage is disabled: it takes the
        // disabled face the GMT button has, not its normal picture again.
        const char* disabledFace = (i == 4 || i == 5) ? "dis_saver.png" : nullptr;
        optionButtons[i] = makeButton(this, *options[i].art, extraText(optionButtonTexts[i]), disabledFace);
        // Names run from "option0" to "option6".
        optionButtons[i]->setObjectName(QStringLiteral("option%1").arg(i));
        connect(optionButtons[i], &QAbstractButton::clicked, this, options[i].slot);
    }

    languageBox = new QComboBox(this);
    languageBox->setObjectName(QStringLiteral("languageBox"));
    languageBox->setGeometry(toRect(art::SettingsLanguageBox));
    languageBox->setStyleSheet(boxStyle(10));
    // Adds catalogue texts 39 to 43 in order. The position in the box is the index that
    // languageIndexForCode and languageCodeForIndex work with, so the names must not be sorted or
    // reordered here.
    for (int i = 0; i < LanguageCount; ++i)
        languageBox->addItem(uiText(LanguageNameTextId + i));
    fitLanguageList(languageBox);

    okButton = makeButton(this, art::SettingsOk, uiText(23));
    okButton->setObjectName(QStringLiteral("ok"));
    connect(okButton, &QAbstractButton::clicked, this, &ConfigWindow::OnSlotsOK);
    cancelButton = makeButton(this, art::SettingsCancel, uiText(24));
    cancelButton->setObjectName(QStringLiteral("cancel"));
    connect(cancelButton, &QAbstractButton::clicked, this, &ConfigWindow::OnSlotsCancel);

    gmtButton->setEnabled(false);
}

void ConfigWindow::fillDriveBox()
{
    // These two boxes and the note below are made before any drive is added, since loadData clears
    // and fills them.
    firmwareBox = new QComboBox(this);
    firmwareBox->setObjectName(QStringLiteral("firmwareBox"));
    firmwareBox->setGeometry(toRect(art::SettingsFirmwareBox));
    microBox = new QComboBox(this);
    microBox->setObjectName(QStringLiteral("microBox"));
    microBox->setGeometry(toRect(art::SettingsMicroBox));

    cardNote = new QLabel(this);
    cardNote->setObjectName(QStringLiteral("cardNote"));
    cardNote->setGeometry(toRect(cardNoteBox));
    cardNote->setStyleSheet(QStringLiteral("color: rgb(255,176,64); font-family: %1; font-size: 9pt;")
                                .arg(QLatin1String(cssFontFamilies)));
    cardNote->hide();

    // The watcher lists the drives in its constructor, so the list is ready here. The reference
    // stays tied to the watcher's own list.
    cardWatcher = new CardWatcher(this);
    const QList<RemovableDrive>& drives = cardWatcher->drives();
    driveBox = new QComboBox(this);
    driveBox->setObjectName(QStringLiteral("driveBox"));
    driveBox->setGeometry(toRect(art::SettingsDriveBox));
    for (QComboBox* box : {driveBox, firmwareBox, microBox})
        box->setStyleSheet(boxStyle(9));
    // Connected before the entries are added; otherwise the first card would be shown in the box
    // without having been loaded.
    connect(driveBox, &QComboBox::currentIndexChanged, this, &ConfigWindow::loadData);

    // The first entry becomes current as it is added, which loads it.
    for (const RemovableDrive& d : drives)
        driveBox->addItem(driveEntryText(d), d.root);
    // Index 0 is already loaded and -1 means there is no drive, so just a higher index needs a
    // switch. With a version file on drive 2 alone, entry 0 loads first and entry 2 then replaces
    // it.
    const int card = findCameraCard(drives, CardUse::SettingsEditor);
    if (card > 0)
        driveBox->setCurrentIndex(card);

    connect(cardWatcher, &CardWatcher::drivesChanged, this, &ConfigWindow::followDrives);
}

void ConfigWindow::followDrives()
{
    const QList<RemovableDrive>& drives = cardWatcher->drives();
    const auto present = [&drives](const QString& root) {
        return std::any_of(drives.cbegin(), drives.cend(), [&root](const RemovableDrive& d) { return d.root == root; });
    };
    // An empty cardRoot means that nothing was chosen yet, which is not the same as a card taken
    // out. When the root turns up again the flag clears here, and the working copy is kept without
    // a reload.
    cardGone = !cardRoot.isEmpty() && !present(cardRoot);

    // The box is rebuilt without loading anything: the chosen card keeps its
    // place and the user's edits, also while it is out (then marked so).
    const QString goneText = driveBox->currentText();
    // Clearing and refilling the box changes its current index. Unblocked, that would call
    // loadData and overwrite the edits in pageValues.
    QSignalBlocker blocker(driveBox);
    driveBox->clear();
    for (const RemovableDrive& d : drives)
        driveBox->addItem(driveEntryText(d), d.root);
    if (cardGone) {
        // Finds the place by root, as the drives are sorted that way. With drives at /m/a and /m/c
        // and the missing card at /m/b, the search stops at 1 and the entry goes between them.
        int at = 0;
        while (at < driveBox->count() && driveBox->itemData(at).toString() < cardRoot)
            ++at;
        driveBox->insertItem(at, goneText, cardRoot);
    }
    const int chosen = driveBox->findData(cardRoot);
    // With no card chosen yet findData gives -1, which undoes the selection the first addItem
    // made. The block below needs that: going from -1 to 0 counts as a change, from 0 to 0 does
    // not.
    driveBox->setCurrentIndex(chosen);
    showCardNote();

    // Nothing chosen yet: the first card that comes is taken as at the start.
    if (cardRoot.isEmpty() && !drives.isEmpty()) {
        // Cannot be -1 here, because for the settings editor a list that is not empty gives at
        // least 0.
        const int card = findCameraCard(drives, CardUse::SettingsEditor);
        // From here on the signal is wanted: the next line has to reach loadData.
        blocker.unblock();
        driveBox->setCurrentIndex(card);
    }
}

void ConfigWindow::showCardNote()
{
    // A card taken out matters more than what was ignored on it.
    QString text;
    if (cardGone)
        text = extraText(ExtraText::CardRemovedNote);
    else if (!ignoredOnCard.isEmpty())
        text = extraText(ExtraText::CardIgnoredEntries).arg(ignoredOnCard.join(QLatin1String(", ")));
    // The tooltip has the whole text, since the label may show a shortened one.
    cardNote->setToolTip(text);
    // The note's font comes from its style sheet, which is applied on polishing. Measured earlier,
    // the text could be shortened for another font.
    cardNote->ensurePolished();
    cardNote->setText(cardNote->fontMetrics().elidedText(text, Qt::ElideRight, cardNote->width()));
    cardNote->setVisible(!text.isEmpty());
}

void ConfigWindow::setDialogRunner(DialogRunner runner)
{
    // Used for the option dialogs, the partition warning and the message boxes. It is called
    // without a check, so an empty runner must not be set.
    dialogRunner = std::move(runner);
}

void ConfigWindow::updateClockControls()
{
    // The widgets do not follow clockRequested by themselves, so this has to run after each change
    // of it: after a load and after a click on the clock check.
    const bool on = pageValues.clockRequested;
    clockEdit->setEnabled(on);
    clockEdit->setStyleSheet(on ? editorEnabledStyle : editorDisabledStyle);
    getTimeButton->setEnabled(on);
    for (QDateTimeEdit* e : {dstStartEdit, dstEndEdit}) {
        e->setEnabled(false);
        e->setStyleSheet(editorDisabledStyle);
    }
}

void ConfigWindow::loadData(int index)
{
    // The box reports -1 when it has no current entry. Returning keeps the card and the edits as
    // they are.
    if (index < 0 || index >= driveBox->count())
        return;
    const QString root = driveBox->itemData(index).toString();
    // Worked out before cardRoot is overwritten, as it compares the old root with the new one. The
    // followDrives call at the end rebuilds the box with its signals blocked, so it does not come
    // back into this method.
    const bool dropGoneEntry = cardGone && root != cardRoot;
    cardRoot = root;
    settingFolder = settingsFolder(root);
    // The qualifier is needed because the member of the same name hides the function.
    updateFolder = ::updateFolder(root);

    // model, firmware, microcontroller, supply class
    bool versionIgnored = false;
    const QStringList fields = splitVersionText(readVersionText(updateFolder, &versionIgnored));
    firmwareBox->clear();
    microBox->clear();
    // A short or missing version text leaves the boxes empty rather than showing the previous
    // card's numbers.
    if (fields.size() >= 2)
        firmwareBox->addItem(fields[1]);
    if (fields.size() >= 3)
        microBox->addItem(fields[2]);
    // Both cut-off buttons stay usable unless the fourth field names a supply class exactly. "24V"
    // clears cutOff12 and so disables button 4; "12V" disables button 5. Any other text leaves
    // both on.
    bool cutOff12 = true;
    bool cutOff24 = true;
    if (fields.size() >= 4) {
        if (fields[3] == QLatin1String("12V"))
            cutOff24 = false;
        else if (fields[3] == QLatin1String("24V"))
            cutOff12 = false;
    }
    optionButtons[4]->setEnabled(cutOff12);
    optionButtons[5]->setEnabled(cutOff24);

    const DeviceSettings card(settingFolder);
    // Replaces the whole working copy, so edits made for the card shown before are gone from here
    // on.
    pageValues = pageValuesFromCard(card);
    ignoredOnCard = card.ignoredEntries;
    if (versionIgnored)
        ignoredOnCard << QStringLiteral("update/version.txt");
    // If a missing card was just replaced by another, cardGone is still true at this point and the
    // note still speaks of the removal. followDrives then sets the flag and the note right.
    showCardNote();
    updateClockControls();
    update();
    // Another card was chosen over one that was taken out: its entry goes.
    if (dropGoneEntry)
        followDrives();
}

void ConfigWindow::OnSlotsOK()
{
    // Saving comes first, so a message about a failed save appears while the window is still open.
    // The window is accepted whatever the outcome was.
    Onapply();
    accept();
}

void ConfigWindow::OnSlotsCancel()
{
    // Nothing needs undoing: page clicks and option dialogs changed pageValues and speedUnit in
    // memory, and Onapply is what stores them.
    reject();
}

void ConfigWindow::OnSlotsExit()
{
    OnSlotsCancel();
}

void ConfigWindow::OnSlotsGetTime()
{
    // Also drops a time the user typed. The editor is refreshed at once instead of at the next
    // tick.
    clockFollowsNow = true;
    showRunningClock();
}

void ConfigWindow::showRunningClock()
{
    // Without the block, setting the date or time would count as an edit by the user and clear
    // clockFollowsNow at the first tick.
    const QSignalBlocker ownChange(clockEdit);
    clockEdit->setDate(QDate::currentDate());
    clockEdit->setTime(QTime::currentTime());
}

QDateTime ConfigWindow::clockTime() const
{
    // The editor can lag up to a second behind, so a followed clock is read afresh rather than
    // taken from the editor.
    return clockFollowsNow ? QDateTime::currentDateTime() : clockEdit->dateTime();
}

void ConfigWindow::Onapply()
{
    // settingFolder is empty until loadData has run once, that is, while no card was ever chosen.
    if (!settingFolder.isEmpty()) {
        // The camera reads its clock request in C-locale digits.
        const QString clockText = clockTime().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
        // Written only while the root is still the mount of a removable
        // drive: a card taken out may leave its mount point behind as a
        // plain folder of the PC's own disk.
        const DeviceSettings::SaveResult saved =
            cardRecordFromPage(pageValues, settingFolder, clockText).saveToCard(cardRoot);
        if (saved.outcome == DeviceSettings::SaveResult::CardGone)
            tellNothingWritten();
        else if (!saved.written())
            tellNotSaved(saved);
    } else {
        tellNothingWritten();
    }

    // Language and speed unit are the program's own preferences and are stored even when nothing
    // reached the card.
    const QString code = languageCodeForIndex(languageBox->currentIndex());
    setCurrentLanguage(code);
    writeLanguage(code);
    storeSpeedUnit(speedUnit);
    // Comes after setCurrentLanguage, so the widgets fetch their texts in the new language.
    refreshTexts();
    update();
}

void ConfigWindow::tellNothingWritten()
{
    // Without a root there was no card to begin with; with one, the chosen card has gone and is
    // named in the message.
    const QString text = cardRoot.isEmpty() ? extraText(ExtraText::CardNoneFound)
                                            : extraText(ExtraText::CardRemovedNothingWritten).arg(cardRoot);
    tell(QStringLiteral("nothingWritten"), text);
}

void ConfigWindow::tellNotSaved(const DeviceSettings::SaveResult& saved)
{
    const QString reason = writeErrorText(saved.error);
    QString text;
    // Three cases: a failure with no file left unwritten is reported as unsure; with files left
    // and replaced at 0, nothing was written; otherwise the save stopped part way. With two files
    // replaced and one left, the last message names the one that is missing.
    if (saved.notWritten.isEmpty())
        text = extraText(ExtraText::CardSaveUnsure).arg(cardRoot, extraText(ExtraText::FileAndReason).arg(saved.failedName, reason));
    else if (saved.replaced == 0)
        text = extraText(ExtraText::CardSaveNothingWritten).arg(cardRoot, saved.failedName, reason);
    else
        text = extraText(ExtraText::CardSavePartlyWritten)
                   .arg(cardRoot, saved.failedName, reason, saved.notWritten.join(QLatin1String(", ")));
    tell(QStringLiteral("notSaved"), text);
}

void ConfigWindow::tell(const QString& name, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(name);
    // The box lives on the stack, so the runner has to be finished with it when it returns. Its
    // object name lets a runner tell one message from another.
    dialogRunner(box);
}

void ConfigWindow::fitTitle()
{
    // The title shares its line with the drive caption, which ends at the
    // drive box; a long translation is set smaller instead of running into it.
    int count = 0;
    // Relies on the drive caption being the first entry of the fixed texts table.
    const PageText& driveCaption = pageFixedTexts(&count)[0];
    const QString caption = driveCaption.text.text();
    // The caption is right-aligned, so its left edge moves with the language. If its box ends at
    // 158 and the text is 40 wide, it starts at 118, and the title has to end 4 pixels before
    // that.
    const int captionLeft = driveCaption.box.right() -
                            QFontMetrics(pageFont(pageTextPoints)).horizontalAdvance(caption);
    const int room = captionLeft - art::SettingsTitleLabel.x - 4;
    const QString text = uiText(0);
    const QFont font = fittedFont(pageFont(titlePoints), titlePoints, text, room);
    titleLabel->setStyleSheet(QStringLiteral("color: rgb(220,220,220); font-family: %1; font-size: %2pt;")
                                  .arg(QLatin1String(cssFontFamilies))
                                  .arg(font.pointSize()));
    titleLabel->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, room));
}

void ConfigWindow::refreshTexts()
{
    // The title depends on the width of the drive caption too, so it is fitted again and not just
    // given a new text. Texts painted on the page are missing here because paintEvent fetches them
    // at each repaint.
    fitTitle();
    okButton->setText(uiText(23));
    cancelButton->setText(uiText(24));
    getTimeButton->setText(uiText(13));
    for (int i = 0; i < 7; ++i)
        optionButtons[i]->setText(extraText(optionButtonTexts[i]));
    // Changing item texts keeps the current index, so the chosen language stays selected.
    for (int i = 0; i < LanguageCount && i < languageBox->count(); ++i)
        languageBox->setItemText(i, uiText(LanguageNameTextId + i));
    fitLanguageList(languageBox);
}

bool ConfigWindow::confirmPartitionChange()
{
    WindowBtn7 dialog(this);
    dialogRunner(dialog);
    // Read after the runner returns; a dialog left without being applied counts as a no.
    return dialog.applied;
}

void ConfigWindow::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // The callback can open the partition warning in the middle of this call, before pageClick has
    // dealt with the viewer speed unit.
    const PageClickResult result =
        pageClick(pageValues, speedUnit, p.x(), p.y(), [this] { return confirmPartitionChange(); });
    if (result == PageClickResult::ClockToggled)
        updateClockControls();
    // Repaints after each release, as the result does not say whether a mark moved.
    update();
}

void ConfigWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!background.isNull())
        painter.drawPixmap(QRect(0, 0, width(), height()), background);
    painter.setPen(pageTextColour);

    int count = 0;
    const PageText* texts = pageFixedTexts(&count);
    for (int i = 0; i < count; ++i) {
        const PageText& t = texts[i];
        drawFitted(painter, toRect(t.box), t.alignRight ? Qt::AlignRight : Qt::AlignLeft,
                   t.text.text());
    }
    // From here count is the number of rows, not of fixed texts; the loop for the marks below uses
    // it too.
    const PageRow* rows = pageRows(&count);
    for (int i = 0; i < count; ++i) {
        const PageRow& row = rows[i];
        const art::PageOptionRow& g = *row.geometry;
        const QString caption = row.caption.text();
        drawFitted(painter, QRect(art::PageCaptionX, g.textY, PageCaptionRight - art::PageCaptionX, g.name(0).h),
                   Qt::AlignLeft, caption);
        for (int k = 0; k < g.count; ++k)
            drawFitted(painter, toRect(pageNameBox(row, k)), Qt::AlignRight, row.names[k].text());
    }

    // Marks after the texts, so a long name never covers one.
    for (int i = 0; i < count; ++i) {
        const PageRow& row = rows[i];
        const art::PageOptionRow& g = *row.geometry;
        // Gives -1 for rows without a value, which then show their fixedMarks. Rows with a value
        // have both fixed marks set to None, so the two kinds do not overlap.
        const int selected = selectedOption(row, pageValues, speedUnit);
        if (selected >= 0)
            painter.drawPixmap(toRect(g.mark(selected)), checkMark);
        // fixedMarks has two entries, so the loop stops there even in a row with more options.
        for (int k = 0; k < 2 && k < g.count; ++k) {
            if (row.fixedMarks[k] == FixedMark::Selected)
                painter.drawPixmap(toRect(g.mark(k)), checkMark);
            else if (row.fixedMarks[k] == FixedMark::Disabled)
                painter.drawPixmap(toRect(g.mark(k)), disabledMark);
        }
    }
    if (pageValues.clockRequested)
        painter.drawPixmap(toRect(art::PageClockCheck), clockCheckMark);
    painter.drawPixmap(toRect(art::PageDstCheck), dstCheck);
}

// Each option button runs a fresh dialog on a copy of its values and takes
// them back only when the dialog was left with OK.

namespace {

// Ties a dialog's int member to the DeviceSettings member it edits. One list of pairs serves both
// directions, so a value that is handed in cannot be forgotten on the way back.
template <typename Dialog>
using FieldPair = std::pair<int Dialog::*, int DeviceSettings::*>;

template <typename Dialog>
bool editInDialog(QWidget* parent, const ConfigWindow::DialogRunner& run, DeviceSettings& values,
                  std::initializer_list<FieldPair<Dialog>> fields)
{
    Dialog dialog(parent);
    // f.first is evaluated before .* applies, so this sets the dialog member that the pair points
    // to.
    for (const FieldPair<Dialog>& f : fields)
        dialog.*f.first = values.*f.second;
    // Has to block until the dialog is done, because applied and the fields are read straight
    // after it.
    run(dialog);
    // Leaves values untouched, including anything the user changed in the dialog before closing
    // it.
    if (!dialog.applied)
        return false;
    for (const FieldPair<Dialog>& f : fields)
        values.*f.second = dialog.*f.first;
    return true;
}

using DS = DeviceSettings;

} // namespace

void ConfigWindow::OnSlotsBtn0()
{
    // Reversal and sharpness travel to the dialog and back like the rest, but cardRecordFromPage
    // stores 0 and 4 whatever they hold.
    editInDialog<WindowBtn0>(this, dialogRunner, pageValues,
                             {{&WindowBtn0::reversalvalue, &DS::reversalvalue},
                              {&WindowBtn0::brightvalue, &DS::brightvalue},
                              {&WindowBtn0::sharpnessvalue, &DS::sharpnessvalue},
                              {&WindowBtn0::contrastvalue, &DS::contrastvalue}});
}

void ConfigWindow::OnSlotsBtn1()
{
    // None of these values has a row on the page, so the result is ignored and no repaint is asked
    // for.
    editInDialog<WindowBtn1>(this, dialogRunner, pageValues,
                             {{&WindowBtn1::evtoverwritevalue, &DS::evtoverwritevalue},
                              {&WindowBtn1::manuoverwritevalue, &DS::manuoverwritevalue},
                              {&WindowBtn1::motoverwritevalue, &DS::motoverwritevalue}});
}

void ConfigWindow::OnSlotsBtn2()
{
    // The level on the page and the detail pair describe the same setting.
    setShockPairFromLevel(pageValues);
    if (editInDialog<WindowBtn2>(this, dialogRunner, pageValues,
                                 {{&WindowBtn2::sensitivityvalue1, &DS::sensitivityvalue1},
                                  {&WindowBtn2::sensitivityvalue2, &DS::sensitivityvalue2}})) {
        // Brings the page's level in line with the edited pair: (8, 7) marks level 2, while (8, 5)
        // gives 0 and the row shows no mark. A later click elsewhere then leaves that pair alone,
        // since level 0 does not overwrite it.
        pageValues.sensitivityvalue = shockLevelFromPair(pageValues.sensitivityvalue1, pageValues.sensitivityvalue2);
        update();
    }
}

// The 0 is raised to 1 just after an OK. On cancel the && stops early, and a 0 read from the card
// stays as it is.
void ConfigWindow::OnSlotsBtn3()
{
    // 0 is no timer position; the camera's shortest timer is 1.
    if (editInDialog<WindowBtn3>(this, dialogRunner, pageValues, {{&WindowBtn3::timeoffvalue, &DS::timeoffvalue}}) &&
        pageValues.timeoffvalue == 0)
        pageValues.timeoffvalue = 1;
}

void ConfigWindow::OnSlotsBtn4()
{
    // Reached while the supply class is not "24V", since loadData disables this button for such a
    // card.
    editInDialog<WindowBtn4>(this, dialogRunner, pageValues, {{&WindowBtn4::batteryvalue1, &DS::batteryvalue1}});
}

void ConfigWindow::OnSlotsBtn5()
{
    // The counterpart for the other voltage; its button is disabled for a "12V" card.
    editInDialog<WindowBtn5>(this, dialogRunner, pageValues, {{&WindowBtn5::batteryvalue2, &DS::batteryvalue2}});
}

void ConfigWindow::OnSlotsBtn6()
{
    // Like the other option buttons, this changes the working copy; the card gets the value when
    // OK is pressed on the page.
    editInDialog<WindowBtn6>(this, dialogRunner, pageValues, {{&WindowBtn6::securityvalue, &DS::securityvalue}});
}
