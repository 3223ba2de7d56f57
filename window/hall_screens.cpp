// The hall-screen window on a chosen monitor, and monitors that disappear.
#include "window/StudioWindow.h"

#include "ui/Picture.h"

#include <QGuiApplication>
#include <QScreen>

void StudioWindow::toggleHallWindow() {
    if (hallWindow->isVisible()) {
        hallWindow->hide();  // its onHidden restores the button text
        return;
    }
    const int i = screenBox->currentIndex();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (i < 0 || i >= screens.size()) return;
    hallWindow->setGeometry(screens[i]->geometry());
    hallWindow->setCursor(Qt::BlankCursor);
    hallWindow->showFullScreen();
    hallWindow->activateWindow();
    hallWindow->setFocus();
    hallButton->setText(T("Ocultar pantallas de sala (Esc)"));
}

void StudioWindow::fillScreenBox() {
    screenBox->clear();
    for (QScreen* screen : QGuiApplication::screens()) screenBox->addItem(screen->name());
}

void StudioWindow::screenRemoved() {
    hallWindow->hide();
    fillScreenBox();
    notify(T("Pantalla desconectada; Programa y salidas continúan."));
}
