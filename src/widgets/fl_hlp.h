#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <memory>

class QWidget;

// Which edges of a frame a global point lies on, with a border of `Border` pixels inside
// the frame. Both ends of every band count, so a 200-wide frame at x 100 has its left band
// at 100..105 and its right band at 295..300.
struct EdgeHit {
    static constexpr int Border = 5;

    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;
    bool onEdges = false;

    static EdgeHit at(const QPoint& global, const QRect& frame);
};

// Gives frameless windows back what the system frame gave: dragging the window with the
// left button anywhere on it and, when resizing is on, resizing by its edges with the
// matching cursor on hover. It watches the windows through an event filter and never
// consumes their events, so a press that a child widget takes never reaches it.
// Where the compositor places the windows (Wayland, where a client cannot move
// its own window), the left-button press asks the compositor to move or resize
// the window instead (QWindow::startSystemMove / startSystemResize) and leaves
// the geometry alone. Under X11 the helper moves and resizes the window itself.
// GUI thread only.
class FlHlp : public QObject {
    Q_OBJECT
public:
    explicit FlHlp(QObject* parent);
    // Gives every registered widget that still exists its mouse tracking, window flags and
    // hover attribute back.
    ~FlHlp() override;

    // Registers `widget` (made frameless, mouse-tracked, hover-aware); a second call for the
    // same widget does nothing. A widget stays registered until this helper goes.
    void activateOn(QWidget* widget);
    void setMoving(bool on);
    void setResizing(bool on);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // True on a platform whose compositor places the windows (Wayland).
    static bool compositorPlacesWindows();
    // How often a press asked the compositor to move or to resize a window,
    // and how often it took the request on.
    int compositorMoveRequests() const { return moveRequests; }
    int compositorResizeRequests() const { return resizeRequests; }
    int compositorRequestsTaken() const { return requestsTaken; }

private:
    struct WidgetData;

    void updateCursor(WidgetData& data, const QPoint& global);
    void resizeTo(WidgetData& data, const QPoint& global);
    void askCompositor(WidgetData& data);

    QHash<QWidget*, std::shared_ptr<WidgetData>> widgets;
    bool moving = true;
    bool resizing = true;
    int moveRequests = 0;
    int resizeRequests = 0;
    int requestsTaken = 0;
};
