// The settings window on folders presented as removable cards: loading,
// preselection, the version boxes, page clicks through real mouse events,
// the option dialogs, and exactly what OK, Cancel and a lost card write.

#include "app/extra_text.h"
#include "app/preferences.h"
#include "app/safe_file_write.h"
#include "app/ui_text.h"
#include "fixtures/drives/fake_drives.h"
#include "fixtures/drives/hostile_entries.h"
#include "fixtures/drives/tmpfs_mount.h"
#include "fixtures/faults/write_faults.h"
#include "settings/card_files.h"
#include "settings/config_page.h"
#include "settings/config_window.h"
#include "settings/device_settings.h"
#include "settings/window_btn0.h"
#include "settings/window_btn1.h"
#include "settings/window_btn2.h"
#include "settings/window_btn3.h"
#include "settings/window_btn4.h"
#include "settings/window_btn5.h"
#include "settings/window_btn6.h"
#include "settings/window_btn7.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDirIterator>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

using Snapshot = FolderContents;

// Taken before and after an action, two snapshots compare equal only if no entry was added,
// removed or altered. Keys are paths relative to the folder, and a folder's own entry has "<dir>"
// as its content, as the expected map in okWritesCardFilesExactly() spells out.
Snapshot snapshot(const QString& folder)
{
    return folderContents(folder);
}

// The whole folder around the preferences file, not just the file, so that a comparison also shows
// a stray temporary left beside it.
QString configFolder()
{
    return QFileInfo(preferencesFilePath()).absolutePath();
}

void clearPreferences()
{
    // The result is ignored on purpose: remove() returns false when no preferences file exists
    // yet, which is a normal state to start from.
    QFile::remove(preferencesFilePath());
}

// A card with version.txt and value files; `values` are key -> byte.
void writeCard(const QString& root, const QByteArray& version, const QMap<QString, int>& values = {})
{
    // A null version skips the file, so a second call on the same card changes values and leaves
    // an existing version.txt as it was; cardValuesOnThePage() relies on this. The QVERIFYs here
    // return from this helper alone: a failed write marks the test as failed, but the calling test
    // goes on.
    if (!version.isNull())
        QVERIFY(writeBytes(root + "/update/version.txt", version));
    // Each value becomes one raw byte, not text. The mask keeps values above 127 intact whatever
    // the sign of char: batteryvalue2 = 240 is stored as the single byte 0xF0 in
    // setting/setbatteryvalue2.dat.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        QVERIFY(writeBytes(root + "/setting/set" + it.key() + ".dat", QByteArray(1, char(it.value() & 0xFF))));
}

// Finds a descendant by object name and type together. Asking for a base class such as
// QAbstractButton matches whatever button class the window really uses. On a mismatch the result
// is null, and the callers use it without a check, so the warning is what names the wanted child.
template <typename T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QLatin1String(name));
    if (!c)
        qWarning("no child %s", name);
    return c;
}

// The coordinates are relative to the window, and the event goes straight to the window itself,
// not to a child lying at that point. No shown window is needed: some tests click before or
// without show().
void clickPage(QWidget* w, int x, int y)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
}

// True when the painted page differs from the bare background picture inside
// `box`: a mark (or anything) is drawn there.
bool hasHangulOrLatinOnly(const QString& text)
{
    // U+AC00 to U+D7A3 is the block of Hangul syllables, so ASCII and Korean text pass while a
    // single Cyrillic letter makes the result false. Empty text passes too, because all_of() is
    // true for an empty range.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x80 || (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3);
    });
}

// Renders the window, then builds the bare background at the same size and compares the two inside
// the box. One differing pixel is enough, and child widgets count as well because grab() paints
// them. The box is in image pixels, which equal widget coordinates at a device pixel ratio of 1.
bool drawnOver(ConfigWindow& w, const QRect& box)
{
    const QImage page = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both images must have the same format and size, or the comparison would differ for reasons
    // unrelated to marks. The solid fill gives every pixel a defined value before the picture is
    // drawn, since a new QImage starts uninitialised.
    QImage bare(page.size(), QImage::Format_RGB32);
    bare.fill(QColor(9, 9, 9));
    {
        // The inner scope ends the painter before the image is read; copying an image that a
        // painter still holds open is not reliable.
        QPainter p(&bare);
        p.drawPixmap(bare.rect(), QPixmap(":/gfx_r/2012/setting_bg.png"));
    }
    return page.copy(box) != bare.copy(box);
}

// Answers every dialog the window runs with `answer` and remembers the kinds.
struct DialogScript {
    // Class names in the order the dialogs were run, so a test can check both the kind and the
    // number of dialogs. An empty list means that no dialog was opened.
    QStringList seen;
    // Stands in for the user: it may check what the dialog was given, change its fields and set
    // its applied flag. The default leaves the dialog as the window prepared it, which suits tests
    // that only look at the kinds seen.
    std::function<void(QDialog&)> answer = [](QDialog&) {};
    // Replaces the window's dialog runner, so nothing is shown and no nested event loop starts.
    // The runner holds pointers to this script and the window, so the script must stay alive and
    // in place for as long as the window may open a dialog.
    void attach(ConfigWindow& w)
    {
        w.setDialogRunner([this, &w](QDialog& d) {
            seen << QString::fromLatin1(d.metaObject()->className());
            // QCOMPARE returns from the lambda when it fails, so a dialog with the wrong parent is
            // recorded in seen but never answered.
            QCOMPARE(d.parentWidget(), &w);
            answer(d);
        });
    }
};

} // namespace

class TestConfigWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsDrivesAndPreselectsCard();
    void versionBoxes_data();
    void versionBoxes();
    void anotherCardReplacesBoxesAndValues();
    void cardValuesOnThePage();
    void clockCheckSwitchesEditors();
    void partitionAsksThroughWarning_data();
    void partitionAsksThroughWarning();
    void optionDialogsHandOver_data();
    void optionDialogsHandOver();
    void optionDialogRunsModally();
    void optionDialogsOpenCentred();
    void disabledControlsLookDisabled();
    void okWritesCardFilesExactly();
    void okWritesClockOnlyWhenChecked();
    void clockRunsUntilEdited();
    void okWritesPreferencesAndRefreshesTexts();
    void titleFitsBesideDriveCaption_data();
    void titleFitsBesideDriveCaption();
    void everyTextFitsItsBox_data();
    void everyTextFitsItsBox();
    void storedPreferencesPreselect_data();
    void storedPreferencesPreselect();
    void cancelLeavesEverything();
    void lostCard_data();
    void lostCard();
    void faultyCard_data();
    void faultyCard();
    void hostileCard();
    void noDrives();
    void driveBoxFollowsCards();

private:
    // Owned through a pointer so that init() can give each test and data row a new set of drives,
    // and cleanup() can remove it before the next one starts.
    std::unique_ptr<FakeDrives> drives;
};

// Qt Test calls this before each test function and again before each of its data rows, so rows
// cannot influence one another through drives or stored preferences.
void TestConfigWindow::init()
{
    drives = std::make_unique<FakeDrives>();
    clearPreferences();
    // The language is state of the whole process. A test that ends in another language, or stops
    // at a failed check before setting English back, would otherwise pass it on to the next one.
    setCurrentLanguage(QStringLiteral("en"));
}

void TestConfigWindow::cleanup()
{
    // Runs after the test function has returned, when its windows, being local variables, are
    // already gone. A window therefore never outlives the drives it was opened on.
    drives.reset();
}

void TestConfigWindow::listsDrivesAndPreselectsCard()
{
    const QString stick = drives->add("e_stick", "STICK");
    const QString card = drives->add("f_card", "SDCARD");
    writeCard(card, "QB731AB 1.02.03 0.15 12V\n", {{"resolutionvalue", 2}});
    drives->install();

    ConfigWindow w;
    auto* box = child<QComboBox>(&w, "driveBox");
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("STICK (%1)").arg(stick));
    QCOMPARE(box->itemText(1), QStringLiteral("SDCARD (%1)").arg(card));
    // Both drives are listed, but only the second carries camera files. Index 1 therefore shows
    // that the choice goes by what is on the card and not by taking the first entry.
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(w.settingFolderPath(), card + "/setting");
    QCOMPARE(w.updateFolderPath(), card + "/update");
    QCOMPARE(w.values().resolutionvalue, 2);
    QCOMPARE(child<QComboBox>(&w, "firmwareBox")->currentText(), QStringLiteral("1.02.03"));
    QCOMPARE(child<QComboBox>(&w, "microBox")->currentText(), QStringLiteral("0.15"));
    QCOMPARE(w.windowTitle(), QStringLiteral("QB731 Setting"));
    QCOMPARE(w.size(), QSize(554, 730));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);

    // The stick loads as defaults: empty version boxes, both cut-offs on.
    box->setCurrentIndex(0);
    QCOMPARE(child<QComboBox>(&w, "firmwareBox")->count(), 0);
    QCOMPARE(child<QComboBox>(&w, "microBox")->count(), 0);
    QVERIFY(child<QAbstractButton>(&w, "option4")->isEnabled());
    QVERIFY(child<QAbstractButton>(&w, "option5")->isEnabled());
    QCOMPARE(w.values().resolutionvalue, 3);
}

// The last two columns are the expected enabled state of option4 and option5. A class of 12V or
// 24V switches off the button of the other voltage; where the class is absent or not recognised,
// both stay on.
void TestConfigWindow::versionBoxes_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<QString>("micro");
    QTest::addColumn<bool>("cutOff12");
    QTest::addColumn<bool>("cutOff24");
    QTest::newRow("12V") << QByteArray("QB731AB 1.02 0.15 12V") << "1.02" << "0.15" << true << false;
    QTest::newRow("24V") << QByteArray("QB731AB 1.02 0.15 24V\r\n") << "1.02" << "0.15" << false << true;
    QTest::newRow("three fields") << QByteArray("QB731AB 1.02 0.15") << "1.02" << "0.15" << true << true;
    // The class is matched with its case: "24v" is not "24V", so neither button is switched off.
    QTest::newRow("other class") << QByteArray("QB731AB 1.02 0.15 24v") << "1.02" << "0.15" << true << true;
    // Two spaces in a row enclose an empty field. The line splits into "QB731AB", "", "0.15" and
    // "24V", so the firmware is empty and the later fields keep their places. Dropping empty parts
    // would move 0.15 into the firmware box.
    QTest::newRow("empty field kept") << QByteArray("QB731AB  0.15 24V") << "" << "0.15" << false << true;
    QTest::newRow("model only") << QByteArray("QB731AB") << "" << "" << true << true;
}

void TestConfigWindow::versionBoxes()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, firmware);
    QFETCH(QString, micro);
    QFETCH(bool, cutOff12);
    QFETCH(bool, cutOff24);
    writeCard(drives->add("card", "CARD"), version);
    drives->install();

    ConfigWindow w;
    // currentText() is empty both for a box without entries and for one holding an empty entry, so
    // the rows that expect "" do not tell these two apart.
    QCOMPARE(child<QComboBox>(&w, "firmwareBox")->currentText(), firmware);
    QCOMPARE(child<QComboBox>(&w, "microBox")->currentText(), micro);
    QCOMPARE(child<QAbstractButton>(&w, "option4")->isEnabled(), cutOff12);
    QCOMPARE(child<QAbstractButton>(&w, "option5")->isEnabled(), cutOff24);
}

// Gives the cards different versions, voltages and values, so that anything left over from the
// first one loaded shows up after the switch. The edit in between takes resolution to 3, a value
// that neither card holds.
void TestConfigWindow::anotherCardReplacesBoxesAndValues()
{
    const QString a = drives->add("a", "A");
    const QString b = drives->add("b", "B");
    writeCard(a, "QB731AB 1.00 0.10 24V", {{"resolutionvalue", 1}, {"partitionvalue", 3}});
    writeCard(b, "QB731AB 2.00 0.20 12V", {{"resolutionvalue", 2}, {"partitionvalue", 2}});
    drives->install();

    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* box = child<QComboBox>(&w, "driveBox");
    QCOMPARE(box->currentIndex(), 1);   // both qualify: the last one wins
    QCOMPARE(w.values().resolutionvalue, 2);
    // The three resolution marks lie at x 219, 315 and 411 for the values 1, 2 and 3. Looking at
    // the pixels as well as at values() shows that the page was repainted and not merely that the
    // data changed.
    QVERIFY(drawnOver(w, QRect(315, 67, 14, 14)));   // HD
    QVERIFY(!drawnOver(w, QRect(219, 67, 14, 14)));  // VGA dot only

    clickPage(&w, 400, 70);   // Full-HD: an edit that the next load drops
    QCOMPARE(w.values().resolutionvalue, 3);
    box->setCurrentIndex(0);
    QCOMPARE(child<QComboBox>(&w, "firmwareBox")->currentText(), QStringLiteral("1.00"));
    QCOMPARE(child<QComboBox>(&w, "microBox")->currentText(), QStringLiteral("0.10"));
    // One entry and not two: loading a card replaces the version in the box and does not append to
    // it.
    QCOMPARE(child<QComboBox>(&w, "firmwareBox")->count(), 1);
    QVERIFY(!child<QAbstractButton>(&w, "option4")->isEnabled());
    QVERIFY(child<QAbstractButton>(&w, "option5")->isEnabled());
    QCOMPARE(w.values().resolutionvalue, 1);
    QCOMPARE(w.values().partitionvalue, 3);
    QVERIFY(drawnOver(w, QRect(219, 67, 14, 14)));
    QVERIFY(!drawnOver(w, QRect(315, 67, 14, 14)));
    // The third position held the mark of the dropped edit, so it has to be bare again as well.
    QVERIFY(!drawnOver(w, QRect(411, 67, 14, 14)));
    QVERIFY(drawnOver(w, QRect(411, 559, 14, 14)));   // partition C
}

void TestConfigWindow::cardValuesOnThePage()
{
    const QString card = drives->add("card", "CARD");
    // Muted with a speaker level; a stale level 3 beside the pair (8, 7).
    writeCard(card, "QB731AB 1.02 0.15 12V",
              {{"speakervalue", 3}, {"mutevalue", 1}, {"sensitivityvalue", 3}, {"sensitivityvalue1", 8},
               {"sensitivityvalue2", 7}});
    drives->install();
    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Mute wins over the stored level: speakervalue 3 with mutevalue 1 is held as 0, the "Off"
    // option of the voice volume row.
    QCOMPARE(w.values().speakervalue, 0);
    // The level comes from the pair of sensitivity bytes, not from the stored level: (8, 7) gives
    // 2 although the file says 3. Elsewhere in these tests (6, 5) gives 1 and (10, 9) gives 3.
    QCOMPARE(w.values().sensitivityvalue, 2);
    QVERIFY(drawnOver(w, QRect(219, 200, 14, 14)));   // volume "Off"
    QVERIFY(!drawnOver(w, QRect(365, 200, 14, 14)));
    QVERIFY(drawnOver(w, QRect(315, 377, 14, 14)));   // shock "보통"

    // (9, 9) is no level: no shock mark at all, and OK writes level 0.
    writeCard(card, QByteArray(), {{"sensitivityvalue1", 9}, {"sensitivityvalue2", 9}});
    // Choosing the index that is already current emits no change signal in Qt, so the card would
    // not be loaded again. Going through -1 first forces a new load of the same card with its
    // altered files.
    child<QComboBox>(&w, "driveBox")->setCurrentIndex(-1);
    child<QComboBox>(&w, "driveBox")->setCurrentIndex(0);
    QCOMPARE(w.values().sensitivityvalue, 0);
    for (int x : {219, 315, 411})
        QVERIFY(!drawnOver(w, QRect(x, 377, 14, 14)));
    w.OnSlotsOK();
    QCOMPARE(readBytes(card + "/setting/setsensitivityvalue.dat"), QByteArray(1, '\0'));
    // The unmatched pair is kept as it was read. Only the derived level falls to 0, so saving does
    // not replace the two sensitivity bytes with a made-up pair.
    QCOMPARE(readBytes(card + "/setting/setsensitivityvalue1.dat"), QByteArray(1, '\x09'));
}

// The check mark, the clock editor and the get-time button have to change together with
// clockRequested. They are checked off, on and off again, and once more after a card has been
// loaded while the request was on.
void TestConfigWindow::clockCheckSwitchesEditors()
{
    const QString a = drives->add("a", "A");
    writeCard(a, "QB731AB 1.02 0.15 12V");
    drives->install();
    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* clock = child<QDateTimeEdit>(&w, "dateTime");
    auto* getTime = child<QAbstractButton>(&w, "getTime");
    QCOMPARE(clock->displayFormat(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QVERIFY(!clock->isEnabled());
    QVERIFY(!getTime->isEnabled());
    QVERIFY(!drawnOver(w, QRect(135, 256, 16, 15)));

    clickPage(&w, 140, 262);
    QVERIFY(w.values().clockRequested);
    QVERIFY(clock->isEnabled());
    QVERIFY(getTime->isEnabled());
    QVERIFY(drawnOver(w, QRect(135, 256, 16, 15)));

    clickPage(&w, 140, 262);
    QVERIFY(!w.values().clockRequested);
    QVERIFY(!clock->isEnabled());
    QVERIFY(!getTime->isEnabled());
    QVERIFY(!drawnOver(w, QRect(135, 256, 16, 15)));

    // Loading a card switches the clock request off again.
    clickPage(&w, 140, 262);
    QVERIFY(clock->isEnabled());
    child<QComboBox>(&w, "driveBox")->setCurrentIndex(-1);
    child<QComboBox>(&w, "driveBox")->setCurrentIndex(0);
    QVERIFY(!w.values().clockRequested);
    QVERIFY(!clock->isEnabled());
    QVERIFY(!getTime->isEnabled());

    // The daylight-saving editors never come on.
    QVERIFY(!child<QDateTimeEdit>(&w, "dstStart")->isEnabled());
    QVERIFY(!child<QDateTimeEdit>(&w, "dstEnd")->isEnabled());
    QVERIFY(!child<QAbstractButton>(&w, "gmt")->isEnabled());
}

// The columns give the place of the click, the answer to the warning, how many dialogs must appear
// and the partition type afterwards. The type starts at 1 in each row.
void TestConfigWindow::partitionAsksThroughWarning_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("expected");
    QTest::newRow("B accepted") << 270 << true << 1 << 2;
    QTest::newRow("B refused") << 270 << false << 1 << 1;
    // Clicking the type that is already set asks nothing, hence no dialog, even though the script
    // would have accepted one.
    QTest::newRow("A again") << 200 << true << 0 << 1;
    // At x 427 the warning appears and is accepted, yet the type stays 1. The row pins down that
    // the area which asks reaches further right than the area which sets the type.
    QTest::newRow("C accepted in the last three pixels") << 427 << true << 1 << 1;
}

void TestConfigWindow::partitionAsksThroughWarning()
{
    QFETCH(int, x);
    QFETCH(bool, accept);
    QFETCH(int, asked);
    QFETCH(int, expected);
    drives->add("a", "A");
    drives->install();
    ConfigWindow w;
    DialogScript script;
    script.answer = [accept](QDialog& d) {
        auto* warning = qobject_cast<WindowBtn7*>(&d);
        QVERIFY(warning);
        // The window reads this flag once the dialog is done and takes the new type only when it
        // is set, so the test steers the outcome here and not through the dialog's result code.
        warning->applied = accept;
    };
    script.attach(w);
    QCOMPARE(w.values().partitionvalue, 1);
    clickPage(&w, x, 560);
    QCOMPARE(script.seen.size(), asked);
    QCOMPARE(w.values().partitionvalue, expected);
}

void TestConfigWindow::optionDialogsHandOver_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("kind");
    QTest::newRow("0 accepted") << 0 << true << "WindowBtn0";
    QTest::newRow("0 cancelled") << 0 << false << "WindowBtn0";
    QTest::newRow("1 accepted") << 1 << true << "WindowBtn1";
    QTest::newRow("2 accepted") << 2 << true << "WindowBtn2";
    QTest::newRow("2 cancelled") << 2 << false << "WindowBtn2";
    QTest::newRow("3 accepted") << 3 << true << "WindowBtn3";
    QTest::newRow("4 accepted") << 4 << true << "WindowBtn4";
    QTest::newRow("5 accepted") << 5 << true << "WindowBtn5";
    QTest::newRow("6 accepted") << 6 << true << "WindowBtn6";
    QTest::newRow("6 cancelled") << 6 << false << "WindowBtn6";
}

// Checks the exchange in both directions: the dialog must receive the window's current values, and
// the window must take over the changed ones only when applied is set. The script handles all the
// dialog kinds; the button in the data row decides which branch runs.
void TestConfigWindow::optionDialogsHandOver()
{
    QFETCH(int, button);
    QFETCH(bool, accept);
    QFETCH(QString, kind);
    const QString card = drives->add("a", "A");
    writeCard(card, "QB731AB 1.02 0.15", {{"brightvalue", 5}, {"contrastvalue", 2}, {"evtoverwritevalue", 0},
                                          {"sensitivityvalue1", 6}, {"sensitivityvalue2", 5},
                                          {"timeoffvalue", 3}, {"batteryvalue1", 118}, {"batteryvalue2", 240},
                                          {"securityvalue", 2}});
    drives->install();
    ConfigWindow w;
    const DeviceSettings before = w.values();
    QCOMPARE(before.sensitivityvalue, 1);

    // Each dialog sees the window's values and answers with its own.
    DialogScript script;
    script.answer = [accept](QDialog& d) {
        if (auto* x = qobject_cast<WindowBtn0*>(&d)) {
            QCOMPARE(x->brightvalue, 5);
            QCOMPARE(x->contrastvalue, 2);
            // The card holds no file for reversalvalue or sharpnessvalue, so the dialog has to
            // receive the defaults 0 and 4.
            QCOMPARE(x->reversalvalue, 0);
            QCOMPARE(x->sharpnessvalue, 4);
            x->brightvalue = 7;
            x->contrastvalue = 1;
            x->applied = accept;
        } else if (auto* x = qobject_cast<WindowBtn1*>(&d)) {
            QCOMPARE(x->evtoverwritevalue, 0);
            x->evtoverwritevalue = 1;
            x->motoverwritevalue = 0;
            x->applied = accept;
        } else if (auto* x = qobject_cast<WindowBtn2*>(&d)) {
            QCOMPARE(x->sensitivityvalue1, 6);
            QCOMPARE(x->sensitivityvalue2, 5);
            x->sensitivityvalue1 = 10;
            x->sensitivityvalue2 = 9;
            x->applied = accept;
        } else if (auto* x = qobject_cast<WindowBtn3*>(&d)) {
            QCOMPARE(x->timeoffvalue, 3);
            x->timeoffvalue = 0;   // stored as 1
            x->applied = accept;
        } else if (auto* x = qobject_cast<WindowBtn4*>(&d)) {
            QCOMPARE(x->batteryvalue1, 118);
            x->batteryvalue1 = 0;
            x->applied = accept;
        } else if (auto* x = qobject_cast<WindowBtn5*>(&d)) {
            QCOMPARE(x->batteryvalue2, 240);
            x->batteryvalue2 = 246;
            x->applied = accept;
        } else if (auto* x = qobject_cast<WindowBtn6*>(&d)) {
            QCOMPARE(x->securityvalue, 2);
            x->securityvalue = 3;
            x->applied = accept;
        }
    };
    script.attach(w);
    QTest::mouseClick(child<QAbstractButton>(&w, qPrintable(QStringLiteral("option%1").arg(button))),
                      Qt::LeftButton);
    QCOMPARE(script.seen, QStringList{kind});

    // Starts as a full copy, so a cancelled row expects no change at all, and an accepted row
    // expects a change only in the fields listed for its button.
    DeviceSettings expected = before;
    if (accept) {
        switch (button) {
        case 0: expected.brightvalue = 7; expected.contrastvalue = 1; break;
        case 1: expected.evtoverwritevalue = 1; expected.motoverwritevalue = 0; break;
        // The dialog changes only the pair, but the window has to derive the level again: (10, 9)
        // is level 3, up from level 1 for (6, 5).
        case 2: expected.sensitivityvalue1 = 10; expected.sensitivityvalue2 = 9; expected.sensitivityvalue = 3; break;
        case 3: expected.timeoffvalue = 1; break;
        case 4: expected.batteryvalue1 = 0; break;
        case 5: expected.batteryvalue2 = 246; break;
        case 6: expected.securityvalue = 3; break;
        }
    }
    // Compares each declared field, not just those the dialog handles, so a dialog that overwrites
    // a neighbouring value is caught. The key in the message names the field that differs.
    for (const DeviceSettings::Field& f : DeviceSettings::fields())
        QVERIFY2(w.values().value(f) == expected.value(f), f.key);
}

void TestConfigWindow::optionDialogRunsModally()
{
    drives->add("a", "A");
    drives->install();
    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The real runner: exec() until the dialog's own OK closes it.
    QString seen;
    // The timer has to be started before the call that opens the dialog, because that call does
    // not return until the dialog closes. The callback runs inside the dialog's own event loop,
    // where the dialog is the active modal widget.
    QTimer::singleShot(0, [&seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        seen = QString::fromLatin1(modal->metaObject()->className());
        auto* d = qobject_cast<WindowBtn3*>(modal);
        if (d)
            d->timeoffvalue = 6;
        QMetaObject::invokeMethod(modal, "OnSlotsOK");
    });
    w.OnSlotsBtn3();
    QCOMPARE(seen, QStringLiteral("WindowBtn3"));
    QCOMPARE(w.values().timeoffvalue, 6);

    // The partition warning for real: its close button keeps the type, OK takes it.
    for (const char* slot : {"OnSlotsCancel", "OnSlotsOK"}) {
        seen.clear();
        QTimer::singleShot(0, [&seen, slot] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                seen = QString::fromLatin1(modal->metaObject()->className());
                QMetaObject::invokeMethod(modal, slot);
            }
        });
        clickPage(&w, 270, 560);
        QCOMPARE(seen, QStringLiteral("WindowBtn7"));
        // Wrapping the name in a QByteArray compares the text; two const char pointers would be
        // compared by address.
        QCOMPARE(w.values().partitionvalue, slot == QByteArray("OnSlotsOK") ? 2 : 1);
    }
}

void TestConfigWindow::optionDialogsOpenCentred()
{
    drives->add("a", "A");
    drives->install();
    ConfigWindow w;
    // Places the window at a chosen spot, so that the dialogs are measured against the window's
    // real position and not against wherever it happened to open.
    w.move(230, 40);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList offCentre;
    // Opens one dialog, measures it from within its event loop and closes it through its cancel
    // slot. The callback may use references to local variables because open() blocks until the
    // dialog is gone. Results are collected, so a single run reports each dialog that is off.
    const auto runAndMeasure = [&](const std::function<void()>& open) {
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                const QPoint d = modal->geometry().center() - w.geometry().center();
                // Centres are whole pixels, so a window and a dialog of odd and even size can
                // differ by one without being misplaced. The sum of both distances may be 1: (1,
                // 0) passes, (1, 1) does not.
                if (d.manhattanLength() > 1)
                    offCentre << QStringLiteral("%1 off by %2,%3")
                                     .arg(QString::fromLatin1(modal->metaObject()->className()))
                                     .arg(d.x())
                                     .arg(d.y());
                QMetaObject::invokeMethod(modal, "OnSlotsCancel");
            } else {
                offCentre << QStringLiteral("no dialog");
            }
        });
        open();
    };
    for (const char* slot : {"OnSlotsBtn0", "OnSlotsBtn1", "OnSlotsBtn2", "OnSlotsBtn3", "OnSlotsBtn4", "OnSlotsBtn5",
                             "OnSlotsBtn6"})
        runAndMeasure([&w, slot] { QMetaObject::invokeMethod(&w, slot); });
    runAndMeasure([&w] { clickPage(&w, 270, 560); });   // the partition warning
    QVERIFY2(offCentre.isEmpty(), qPrintable(offCentre.join("; ")));
}

void TestConfigWindow::disabledControlsLookDisabled()
{
    // A 24 V camera: the 12 V cut-off is disabled, so are GMT and the
    // daylight-saving fields. Each must look different from its enabled self.
    writeCard(drives->add("a", "A"), "QB731AB 1.02 0.15 24V");
    drives->install();
    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Returns the highest grey value in the rendered widget, from 0 to 255. For light lettering on
    // a darker ground this is the brightness of the text, which is what should fade when the
    // control is disabled.
    const auto brightest = [](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = qMax(best, qGray(image.pixel(x, y)));
        return best;
    };
    for (const char* name : {"option4", "gmt"}) {
        auto* b = child<QAbstractButton>(&w, name);
        QVERIFY(!b->isEnabled());
        const int disabled = brightest(b);
        b->setEnabled(true);
        const int enabled = brightest(b);
        b->setEnabled(false);
        // The enabled look must be brighter by more than 60 steps: a disabled value of 120 needs
        // at least 181 when enabled. A difference too small to notice on the screen would
        // otherwise pass.
        QVERIFY2(disabled + 60 < enabled, qPrintable(QStringLiteral("%1: %2 vs %3").arg(name).arg(disabled).arg(enabled)));
    }
    // The daylight-saving fields look like the clock editor while it is off,
    // not like an editor that can be used.
    auto* clock = child<QDateTimeEdit>(&w, "dateTime");
    for (const char* name : {"dstStart", "dstEnd"}) {
        auto* e = child<QDateTimeEdit>(&w, name);
        QVERIFY(!e->isEnabled());
        // Each editor is sampled at half of its own width, so fields of different widths are
        // compared at corresponding places.
        QCOMPARE(e->grab().toImage().pixelColor(e->width() / 2, 2), clock->grab().toImage().pixelColor(clock->width() / 2, 2));
    }
    clickPage(&w, 140, 262);
    QVERIFY(clock->isEnabled());
    // The counterpart of the comparison above: once the clock is switched on its colour has to
    // move away from that of the disabled fields. Without this, editors that look the same in both
    // states would pass.
    QVERIFY(child<QDateTimeEdit>(&w, "dstStart")->grab().toImage().pixelColor(50, 2) !=
            clock->grab().toImage().pixelColor(50, 2));
}

void TestConfigWindow::okWritesCardFilesExactly()
{
    const QString card = drives->add("a", "A");
    writeCard(card, "QB731AB 1.02 0.15 24V",
              {{"batteryvalue2", 242}, {"batteryvalue1", 120}, {"speakervalue", 2}, {"hourvalue", 5},
               {"autoparkingvalue", 0}, {"reversalvalue", 1}, {"sharpnessvalue", 9}});
    // Resolution and quality exist only in this combined file, not as single files. That they come
    // out as 2 and 1 below shows that the window reads it, and the snapshot shows that saving
    // leaves it unchanged.
    QVERIFY(writeBytes(card + "/setting/setting.dat", "resolutionvalue:2\nqualityvalue:1\n"));
    drives->install();
    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    clickPage(&w, 170, 200);   // voice volume "Off"
    clickPage(&w, 270, 146);   // 24 frames per second
    clickPage(&w, 270, 170);   // sound recording off
    clickPage(&w, 370, 377);   // shock high: pair (10, 9)
    clickPage(&w, 170, 430);   // parking watch: shock
    clickPage(&w, 170, 456);   // motion low
    clickPage(&w, 270, 507);   // camera speed MPH
    QTest::mouseClick(child<QAbstractButton>(&w, "ok"), Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Accepted));

    // Declaration order: each file one byte.
    const QList<QPair<QString, int>> expected = {
        {"resolutionvalue", 2}, {"qualityvalue", 1}, {"framevalue", 2}, {"soundvalue", 0},
        {"speakervalue", 0}, {"hourvalue", 5}, {"sensitivityvalue", 3}, {"autoparkingvalue", 0},
        {"parkingvalue", 1}, {"motionvalue", 1}, {"timeoffvalue", 8}, {"batteryvalue1", 120},
        {"batteryvalue2", 242}, {"speedValue", 2}, {"partitionvalue", 1}, {"securityvalue", 1},
        {"reversalvalue", 0}, {"brightvalue", 4}, {"sharpnessvalue", 4}, {"contrastvalue", 4},
        {"evtoverwritevalue", 1}, {"manuoverwritevalue", 1}, {"motoverwritevalue", 1},
        {"sensitivityvalue1", 10}, {"sensitivityvalue2", 9}, {"mutevalue", 1}};
    // The complete expected card. reversalvalue 1 and sharpnessvalue 9 from the card are written
    // as 0 and 4, while hourvalue 5 and the two battery values come back as they were read. There
    // is no settime.dat, because no clock was requested, so such a file would count as an error.
    Snapshot want;
    want.insert("setting", "<dir>");
    want.insert("setting/setting.dat", "resolutionvalue:2\nqualityvalue:1\n");
    want.insert("update", "<dir>");
    want.insert("update/version.txt", "QB731AB 1.02 0.15 24V");
    for (const auto& e : expected)
        want.insert("setting/set" + e.first + ".dat", QByteArray(1, char(e.second & 0xFF)));
    const Snapshot got = snapshot(card);
    // The names are compared first, so a missing or extra file fails here with the lists shown;
    // the loop below can then compare contents entry by entry.
    QCOMPARE(got.keys(), want.keys());
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        QVERIFY2(got.value(it.key()) == it.value(), qPrintable(it.key()));
}

void TestConfigWindow::okWritesClockOnlyWhenChecked()
{
    const QString card = drives->add("a", "A");
    writeCard(card, "QB731AB 1.02 0.15 12V");
    drives->install();
    {
        // This window stays in its own block, so it is destroyed before the next one loads the
        // card. It saves with the clock unchecked, and settime.dat must not even be created.
        ConfigWindow w;
        w.OnSlotsOK();
        QVERIFY(!QFile::exists(card + "/setting/settime.dat"));
    }
    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    clickPage(&w, 140, 262);
    auto* clock = child<QDateTimeEdit>(&w, "dateTime");
    clock->setDateTime(QDateTime(QDate(2013, 3, 25), QTime(14, 5, 9)));
    w.OnSlotsOK();
    QCOMPARE(readBytes(card + "/setting/settime.dat"), QByteArray("2013-03-25-14-05-09"));

    // The get-time button takes the clock of now.
    ConfigWindow again;
    clickPage(&again, 140, 262);
    auto* clock2 = child<QDateTimeEdit>(&again, "dateTime");
    // An old date makes the button's effect visible. The five seconds allowed below cover the time
    // between the click and the check.
    clock2->setDateTime(QDateTime(QDate(2001, 1, 1), QTime(23, 0, 0)));
    QTest::mouseClick(child<QAbstractButton>(&again, "getTime"), Qt::LeftButton);
    QVERIFY(qAbs(clock2->dateTime().secsTo(QDateTime::currentDateTime())) < 5);
    // An edit made after the button was used must win over the time the button put in.
    clock2->setDateTime(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    again.OnSlotsOK();
    QCOMPARE(readBytes(card + "/setting/settime.dat"), QByteArray("2024-12-31-23-59-58"));
}

void TestConfigWindow::clockRunsUntilEdited()
{
    const QString card = drives->add("a", "A");
    writeCard(card, "QB731AB 1.02 0.15 12V");
    drives->install();
    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    clickPage(&w, 140, 262);
    auto* clock = child<QDateTimeEdit>(&w, "dateTime");
    const QDateTime opened = clock->dateTime();
    // The editor shows whole seconds, so a running clock moves on after about one second. The
    // macro keeps the event loop going while it waits, which the clock needs in order to advance.
    QTRY_VERIFY_WITH_TIMEOUT(clock->dateTime() > opened, 3000);

    // Left alone, the clock written is the one of OK.
    QTest::qWait(1100);
    // The file holds whole seconds, so the written time may lie up to 999 ms before the moment of
    // saving. Saved at 12:00:05.400 the file says 12:00:05, and the lower bound is 12:00:04.401,
    // which it passes.
    const QDateTime beforeOk = QDateTime::currentDateTime().addMSecs(-999);
    w.OnSlotsOK();
    const QDateTime written = QDateTime::fromString(QString::fromLatin1(readBytes(card + "/setting/settime.dat")),
                                                    QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    QVERIFY2(written >= beforeOk && written <= QDateTime::currentDateTime(), qPrintable(written.toString()));
    QVERIFY(written >= opened.addSecs(1));

    // Set by the user, with a key in the focused editor: written as set, and
    // the editor no longer runs.
    ConfigWindow typed;
    typed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&typed));
    clickPage(&typed, 140, 262);
    auto* clock2 = child<QDateTimeEdit>(&typed, "dateTime");
    QTest::mouseClick(clock2, Qt::LeftButton, Qt::NoModifier, QPoint(12, 9));   // the year
    // Focus may arrive only after further events have been handled, so it is waited for; a key
    // sent too early would not reach the editor.
    QTRY_VERIFY(clock2->hasFocus());
    const int year = clock2->date().year();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(clock2->date().year(), year + 1);
    const QDateTime asTyped = clock2->dateTime();
    // Longer than one second, so an editor that was still running would show a different time by
    // now.
    QTest::qWait(1200);
    QCOMPARE(clock2->dateTime(), asTyped);
    typed.OnSlotsOK();
    QCOMPARE(QString::fromLatin1(readBytes(card + "/setting/settime.dat")),
             asTyped.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss")));
}

// Saves twice from the same window: first with Russian and miles per hour, then with the unit set
// back to km/h. In between it checks the stored preferences, the language of the process and the
// texts already on the screen, which have to change without opening the window anew.
void TestConfigWindow::okWritesPreferencesAndRefreshesTexts()
{
    drives->add("a", "A");
    drives->install();
    ConfigWindow w;
    w.speedUnit = SpeedUnit::Mph;   // as the viewer hands it over
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(drawnOver(w, QRect(315, 669, 14, 14)));   // MPH marked
    QVERIFY(!drawnOver(w, QRect(219, 669, 14, 14)));
    auto* language = child<QComboBox>(&w, "languageBox");
    QCOMPARE(language->count(), 5);
    // Each language under its own name too.
    QCOMPARE(language->itemText(4), QString::fromUtf8("Spanish (Español)"));
    QCOMPARE(language->itemText(3), QString::fromUtf8("Chinese (简体中文)"));
    // The open list shows the names whole, though the box is narrower.
    const auto listFits = [language] {
        for (int i = 0; i < language->count(); ++i)
            if (language->view()->fontMetrics().horizontalAdvance(language->itemText(i)) > language->view()->minimumWidth() - 8)
                return false;
        return true;
    };
    QVERIFY(listFits());
    language->setCurrentIndex(2);
    w.OnSlotsOK();

    QString stored;
    QVERIFY(readLanguage(stored));
    QCOMPARE(stored, QStringLiteral("ru"));
    QVERIFY(readSpeedUnit(stored));
    QCOMPARE(stored, QStringLiteral("mph"));
    QCOMPARE(currentLanguage(), QStringLiteral("ru"));
    QCOMPARE(child<QLabel>(&w, "title")->text(), QStringLiteral("Параметры"));
    QCOMPARE(child<QAbstractButton>(&w, "getTime")->text(), QStringLiteral("Текущее время"));
    QCOMPARE(child<QAbstractButton>(&w, "ok")->text(), QStringLiteral("ОК"));
    QCOMPARE(child<QAbstractButton>(&w, "cancel")->text(), QStringLiteral("Отмена"));
    QCOMPARE(language->itemText(0), QString::fromUtf8("Корейский (한국어)"));
    QCOMPARE(language->itemText(2), QStringLiteral("Русский"));
    QVERIFY(listFits());
    QCOMPARE(language->currentIndex(), 2);
    // The page's rows speak Russian too: the sensitivities, and the voice
    // volume's "off".
    int count = 0;
    const PageRow* rows = pageRows(&count);
    QStringList captions, voiceVolume;
    for (int i = 0; i < count; ++i) {
        captions << rows[i].caption.text();
        // The row is recognised by the address of its geometry, which stays the same in each
        // language, while its caption does not. Comparing with a list of one entry below also
        // proves that exactly one row matched.
        if (rows[i].geometry == &art::PageRowSpeaker)
            voiceVolume << rows[i].names[0].text();
    }
    QVERIFY(captions.contains(QStringLiteral("Чувствит. к удару")));
    QVERIFY(captions.contains(QStringLiteral("Чувствит. к движению")));
    QCOMPARE(voiceVolume, QStringList{QStringLiteral("Выкл")});

    // Viewer speed unit back to km/h by its row.
    clickPage(&w, 230, 675);
    QCOMPARE(w.speedUnit, SpeedUnit::Kmh);
    w.OnSlotsOK();
    QVERIFY(readSpeedUnit(stored));
    QCOMPARE(stored, QStringLiteral("km"));
}

void TestConfigWindow::titleFitsBesideDriveCaption_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("kr") << 0;
    QTest::newRow("en") << 1;
    QTest::newRow("ru") << 2;
    QTest::newRow("ch") << 3;
    QTest::newRow("es") << 4;
}

void TestConfigWindow::titleFitsBesideDriveCaption()
{
    QFETCH(int, language);
    drives->install();
    ConfigWindow w;
    DialogScript script;   // no card: OK says so
    script.attach(w);
    child<QComboBox>(&w, "languageBox")->setCurrentIndex(language);
    // OK is what applies the chosen language and refreshes the title, so it has to come before the
    // measuring. Choosing an entry in the box alone does not switch the language.
    w.OnSlotsOK();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The drive caption is painted right-aligned up to x 158 in the page font.
    const int captionLeft = 158 - QFontMetrics(w.font()).horizontalAdvance(extraText(ExtraText::CardDrive));
    auto* title = child<QLabel>(&w, "title");
    QVERIFY(!title->text().isEmpty());
    QVERIFY(title->x() + QFontMetrics(title->font()).horizontalAdvance(title->text()) < captionLeft);
    QVERIFY(title->font().pointSize() >= 7);
    if (language == 0)
        QCOMPARE(title->font().pointSize(), 11);   // "설정" has room at full size
}

void TestConfigWindow::everyTextFitsItsBox_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("kr") << "kr";
    QTest::newRow("en") << "en";
    QTest::newRow("ru") << "ru";
    QTest::newRow("ch") << "ch";
    QTest::newRow("es") << "es";
}

void TestConfigWindow::everyTextFitsItsBox()
{
    // Every text of the page, its buttons and its dialogs, in the font it is
    // drawn with: page texts may be set down to 7 pt, nothing may be cut.
    QFETCH(QString, language);
    setCurrentLanguage(language);
    drives->install();
    ConfigWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList misfits;
    // Measures line by line, since a line break starts a new line with the full width. Misfits are
    // collected with their place, text and sizes instead of stopping at the first, so one run
    // lists the texts to shorten in that language.
    const auto check = [&misfits](const QFont& font, const QString& text, int width, const QString& where) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            // As the page draws it: elided where it does not fit.
            const QString whole = line.trimmed();
            if (QFontMetrics(font).horizontalAdvance(whole) > width
                || QFontMetrics(font).elidedText(whole, Qt::ElideRight, width) != whole)
                misfits << QStringLiteral("%1 \"%2\" (%3 pt, %4 > %5)")
                               .arg(where, line)
                               .arg(font.pointSize())
                               .arg(QFontMetrics(font).horizontalAdvance(line.trimmed()))
                               .arg(width);
        }
    };
    QFont smallest = w.font();
    smallest.setPointSize(7);
    int count = 0;
    const PageText* texts = pageFixedTexts(&count);
    for (int i = 0; i < count; ++i)
        check(smallest, texts[i].text.text(), texts[i].box.w, QStringLiteral("page"));
    const PageRow* rows = pageRows(&count);
    for (int i = 0; i < count; ++i) {
        check(smallest, rows[i].caption.text(), PageCaptionRight - art::PageCaptionX, QStringLiteral("caption"));
        for (int k = 0; k < rows[i].geometry->count; ++k)
            check(smallest, rows[i].names[k].text(), pageNameBox(rows[i], k).w, QStringLiteral("option"));
    }
    for (int i = 0; i < 7; ++i) {
        auto* b = child<QAbstractButton>(&w, qPrintable(QStringLiteral("option%1").arg(i)));
        check(b->font(), b->text(), b->width() - 4, QStringLiteral("button"));
    }
    // The dialogs have the window as parent and this vector as owner. Declared after the window,
    // the vector is destroyed first, and each dialog leaves its parent's list as it goes. In the
    // opposite order the window would delete them first and the vector a second time.
    std::vector<std::unique_ptr<OptionDialog>> dialogs;
    dialogs.emplace_back(new WindowBtn0(&w));
    dialogs.emplace_back(new WindowBtn1(&w));
    dialogs.emplace_back(new WindowBtn2(&w));
    dialogs.emplace_back(new WindowBtn3(&w));
    dialogs.emplace_back(new WindowBtn4(&w));
    dialogs.emplace_back(new WindowBtn5(&w));
    dialogs.emplace_back(new WindowBtn6(&w));
    auto* warning = new WindowBtn7(&w);
    dialogs.emplace_back(warning);
    for (const auto& d : dialogs) {
        // These dialogs are never shown, and Qt applies style sheet fonts only when a widget is
        // polished. Without this call the measuring could use a font that the user never sees.
        d->ensurePolished();
        const QString where = QString::fromLatin1(d->metaObject()->className());
        for (const OptionDialog::Text& t : d->paintedTexts()) {
            // The dialog's edge cuts what runs past it.
            const int right = qMin(t.box.x() + t.box.width(), d->width());
            check(d->font(), t.text, right - t.box.x(), where);
        }
        QLabel* title = d->titleLabel();
        title->ensurePolished();
        check(title->font(), title->text(), title->width(), where + " title");
    }
    for (QLabel* label : {warning->messageLabel(), warning->cautionLabel()}) {
        label->ensurePolished();
        check(label->font(), label->text(), label->width(), QStringLiteral("warning"));
    }
    auto* note = child<QLabel>(&w, "cardNote");
    note->ensurePolished();
    // The text is taken from the table and not from the label, because no card has been removed
    // here and the note would not be showing it.
    check(note->font(), extraText(ExtraText::CardRemovedNote), note->width(), QStringLiteral("card note"));
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
}

// speedUnit is given as 1 for km/h and 2 for mph, which storedPreferencesPreselect() turns into
// the enum. An empty unit means that none is stored, and km/h is expected then.
void TestConfigWindow::storedPreferencesPreselect_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("speedUnit");
    QTest::newRow("kr km") << "kr" << "km" << 0 << 1;
    QTest::newRow("en mph") << "en" << "mph" << 1 << 2;
    // The stored unit is compared with its case: "KM" is not "km" and therefore selects mph.
    QTest::newRow("ru KM") << "ru" << "KM" << 2 << 2;
    QTest::newRow("ch") << "ch" << "" << 3 << 1;
    QTest::newRow("es") << "es" << "km" << 4 << 1;
    // A language code that the box does not offer falls back to index 1, English.
    QTest::newRow("unknown") << "de" << "" << 1 << 1;
}

void TestConfigWindow::storedPreferencesPreselect()
{
    QFETCH(QString, language);
    QFETCH(QString, unit);
    QFETCH(int, index);
    QFETCH(int, speedUnit);
    writeLanguage(language);
    if (!unit.isEmpty())
        writeSpeedUnit(unit);
    drives->install();
    ConfigWindow w;
    QCOMPARE(child<QComboBox>(&w, "languageBox")->currentIndex(), index);
    QCOMPARE(w.speedUnit, speedUnit == 1 ? SpeedUnit::Kmh : SpeedUnit::Mph);
}

// Changes something in each area (page rows, clock, partition, an option dialog, viewer unit,
// language) and leaves by each of the two buttons that discard. The second pass opens a new window
// on the same card, which must still be as it was at the start.
void TestConfigWindow::cancelLeavesEverything()
{
    const QString card = drives->add("a", "A");
    writeCard(card, "QB731AB 1.02 0.15 12V", {{"resolutionvalue", 2}, {"brightvalue", 3}});
    drives->install();
    writeLanguage("kr");
    writeSpeedUnit("km");
    // Taken after the preferences are written, so that the comparison covers an existing file with
    // known content and not just its absence.
    const Snapshot cardBefore = snapshot(card);
    const Snapshot prefsBefore = snapshot(configFolder());

    for (const char* button : {"cancel", "exit"}) {
        ConfigWindow w;
        DialogScript script;
        script.answer = [](QDialog& d) {
            if (auto* x = qobject_cast<WindowBtn0*>(&d)) {
                x->brightvalue = 7;
                x->applied = true;
            }
            if (auto* x = qobject_cast<WindowBtn7*>(&d))
                x->applied = true;
        };
        script.attach(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        clickPage(&w, 170, 70);
        clickPage(&w, 170, 200);
        clickPage(&w, 140, 262);
        clickPage(&w, 270, 560);   // partition B, confirmed
        clickPage(&w, 320, 675);
        QTest::mouseClick(child<QAbstractButton>(&w, "option0"), Qt::LeftButton);
        child<QComboBox>(&w, "languageBox")->setCurrentIndex(2);
        // Proves that the edits did reach the window. If the clicks had missed, finding the card
        // unchanged afterwards would show nothing.
        QCOMPARE(w.values().partitionvalue, 2);
        QCOMPARE(w.values().brightvalue, 7);
        QTest::mouseClick(child<QAbstractButton>(&w, button), Qt::LeftButton);
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(!w.isVisible());
        QCOMPARE(snapshot(card), cardBefore);
        QCOMPARE(snapshot(configFolder()), prefsBefore);
        // Neither the stored "kr" nor the Russian entry chosen in the box has taken effect: the
        // language of the process is still the one set by init().
        QCOMPARE(currentLanguage(), QStringLiteral("en"));
    }
}

void TestConfigWindow::lostCard_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("taken out") << "removed";
    QTest::newRow("static mount point left behind") << "unmounted";
    QTest::newRow("settings folder turned into a file") << "folder is a file";
}

// The card becomes unusable between loading and saving. Whatever the cause, OK must show exactly
// one message, leave the media folder as it was and still store the preferences, which do not live
// on the card.
void TestConfigWindow::lostCard()
{
    QFETCH(QString, how);
    const QString card = drives->add("a", "A");
    writeCard(card, "QB731AB 1.02 0.15 12V", {{"resolutionvalue", 2}});
    drives->install();
    ConfigWindow w;
    QCOMPARE(w.values().resolutionvalue, 2);
    clickPage(&w, 140, 262);   // with a clock request too

    if (how == "removed") {
        QVERIFY(QDir(card).removeRecursively());
        QVERIFY(drives->unmount(card));
    } else if (how == "unmounted") {
        // The folder and its files stay; it is no longer a mount point. OK
        // comes before the window heard of it: the check is at writing.
        QVERIFY(drives->unmount(card));
    } else {
        // The settings folder turns into a plain file: every path below it
        // has a regular file as its parent, which stops root as well.
        QVERIFY(QDir(card + "/setting").removeRecursively());
        QVERIFY(writeBytes(card + "/setting", "not a folder"));
    }
    // Taken after the card was damaged, so the comparison concerns only what OK does. It covers
    // the folder above the card too, which would show a mount folder created again by a save.
    const Snapshot mediaBefore = snapshot(drives->path("media"));

    // The real runner: whatever modal window comes is read and closed.
    QStringList seen;
    // An interval of 0 fires on each round of the event loop, including the nested one of a
    // message box. It therefore reads and closes the box that would otherwise block OnSlotsOK()
    // forever.
    QTimer watchdog;
    connect(&watchdog, &QTimer::timeout, [&seen] {
        if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen << m->windowTitle() + "|" + m->text();
            m->close();
        }
    });
    watchdog.start(0);
    w.OnSlotsOK();
    // Gives a box opened without blocking a chance to be seen and counted before the timer stops.
    QCoreApplication::processEvents();
    watchdog.stop();

    const QString told = how == "folder is a file"
        ? extraText(ExtraText::CardSaveNothingWritten).arg(card, "setting", writeErrorText(ENOTDIR))
        : extraText(ExtraText::CardRemovedNothingWritten).arg(card);
    QCOMPARE(seen, QStringList{"QB731 Setting|" + told});
    QCOMPARE(snapshot(drives->path("media")), mediaBefore);
    QString stored;
    QVERIFY(readLanguage(stored));
    // init() removed the preferences, so these values can only come from this OK.
    QCOMPARE(stored, QStringLiteral("en"));
    QVERIFY(readSpeedUnit(stored));
    QCOMPARE(stored, QStringLiteral("km"));
}

void TestConfigWindow::faultyCard_data()
{
    // How the card fails: for real on a small tmpfs where the test may mount
    // one, and the same faults injected at the step the card would fail.
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("step");   // the injected step; -1 for a real fault
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("at"); // the file it fails on
    using Step = SafeFileWrite::Step;
    QTest::newRow("full (tmpfs)") << "full" << -1 << ENOSPC << "setresolutionvalue.dat";
    QTest::newRow("read-only (remounted)") << "read-only" << -1 << EROFS << "setresolutionvalue.dat";
    QTest::newRow("unmounted under the window (tmpfs)") << "unmounted" << -1 << 0 << "";
    QTest::newRow("full (injected)") << "inject" << int(Step::Write) << ENOSPC << "setresolutionvalue.dat";
    QTest::newRow("read-only (injected)") << "inject" << int(Step::Create) << EROFS << "setresolutionvalue.dat";
    QTest::newRow("I/O error mid-way (injected)") << "inject" << int(Step::Flush) << EIO << "setbrightvalue.dat";
    QTest::newRow("pulled mid-save (injected)") << "inject" << int(Step::Rename) << ENODEV << "setmotionvalue.dat";
    QTest::newRow("clock file full (injected)") << "inject" << int(Step::Write) << ENOSPC << "settime.dat";
    QTest::newRow("another mount there now (stand-in)") << "other mount" << -1 << 0 << "";
}

// Sets up a card with known old values, lets it fail at a given file and checks three things: the
// message, the files written before the failure and the untouched files from there on. Rows with a
// step of -1 use a real condition of the card; the others inject an error at one step of the file
// write.
void TestConfigWindow::faultyCard()
{
    QFETCH(QString, how);
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(QString, at);
    const QString card = drives->path("media/card");
    QVERIFY(QDir().mkpath(card));
    std::optional<TmpfsMount> fs;
    // Only rows with a real fault need a mounted file system. The row with another mount merely
    // changes the mount id and works on a plain folder, so it runs even where mounting is refused.
    if (step < 0 && how != "other mount") {
        fs.emplace(card, 256);
        if (!fs->isMounted())
            QSKIP(qPrintable("cannot mount a tmpfs here (the injected rows cover it): " + fs->refusal()));
    }
    QVERIFY(drives->mount(card, "CARD"));
    // Every value file holds 2; the camera asked for no clock yet.
    QMap<QString, int> old;
    // The same old value everywhere makes the outcome easy to read: after the click on VGA a
    // resolution byte of 1 means written and 2 means left alone.
    for (const auto& f : DeviceSettings::fields())
        old.insert(QLatin1String(f.key), 2);
    writeCard(card, "QB731AB 1.02 0.15 12V", old);
    QVERIFY(writeBytes(card + "/setting/settime.dat", "2001-01-01-00-00-00"));
    drives->install();
    setCurrentLanguage(QStringLiteral("ru"));   // the interface speaks Russian
    // The rest of the card taken by one file, as recordings fill a card.
    if (how == "full")
        QVERIFY(TmpfsMount::fill(card + "/filler"));

    ConfigWindow w;
    DialogScript script;
    QStringList told;
    script.answer = [&told](QDialog& d) {
        if (auto* box = qobject_cast<QMessageBox*>(&d))
            told << box->text();
    };
    script.attach(w);
    QCOMPARE(w.values().resolutionvalue, 2);
    clickPage(&w, 170, 70);    // resolution VGA
    clickPage(&w, 140, 262);   // and a clock request
    child<QComboBox>(&w, "languageBox")->setCurrentIndex(2);
    // Taken before the fault is set up and after a filler file is in place, so that the filler
    // counts as part of the card's expected content.
    const Snapshot before = snapshot(card);

    if (how == "read-only")
        QVERIFY(fs->makeReadOnly());
    else if (how == "unmounted")
        QVERIFY(fs->unmount());   // the window has not heard of it yet
    else if (how == "other mount")
        QVERIFY(drives->setMountId(card, FakeDrives::realMountId(card) + 1000));
    std::optional<WriteFault> fault;
    if (step >= 0)
        fault.emplace(SafeFileWrite::Step(step), error, at);
    QTest::mouseClick(child<QAbstractButton>(&w, "ok"), Qt::LeftButton);
    // Ends the injected fault directly after the save, so that it cannot affect the reads and the
    // second window further down.
    fault.reset();

    // Told in the interface language, the preferences written all the same,
    // and the window closes as after every OK.
    QString stored;
    QVERIFY(readLanguage(stored));
    QCOMPARE(stored, QStringLiteral("ru"));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    const QStringList names = savedFileNames(true);
    // The position in the save order decides the message. If the first file fails, nothing was
    // written. If a later one fails, the message names that file and lists it with all the files
    // after it as not saved.
    const int failAt = at.isEmpty() ? 0 : int(names.indexOf(at));
    QString expected;
    if (how == "unmounted" || how == "other mount")
        expected = extraText(ExtraText::CardRemovedNothingWritten).arg(card);
    else if (failAt == 0)
        expected = extraText(ExtraText::CardSaveNothingWritten).arg(card, at, writeErrorText(error));
    else
        expected = extraText(ExtraText::CardSavePartlyWritten)
                       .arg(card, at, writeErrorText(error), names.mid(failAt).join(", "));
    QCOMPARE(told, QStringList{expected});
    // Only now, because extraText() follows the current language: the expected message above had
    // to be built in Russian to match the one the user was shown.
    setCurrentLanguage(QStringLiteral("en"));

    // What was not written is exactly as it was: no file cut off, no
    // temporary left, nothing put into a mount point left behind.
    const Snapshot after = snapshot(card);
    if (how == "unmounted") {
        // With the file system gone, the bare folder beneath it becomes visible. It must be empty;
        // a file in it would have landed on the computer's own disk instead of the card.
        QCOMPARE(after, Snapshot());
        return;
    }
    QCOMPARE(after.keys(), before.keys());
    for (int i = failAt; i < names.size(); ++i)
        QVERIFY2(after.value("setting/" + names[i]) == before.value("setting/" + names[i]), qPrintable(names[i]));
    // Resolution comes before the failing file in these rows, so its new value must have reached
    // the card although the save as a whole did not finish.
    if (failAt > 0)
        QCOMPARE(after.value("setting/setresolutionvalue.dat"), QByteArray(1, '\x01'));
    // The editor shows what is on the card.
    if (how == "read-only")
        return;
    // Gives the card its real mount id again, which the row with another mount had changed, so
    // that the second window reads it as an ordinary card.
    drives->setMountId(card, FakeDrives::realMountId(card));
    ConfigWindow again;
    QCOMPARE(again.values().resolutionvalue, failAt > 0 ? 1 : 2);
    QCOMPARE(again.values().brightvalue, 2);
}

void TestConfigWindow::hostileCard()
{
    // A crafted card: a value file linking to the user's own file, pipes as
    // the version file and a value file, setting.dat linking to /dev/zero.
    const QString card = drives->add("card", "CARD");
    QVERIFY(writeBytes(card + "/setting/setresolutionvalue.dat", QByteArray(1, '\x02')));
    QVERIFY(QDir().mkpath(card + "/update"));
    const QString bashrc = drives->path("home/.bashrc");
    QVERIFY(writeBytes(bashrc, "\x01 export PATH\n"));
    QVERIFY(QFile::link(bashrc, card + "/setting/setmutevalue.dat"));
    QVERIFY(QFile::link("/dev/zero", card + "/setting/setting.dat"));
    // Opening a pipe for reading blocks until somebody writes to it, so plain file reading would
    // stop the window here without end.
    QVERIFY(makeFifo(card + "/update/version.txt"));
    QVERIFY(makeFifo(card + "/setting/setbrightvalue.dat"));
    drives->install();

    // Has to exist before the window, which already reads the card while it is being built. It is
    // given both pipes, and fired() tells afterwards whether one of them held up the window.
    HangGuard guard({card + "/update/version.txt", card + "/setting/setbrightvalue.dat"}, 5);
    ConfigWindow w;
    DialogScript script;
    script.attach(w);
    QVERIFY2(!guard.fired(), "the editor hung on the card");
    QCOMPARE(w.values().resolutionvalue, 2);
    // The linked file starts with the byte 1, so following the link would give 1. The default 0
    // shows that the link was passed over.
    QCOMPARE(w.values().mutevalue, 0);
    QCOMPARE(w.values().brightvalue, 4);
    QCOMPARE(child<QComboBox>(&w, "firmwareBox")->count(), 0);
    // The driver's note names what was passed over.
    auto* note = child<QLabel>(&w, "cardNote");
    QVERIFY(!note->isHidden());
    QCOMPARE(note->toolTip(), extraText(ExtraText::CardIgnoredEntries)
                                  .arg("setting.dat, setbrightvalue.dat, setmutevalue.dat, update/version.txt"));

    QTest::mouseClick(child<QAbstractButton>(&w, "ok"), Qt::LeftButton);
    QVERIFY2(!guard.fired(), "OK hung on the card");
    QCOMPARE(script.seen, QStringList());
    // The user's file is untouched; the card's entries are real files now.
    QCOMPARE(readBytes(bashrc), QByteArray("\x01 export PATH\n"));
    for (const char* name : {"setmutevalue.dat", "setbrightvalue.dat"}) {
        const QFileInfo entry(card + "/setting/" + name);
        // The save must put a new one-byte file in place of the link or pipe. Writing through the
        // link would have changed the user's file, which the check above rules out.
        QVERIFY2(entry.isFile() && !entry.isSymLink() && entry.size() == 1, name);
    }
    QCOMPARE(readBytes(card + "/setting/setmutevalue.dat"), QByteArray(1, '\0'));
    // setting.dat is read but not among the files that OK writes, so the link is still there
    // afterwards.
    QVERIFY(QFileInfo(card + "/setting/setting.dat").isSymLink());
}

// Without a drive the page shows the defaults and has no folder to save to. OK then tells the user
// so, in the interface language, stores the preferences and closes as accepted.
void TestConfigWindow::noDrives()
{
    setCurrentLanguage(QStringLiteral("ru"));
    drives->install();
    ConfigWindow w;
    DialogScript script;
    QString told;
    script.answer = [&told](QDialog& d) { told = static_cast<QMessageBox&>(d).text(); };
    script.attach(w);
    QCOMPARE(child<QComboBox>(&w, "driveBox")->count(), 0);
    QVERIFY(w.settingFolderPath().isEmpty());
    QCOMPARE(w.values().resolutionvalue, 3);
    QCOMPARE(w.values().partitionvalue, 1);
    const Snapshot mediaBefore = snapshot(drives->path("media"));
    w.OnSlotsOK();
    QCOMPARE(script.seen, QStringList{"QMessageBox"});
    QCOMPARE(told, QString::fromUtf8("Карта камеры не найдена. На карту ничего не записано."));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(snapshot(drives->path("media")), mediaBefore);
    QString stored;
    QVERIFY(readSpeedUnit(stored));
}

// Runs one window through a sequence of cards that come and go. Each step builds on the previous
// one, so their order cannot be changed. The waiting checks are needed because the box is updated
// from the event loop and not at the moment a card changes.
void TestConfigWindow::driveBoxFollowsCards()
{
    // Cards come and go while the window is open; the mountinfo stand-in
    // drives the same re-check the kernel's notification does.
    setCurrentLanguage(QStringLiteral("ru"));
    drives->install();
    ConfigWindow w;
    DialogScript script;
    script.attach(w);
    w.show();
    auto* box = child<QComboBox>(&w, "driveBox");
    auto* note = child<QLabel>(&w, "cardNote");
    // Compares the folders stored as item data, which identify a card, and not the visible names.
    const auto entries = [box] {
        QStringList roots;
        for (int i = 0; i < box->count(); ++i)
            roots << box->itemData(i).toString();
        return roots;
    };
    QCOMPARE(box->count(), 0);

    // The first card that comes is chosen and loaded.
    const QString b = drives->add("b", "B");
    writeCard(b, "QB731AB 1.02 0.15 12V", {{"resolutionvalue", 2}});
    QTRY_COMPARE_WITH_TIMEOUT(box->count(), 1, 5000);
    QCOMPARE(w.settingFolderPath(), b + "/setting");
    QCOMPARE(w.values().resolutionvalue, 2);
    clickPage(&w, 170, 67);   // resolution VGA: an edit that must survive
    QCOMPARE(w.values().resolutionvalue, 1);

    // Another card (with the camera's files) comes before it in order: the
    // choice and the edit stay.
    const QString a = drives->add("a", "A");
    writeCard(a, "QB731AB 1.02 0.15 12V");
    QTRY_COMPARE_WITH_TIMEOUT(entries(), (QStringList{a, b}), 5000);
    // The new card is inserted above, so the same choice moves from index 0 to 1. Keeping the old
    // index would silently switch the user to the other card.
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(w.settingFolderPath(), b + "/setting");
    QCOMPARE(w.values().resolutionvalue, 1);

    // The chosen card is taken out: it stays chosen, marked, and OK writes nothing.
    QVERIFY(drives->unmount(b));
    QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 5000);
    QCOMPARE(note->text(), extraText(ExtraText::CardRemovedNote));
    // The note must contain characters beyond ASCII and Hangul, as a Russian text does; an English
    // or Korean one left untranslated would be caught.
    QVERIFY(!hasHangulOrLatinOnly(note->text()));
    QCOMPARE(entries(), (QStringList{a, b}));
    QCOMPARE(box->currentIndex(), 1);
    const Snapshot before = snapshot(drives->path("media"));
    w.Onapply();
    QCOMPARE(script.seen, QStringList{"QMessageBox"});
    QCOMPARE(snapshot(drives->path("media")), before);

    // It comes back: the note goes and the edit is still there.
    QVERIFY(drives->remount(b));
    QTRY_VERIFY_WITH_TIMEOUT(!note->isVisible(), 5000);
    QCOMPARE(box->currentIndex(), box->findData(b));
    // The card itself still holds 2, so a value of 1 shows that its return did not load it again
    // over the unsaved edit.
    QCOMPARE(w.values().resolutionvalue, 1);

    // A card that is not chosen goes: only its entry goes.
    QVERIFY(drives->unmount(a));
    QTRY_COMPARE_WITH_TIMEOUT(entries(), (QStringList{b}), 5000);
    QCOMPARE(w.settingFolderPath(), b + "/setting");
    QVERIFY(!note->isVisible());

    // Out again, and the user picks the other card that came meanwhile: the
    // stale entry goes with the note.
    QVERIFY(drives->unmount(b));
    const QString c = drives->add("c", "C");
    QTRY_COMPARE_WITH_TIMEOUT(entries(), (QStringList{b, c}), 5000);
    QVERIFY(note->isVisible());
    // Index 1 is the new card while the removed one still has its entry. Choosing it drops that
    // entry, so the list shrinks to this card alone.
    box->setCurrentIndex(1);
    QCOMPARE(w.settingFolderPath(), c + "/setting");
    QCOMPARE(entries(), QStringList{c});
    QVERIFY(!note->isVisible());
    setCurrentLanguage(QStringLiteral("en"));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestConfigWindow)
#include "test_config_window.moc"
