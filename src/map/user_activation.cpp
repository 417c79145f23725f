#include "map/user_activation.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWebEngineView>

UserActivation::UserActivation(QWebEnginePage* page)
    : QObject(page)
    , page(page)
{
    // The view passes its input to a child of its own that the web engine
    // may replace: the act is taken where every input event passes.
    qApp->installEventFilter(this);
}

bool UserActivation::consume()
{
    const bool active = since.isValid() && since.elapsed() <= lifetimeMs;
    since.invalidate();
    return active;
}

bool UserActivation::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchEnd:
        break;
    case QEvent::KeyPress: {
        // Keys that act, as browsers count them: not Escape, not a modifier alone.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt
            || key == Qt::Key_Meta || key == Qt::Key_AltGr)
            return false;
        break;
    }
    default:
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    const QWidget* view = QWebEngineView::forPage(page);
    const QWidget* target = static_cast<QWidget*>(watched);
    if (view && (target == view || view->isAncestorOf(target)))
        since.start();
    return false;
}
