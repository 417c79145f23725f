#pragma once

#include <QImage>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QRect>
#include <QTimer>

#include <functional>

class CardNotes;
struct OpenRequest;
class Clip;
class ClearButton;
class ExportMarks;
class ClipFolder;
class FlHlp;
class FolderFill;
class IconButton;
class KeyHelp;
class KeyTable;
class LibraryRoom;
class ListAdvance;
class RescueOffer;
class MapView;
class MyListWidget;
class OnScreenNote;
class PlaybackSession;
class SoundControls;
class Player;
class PlayingSpeed;
class TelemetryShift;
class QDialog;
class QLabel;
class QListWidgetItem;
class TripMode;
class TripModeButton;
class TripOnMap;
class TripPlayback;
class VideoView;
class ViewModes;
class WidgetProgressA;
class WidgetVolume;

// The viewer: one frameless, fixed-size window with the video, the
// instrument panel, the map, the clip list and a row of picture buttons.
// Its code is split by concern: layout, chrome and input routing
// (main_window.cpp), playback and clip navigation (main_window_playback.cpp),
// snapshot and print (main_window_snapshot.cpp), files, folders, link and
// settings (main_window_files.cpp), the commands of the key table
// (main_window_keys.cpp). What the viewer does beyond that lives in rooms of
// its own, which the window creates and wires: the view modes (ViewModes),
// the playing speed (PlayingSpeed), the trip on the map (TripOnMap), the
// segment marks and the export dialog (ExportMarks), the card notes
// (CardNotes), the library (LibraryRoom), the list's moving on
// (ListAdvance), seamless play inside a trip (TripPlayback), the trip's
// timeline on the bar (TripMode), the volume controls a clip without sound
// greys out (SoundControls), the GPS time shift (TelemetryShift) and the
// notes over the video (OnScreenNote).
// GUI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~MainWindow() override;

    // Every dialog and message box the window opens runs through this; the
    // default is exec(). Tests put in one that answers the dialog.
    using DialogRunner = std::function<int(QDialog&)>;
    void setDialogRunner(DialogRunner runner);

    void setChromeVisible(bool on);
    void setControlsEnabled(bool on);
    void applyNormalLayout();
    void retranslateButtons();

    bool getSnap(QImage* snap);
    void openClip(Clip* clip, bool fromList);
    bool loadClipIntoViews(Clip* clip);
    void updateClipInformation(const Clip* clip);
    void reloadVideoAdjust();

    // Read access for tests and the tools.
    Player* currentPlayer() const { return player; }
    PlaybackSession* playbackSession() const { return session; }
    VideoView* mainVideoView() const { return mainView; }
    VideoView* secondVideoView() const { return secondView; }
    MyListWidget* clipListWidget() const { return clipList; }
    WidgetProgressA* instrumentPanel() const { return panel; }
    MapView* map() const { return mapView; }
    WidgetVolume* volumeLevel() const { return volumeWidget; }
    QLabel* folderPathLabel() const { return folderLabel; }
    const ClipFolder* clipFolder() const { return folder; }
    bool isPlaying() const { return playingFlag; }
    bool isPanMode() const { return panMode; }
    const OnScreenNote* onScreenNote() const { return note; }
    int videoBrightness() const { return brightness; }
    int videoContrast() const { return contrast; }
    bool isAdjustReloadPending() const { return adjustReloadPending; }
    const QTimer& updateTick() const { return updateTimer; }
    QRect savedNormalGeometry() const { return normalGeometry; }
    // The rooms, for the key table and tests.
    ViewModes* viewModes() const { return modes; }
    PlayingSpeed* speed() const { return playingSpeed; }
    TripOnMap* trip() const { return tripMap; }
    ExportMarks* exportMarks() const { return marks; }
    CardNotes* cardNotes() const { return cards; }
    ListAdvance* listAdvance() const { return advance; }
    TelemetryShift* telemetryShift() const { return gpsShift; }
    TripPlayback* tripPlayback() const { return tripPlay; }
    TripMode* tripMode() const { return tripTime; }
    TripModeButton* tripModeButton() const { return tripButton; }
    LibraryRoom* library() const { return libraryRoom; }
    RescueOffer* rescueOffer() const { return rescue; }
    FolderFill* folderFill() const { return fill; }

    // The buttons of the window, for tests and the screenshot tool.
    enum Button {
        Play, Pause, Stop, PreviousFile, FrameBack, FrameForward, NextFile, ZoomIn, ZoomOut, ZoomOne,
        Pan, Volume, Settings, Snapshot, Print, Minimise, Exit, FileOpen, FolderOpen, ButtonCount
    };
    ClearButton* button(Button which) const { return buttons[which]; }
    IconButton* logo() const { return logoButton; }

    // Commands of the key table (key_table.cpp, main_window_keys.cpp). Those
    // answering bool say whether they did anything, so that a key standing
    // in several rows moves on to the next row when they did not.
    bool togglePlay();
    bool seekBy(int deltaMs);
    // One frame of the clip's own rate on (or, negative, back), paused.
    bool stepOneFrame(int frames);
    bool seekToClipStart();
    bool seekToClipEnd();
    bool stepVolume(int steps);
    bool toggleMute();
    void toggleFullScreen();
    bool escape();
    bool zoomBy(int steps);
    bool togglePan();
    bool snapshotByKey();
    bool printByKey();
    void toggleKeyHelp();

    KeyTable* keyTable() const { return keys; }
    KeyHelp* keyHelp() const { return help; }

public slots:
    void OnSlotsselectFile(QListWidgetItem* item, QListWidgetItem* previous);
    void OnSlotsplay();
    void OnSlotspause();
    void OnSlotsstop();
    void OnSlotsstopF();
    void OnSlotsrw();
    void OnSlotsfw();
    void OnSlotspre_file();
    void OnSlotsnext_file();
    void OnSlotsProgress(int value);
    void OnSlotsvolume();
    void OnSlotszoom_in();
    void OnSlotszoom_out();
    void OnSlotszoom_win();
    void OnSlotspan();
    void OnZoomWinMode(bool on);
    void OnSlotssnapshot();
    void OnSlotsprint();
    void OnSlotsfolder_open();
    void OnSlotsfile_open();
    void OnSlotsLink();
    void OnSlotssetting();
    // Opens the folder as the folder button does: the list emptied at once,
    // its clips listed as the scan on a worker brings them (folderFill()).
    void openFolder(const QString& path);
    // Folders and files from the command line, a drop or a second start:
    // the folders' clips replace the list as the folder button's do (the
    // first folder kept as the last folder), clip files are appended as the
    // open-file button appends them, and a note names what was not opened.
    void openPaths(const OpenRequest& request);
    void OnTimeoutUpdate();
    void OnTimeoutRefreshMap();
    void OnTimeoutRefreshMapB();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createButtons();
    void enterFullScreen();
    void leaveFullScreen();
    void arrangeFullScreenView();
    // Creates the rooms and wires them to the window and to each other.
    void createRooms();
    bool inFullScreen() const;
    // Play / pause buttons, flag and animation after a command that halts
    // playback (outside full screen only).
    void showHalted();
    void pauseForDialog();
    // The view that zoom, pan and the mouse act on: the one the layout shows
    // large (the main view in the normal layout and in full screen).
    VideoView* largeView() const;
    void forwardToPanel(QMouseEvent* event);
    void routeTo(QWidget* target, const QMouseEvent& event, const QPointF& position, Qt::KeyboardModifiers modifiers);
    int warn(const QString& title, const QString& text);
    int runDialog(QDialog& dialog);
    void applyAdjustmentLevels(int brightLevel, int contrastLevel);
    void playRow(int row);
    // The player went on with the next clip of the trip by itself.
    void showContinuedClip(const Clip* clip);
    void stepFrame(bool back);
    void showStepped();
    // Panel and map as with no clip open, after one failed or went.
    void showNoClip();
    // Lists a clip file the user opened or dropped.
    void listFile(const QString& file);
    // A scanned folder becomes the open one (label, controls).
    void takeFolder(ClipFolder* scanned);
    // Row 0 is played once a folder is listed, unless the user chose one.
    void chooseFirstRow();
    bool hasOpenClip() const;
    // Flag, buttons, panel and tick as the player's state says (on return
    // from full screen, where the commands leave the buttons alone).
    void followPlayState();

    WidgetProgressA* panel = nullptr;
    // Owns the one player of the open clip and the frame adjustment.
    PlaybackSession* session = nullptr;
    Player* player = nullptr;
    VideoView* mainView = nullptr;
    VideoView* secondView = nullptr;
    MyListWidget* clipList = nullptr;
    // Never set: decides whether opening a clip first pauses or runs the
    // player that is current then. Pausing is the quieter choice.
    bool runBeforeOpen = false;
    QRect normalGeometry;
    bool panMode = false;
    QPixmap background;
    FlHlp* frameHelper = nullptr;
    ClipFolder* folder = nullptr;
    QLabel* folderLabel = nullptr;
    ClearButton* buttons[ButtonCount] = {};
    IconButton* logoButton = nullptr;
    MapView* mapView = nullptr;
    bool playingFlag = false;
    WidgetVolume* volumeWidget = nullptr;
    QTimer updateTimer;
    int brightness = 0;
    int thirdValue = 0;
    int contrast = 100;
    bool adjustReloadPending = false;

    OnScreenNote* note = nullptr;
    std::unique_ptr<SoundControls> sound;
    KeyTable* keys = nullptr;
    KeyHelp* help = nullptr;
    ViewModes* modes = nullptr;
    PlayingSpeed* playingSpeed = nullptr;
    TripOnMap* tripMap = nullptr;
    ExportMarks* marks = nullptr;
    CardNotes* cards = nullptr;
    ListAdvance* advance = nullptr;
    TelemetryShift* gpsShift = nullptr;
    TripPlayback* tripPlay = nullptr;
    TripMode* tripTime = nullptr;
    TripModeButton* tripButton = nullptr;
    LibraryRoom* libraryRoom = nullptr;
    RescueOffer* rescue = nullptr;
    FolderFill* fill = nullptr;

    DialogRunner dialogRunner;
    bool routing = false; // a mouse event is being handed to a child
    int wheelRest = 0;    // wheel turn short of a notch (touch pads send small steps)
    // A double click toggles full screen; the release that ends it, and a
    // double click whose first release already left full screen, do nothing more.
    QElapsedTimer sinceDoubleClick;
    QElapsedTimer sinceLeftByRelease;
};
