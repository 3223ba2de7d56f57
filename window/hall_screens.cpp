// The hall-screen window on a chosen monitor, and monitors that disappear.
#include "window/StudioWindow.h"

#include "ui/HallScreen.h"
#include "ui/Picture.h"

#include <QGuiApplication>
#include <QScreen>

// The button hides a visible window, or shows it full screen on the monitor picked in the box. Box
// rows and QGuiApplication::screens() share one order, so a row number picks a screen. When a
// monitor goes, the window is hidden and the box filled again.
void StudioWindow::toggleHallWindow() {
    if (hallWindow->isVisible()) {
        hallWindow->hide();  // its onHidden restores the button text
        return;
    }
    const int i = screenBox->currentIndex();
    const QList<QScreen*> screens = QGuiApplication::screens();
    // An empty box gives -1, and a row can lie past the end of a list that has shrunk.
    if (i < 0 || i >= screens.size()) return;
    hallWindow->setCursor(Qt::BlankCursor);
    showFullScreenOn(*hallWindow, *screens[i]);
    hallWindow->activateWindow();
    hallWindow->setFocus();
    hallButton->setText(T("Ocultar pantallas de sala (Esc)"));
}

void StudioWindow::fillScreenBox() {
    screenBox->clear();
    for (QScreen* screen : QGuiApplication::screens()) screenBox->addItem(screenLabel(*screen));
}

void StudioWindow::screenRemoved() {
    hallWindow->hide();
    fillScreenBox();
    notify(T("Pantalla desconectada; Programa y salidas continúan."));
}
