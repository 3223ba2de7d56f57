#pragma once
// The Preview editor ("PREPARACIÓN"): shows the composed Preview picture of
// the scene being edited, outlines the selected layer with four corner
// handles, and lets the operator select, move and resize layers with the
// mouse and nudge them with the arrow keys. It composes nothing: the main
// tick hands it `image` on every frame.
//
// Coordinates: layers are placed in normalized output coordinates; the
// output area is the (aspect, 1) box scaled to fit the widget and centred,
// and every mapping between widget pixels and layer rectangles goes through
// it. GUI thread only: every field is read and written there, and the three
// callbacks are called there, synchronously, from the event handlers.
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUrl>
#include <QWidget>
#include <functional>

struct SceneDef;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

class Canvas : public QWidget {
public:
    explicit Canvas(QWidget* parent = nullptr);
    ~Canvas() override;

    // Latest composed Preview picture; handed over by assignment (implicitly
    // shared, no pixel copy). The owner calls update() afterwards.
    QImage image;
    // The scene being edited; not owned. The main window points it into its
    // scene list of the edited Program and re-points it after every change
    // to that list; null disables editing.
    SceneDef* scene = nullptr;
    // Index into scene->layers, or -1. A locked layer can be selected but
    // is neither moved nor resized here.
    int selected = -1;
    // 0 idle, 1 moving, 2 resizing.
    int dragMode = 0;
    // Corner being dragged while resizing: 0 top-left, 1 top-right,
    // 2 bottom-right, 3 bottom-left; -1 when none.
    int handle = -1;
    // Pointer position (widget pixels) when the drag began.
    QPointF pressPos;
    // The dragged layer's normalized rect when the drag began.
    QRectF startRect;
    // Output width / height of the edited Program.
    double aspect = 16.0 / 9.0;

    // After a drag step or an arrow key wrote the selected layer's rect.
    std::function<void()> onChanged = [] {};
    // After every select(), also when the index did not change.
    std::function<void()> onSelected = [] {};
    // Once per finished edit: at the release of a drag that changed the
    // layer, and after each arrow-key nudge (an undo step each).
    std::function<void()> onEdited = [] {};
    // After a double-click selected a layer.
    std::function<void()> onActivated = [] {};

    // After files were dropped on the canvas: their URLs in the order they
    // came and the drop point in normalized output coordinates (it may lie
    // outside 0..1 when dropped beside the output area).
    std::function<void(const QList<QUrl>&, QPointF)> onDropped = [](const QList<QUrl>&, QPointF) {};

    // `index` when it names a layer of `scene`, else -1; repaints and calls
    // onSelected.
    void select(int index);

    // The output area in widget pixels (floating point, centred).
    QRectF outputArea() const;
    // A normalized layer rect mapped into widget pixels.
    QRectF widgetRect(const QRectF& normalized) const;
    // The front-most visible layer containing `point`, or -1.
    int layerAt(const QPointF& point) const;
    // The first corner of the selected layer (in handle order) within
    // 10 pixels of `point`, or -1.
    int cornerAt(const QPointF& point) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool hasSelection() const;
    QRectF& selectedRect();
    void startDrag(int mode, const QPointF& at);
    void dragTo(const QPointF& at);
    void updateCursor(const QPointF& at);
    void writeRect(const QRectF& rect);
};
