// The window on screens of every size: it fits a 1366 × 768 laptop (the
// monitors shrink, the tab pages scroll, no control falls off the screen),
// the Program monitors grow with a big window, and the window comes back
// where the operator left it (size, position, maximised) at the next start.
// GUI thread only.
#include "window/StudioWindow.h"

#include "ui/Canvas.h"
#include "ui/Picture.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

namespace {

// The smallest monitors that still show a picture; the 16:9 shape of the
// default 240 × 135 halved.
const QSize smallestMonitor(128, 72);

// `page` inside a scroll area of its own: a page taller or wider than the
// tab area scrolls instead of pushing the window past the screen.
QScrollArea* scrolling(QWidget* page) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    return area;
}

}  // namespace

void StudioWindow::fitScreen() {
    for (QWidget* monitor :
         {static_cast<QWidget*>(canvas), static_cast<QWidget*>(programMonitor), static_cast<QWidget*>(hallMonitor)})
        monitor->setMinimumSize(smallestMonitor);
    // The tab area takes its share of the height by stretch, not by what its
    // pages would like: on a laptop the monitors keep their share and the
    // pages scroll; on a big screen the tab area stops at its maximum.
    tabs->setMinimumHeight(220);
    tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    if (auto* root = qobject_cast<QBoxLayout*>(centralWidget()->layout())) root->setStretchFactor(tabs, 3);
    tabs->setUsesScrollButtons(true);
    tabs->tabBar()->setExpanding(false);
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        const QString title = tabs->tabText(i);
        QWidget* page = tabs->widget(i);
        tabs->removeTab(i);
        tabs->insertTab(i, scrolling(page), title);
    }
    tabs->setCurrentIndex(shown);

    if (restoreGeometry(settings.value("window_geometry").toByteArray())) return;
    // First start: the default size, never larger than the screen's free area.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    resize(size().boundedTo(free.size() - QSize(16, 40)));
}

void StudioWindow::rememberPlacement() {
    settings.setValue("window_geometry", saveGeometry());
}
