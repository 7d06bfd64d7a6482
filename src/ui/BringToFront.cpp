/*
 * Clears the minimised state of a main window and shows, raises and activates it; an enabled,
 * visible modal window other than it is then raised and activated too.
 */
#include "BringToFront.h"

#include <QApplication>
#include <QWidget>

void BringToFront(QWidget *mainWindow) {
    if (!mainWindow)
        return;
    mainWindow->setWindowState((mainWindow->windowState() & ~Qt::WindowMinimized) |
                               Qt::WindowActive);
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != mainWindow && modal->isVisible() && modal->isEnabled()) {
        modal->raise();
        modal->activateWindow();
    }
}
