// Main window: construction, layout, window modes and input routing.

#include "viewer/main_window.h"

#include "app/preferences.h"
#include "app/ui_text.h"
#include "clips/clip_folder.h"
#include "clips/my_list_widget.h"
#include "map/map_view.h"
#include "player/playback_session.h"
#include "player/player.h"
#include "player/video_view.h"
#include "telemetry/widget_progress_a.h"
#include "telemetry/widget_volume.h"
#include "widgets/clear_button.h"
#include "widgets/fl_hlp.h"
#include "widgets/icon_button.h"
#include "viewer/on_screen_note.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace {

const QString kTitle = QStringLiteral("QB731 Viewer");
constexpr QSize kWindowSize(1024, 645);
constexpr QRect kMainViewRect(22, 32, 640, 360);
constexpr QRect kSecondViewRect(681, 32, 320, 180);
// Moves here reach the large view even outside pan mode (the view's own area
// and a margin around it, bounds included).
constexpr QRect kMoveArea(QPoint(22, 32), QPoint(760, 460));

QString picture(const char* name)
{
    return QStringLiteral(":/gfx_r/2012/") + QLatin1String(name);
}

// Both bounds included, as the window's hit tests count them.
bool insideInclusive(const QRect& r, const QPoint& p)
{
    return p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top() && p.y() <= r.top() + r.height();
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

} // namespace

MainWindow::MainWindow(QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
    , background(picture("main_viewer_bg.png"))
    , frameHelper(new FlHlp(this))
    , dialogRunner([](QDialog& dialog) { return dialog.exec(); })
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(9, 9, 9));
    setPalette(pal);
    resize(kWindowSize);
    setFixedSize(kWindowSize);

    mapView = new MapView(this);
    panel = new WidgetProgressA(this);
    volumeWidget = new WidgetVolume(this);
    panel->setPlaying(false);
    panel->setSpeedUnitKmh(preferredSpeedIsKm());
    connect(&updateTimer, &QTimer::timeout, this, &MainWindow::OnTimeoutUpdate);
    connect(panel, &WidgetProgressA::clicked, this, &MainWindow::OnSlotsProgress);

    clipList = new MyListWidget(this);
    clipList->setStyleSheet(QLatin1String(kClipListStyle));
    clipList->setDragEnabled(true);
    clipList->setDragDropMode(QAbstractItemView::DragOnly);
    connect(clipList, &QListWidget::currentItemChanged, this, &MainWindow::OnSlotsselectFile);

    folderLabel = new QLabel(this);
    folderLabel->setStyleSheet(QLatin1String(kFolderLabelStyle));
    createButtons();
    setWindowTitle(kTitle);

    mapView->setGeometry(680, 32, 320, 206);
    panel->setGeometry(23, 394, 642, 250);
    volumeWidget->setGeometry(600, 445, 52, 9);
    clipList->setGeometry(680, 259, 320, 370);
    folderLabel->setGeometry(683, 239, 290, 18);

    session = new PlaybackSession(this);
    connect(session->player(), &Player::endOfStream, this, &MainWindow::onEndOfStream);
    connect(session->player(), &Player::playbackFailed, this, &MainWindow::onPlaybackFailed);
    mainView = new VideoView(this);
    // Shown from the start, so the first clip opens with its channel decoding.
    mainView->setSource(session->player(), 0);
    secondView = new VideoView(this);
    note = new OnScreenNote(this);
    applyNormalLayout();

    frameHelper->activateOn(this);
    frameHelper->setResizing(false);
    frameHelper->setMoving(true);

    showHalted();
    setControlsEnabled(false);
    OnZoomWinMode(false);

    brightness = 0;
    thirdValue = 0;
    contrast = 100;
    adjustReloadPending = false;
    reloadVideoAdjust();

    // No widget of the viewer offers a context menu, the scroll bars included.
    for (QWidget* w : findChildren<QWidget*>())
        w->setContextMenuPolicy(Qt::NoContextMenu);
    setContextMenuPolicy(Qt::NoContextMenu);
}

MainWindow::~MainWindow()
{
    // The open clip and the rows point at clips of the folder; they go first.
    session->close();
    clipList->blockSignals(true);
    clipList->clear();
    delete folder;
    folder = nullptr;
}

void MainWindow::setDialogRunner(DialogRunner runner)
{
    dialogRunner = runner ? std::move(runner) : DialogRunner([](QDialog& d) { return d.exec(); });
}

int MainWindow::runDialog(QDialog& dialog)
{
    return dialogRunner(dialog);
}

int MainWindow::warn(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    return runDialog(box);
}

void MainWindow::createButtons()
{
    struct Row {
        Button id;
        const char* name;
        const char* pictures[3]; // normal, hover, pressed
        QRect geometry;
        void (MainWindow::*slot)();
    };
    const Row rows[] = {
        {Play, "play", {"play_1.png", "play_2.png", "play_3.png"}, {137, 433, 36, 36}, &MainWindow::OnSlotsplay},
        {Pause, "pause", {"pause1.png", "pause2.png", "pause3.png"}, {137, 433, 36, 36}, &MainWindow::OnSlotspause},
        {Stop, "stop", {"stop_1.png", "stop_2.png", "stop_3.png"}, {190, 433, 36, 36}, &MainWindow::OnSlotsstop},
        {PreviousFile, "pre_file", {"pre_file_1.png", "pre_file_2.png", "pre_file_3.png"}, {27, 433, 36, 36},
         &MainWindow::OnSlotspre_file},
        {FrameBack, "rw", {"rw_1.png", "rw_2.png", "rw_3.png"}, {80, 433, 36, 36}, &MainWindow::OnSlotsrw},
        {FrameForward, "fw", {"fw_1.png", "fw_2.png", "fw_3.png"}, {247, 433, 36, 36}, &MainWindow::OnSlotsfw},
        {NextFile, "next_file", {"next_file_1.png", "next_file_2.png", "next_file_3.png"}, {302, 433, 36, 36},
         &MainWindow::OnSlotsnext_file},
        {ZoomIn, "zoom_in", {"zoom_in_1.png", "zoom_in_2.png", "zoom_in_3.png"}, {352, 433, 36, 36},
         &MainWindow::OnSlotszoom_in},
        {ZoomOut, "zoom_out", {"zoom_out_1.png", "zoom_out_2.png", "zoom_out_3.png"}, {396, 433, 36, 36},
         &MainWindow::OnSlotszoom_out},
        {ZoomOne, "original_screen",
         {"original_screen_1.png", "original_screen_2.png", "original_screen_3.png"}, {440, 433, 36, 36},
         &MainWindow::OnSlotszoom_win},
        {Pan, "pan", {"pan_1.png", "pan_2.png", "pan_3.png"}, {484, 433, 36, 36}, &MainWindow::OnSlotspan},
        {Volume, "volume", {"volume1.png", "volume2.png", "volume3.png"}, {576, 442, 19, 17},
         &MainWindow::OnSlotsvolume},
        {Settings, "setting", {"setting_1.png", "setting_2.png", "setting_3.png"}, {677, 7, 19, 20},
         &MainWindow::OnSlotssetting},
        {Snapshot, "snapshot", {"snapshot_1.png", "snapshot_2.png", "snapshot_3.png"}, {718, 9, 22, 18},
         &MainWindow::OnSlotssnapshot},
        {Print, "print", {"print_1.png", "print_2.png", "print_3.png"}, {761, 7, 20, 20}, &MainWindow::OnSlotsprint},
        {Minimise, "minimise", {"close_1.png", "close_2.png", "close_3.png"}, {951, 8, 21, 19},
         &QWidget::showMinimized},
        {Exit, "exit", {"exit_1.png", "exit_2.png", "exit_3.png"}, {982, 8, 21, 19}, nullptr},
        {FileOpen, "file_open", {"file_open_1.png", "file_open_2.png", "file_open_3.png"}, {945, 433, 21, 16},
         &MainWindow::OnSlotsfile_open},
        {FolderOpen, "folder_open", {"folder_open_1.png", "folder_open_2.png", "folder_open_3.png"},
         {980, 242, 20, 16}, &MainWindow::OnSlotsfolder_open},
    };
    for (const Row& r : rows) {
        const QString base = QLatin1String(r.name);
        auto* b = new ClearButton(this, picture(r.pictures[0]), picture(r.pictures[2]), picture(r.pictures[1]),
                                  picture(r.pictures[0]), kTipText[r.id] >= 0 ? uiText(kTipText[r.id]) : QString());
        b->setObjectName(base);
        b->setGeometry(r.geometry);
        if (r.slot)
            connect(b, &QAbstractButton::clicked, this, r.slot);
        buttons[r.id] = b;
    }
    connect(buttons[Exit], &QAbstractButton::clicked, this, &QWidget::close);

    logoButton = new IconButton(this, picture("qb731_logo.png"), picture("qb731_logo.png"),
                                picture("qb731_logo.png"), picture("qb731_logo.png"), 196, 22);
    logoButton->setObjectName(QStringLiteral("logo"));
    logoButton->setGeometry(21, 7, 196, 22);
    connect(logoButton, &QAbstractButton::clicked, this, &MainWindow::OnSlotsLink);
}

void MainWindow::retranslateButtons()
{
    for (int i = 0; i < ButtonCount; ++i)
        if (kTipText[i] >= 0)
            buttons[i]->tipText = uiText(kTipText[i]);
}

bool MainWindow::inFullScreen() const
{
    return isFullScreen();
}

void MainWindow::setControlsEnabled(bool on)
{
    for (Button b : {Play, Pause, Stop, PreviousFile, FrameBack, FrameForward, NextFile, ZoomIn, ZoomOut, ZoomOne,
                     Pan, Volume})
        buttons[b]->setEnabled(on);
    volumeWidget->setEnabled(on);
    buttons[Snapshot]->setEnabled(on);
    buttons[Print]->setEnabled(on);
}

void MainWindow::applyNormalLayout()
{
    mainView->setGeometry(kMainViewRect);
    secondView->setGeometry(kSecondViewRect);
    mainView->show();
    secondView->hide();
    mainView->fitVideo();
    secondView->fitVideo();
    setChromeVisible(true);
}

void MainWindow::setChromeVisible(bool on)
{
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
    if (inFullScreen())
        return;
    playingFlag = false;
    buttons[Play]->show();
    buttons[Pause]->hide();
    panel->setAnimation(false);
}

VideoView* MainWindow::largeView() const
{
    return mainView->x() == 22 ? mainView : secondView;
}

void MainWindow::enterFullScreen()
{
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
}

void MainWindow::arrangeFullScreenView()
{
    setChromeVisible(false);
    // The window may not have its full-screen size yet; the resize event
    // places the view again.
    mainView->setGeometry(1, 1, width() - 2, height() - 2);
    mainView->show();
    mainView->fitVideo();
    secondView->hide();
}

void MainWindow::leaveFullScreen()
{
    showNormal();
    resize(normalGeometry.size());
    setFixedSize(normalGeometry.size());
    move(normalGeometry.topLeft());
    applyNormalLayout();
}

void MainWindow::OnSlotszoom_in()
{
    (mainView->width() == 640 ? mainView : secondView)->zoomStep(1);
}

void MainWindow::OnSlotszoom_out()
{
    (mainView->width() == 640 ? mainView : secondView)->zoomStep(-1);
}

void MainWindow::OnSlotszoom_win()
{
    (mainView->width() == 640 ? mainView : secondView)->zoomStep(0);
}

void MainWindow::OnSlotspan()
{
    OnZoomWinMode(!panMode);
}

void MainWindow::OnZoomWinMode(bool on)
{
    panMode = on;
    buttons[Pan]->latched = on;
    buttons[Pan]->update();
    frameHelper->setMoving(!on);
    clipList->setEnabled(!on);
    mapView->setEnabled(!on);
    mainView->setPanEnabled(on);
    secondView->setPanEnabled(on);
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
    routing = true;
    QMouseEvent routed(event.type(), position, event.globalPosition(), event.button(), event.buttons(), modifiers);
    QApplication::sendEvent(target, &routed);
    routing = false;
}

void MainWindow::forwardToPanel(QMouseEvent* event)
{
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
    if (panMode || insideInclusive(kMoveArea, event->position().toPoint()))
        routeTo(largeView(), *event, event->position(), event->modifiers());
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (inFullScreen()) {
        leaveFullScreen();
        return;
    }
    if (event->button() == Qt::RightButton && insideInclusive(mainView->geometry(), pos)) {
        enterFullScreen();
        return;
    }
    if (event->button() == Qt::LeftButton && insideInclusive(panel->geometry(), pos))
        forwardToPanel(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The full-screen size arrives after the switch.
    if (inFullScreen())
        arrangeFullScreenView();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (inFullScreen())
        leaveFullScreen();
    else
        QMainWindow::keyPressEvent(event);
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawPixmap(rect(), background, QRect(0, 0, 1024, 645));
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
