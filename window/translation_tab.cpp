// The "Traducción IA y Biblia" page and the caption state the compositor
// draws into every subtitle layer.
#include "window/StudioWindow.h"

#include <QGridLayout>
#include <QScrollArea>

QString StudioWindow::captionSeparator() const {
    const int index = settings.value("caption_separator", 1).toInt();
    if (index == 1) return "\n";
    if (index == 2) return "\n\n";
    return " ";
}

QWidget* StudioWindow::buildTranslationTab() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(buildBibleGroup(), 8, 0, 1, 4);
    grid->setRowStretch(9, 1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}
