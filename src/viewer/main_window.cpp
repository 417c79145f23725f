// Main window: construction, layout, window modes and input routing.

#include "viewer/main_window.h"

#include "app/extra_text.h"
#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/clip.h"
#include "clips/clip_folder.h"
#include "clips/my_list_widget.h"
#include "map/map_view.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "widgets/widget_progress_a.h"
#include "widgets/widget_volume.h"
#include "viewer/key_help.h"
#include "viewer/card_notes.h"
#include "viewer/export_marks.h"
#include "viewer/folder_fill.h"
#include "viewer/key_table.h"
#include "viewer/library_room.h"
#include "viewer/list_advance.h"
#include "viewer/rescue_offer.h"
#include "viewer/trip_tooltip.h"
#include "viewer/on_screen_note.h"
#include "viewer/playing_speed.h"
#include "viewer/telemetry_shift.h"
#include "viewer/sound_controls.h"
#include "viewer/trip_on_map.h"
#include "viewer/trip_mode.h"
#include "viewer/trip_mode_button.h"
#include "viewer/trip_playback.h"
#include "viewer/view_modes.h"
#include "widgets/art_geometry.h"
#include "widgets/clear_button.h"
#include "widgets/fl_hlp.h"
#include "widgets/hidpi_picture.h"
#include "widgets/icon_button.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWebEngineView>
#include <QWindow>

namespace {

const QString kTitle = QStringLiteral("QB731 Viewer");
// angleDelta() counts eighths of a degree, so the usual wheel step of 15 degrees arrives as 120.
constexpr int kWheelNotch = 120;
constexpr int kWheelSeekMs = 5000;
// Trip mode's button, between the pan button and the volume.
const QRect kTripButtonBox(531, 441, 34, 20);

// False for a timer that was not started or has been invalidated; elapsed() has no meaning on such
// a timer, so isValid() is asked first.
bool recent(const QElapsedTimer& timer)
{
    return timer.isValid() && timer.elapsed() <= QApplication::doubleClickInterval();
}

// Both bounds included, as the window's hit tests count them.
bool insideInclusive(const QRect& r, const QPoint& p)
{
    return boxContains(toBox(r), p);
}

const char kClipListStyle[] =
    "QListWidget { border: 1px solid rgb(62,62,59); color: #ffffff; background: rgb(7,7,7);"
    " font-family: \"Segoe UI\", \"Arial\", \"Noto Sans\", \"Noto Sans CJK KR\"; font-size: 10pt; }"
    "QScrollBar:vertical { border: 1px solid rgb(62,62,59); background: rgb(7,7,7); width: 23px;"
    " margin: 20px 0 20px 0; }"
    "QScrollBar::handle:vertical { border: 1px solid rgb(62,62,59); min-height: 20px;"
    " background: qlineargradient(x1:0, y1:1, x2:0, y2:0, stop:0 rgba(0,0,0,255), stop:1 rgba(52,52,52,255)); }"
    "QScrollBar::add-line:vertical { border: 1px solid rgb(62,62,59); background: rgb(7,7,7); height: 16px;"
    " subcontrol-position: bottom; subcontrol-origin: margin; }"
    "QScrollBar::sub-line:vertical { border: 1px solid rgb(62,62,59); background: rgb(7,7,7); height: 16px;"
    " subcontrol-position: top; subcontrol-origin: margin; }"
    "QScrollBar::up-arrow:vertical { width: 23px; height: 17px; border: none; background: white;"
    " image: url(:/gfx_r/2012/list_up_1.png); }"
    "QScrollBar::down-arrow:vertical { width: 23px; height: 17px; border: none; background: white;"
    " image: url(:/gfx_r/2012/list_down_1.png); }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

const char kFolderLabelStyle[] =
    "color: rgb(220,220,220); font-family: \"Segoe UI\", Arial, \"Noto Sans\"; font-size: 10pt;";

// Catalogue texts of the tooltips, by button; -1 for none.
constexpr int kTipText[MainWindow::ButtonCount] = {48, 49, 50, 51, 52, 53, 54, 55, 56, 63, 57, 59, 60, 61, 62,
                                                   -1, -1, -1, -1};
// The key-table row whose keys a button's tooltip names; Count for none. A
// button without a catalogue text takes the row's text as its name.
constexpr ExtraText kNone = ExtraText::Count;
// Read by position, like kTipText: entry n belongs to button n of MainWindow::Button, so a new
// button needs its entry at the same place in both tables. For example, index 9 is ZoomOne, with
// text 63 and KeyZoomOne. An entry left off the end would silently become 0, not -1 or kNone.
constexpr ExtraText kTipKey[MainWindow::ButtonCount] = {
    ExtraText::KeyPlayPause, ExtraText::KeyPlayPause, kNone, ExtraText::KeyPreviousClip, kNone, kNone,
    ExtraText::KeyNextClip, ExtraText::KeyZoomIn, ExtraText::KeyZoomOut, ExtraText::KeyZoomOne, ExtraText::KeyPan,
    ExtraText::KeyMute, kNone, ExtraText::KeySnapshot, ExtraText::KeyPrint, kNone, kNone, ExtraText::KeyOpenFile,
    ExtraText::KeyOpenFolder};

// Both tables are tried for the name, then the key names are added if there are any. Stop has text
// 50 and no key row, so it shows the name alone; FileOpen has -1 and takes the text of KeyOpenFile
// as its name, followed by the keys; Minimise has neither and gets an empty tooltip.
QString tipFor(MainWindow::Button b)
{
    const QString name = kTipText[b] >= 0 ? uiText(kTipText[b]) : kTipKey[b] != kNone ? extraText(kTipKey[b]) : QString();
    const QString key = kTipKey[b] != kNone ? keyNamesFor(kTipKey[b]) : QString();
    return key.isEmpty() ? name : extraText(ExtraText::KeyTipWithKey).arg(name, key);
}

} // namespace

// The order of creation matters. The buttons come before the sound controls, which take one of
// them; the session comes before the views, which show its player; the views come before the note
// and the rooms. The first layout and everything that asks for modes->views() must wait until
// createRooms() has run.
MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , background(loadPicture(artPicture("main_viewer_bg.png")))
    , frameHelper(new FlHlp(this))
    , dialogRunner([](QDialog& dialog) { return dialog.exec(); })
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(9, 9, 9));
    setPalette(pal);
    resize(toSize(art::MainWindowSize));
    // Sets the minimum and the maximum size alike, so the user cannot resize the window.
    // enterFullScreen() has to lift both limits again.
    setFixedSize(toSize(art::MainWindowSize));

    mapView = new MapView(this);
    panel = new WidgetProgressA(this);
    volumeWidget = new WidgetVolume(this);
    panel->setPlaying(false);
    panel->setSpeedUnit(preferredSpeedUnit());
    connect(&updateTimer, &QTimer::timeout, this, &MainWindow::OnTimeoutUpdate);
    connect(panel, &WidgetProgressA::clicked, this, &MainWindow::OnSlotsProgress);

    clipList = new MyListWidget(this);
    clipList->setStyleSheet(QLatin1String(kClipListStyle));
    // Rows can be dragged out of the list, but nothing can be dropped into it.
    clipList->setDragEnabled(true);
    clipList->setDragDropMode(QAbstractItemView::DragOnly);
    // A direct connection: when ListAdvance calls setCurrentRow(), the slot runs inside that call,
    // while advancingByItself is still set. Queued, it would run after the flag was cleared, and
    // an automatic move would look like a choice of the user.
    connect(clipList, &QListWidget::currentItemChanged, this, &MainWindow::OnSlotsselectFile);

    folderLabel = new QLabel(this);
    folderLabel->setStyleSheet(QLatin1String(kFolderLabelStyle));
    createButtons();
    // Takes the volume button, so createButtons() must have filled the array by now.
    sound = std::make_unique<SoundControls>(buttons[Volume], volumeWidget);
    setWindowTitle(kTitle);

    mapView->setGeometry(toRect(art::MainMap));
    panel->setGeometry(toRect(art::MainPanel));
    volumeWidget->setGeometry(toRect(art::MainVolumeLevel));
    clipList->setGeometry(toRect(art::MainClipList));
    folderLabel->setGeometry(toRect(art::MainFolderLabel));

    session = new PlaybackSession(this);
    mainView = new VideoView(this);
    // Shown from the start, so the first clip opens with its channel decoding.
    mainView->setSource(session->player(), 0);
    secondView = new VideoView(this);
    // Over the large picture, which the main view always holds.
    note = new OnScreenNote(this, mainView);
    createRooms();
    // Goes through modes and touches the buttons, the panel, the list and the map, so it cannot
    // move above createRooms().
    applyNormalLayout();

    // The filter sees a view's events before the view does; eventFilter() takes the double clicks
    // out of them.
    for (VideoView* view : modes->views())
        view->installEventFilter(this);
    keys = new KeyTable(this);
    help = new KeyHelp(this, *keys);

    frameHelper->activateOn(this);
    frameHelper->setResizing(false);
    frameHelper->setMoving(true);

    // Play and Pause have both been created, and a child that was not hidden appears together with
    // its window. This hides Pause, so the window comes up with Play alone.
    showHalted();
    setControlsEnabled(false);
    // panMode is false already; the call brings the button, the frame helper, the list, the map
    // and the views into line with it.
    OnZoomWinMode(false);

    brightness = 0;
    thirdValue = 0;
    contrast = 100;
    adjustReloadPending = false;
    reloadVideoAdjust();
    cards = new CardNotes(this, session, clipList, panel);
    connect(cards, &CardNotes::stopRequested, this, &MainWindow::OnSlotsstop);
    connect(cards, &CardNotes::listEmptied, this, [this] { setControlsEnabled(false); });
    connect(cards, &CardNotes::openFolderRequested, this, &MainWindow::openFolder);
    connect(cards, &CardNotes::clipClosed, this, &MainWindow::showNoClip);
    connect(cards, &CardNotes::cardRemoved, this, [this](const QString& root) {
        // The folder shown went with the card.
        if (folder && CardNotes::onCard(folder->path() + QLatin1Char('/'), root)) {
            // The filling is stopped before the folder it may still be listing is deleted.
            fill->stop();
            delete folder;
            // The test above and the destructor's delete both rely on the null; a stale pointer
            // would be deleted a second time.
            folder = nullptr;
            folderLabel->clear();
        }
    });
    // libraryRoom is made by createRooms(), so the card notes are wired after it.
    connect(cards, &CardNotes::importRequested, libraryRoom, &LibraryRoom::importFrom);

    // No widget of the viewer offers a context menu, the scroll bars included.
    for (QWidget* w : findChildren<QWidget*>())
        w->setContextMenuPolicy(Qt::NoContextMenu);
    setContextMenuPolicy(Qt::NoContextMenu);

    // Folders and clips dropped anywhere on the window open in it; the map's
    // web view would otherwise take the drop and show the file.
    setAcceptDrops(true);
    mapView->webEngineView()->setAcceptDrops(false);
}

// The session, the list and the rooms are children of the window and are still alive here:
// QWidget's destructor deletes them after this body and after the window's own members.
MainWindow::~MainWindow()
{
    // The open clip and the rows point at clips of the folder; they go first.
    session->close();
    // clear() changes the current item, which would otherwise call OnSlotsselectFile() while the
    // window is being taken down.
    clipList->blockSignals(true);
    clipList->clear();
    delete folder;
    folder = nullptr;
}

// Rooms that take another room in their constructor come after it, as TripMode does after
// TripOnMap. The lambdas capture the window and read its members when they are called, so they may
// name a room that is created further down, but they must not run before it exists.
void MainWindow::createRooms()
{
    modes = new ViewModes(session, mainView, secondView, note, this);
    // The room arranges the views inside a rectangle that the window hands it; when it wants to be
    // placed anew, the window picks the rectangle that fits its present state.
    connect(modes, &ViewModes::placeAgain, this, [this] {
        if (inFullScreen())
            arrangeFullScreenView();
        else
            applyNormalLayout();
    });
    playingSpeed = new PlayingSpeed(session, note, this);
    // The playing state is handed over as a function, so the room reads the flag as it is at the
    // time of asking, not as it was here.
    tripMap = new TripOnMap(session, clipList, panel, mapView, [this] { return playingFlag; }, this);
    connect(tripMap, &TripOnMap::pauseRequested, this, &MainWindow::OnSlotspause);
    connect(tripMap, &TripOnMap::seekRequested, this, &MainWindow::OnSlotsProgress);
    // The dialog goes through runDialog(), which looks up the runner at each call, so a runner set
    // later with setDialogRunner() also serves this room.
    marks = new ExportMarks(session, panel, mapView, this, [this](QDialog& d) { return runDialog(d); });
    advance = new ListAdvance(session, clipList, note, this);
    new TripTooltip(clipList, this);
    connect(advance, &ListAdvance::rewindRequested, this, &MainWindow::OnSlotsstopF);
    connect(advance, &ListAdvance::playRequested, this, &MainWindow::OnSlotsplay);
    // ListAdvance goes on using the broken clip after this signal returns, for its row's mark and
    // the file name in the message. The handler may therefore close the session, but must not
    // delete the clip or its folder.
    connect(advance, &ListAdvance::haltRequested, this, [this] {
        // failureToTell follows this signal and opens a message box, whose event loop would let a
        // running timer go on ticking behind it.
        updateTimer.stop();
        showHalted();
        // Nothing of a broken clip stays on screen as if it could go on.
        session->close();
        showNoClip();
    });
    connect(advance, &ListAdvance::failureToTell, this,
            [this](const QString& text) { warn(QStringLiteral("QB731 Viewer"), text); });
    tripPlay = new TripPlayback(session, clipList, this);
    // clipEnded() asks this first. When it answers true, the list neither changes its row nor
    // emits playRequested; the window learns of the new clip through continued instead.
    advance->setContinuation([this] { return tripPlay->continueAtEnd(); });
    connect(tripPlay, &TripPlayback::continued, this, [this](const Clip* clip) { showContinuedClip(clip); });
    tripTime = new TripMode(session, clipList, panel, tripMap, note, this);
    connect(tripTime, &TripMode::pauseRequested, this, &MainWindow::OnSlotspause);
    // ExportMarks is created before TripMode, so it gets its way of placing a time on the bar
    // here. When the trip mode changes, the same time can fall elsewhere on the bar, hence the
    // barChanged connection.
    marks->setBarPlaces([this](const Clip* clip, qint64 ms) { return tripTime->barMs(clip, ms); });
    connect(tripTime, &TripMode::changed, marks, &ExportMarks::barChanged);
    tripButton = new TripModeButton(this);
    tripButton->setObjectName(QStringLiteral("trip_mode"));
    tripButton->setGeometry(kTripButtonBox);
    // changed reports later switches, so the state at the start is read once here.
    tripButton->setChecked(tripTime->isOn());
    tripButton->setToolTip(extraText(ExtraText::KeyTipWithKey)
                               .arg(extraText(ExtraText::KeyTripMode), keyNamesFor(ExtraText::KeyTripMode)));
    connect(tripButton, &QAbstractButton::clicked, tripTime, &TripMode::toggle);
    // Keeps the button right when the mode is switched by something other than a click on it.
    // There is no loop: setChecked() emits toggled, not clicked, so toggle() is not called again.
    connect(tripTime, &TripMode::changed, tripButton, &QAbstractButton::setChecked);
    libraryRoom = new LibraryRoom(this, session, clipList, mapView);
    connect(libraryRoom, &LibraryRoom::stopRequested, this, &MainWindow::OnSlotsstop);
    // Choosing row 0 raises currentItemChanged and so goes the same way as a click in the list.
    // The controls are enabled before that.
    connect(libraryRoom, &LibraryRoom::listFilled, this, [this] {
        setControlsEnabled(true);
        clipList->setCurrentRow(0);
    });
    rescue = new RescueOffer(this, [this](QDialog& d) { return runDialog(d); }, this);
    fill = new FolderFill(clipList, this);
    gpsShift = new TelemetryShift(panel, note, this);
    // A changed shift moves the trip's data against the video, so the track, the trip bar and,
    // with a clip open, the position on the map are all brought up to date.
    connect(gpsShift, &TelemetryShift::changed, this, [this] {
        tripMap->show();
        tripTime->clipShown();
        if (hasOpenClip())
            OnTimeoutRefreshMapB();
    });
}

void MainWindow::setDialogRunner(DialogRunner runner)
{
    // An empty runner brings back exec(). dialogRunner thus always holds something to call;
    // calling an empty std::function would throw.
    dialogRunner = runner ? std::move(runner) : DialogRunner([](QDialog& d) { return d.exec(); });
}

int MainWindow::runDialog(QDialog& dialog)
{
    return dialogRunner(dialog);
}

int MainWindow::warn(const QString& title, const QString& text)
{
    // The box lives on the stack, so a runner has to be done with it when it returns.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    return runDialog(box);
}

void MainWindow::createButtons()
{
    // Pictures and places come from the art tables; the window adds names and slots.
    struct Row {
        Button id;
        const char* name;
        const art::ButtonArt& art;
        void (MainWindow::*slot)();
    };
    // The slot type returns void. showMinimized() fits it, as a member of a base class converts to
    // one of MainWindow; close() returns bool and does not, so Exit has nullptr here and is
    // connected below the loop.
    const Row rows[] = {
        {Play, "play", art::MainPlay, &MainWindow::OnSlotsplay},
        {Pause, "pause", art::MainPause, &MainWindow::OnSlotspause},
        {Stop, "stop", art::MainStop, &MainWindow::OnSlotsstop},
        {PreviousFile, "pre_file", art::MainPreviousFile, &MainWindow::OnSlotspre_file},
        {FrameBack, "rw", art::MainFrameBack, &MainWindow::OnSlotsrw},
        {FrameForward, "fw", art::MainFrameForward, &MainWindow::OnSlotsfw},
        {NextFile, "next_file", art::MainNextFile, &MainWindow::OnSlotsnext_file},
        {ZoomIn, "zoom_in", art::MainZoomIn, &MainWindow::OnSlotszoom_in},
        {ZoomOut, "zoom_out", art::MainZoomOut, &MainWindow::OnSlotszoom_out},
        {ZoomOne, "original_screen", art::MainOneToOne, &MainWindow::OnSlotszoom_win},
        {Pan, "pan", art::MainPan, &MainWindow::OnSlotspan},
        {Volume, "volume", art::MainVolume, &MainWindow::OnSlotsvolume},
        {Settings, "setting", art::MainSettings, &MainWindow::OnSlotssetting},
        {Snapshot, "snapshot", art::MainSnapshot, &MainWindow::OnSlotssnapshot},
        {Print, "print", art::MainPrint, &MainWindow::OnSlotsprint},
        {Minimise, "minimise", art::MainMinimise, &QWidget::showMinimized},
        {Exit, "exit", art::MainExit, nullptr},
        {FileOpen, "file_open", art::MainFileOpen, &MainWindow::OnSlotsfile_open},
        {FolderOpen, "folder_open", art::MainFolderOpen, &MainWindow::OnSlotsfolder_open},
    };
    // Catches a forgotten row, whose entry in buttons would stay null and be dereferenced by
    // setControlsEnabled() or setChromeVisible(). It does not notice an id that is listed twice.
    static_assert(sizeof(rows) / sizeof(rows[0]) == ButtonCount, "one row per button");
    for (const Row& r : rows) {
        // Normal, pressed, hover, and the normal picture again when disabled.
        auto* b = new ClearButton(this, artPicture(r.art, "1"), artPicture(r.art, "3"), artPicture(r.art, "2"),
                                  artPicture(r.art, "1"), tipFor(r.id));
        b->setObjectName(QLatin1String(r.name));
        b->setGeometry(toRect(r.art.box));
        if (r.slot)
            connect(b, &QAbstractButton::clicked, this, r.slot);
        // Stored by id, so the rows may stand in any order, unlike the entries of the tooltip
        // tables.
        buttons[r.id] = b;
    }
    connect(buttons[Exit], &QAbstractButton::clicked, this, &QWidget::close);

    const QString logo = artPicture("qb731_logo.png");
    logoButton = new IconButton(this, logo, logo, logo, logo, art::MainLogo.w, art::MainLogo.h);
    logoButton->setObjectName(QStringLiteral("logo"));
    logoButton->setGeometry(toRect(art::MainLogo));
    connect(logoButton, &QAbstractButton::clicked, this, &MainWindow::OnSlotsLink);
}

void MainWindow::retranslateButtons()
{
    // changeEvent() does not call this, so a switch of language has to call it separately.
    for (int i = 0; i < ButtonCount; ++i)
        buttons[i]->tipText = tipFor(Button(i));
}

bool MainWindow::inFullScreen() const
{
    return isFullScreen();
}

void MainWindow::setControlsEnabled(bool on)
{
    // Settings, Minimise, Exit and the two open buttons are left out: they stay usable while no
    // clip is listed.
    for (Button b : {Play, Pause, Stop, PreviousFile, FrameBack, FrameForward, NextFile, ZoomIn, ZoomOut, ZoomOne, Pan})
        buttons[b]->setEnabled(on);
    // The volume button is switched through its room, which also greys it out for a clip without
    // sound.
    sound->setEnabled(on);
    buttons[Snapshot]->setEnabled(on);
    buttons[Print]->setEnabled(on);
}

void MainWindow::applyNormalLayout()
{
    modes->arrange(toRect(art::MainView));
    setChromeVisible(true);
}

void MainWindow::setChromeVisible(bool on)
{
    // Shows the one button that fits playingFlag and leaves the other as it is, so the flag must
    // be right before this runs. In full screen both are hidden, whatever the argument says.
    if (on && !inFullScreen()) {
        if (playingFlag)
            buttons[Pause]->show();
        else
            buttons[Play]->show();
    } else {
        buttons[Play]->hide();
        buttons[Pause]->hide();
    }
    for (Button b : {Stop, PreviousFile, FrameBack, FrameForward, NextFile, ZoomIn, ZoomOut, ZoomOne, Pan, Volume})
        buttons[b]->setVisible(on);
    volumeWidget->setVisible(on);
    // Null until createRooms() has made the button.
    if (tripButton)
        tripButton->setVisible(on);
    for (Button b : {Snapshot, Print})
        buttons[b]->setVisible(on);
    clipList->setVisible(on);
    panel->setVisible(on);
    for (Button b : {Settings, Minimise, Exit})
        buttons[b]->setVisible(on);
    mapView->setVisible(on);
    buttons[FolderOpen]->setVisible(on);
    folderLabel->setVisible(on);
    update();
}

void MainWindow::showHalted()
{
    // In full screen the flag keeps its value too, not just the buttons; leaveFullScreen() brings
    // both up to date through followPlayState().
    if (inFullScreen())
        return;
    playingFlag = false;
    buttons[Play]->show();
    buttons[Pause]->hide();
    panel->setAnimation(false);
}

VideoView* MainWindow::largeView() const
{
    return mainView;
}

void MainWindow::enterFullScreen()
{
    // Saved before the limits are lifted and the state changes, because leaveFullScreen() restores
    // exactly this rectangle. Called while already in full screen, it would save the screen's size
    // instead.
    normalGeometry = geometry();
    // A fixed size would keep the window from growing to the screen.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    showFullScreen();
    // Without a window manager the full-screen state alone leaves the size
    // as it was. Through the native window, so the state stays.
    if (QWindow* native = windowHandle(); native && native->screen())
        native->setGeometry(native->screen()->geometry());
    arrangeFullScreenView();
    // Hiding the list moved its focus to a button that stays behind the
    // video; the window itself takes the keys.
    setFocus(Qt::OtherFocusReason);
}

// Leaves a border of one pixel on each side: in a window of 1920 by 1080 the views share 1918 by
// 1078 pixels from (1, 1).
void MainWindow::arrangeFullScreenView()
{
    setChromeVisible(false);
    // The window may not have its full-screen size yet; the resize event
    // places the view again.
    modes->arrange(QRect(1, 1, width() - 2, height() - 2));
}

void MainWindow::leaveFullScreen()
{
    // Comes first, since the layout code below asks inFullScreen() and would otherwise keep Play
    // and Pause hidden.
    showNormal();
    resize(normalGeometry.size());
    // Puts back the fixed size that enterFullScreen() lifted.
    setFixedSize(normalGeometry.size());
    move(normalGeometry.topLeft());
    // Must come before the layout, which chooses between Play and Pause by playingFlag; commands
    // given in full screen may have left that flag behind the player's real state.
    followPlayState();
    applyNormalLayout();
}

void MainWindow::OnSlotszoom_in()
{
    largeView()->zoomStep(1);
}

void MainWindow::OnSlotszoom_out()
{
    largeView()->zoomStep(-1);
}

void MainWindow::OnSlotszoom_win()
{
    largeView()->zoomStep(0);
}

void MainWindow::OnSlotspan()
{
    OnZoomWinMode(!panMode);
}

// While panning is on, a drag has to move the picture, so moving the window by its surface is
// switched off, and the list and the map take no input.
void MainWindow::OnZoomWinMode(bool on)
{
    panMode = on;
    buttons[Pan]->latched = on;
    buttons[Pan]->update();
    frameHelper->setMoving(!on);
    clipList->setEnabled(!on);
    mapView->setEnabled(!on);
    for (VideoView* view : modes->views())
        view->setPanEnabled(on);
}

bool MainWindow::event(QEvent* event)
{
    // Past QMainWindow on purpose: the window has no tool bars, dock areas or
    // status tips to handle.
    return QWidget::event(event);
}

void MainWindow::routeTo(QWidget* target, const QMouseEvent& event, const QPointF& position, Qt::KeyboardModifiers modifiers)
{
    // A child that ignores the event hands it back to this window; it is not
    // routed a second time.
    if (routing)
        return;
    // sendEvent() returns after the event has been handled, including its way back up to this
    // window if the target ignored it, so the flag covers the whole trip and the event can live on
    // the stack.
    routing = true;
    QMouseEvent routed(event.type(), position, event.globalPosition(), event.button(), event.buttons(), modifiers);
    QApplication::sendEvent(target, &routed);
    routing = false;
}

void MainWindow::forwardToPanel(QMouseEvent* event)
{
    // Turns window coordinates into the panel's own: with the panel at (100, 400), a press at
    // (130, 420) arrives as (30, 20). The keyboard modifiers are dropped.
    routeTo(panel, *event, event->position() - QPointF(panel->pos()), Qt::NoModifier);
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (panMode) {
        routeTo(largeView(), *event, event->position(), event->modifiers());
        return;
    }
    if (insideInclusive(panel->geometry(), event->position().toPoint()))
        forwardToPanel(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (panMode || boxContains(art::MainMoveArea, event->position().toPoint()))
        routeTo(largeView(), *event, event->position(), event->modifiers());
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A double click arrives as press, release, double click, release. The double click has
    // already switched to full screen, and without this test the last release would leave it again
    // at once.
    if (recent(sinceDoubleClick)) {
        // One double click swallows one release; the next one counts again.
        sinceDoubleClick.invalidate();
        return;
    }
    // The release of any button leaves full screen. The return keeps a right click over the video
    // from going straight back in below.
    if (inFullScreen()) {
        leaveFullScreen();
        // Lets eventFilter() recognise a double click whose first release was this one.
        sinceLeftByRelease.start();
        return;
    }
    // The video area: the main view, and the other cameras' views beside it.
    const QRect video = modes->shownArea();
    if (event->button() == Qt::RightButton && insideInclusive(video, pos)) {
        enterFullScreen();
        return;
    }
    if (event->button() == Qt::LeftButton && insideInclusive(panel->geometry(), pos))
        forwardToPanel(event);
}

void MainWindow::wheelEvent(QWheelEvent* event)
{
    // Small steps add up to whole notches. Three steps of 50 make 50, 100 and 150: the third gives
    // one notch and leaves 30. Division truncates towards zero and the rest keeps its sign, so
    // -150 gives -1 and leaves -30, and both directions behave alike.
    wheelRest += event->angleDelta().y();
    const int notches = wheelRest / kWheelNotch;
    wheelRest %= kWheelNotch;
    const QPoint pos = event->position().toPoint();
    VideoView* view = largeView();
    // Just the upper strip of the panel, down to the lower edge of the progress bar, in window
    // coordinates like pos.
    const QRect progressBar(panel->pos(), QSize(panel->width(), art::PanelProgressBarBottom));
    if (view->isVisible() && view->geometry().contains(pos)) {
        if (notches != 0 && buttons[ZoomIn]->isEnabled())
            view->zoomAt(notches, event->position() - QPointF(view->pos()));
    } else if (panel->isVisible() && progressBar.contains(pos)) {
        // Only while the bar takes clicks, as a click would.
        if (notches != 0 && panel->isEnabled())
            seekBy(notches * kWheelSeekMs);
    } else {
        // A part turn made elsewhere is dropped, so that it does not add to the first step over
        // the video or the bar.
        wheelRest = 0;
        event->ignore();
        return;
    }
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The cast gives null for an object that is not a VideoView. A double click taken here does
    // not reach the view.
    if (event->type() == QEvent::MouseButtonDblClick && modes->views().contains(qobject_cast<VideoView*>(watched))
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // In full screen the first click's release has already left it.
        if (!recent(sinceLeftByRelease))
            toggleFullScreen();
        // From full screen, the first release leaves and starts this timer, the double click finds
        // it recent and does not toggle, and the second release is swallowed through
        // sinceDoubleClick. In the normal window the timer is not running, so the double click
        // toggles.
        sinceLeftByRelease.invalidate();
        sinceDoubleClick.start();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The full-screen size arrives after the switch.
    if (inFullScreen())
        arrangeFullScreenView();
    // Used without a null check: a hidden window gets its resize event when it is shown, and by
    // then the constructor has created help.
    if (help->isVisible())
        help->setGeometry(rect());
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // A modifier alone is the start of a key of the table (Shift+Right,
    // Ctrl+S), not a key of its own.
    static const QList<int> modifierKeys = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_AltGr,
                                            Qt::Key_Meta, Qt::Key_Super_L, Qt::Key_Super_R, Qt::Key_CapsLock};
    // A key press that arrives here in full screen is used up by leaving it. The keys come to the
    // window because enterFullScreen() gives it the focus.
    if (inFullScreen() && !modifierKeys.contains(event->key()))
        leaveFullScreen();
    else
        QMainWindow::keyPressEvent(event);
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn into the whole window, so the picture is stretched when the window is larger than its
    // normal size.
    painter.drawPixmap(rect(), background);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        setWindowTitle(kTitle);
        event->accept();
        return;
    }
    QMainWindow::changeEvent(event);
}
