#include "ui/Canvas.h"

#include "scene/SceneDef.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double handleReach = 10.0;   // widget pixels around a corner that grab it
constexpr double minimumSide = 0.03;   // smallest normalized width / height
constexpr double keepOnOutput = 0.05;  // part of a layer that always stays on the output
constexpr double arrowStep = 0.005;
constexpr double shiftArrowStep = 0.05;

// Corners in handle order: top-left, top-right, bottom-right, bottom-left.
std::array<QPointF, 4> corners(const QRectF& r) {
    return {r.topLeft(), QPointF(r.x() + r.width(), r.y()), QPointF(r.x() + r.width(), r.y() + r.height()),
            QPointF(r.x(), r.y() + r.height())};
}

bool keepsAspect(Layer::Kind kind) {
    return kind == Layer::Camera || kind == Layer::Image || kind == Layer::Video || kind == Layer::Screen;
}

// At least 5 % of the layer stays on the output in each direction; the lower
// bound goes first, so a huge layer ends at 0.95 rather than off the left.
QRectF clampedToOutput(QRectF r) {
    r.moveLeft(std::min(std::max(r.x(), keepOnOutput - r.width()), 1.0 - keepOnOutput));
    r.moveTop(std::min(std::max(r.y(), keepOnOutput - r.height()), 1.0 - keepOnOutput));
    return r;
}

// `start` with corner `handle` moved by `delta` while the opposite corner
// stays put; dragging past that corner flips the rectangle to its side.
QRectF resized(const QRectF& start, int handle, const QPointF& delta, bool keepAspect) {
    const QPointF fixed = corners(start)[(handle + 2) % 4];
    const QPointF moved = corners(start)[handle] + delta;
    double nw = std::abs(moved.x() - fixed.x());
    double nh = std::abs(moved.y() - fixed.y());
    if (keepAspect && start.height() > 0) {
        const double r = start.width() / start.height();
        if (nw / r > nh)
            nh = nw / r;
        else
            nw = r * nh;
    }
    nw = std::max(nw, minimumSide);
    nh = std::max(nh, minimumSide);
    const double x = moved.x() < fixed.x() ? fixed.x() - nw : fixed.x();
    const double y = moved.y() < fixed.y() ? fixed.y() - nh : fixed.y();
    return {x, y, nw, nh};
}

}  // namespace

Canvas::Canvas(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 135);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Every pixel is painted in paintEvent; skip the background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
}

namespace {

// Drags that carry at least one file (pictures and videos from a file
// manager); whether each file can become a layer is the owner's to say.
bool carriesFiles(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return false;
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

}  // namespace

void Canvas::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesFiles(event->mimeData())) event->acceptProposedAction();
}

void Canvas::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesFiles(event->mimeData())) event->acceptProposedAction();
}

void Canvas::dropEvent(QDropEvent* event) {
    if (!carriesFiles(event->mimeData())) return;
    event->acceptProposedAction();
    const QRectF area = outputArea();
    if (area.width() <= 0 || area.height() <= 0) return;
    const QPointF at = event->position();
    onDropped(event->mimeData()->urls(),
              QPointF((at.x() - area.x()) / area.width(), (at.y() - area.y()) / area.height()));
}

Canvas::~Canvas() = default;

void Canvas::select(int index) {
    selected = scene && index >= 0 && index < int(scene->layers.size()) ? index : -1;
    update();
    if (onSelected) onSelected();
}

QRectF Canvas::outputArea() const {
    const QSizeF area = QSizeF(aspect, 1.0).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {(width() - area.width()) / 2.0, (height() - area.height()) / 2.0, area.width(), area.height()};
}

QRectF Canvas::widgetRect(const QRectF& n) const {
    const QRectF area = outputArea();
    return {area.x() + n.x() * area.width(), area.y() + n.y() * area.height(), n.width() * area.width(),
            n.height() * area.height()};
}

int Canvas::layerAt(const QPointF& point) const {
    if (!scene) return -1;
    for (int i = int(scene->layers.size()) - 1; i >= 0; --i) {
        const Layer& layer = scene->layers[size_t(i)];
        if (layer.visible && widgetRect(layer.rect).contains(point)) return i;
    }
    return -1;
}

int Canvas::cornerAt(const QPointF& point) const {
    if (!hasSelection() || scene->layers[size_t(selected)].locked) return -1;
    const auto points = corners(widgetRect(scene->layers[size_t(selected)].rect));
    for (int i = 0; i < 4; ++i)
        if (std::hypot(point.x() - points[i].x(), point.y() - points[i].y()) <= handleReach) return i;
    return -1;
}

bool Canvas::hasSelection() const {
    return scene && selected >= 0 && selected < int(scene->layers.size());
}

QRectF& Canvas::selectedRect() {
    return scene->layers[size_t(selected)].rect;
}

void Canvas::startDrag(int mode, const QPointF& at) {
    dragMode = mode;
    pressPos = at;
    startRect = selectedRect();
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !scene) return QWidget::mousePressEvent(event);
    const QPointF at = event->position();
    const int corner = cornerAt(at);
    if (corner >= 0) {
        handle = corner;
        startDrag(2, at);
        return;
    }
    const int hit = layerAt(at);
    if (hit >= 0) {
        if (hit != selected) select(hit);
        // A locked layer (a full-frame background) is only selected: a
        // press meant for the layers above must not drag it.
        if (hasSelection() && !scene->layers[size_t(selected)].locked)
            startDrag(1, at);
        else
            dragMode = 0;
        return;
    }
    if (selected != -1) select(-1);
    dragMode = 0;
}

void Canvas::mouseReleaseEvent(QMouseEvent*) {
    const bool edited = dragMode != 0 && hasSelection() && selectedRect() != startRect;
    dragMode = 0;
    if (edited && onEdited) onEdited();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event) {
    const int hit = layerAt(event->position());
    if (hit < 0) return;
    select(hit);
    if (onActivated) onActivated();
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
    if (dragMode == 0)
        updateCursor(event->position());
    else
        dragTo(event->position());
}

void Canvas::updateCursor(const QPointF& at) {
    if (cornerAt(at) >= 0)
        setCursor(Qt::SizeFDiagCursor);
    else if (layerAt(at) >= 0)
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void Canvas::dragTo(const QPointF& at) {
    const QRectF area = outputArea();
    // The owner may have re-pointed the scene under a running drag.
    if (!(area.width() > 0) || !(area.height() > 0) || !hasSelection()) return;
    const QPointF delta((at.x() - pressPos.x()) / area.width(), (at.y() - pressPos.y()) / area.height());
    if (dragMode == 1)
        writeRect(startRect.translated(delta));
    else
        writeRect(resized(startRect, handle, delta, keepsAspect(scene->layers[size_t(selected)].kind)));
}

void Canvas::writeRect(const QRectF& rect) {
    selectedRect() = clampedToOutput(rect);
    update();
    if (onChanged) onChanged();
}

void Canvas::keyPressEvent(QKeyEvent* event) {
    const double step = event->modifiers() & Qt::ShiftModifier ? shiftArrowStep : arrowStep;
    QPointF delta;
    switch (event->key()) {
    case Qt::Key_Left:
        delta = {-step, 0};
        break;
    case Qt::Key_Right:
        delta = {step, 0};
        break;
    case Qt::Key_Up:
        delta = {0, -step};
        break;
    case Qt::Key_Down:
        delta = {0, step};
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    if (!hasSelection() || scene->layers[size_t(selected)].locked) return QWidget::keyPressEvent(event);
    writeRect(selectedRect().translated(delta));
    if (onEdited) onEdited();
}

void Canvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(8, 12, 20));
    const QRectF area = outputArea();
    // Drawn straight from the handed image: the painter scales it without a
    // converted copy of the whole picture.
    if (!image.isNull()) painter.drawImage(area, image);
    painter.setPen(QPen(QColor(90, 110, 140), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(area.x(), area.y(), area.width() - 1, area.height() - 1));
    if (!hasSelection()) return;
    const QColor accent(101, 176, 237);
    const QRectF layer = widgetRect(scene->layers[size_t(selected)].rect);
    painter.setPen(QPen(accent, 2));
    painter.drawRect(layer);
    if (scene->layers[size_t(selected)].locked) return;  // no handles to grab
    painter.setBrush(accent);
    for (const QPointF& corner : corners(layer)) painter.drawEllipse(corner, 6.0, 6.0);
}
