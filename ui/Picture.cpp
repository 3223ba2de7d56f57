#include "ui/Picture.h"

#include <QCloseEvent>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

Picture::Picture(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 135);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Every pixel is painted in paintEvent; skip the background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

Picture::~Picture() = default;

QRect Picture::imageArea(const QSize& image, const QSize& widget) {
    if (image.isEmpty() || widget.isEmpty()) return {};
    const QSize size = image.scaled(widget, Qt::KeepAspectRatio);
    return {(widget.width() - size.width()) / 2, (widget.height() - size.height()) / 2, size.width(), size.height()};
}

void Picture::mouseDoubleClickEvent(QMouseEvent* event) {
    if (isFullScreen()) hide();
    event->accept();
}

void Picture::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F || event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Picture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRect area = imageArea(image.size(), size());
    // Drawn straight from the handed image: the painter scales it without a
    // converted copy of the whole picture.
    if (!area.isEmpty()) painter.drawImage(area, image);
    if (area.isEmpty() || corner.isNull()) return;
    const double scale = double(area.height()) / image.height();
    const QSize size = (QSizeF(corner.size()) * scale).toSize();
    const int margin = qRound(area.height() * 0.03);
    const QRect spot(area.right() + 1 - margin - size.width(), area.bottom() + 1 - margin - size.height(), size.width(),
                     size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(spot, corner);
}

void Picture::closeEvent(QCloseEvent* event) {
    // The window object lives as long as the main window and is shown again
    // later, so a close request only hides it.
    event->ignore();
    hide();
}

void Picture::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide (the window system minimising the window) leaves the
    // widget visible to the program; only real hides are reported.
    if (!event->spontaneous() && onHidden) onHidden();
}
