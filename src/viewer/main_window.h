#pragma once

#include "export/incident_report.h"
#include "export/segment_marks.h"

#include <QImage>
#include <QPointer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPixmap>
#include <QRect>
#include <QTimer>

#include "viewer/view_layout.h"

#include "settings/removable_drive.h"

#include <functional>
#include <memory>

class CardWatcher;
struct OpenRequest;
class Clip;
class ClearButton;
class ExportDialog;
class ClipFolder;
class FlHlp;
class IconButton;
class KeyHelp;
class KeyTable;
class MapView;
class MyListWidget;
class OnScreenNote;
class PlaybackSession;
class SoundControls;
class Player;
class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QListWidgetItem;
class TripRoute;
class VideoView;
class WidgetProgressA;
class WidgetVolume;
enum class PlaybackFailure;

// The viewer: one frameless, fixed-size window with the video, the
// instrument panel, the map, the clip list and a row of picture buttons.
// Its code is split by concern: layout, chrome and input routing
// (main_window.cpp), playback and clip navigation (main_window_playback.cpp),
// snapshot and print (main_window_snapshot.cpp), files, folders, link and
// settings (main_window_files.cpp). GUI thread only.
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
    void fillClipList(ClipFolder* folder);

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
    // The note at the foot of the clip list about a card that came or went
    // (null until the first one); the folder its Open button offers.
    QFrame* cardNoteFrame() const { return cardNote; }
    QString cardNoteFolder() const { return offeredFolder; }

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
    // The next view mode of the rear camera, kept for the next start.
    void cycleViewMode();
    ViewMode currentViewMode() const { return viewMode; }
    // The playing speed, a step up or down the list of speeds, or back to
    // normal (main_window_speed.cpp). The choice holds for the clips that
    // follow until the program ends.
    void changeSpeed(int steps);
    void resetSpeed();
    double playingSpeed() const { return playbackRate; }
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
    // In and out marks on the clip on screen, and the export dialog
    // (main_window_export.cpp).
    bool setInMark();
    bool setOutMark();
    bool clearSegmentMarks();
    bool openExportDialog();
    const SegmentMarks& segmentMarks() const { return marks; }
    ExportDialog* exportDialog() const;
    // The incident report of the moment on screen.
    IncidentReport::Data incidentReportData();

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
    void openFolder(const QString& path);
    // A folder from the command line or a drop, opened as the folder button
    // opens it (and kept as the last folder), or clip files, appended as the
    // open-file button appends them.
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
    // Places the two views in the video area by the view mode
    // (main_window_views.cpp).
    void applyViewLayout(const QRect& area);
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
    void stepFrame(bool back);
    void showStepped();
    // The trip on the map and its marks (main_window_trip.cpp).
    void setUpTripMap();
    void showTripOnMap();
    void goToRoutePoint(int row, int timeMs);
    void clipEnded();
    void onEndOfStream();
    void onPlaybackFailed(PlaybackFailure reason, const QString& detail);
    // A clip the list reached by itself could not be opened: its row is
    // marked, a note says so, and the list goes on.
    void skipUnopenedClip(const Clip* clip);
    void markRow(const Clip* clip, const QString& reason);
    // Panel and map as with no clip open, after one failed or went.
    void showNoClip();
    void showNote(const QString& text, int ms);
    // Lists a clip file the user opened or dropped.
    void listFile(const QString& file);
    bool hasOpenClip() const;
    // Flag, buttons, panel and tick as the player's state says (on return
    // from full screen, where the commands leave the buttons alone).
    void followPlayState();
    // Cards coming and going (main_window_card.cpp).
    void watchCards();
    void showCameraModel();
    void onDrivesChanged(const QList<RemovableDrive>& added, const QList<RemovableDrive>& removed);
    void stopClipsOfRemovedCard(const QString& root);
    void showCardNote(const QString& text, const QString& folderToOffer);
    void hideCardNote();

    WidgetProgressA* panel = nullptr;
    // Owns the one player of the open clip and the frame adjustment.
    PlaybackSession* session = nullptr;
    Player* player = nullptr;
    VideoView* mainView = nullptr;
    VideoView* secondView = nullptr;
    VideoView* large = nullptr;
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

    std::unique_ptr<TripRoute> tripRoute;
    SegmentMarks marks;
    QPointer<ExportDialog> exporter;
    OnScreenNote* note = nullptr;
    std::unique_ptr<SoundControls> sound;
    ViewMode viewMode = ViewMode::FrontOnly;
    double playbackRate = 1.0;
    void applySpeed(double rate);
    bool advancingByItself = false; // the list moves on without the user
    int skippedInARow = 0;          // clips the list could not open, one after another
    KeyTable* keys = nullptr;
    KeyHelp* help = nullptr;
    CardWatcher* cardWatcher = nullptr;
    QFrame* cardNote = nullptr;
    QLabel* cardNoteText = nullptr;
    QPushButton* cardNoteOpen = nullptr;
    QString offeredFolder;

    DialogRunner dialogRunner;
    bool routing = false; // a mouse event is being handed to a child
    int wheelRest = 0;    // wheel turn short of a notch (touch pads send small steps)
    // A double click toggles full screen; the release that ends it, and a
    // double click whose first release already left full screen, do nothing more.
    QElapsedTimer sinceDoubleClick;
    QElapsedTimer sinceLeftByRelease;
};
