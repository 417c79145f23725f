/*
 * Turns mouse events on registered windows into moves, resizes and cursor shapes. activateOn saves
 * a window's flags, takes its frame away and installs the event filter; the destructor puts the
 * flags back. A left press records the edges and the grab offset in that window's WidgetData, and
 * the moves up to the release work from them. Where a compositor places windows, the press hands
 * the drag over and the later moves leave the geometry alone.
 */
#include "widgets/fl_hlp.h"

#include <QGuiApplication>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

EdgeHit EdgeHit::at(const QPoint& global, const QRect& frame)
{
    const int x = global.x();
    const int y = global.y();
    const int l = frame.x();
    const int t = frame.y();
    const int w = frame.width();
    const int h = frame.height();
    EdgeHit hit;
    // Left and right test x alone, top and bottom y alone, so the result means something only for
    // points on the window, such as those from its own mouse events.
    hit.left = l <= x && x <= l + Border;
    hit.right = l + w - Border <= x && x <= l + w;
    hit.top = t <= y && y <= t + Border;
    hit.bottom = t + h - Border <= y && y <= t + h;
    hit.topLeft = hit.top && hit.left;
    hit.bottomLeft = hit.bottom && hit.left;
    hit.topRight = hit.top && hit.right;
    hit.bottomRight = hit.bottom && hit.right;
    hit.onEdges = hit.left || hit.right || hit.top || hit.bottom;
    return hit;
}

struct FlHlp::WidgetData {
    // Guarded: a registered window may be deleted before the helper.
    QPointer<QWidget> widget;
    // From the frame's top-left corner to the pointer at the press, constant through a drag.
    QPoint dragOffset;
    bool leftButtonPressed = false;
    // Fixed at the press, so a resize keeps its edge even when the pointer runs ahead of the
    // border.
    EdgeHit pressEdges;
    EdgeHit hoverEdges;
    // Lets updateCursor take back a cursor it has set without clearing one the window set itself.
    bool cursorChanged = false;
    // The drag that started with the last press belongs to the compositor.
    bool compositorDrags = false;
    Qt::WindowFlags savedFlags;
};

FlHlp::FlHlp(QObject* parent)
    : QObject(parent)
{
}

FlHlp::~FlHlp()
{
    for (const auto& data : std::as_const(widgets)) {
        QWidget* widget = data->widget;
        if (!widget)
            continue;
        // setWindowFlags hides a widget, so visibility is read before it and restored after it.
        const bool visible = widget->isVisible();
        widget->setMouseTracking(false);
        widget->setWindowFlags(data->savedFlags);
        widget->setAttribute(Qt::WA_Hover, false);
        if (visible)
            widget->setVisible(true);
    }
}

void FlHlp::activateOn(QWidget* widget)
{
    // Registering again would save the frameless flags as the original ones, and the destructor
    // could no longer restore the frame.
    if (!widget || widgets.contains(widget))
        return;
    auto data = std::make_shared<WidgetData>();
    data->widget = widget;
    data->savedFlags = widget->windowFlags();
    const bool visible = widget->isVisible();
    // Without tracking, moves arrive only while a button is down, and the cursor could not follow
    // the edges.
    widget->setMouseTracking(true);
    widget->setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    widget->setAttribute(Qt::WA_Hover, true);
    if (visible)
        widget->setVisible(true);
    widgets.insert(widget, data);
    // A deleted window leaves its entry; the key must not be mistaken for a later widget
    // that happens to get the same address.
    connect(widget, &QObject::destroyed, this, [this, widget] { widgets.remove(widget); });
    widget->installEventFilter(this);
}

void FlHlp::setMoving(bool on)
{
    moving = on;
}

void FlHlp::setResizing(bool on)
{
    resizing = on;
}

bool FlHlp::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The filter sees every event of the window, so the ones it has no use for leave before the
    // hash lookup.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove
        && type != QEvent::HoverMove && type != QEvent::Leave)
        return false;
    // The cast pointer serves only as a key here; the widget is reached through the guarded
    // pointer of the entry.
    const auto found = widgets.constFind(static_cast<QWidget*>(watched));
    if (found == widgets.constEnd() || !(*found)->widget)
        return false;
    WidgetData& data = **found;
    QWidget* widget = data.widget;

    switch (type) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QPoint global = mouse->globalPosition().toPoint();
            data.leftButtonPressed = true;
            data.pressEdges = EdgeHit::at(global, widget->frameGeometry());
            // With the frame at (100, 80) and a press at (130, 90) the offset is (30, 10); a move
            // to (150, 95) then puts the frame at (120, 85).
            data.dragOffset = global - widget->frameGeometry().topLeft();
            // A Wayland client cannot place its own window: the compositor
            // moves it or nothing does.
            data.compositorDrags = compositorPlacesWindows();
            if (data.compositorDrags)
                askCompositor(data);
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            data.leftButtonPressed = false;
            data.pressEdges = EdgeHit();
        }
        break;
    case QEvent::MouseMove: {
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (data.leftButtonPressed) {
            // The compositor has been asked to do this drag, so the helper must not set the
            // geometry as well.
            if (data.compositorDrags)
                break;
            // Resizing wins on an edge. With resizing off, a press on an edge drags the window
            // like any other press.
            if (resizing && data.pressEdges.onEdges)
                resizeTo(data, global);
            else if (moving)
                widget->move(global - data.dragOffset);
        } else if (resizing) {
            updateCursor(data, global);
        }
        break;
    }
    case QEvent::HoverMove:
        // Hover positions are local to the widget, while EdgeHit compares with the frame in global
        // coordinates.
        if (resizing)
            updateCursor(data, widget->mapToGlobal(static_cast<QHoverEvent*>(event)->position().toPoint()));
        break;
    case QEvent::Leave:
        // During a drag the pointer may leave the window, and the resize cursor should stay until
        // it ends.
        if (!data.leftButtonPressed)
            widget->unsetCursor();
        break;
    default:
        break;
    }
    return false;
}

bool FlHlp::compositorPlacesWindows()
{
    // A prefix test, since Qt has several Wayland platform names, such as "wayland-egl".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void FlHlp::askCompositor(WidgetData& data)
{
    QWindow* window = data.widget->windowHandle();
    // A widget without a native window of its own has nothing to hand to the compositor.
    if (!window)
        return;
    const EdgeHit& hit = data.pressEdges;
    if (resizing && hit.onEdges) {
        // A corner needs no case of its own: both its sides are set, so top-left becomes LeftEdge
        // and TopEdge together.
        Qt::Edges edges;
        if (hit.left)
            edges |= Qt::LeftEdge;
        if (hit.right)
            edges |= Qt::RightEdge;
        if (hit.top)
            edges |= Qt::TopEdge;
        if (hit.bottom)
            edges |= Qt::BottomEdge;
        ++resizeRequests;
        // The request counts as taken only when Qt reports that the platform supports it.
        requestsTaken += window->startSystemResize(edges) ? 1 : 0;
        return;
    }
    if (!moving)
        return;
    ++moveRequests;
    requestsTaken += window->startSystemMove() ? 1 : 0;
}

void FlHlp::updateCursor(WidgetData& data, const QPoint& global)
{
    QWidget* widget = data.widget;
    if (widget->isFullScreen() || widget->isMaximized()) {
        if (data.cursorChanged)
            widget->unsetCursor();
        return;
    }
    const EdgeHit& hit = data.hoverEdges = EdgeHit::at(global, widget->frameGeometry());
    Qt::CursorShape shape;
    // Corners come first because a corner hit also sets its two sides, which would otherwise
    // choose a straight cursor.
    if (hit.topLeft || hit.bottomRight)
        shape = Qt::SizeFDiagCursor;
    else if (hit.topRight || hit.bottomLeft)
        shape = Qt::SizeBDiagCursor;
    else if (hit.left || hit.right)
        shape = Qt::SizeHorCursor;
    else if (hit.top || hit.bottom)
        shape = Qt::SizeVerCursor;
    else {
        if (data.cursorChanged) {
            widget->unsetCursor();
            data.cursorChanged = false;
        }
        return;
    }
    widget->setCursor(shape);
    data.cursorChanged = true;
}

void FlHlp::resizeTo(WidgetData& data, const QPoint& global)
{
    QWidget* widget = data.widget;
    const QRect frame = widget->frameGeometry();
    const int oldLeft = frame.left();
    const int oldTop = frame.top();
    // QRect's right and bottom are the last pixels inside: a 200-wide frame at x 100 has right
    // 299. The rectangle built below from two corners counts the same way.
    const int oldRight = frame.right();
    const int oldBottom = frame.bottom();
    int left = oldLeft;
    int top = oldTop;
    int right = oldRight;
    int bottom = oldBottom;

    // Only the pressed edges follow the pointer; the others keep their old place.
    const EdgeHit& edges = data.pressEdges;
    if (edges.topLeft) {
        left = global.x();
        top = global.y();
    } else if (edges.bottomLeft) {
        left = global.x();
        bottom = global.y();
    } else if (edges.topRight) {
        right = global.x();
        top = global.y();
    } else if (edges.bottomRight) {
        right = global.x();
        bottom = global.y();
    } else if (edges.left) {
        left = global.x();
    } else if (edges.right) {
        right = global.x();
    } else if (edges.top) {
        top = global.y();
    } else if (edges.bottom) {
        bottom = global.y();
    }

    QRect rect(QPoint(left, top), QPoint(right, bottom));
    // An edge dragged past the opposite one gives an invalid rectangle; the window then stays as
    // it is.
    if (!rect.isValid())
        return;
    // Below the minimum, the edge that moved goes back, so the opposite side never shifts. For a
    // frame from 100 to 299 with minimum 150, a left edge at 180 leaves 120 pixels and returns to
    // 100. Height is checked separately, so it may still change.
    if (widget->minimumWidth() > rect.width()) {
        if (left != oldLeft)
            rect.setLeft(oldLeft);
        else
            rect.setRight(oldRight);
    }
    if (widget->minimumHeight() > rect.height()) {
        if (top != oldTop)
            rect.setTop(oldTop);
        else
            rect.setBottom(oldBottom);
    }
    widget->setGeometry(rect);
}
