#include "viewer/front_window.h"

#include <QWidget>

void bringToFront(QWidget* window)
{
    if (!window)
        return;
    // A full-screen window stays full screen; only the minimised state goes.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
