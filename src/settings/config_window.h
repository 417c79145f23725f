#pragma once

#include "app/preferences.h"
#include "settings/device_settings.h"

#include <QDateTime>
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <functional>

class CardWatcher;
class FlHlp;
class IconButton;
class IconToolButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;

// The settings editor: the chosen card's camera settings on one painted page,
// the option dialogs for the rest, and the viewer's language and speed unit.
// Nothing reaches the card or the preferences before OK. A frameless dialog
// of fixed size; the settings mode shows it alone, the viewer runs it modally.
// GUI thread only.
class ConfigWindow : public QDialog {
    Q_OBJECT
public:
    explicit ConfigWindow(QWidget* parent = nullptr);
    ~ConfigWindow() override;

    // The viewer's speed unit: the viewer sets it before showing the window
    // and reads it back after an accepted close; OK stores it.
    SpeedUnit speedUnit = SpeedUnit::Kmh;

    // Runs an option dialog (or the partition warning) to its end. The
    // default is exec(); tests put in one that answers the dialog.
    using DialogRunner = std::function<void(QDialog&)>;
    void setDialogRunner(DialogRunner runner);

    // The page's working copy of the card settings; its clockRequested is the
    // "Time Setting" check.
    const DeviceSettings& values() const { return pageValues; }
    QString settingFolderPath() const { return settingFolder; }
    QString updateFolderPath() const { return updateFolder; }

public slots:
    void OnSlotsOK();
    void OnSlotsCancel();
    void OnSlotsExit();
    void OnSlotsGetTime();
    void OnSlotsBtn0();
    void OnSlotsBtn1();
    void OnSlotsBtn2();
    void OnSlotsBtn3();
    void OnSlotsBtn4();
    void OnSlotsBtn5();
    void OnSlotsBtn6();
    void loadData(int index);
    void Onapply();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildWidgets();
    void fillDriveBox();
    void updateClockControls();
    void refreshTexts();
    void fitTitle();
    bool confirmPartitionChange();
    // The drive box after cards came or went.
    void followDrives();
    void tellNothingWritten();
    void tellNotSaved(const DeviceSettings::SaveResult& saved);
    void tell(const QString& name, const QString& text);
    // The line under the page: a card taken out, or entries ignored on it.
    void showCardNote();
    QDateTime clockTime() const;
    void showRunningClock();

    DeviceSettings pageValues;
    QString cardRoot;      // the chosen card's root; empty before one is loaded
    bool cardGone = false; // the chosen card was taken out
    QStringList ignoredOnCard; // entries of the loaded card read as missing
    bool clockFollowsNow = true;
    QTimer clockTick;
    QString settingFolder;
    QString updateFolder;
    DialogRunner dialogRunner;

    QPixmap background;
    QPixmap checkMark;
    QPixmap clockCheckMark;
    QPixmap disabledMark;
    QPixmap dstCheck;

    CardWatcher* cardWatcher = nullptr;
    QLabel* cardNote = nullptr;
    FlHlp* dragHelper = nullptr;
    QLabel* titleLabel = nullptr;
    IconButton* exitButton = nullptr;
    QComboBox* driveBox = nullptr;
    QComboBox* firmwareBox = nullptr;
    QComboBox* microBox = nullptr;
    QDateTimeEdit* clockEdit = nullptr;
    QDateTimeEdit* dstStartEdit = nullptr;
    QDateTimeEdit* dstEndEdit = nullptr;
    IconToolButton* getTimeButton = nullptr;
    IconToolButton* gmtButton = nullptr;
    IconToolButton* optionButtons[7] = {};
    QComboBox* languageBox = nullptr;
    IconToolButton* okButton = nullptr;
    IconToolButton* cancelButton = nullptr;
};
