// The Preview editor driven with real mouse and key events: output-area
// mapping, hit testing, move and corner resize with their clamps, arrow
// keys, hover cursors and what it paints.
#include "scene/SceneDef.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

// Drives a shown Canvas with synthetic mouse and key events and checks the state it leaves in its
// public fields and in the scene. A test builds an Editor, which owns the scene, the canvas
// pointing at it and the callback counters, then sends input and compares layer rectangles,
// selection, drag mode and counts. Many tests are table driven: QtTest calls the _data function
// first and then runs the test once per row. Layer rectangles are fractions of the output area
// while events are in widget pixels, so the expected numbers depend on the canvas size a test
// picks.
Q_DECLARE_METATYPE(Layer::Kind)

namespace {

// The rectangle is in fractions of the output area, so {0, 0, 1, 1} fills it. Fields not set here
// keep the defaults of Layer.
Layer layer(Layer::Kind kind, const QRectF& rect, bool visible = true) {
    Layer l;
    l.kind = kind;
    l.rect = rect;
    l.visible = visible;
    return l;
}

// A shown canvas editing its own scene, counting its callbacks. At 1600 x 900
// with aspect 16/9 the output area is the whole widget, so normalized
// positions map to whole pixels (x * 1600, y * 900).
struct Editor {
    // Declared before the canvas, which holds a pointer to it: members are destroyed in reverse
    // order, so the scene outlives the canvas.
    SceneDef scene;
    Canvas canvas;
    int changed = 0;
    int selections = 0;
    int activations = 0;

    // The layer order matters to the tests: a higher index lies in front. The canvas keeps the
    // address of the member scene and the callbacks capture this, so an Editor has to stay where
    // it was built. The counters start at 0 and rise only through the callbacks, which lets a test
    // tell a reported change from a silent one.
    explicit Editor(std::vector<Layer> layers, QSize size = {1600, 900}) {
        scene.layers = std::move(layers);
        canvas.scene = &scene;
        canvas.resize(size);
        canvas.onChanged = [this] { ++changed; };
        canvas.onSelected = [this] { ++selections; };
        canvas.onActivated = [this] { ++activations; };
        canvas.show();
        // QVERIFY leaves through a plain return, which a constructor permits; a helper that
        // returns a value could not use it.
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    }
    QRectF rect(int i) const { return scene.layers[size_t(i)].rect; }
    // Valid for the default 1600 x 900 size only; tests on a 1000 x 1000 canvas write their pixels
    // out. It converts distances as well as positions: 0.1 across is 160 px, 0.1 down is 90 px.
    // Rounding to whole pixels loses nothing as long as the fraction is a multiple of 1/1600
    // across or 1/900 down.
    static QPoint at(double x, double y) { return {int(std::lround(x * 1600)), int(std::lround(y * 900))}; }
    // Selected without a select() call, so the callback counts stay at 0.
    void selectQuietly(int i) { canvas.selected = i; }
    // Sends one press, two moves and one release. The tests that expect changed to be 2 after a
    // drag count on exactly these two moves, so another intermediate step would alter those
    // counts.
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(&canvas, Qt::LeftButton, {}, from);
        // Through a point halfway, so a result built from the previous step
        // instead of the press position shows.
        QTest::mouseMove(&canvas, (from + to) / 2);
        QTest::mouseMove(&canvas, to);
        QTest::mouseRelease(&canvas, Qt::LeftButton, {}, to);
    }
    // Sends a move with no button held straight to the canvas. sendEvent delivers before it
    // returns, so the caller can check the cursor or the rectangle on the next line, and it does
    // not take ownership, so the event may live on the stack.
    void hover(QPointF point) {
        QMouseEvent move(QEvent::MouseMove, point, canvas.mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &move);
    }
};

// Positions that went through pixels and back carry rounding errors, so exact comparison would be
// too strict. The tolerance is still far below one pixel, which is 0.000625 across and about
// 0.0011 down at 1600 x 900, so a result that is one pixel off fails.
bool near(const QRectF& a, const QRectF& b) {
    const double e = 1e-9;
    return std::abs(a.x() - b.x()) < e && std::abs(a.y() - b.y()) < e && std::abs(a.width() - b.width()) < e &&
           std::abs(a.height() - b.height()) < e;
}

QString show(const QRectF& r) {
    return QString("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A macro rather than a function, so that a failure is reported at the line of the test and
// returns from the test itself. Both arguments are evaluated twice, once to compare and once for
// the message, so pass expressions without side effects.
#define COMPARE_RECT(actual, expected)                                                                                 \
    QVERIFY2(near(actual, expected), qPrintable(show(actual) + " != " + show(expected)))

// A new QImage has undefined pixels; the two 960 px wide fills together cover the full 1920, so
// none is left unset. The picture is 16:9 like the output area, and the colour seam falls at its
// horizontal middle.
QImage halves(QColor left, QColor right) {
    QImage image(1920, 1080, QImage::Format_RGBA8888);
    QPainter p(&image);
    p.fillRect(0, 0, 960, 1080, left);
    p.fillRect(960, 0, 960, 1080, right);
    return image;
}

}  // namespace

// QtTest pairs a slot with its rows by name: foo_data supplies the table for foo, so the two must
// be renamed together. Q_OBJECT inside a .cpp file is why the generated .moc is included at the
// end.
class CanvasTest : public QObject {
    Q_OBJECT
private slots:
    void squareCanvasLetterboxesTheOutputArea();
    void pressHitsFrontVisibleLayer_data();
    void pressHitsFrontVisibleLayer();
    void pressesWithoutSceneOrLeftButtonAreIgnored();
    void pressNearSelectedCornerStartsResize_data();
    void pressNearSelectedCornerStartsResize();
    void cornerDragResizes_data();
    void cornerDragResizes();
    void moveDragFollowsPointerWithinClamps_data();
    void moveDragFollowsPointerWithinClamps();
    void releaseEndsTheDrag();
    void arrowKeysNudgeSelectedLayer_data();
    void arrowKeysNudgeSelectedLayer();
    void arrowKeysWithoutSelectionChangeNothing();
    void doubleClickSelectsAndActivates();
    void doubleClickOnNothingActivatesNothing();
    void selectKeepsOnlyValidIndexes_data();
    void selectKeepsOnlyValidIndexes();
    void hoverCursorShowsWhatAPressWouldDo_data();
    void hoverCursorShowsWhatAPressWouldDo();
    void paintsPictureOutlineAndSelection();
    void handedImageIsNotCopied();
};

// At 16:9 a width of 1000 gives a height of 562.5, leaving (1000 - 562.5) / 2 = 218.75 above and
// below. The layer fills the output, so the bar alone decides the result: y = 100 maps to about
// -0.21 and misses, while y = 219 maps to about 0.0004 and hits.
void CanvasTest::squareCanvasLetterboxesTheOutputArea() {
    Editor e({layer(Layer::Color, {0, 0, 1, 1})}, {1000, 1000});
    QCOMPARE(e.canvas.outputArea(), QRectF(0, 218.75, 1000, 562.5));
    QTest::mouseClick(&e.canvas, Qt::LeftButton, {}, QPoint(500, 100));
    QCOMPARE(e.canvas.selected, -1);
    QTest::mouseClick(&e.canvas, Qt::LeftButton, {}, QPoint(500, 219));
    QCOMPARE(e.canvas.selected, 0);
}

// The values of a row follow the order of the addColumn calls. "before" is the selection ahead of
// the press and "selections" the number of onSelected calls it causes. dragMode is 0 when no drag
// starts and 1 for a move. Example: (650, 584) maps to about (0.65, 0.65), inside invisible layer
// 1 and outside layer 2, so it falls through to layer 0, or to nothing when that is hidden as
// well.
void CanvasTest::pressHitsFrontVisibleLayer_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("backVisible");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("selections");
    QTest::addColumn<int>("dragMode");
    // 1000 x 1000 canvas: output area y 218.75 .. 781.25. Layers: 0 full
    // frame, 1 invisible at (0.5, 0.5, 0.3, 0.3), 2 at (0.1, 0.1, 0.2, 0.2).
    QTest::newRow("above the output area hits nothing") << QPoint(500, 100) << true << -1 << -1 << 0 << 0;
    QTest::newRow("below the output area hits nothing") << QPoint(500, 790) << true << -1 << -1 << 0 << 0;
    QTest::newRow("just inside the area hits the back layer") << QPoint(500, 219) << true << -1 << 0 << 1 << 1;
    QTest::newRow("front layer wins over the one behind") << QPoint(200, 331) << true << -1 << 2 << 1 << 1;
    QTest::newRow("invisible layer is skipped for the one behind") << QPoint(650, 584) << true << -1 << 0 << 1 << 1;
    QTest::newRow("invisible layer over nothing selects nothing") << QPoint(650, 584) << false << -1 << -1 << 0 << 0;
    QTest::newRow("press on nothing clears the selection") << QPoint(500, 100) << true << 2 << -1 << 1 << 0;
    QTest::newRow("press on the selected layer keeps it without reselecting")
        << QPoint(200, 331) << true << 2 << 2 << 0 << 1;
}

void CanvasTest::pressHitsFrontVisibleLayer() {
    QFETCH(QPoint, point);
    QFETCH(bool, backVisible);
    QFETCH(int, before);
    Editor e({layer(Layer::Color, {0, 0, 1, 1}, backVisible), layer(Layer::Text, {0.5, 0.5, 0.3, 0.3}, false),
              layer(Layer::Text, {0.1, 0.1, 0.2, 0.2})},
             {1000, 1000});
    // Set without a callback, so that the count compared below comes from the press alone.
    e.selectQuietly(before);
    QTest::mousePress(&e.canvas, Qt::LeftButton, {}, point);
    QTEST(e.canvas.selected, "selected");
    QTEST(e.selections, "selections");
    QTEST(e.canvas.dragMode, "dragMode");
    // A move starts from the press point and the layer's rectangle at that moment. Both are read
    // before the release, while the drag is still running.
    if (e.canvas.dragMode == 1) {
        QCOMPARE(e.canvas.pressPos, QPointF(point));
        QCOMPARE(e.canvas.startRect, e.rect(e.canvas.selected));
    }
    QTest::mouseRelease(&e.canvas, Qt::LeftButton, {}, point);
}

// The layer covers the whole output, so a left press at this point would select it; what blocks
// the selection is first the button and then the null scene.
void CanvasTest::pressesWithoutSceneOrLeftButtonAreIgnored() {
    Editor e({layer(Layer::Color, {0, 0, 1, 1})});
    QTest::mousePress(&e.canvas, Qt::RightButton, {}, QPoint(800, 450));
    QCOMPARE(e.canvas.selected, -1);
    QCOMPARE(e.canvas.dragMode, 0);
    QTest::mouseRelease(&e.canvas, Qt::RightButton, {}, QPoint(800, 450));

    e.canvas.scene = nullptr;
    QTest::mousePress(&e.canvas, Qt::LeftButton, {}, QPoint(800, 450));
    QCOMPARE(e.canvas.selected, -1);
    QCOMPARE(e.canvas.dragMode, 0);
    QCOMPARE(e.selections, 0);
    QTest::mouseRelease(&e.canvas, Qt::LeftButton, {}, QPoint(800, 450));
}

// The grab radius is 10 px with the limit included: (807, 277) is sqrt(49 + 49) = 9.9 px from
// (800, 270) and grabs, (808, 277) is sqrt(64 + 49) = 10.6 px away and does not. Handles count
// clockwise from the top-left: 0, 1 top-right, 2 bottom-right, 3 bottom-left. dragMode 2 means
// resize. The handle of -1 in the moving row is a filler, since the test compares handles for
// resizes only.
void CanvasTest::pressNearSelectedCornerStartsResize_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("dragMode");
    QTest::addColumn<int>("handle");
    QTest::addColumn<int>("selected");
    // Selected layer 0 at (0.1, 0.1, 0.4, 0.2): corners (160, 90), (800, 90),
    // (800, 270), (160, 270). Layer 1 covers the whole output on top of it.
    QTest::newRow("on the bottom-right corner under a layer on top") << QPoint(800, 270) << 2 << 2 << 0;
    QTest::newRow("9.9 px from the corner still grabs it") << QPoint(807, 277) << 2 << 2 << 0;
    QTest::newRow("exactly 10 px from the corner grabs it") << QPoint(790, 270) << 2 << 2 << 0;
    QTest::newRow("10.6 px from the corner moves the layer on top") << QPoint(808, 277) << 1 << -1 << 1;
    QTest::newRow("top-left corner gives handle 0") << QPoint(160, 80) << 2 << 0 << 0;
    QTest::newRow("top-right corner gives handle 1") << QPoint(805, 95) << 2 << 1 << 0;
    QTest::newRow("bottom-left corner gives handle 3") << QPoint(152, 264) << 2 << 3 << 0;
}

// The corners of the selected layer are tried before the ordinary hit test. That is how a selected
// layer lying behind another one can still be resized; beyond the radius the press goes to the
// layer in front, which also becomes the selection.
void CanvasTest::pressNearSelectedCornerStartsResize() {
    QFETCH(QPoint, point);
    Editor e({layer(Layer::Text, {0.1, 0.1, 0.4, 0.2}), layer(Layer::Color, {0, 0, 1, 1})});
    e.selectQuietly(0);
    QTest::mousePress(&e.canvas, Qt::LeftButton, {}, point);
    QTEST(e.canvas.dragMode, "dragMode");
    QTEST(e.canvas.selected, "selected");
    if (e.canvas.dragMode == 2) {
        QTEST(e.canvas.handle, "handle");
        QCOMPARE(e.selections, 0);
    }
    // Holds for both modes: a resize records the rectangle of the layer already selected, a move
    // that of the layer just picked.
    QCOMPARE(e.canvas.startRect, e.rect(e.canvas.selected));
    QTest::mouseRelease(&e.canvas, Qt::LeftButton, {}, point);
}

void CanvasTest::cornerDragResizes_data() {
    // Layer::Kind can be a column type because it is declared as a metatype at the top. QFETCH has
    // to name the same type as the column.
    QTest::addColumn<Layer::Kind>("kind");
    QTest::addColumn<QRectF>("start");
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("image keeps its aspect, the larger extent wins")
        << Layer::Image << QRectF(0.1, 0.1, 0.4, 0.2) << 2 << QPointF(0.1, 0.3) << QRectF(0.1, 0.1, 1.0, 0.5);
    QTest::newRow("text resizes freely") << Layer::Text << QRectF(0.1, 0.1, 0.4, 0.2) << 2 << QPointF(0.1, 0.3)
                                         << QRectF(0.1, 0.1, 0.5, 0.5);
    QTest::newRow("camera dragged up by its top-right corner grows from the bottom-left")
        << Layer::Camera << QRectF(0.2, 0.4, 0.4, 0.2) << 1 << QPointF(0, -0.2) << QRectF(0.2, 0.2, 0.8, 0.4);
    // The top-left corner goes from (0.2, 0.2) to (0.5, 0.6), past the fixed corner at (0.4, 0.4).
    // The result is spanned between those two points with positive width and height: 0.1 x 0.2
    // starting at (0.4, 0.4).
    QTest::newRow("top-left dragged past the fixed corner flips the rectangle")
        << Layer::Text << QRectF(0.2, 0.2, 0.2, 0.2) << 0 << QPointF(0.3, 0.4) << QRectF(0.4, 0.4, 0.1, 0.2);
    QTest::newRow("video bottom-left dragged up-right flips both ways")
        << Layer::Video << QRectF(0.3, 0.3, 0.2, 0.2) << 3 << QPointF(0.4, -0.4) << QRectF(0.5, 0.1, 0.2, 0.2);
    QTest::newRow("text never shrinks below 0.03 x 0.03")
        << Layer::Text << QRectF(0.2, 0.2, 0.2, 0.2) << 2 << QPointF(-0.19, -0.2) << QRectF(0.2, 0.2, 0.03, 0.03);
    // The drag leaves a width of 0.01 and no height. Keeping the 4:1 shape gives 0.01 x 0.0025,
    // and then each side is raised to 0.03 by itself. With the minimum applied first, the aspect
    // rule would stretch the result to 0.12 x 0.03.
    QTest::newRow("screen minimum applies after the aspect rule")
        << Layer::Screen << QRectF(0.2, 0.2, 0.4, 0.1) << 2 << QPointF(-0.39, -0.1) << QRectF(0.2, 0.2, 0.03, 0.03);
}

void CanvasTest::cornerDragResizes() {
    QFETCH(Layer::Kind, kind);
    QFETCH(QRectF, start);
    QFETCH(int, handle);
    QFETCH(QPointF, delta);
    QFETCH(QRectF, expected);
    Editor e({layer(kind, start)});
    e.selectQuietly(0);
    // Listed in handle order, so that the handle number of the row picks the corner to press.
    const QPointF corners[4] = {start.topLeft(), start.topRight(), start.bottomRight(), start.bottomLeft()};
    const QPoint from = Editor::at(corners[handle].x(), corners[handle].y());
    e.drag(from, from + Editor::at(delta.x(), delta.y()));
    COMPARE_RECT(e.rect(0), expected);
    // One change for each of the two moves and none for the press or the release.
    QCOMPARE(e.changed, 2);
    QCOMPARE(e.canvas.dragMode, 0);
}

// Deltas are in pixels of the 1600 x 900 canvas. A move of -3200 px is -2.0 and would put x at
// -1.7; the lower limit is 0.05 - 0.3 = -0.25. The upper limit is 1 - 0.05 = 0.95 whatever the
// size of the layer. The same limits apply vertically.
void CanvasTest::moveDragFollowsPointerWithinClamps_data() {
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QPointF>("position");
    // Layer (0.3, 0.3, 0.3, 0.3): at least 0.05 of it stays on the output.
    QTest::newRow("small move follows the pointer") << QPoint(160, 90) << QPointF(0.4, 0.4);
    QTest::newRow("far left stops at -0.25") << QPoint(-3200, 0) << QPointF(-0.25, 0.3);
    QTest::newRow("far right stops at 0.95") << QPoint(3200, 0) << QPointF(0.95, 0.3);
    QTest::newRow("far up stops at -0.25") << QPoint(0, -2700) << QPointF(0.3, -0.25);
    QTest::newRow("far down stops at 0.95") << QPoint(0, 2700) << QPointF(0.3, 0.95);
}

// Nothing is selected beforehand: the press in the middle of the layer both selects it and starts
// the move. The size must come out unchanged, since the clamps act on the position.
void CanvasTest::moveDragFollowsPointerWithinClamps() {
    QFETCH(QPoint, delta);
    QFETCH(QPointF, position);
    Editor e({layer(Layer::Text, {0.3, 0.3, 0.3, 0.3})});
    const QPoint from = Editor::at(0.45, 0.45);
    e.drag(from, from + delta);
    COMPARE_RECT(e.rect(0), QRectF(position, QSizeF(0.3, 0.3)));
    QCOMPARE(e.canvas.selected, 0);
    QCOMPARE(e.changed, 2);
}

void CanvasTest::releaseEndsTheDrag() {
    Editor e({layer(Layer::Text, {0.3, 0.3, 0.3, 0.3})});
    e.drag(Editor::at(0.45, 0.45), Editor::at(0.55, 0.45));
    const QRectF afterDrag = e.rect(0);
    // Far from the press point, so a drag that was still active would move the layer visibly and
    // raise the count to 3.
    e.hover(Editor::at(0.9, 0.9));
    QCOMPARE(e.rect(0), afterDrag);
    QCOMPARE(e.changed, 2);
}

// Keys and modifiers are stored as int and cast back in the test. The clamps are those of a mouse
// move: 0.94 + 0.05 = 0.99 is cut to 0.95, and -0.14 - 0.05 = -0.19 is raised to 0.05 - 0.2 =
// -0.15. A key that is not an arrow must not report a change either.
void CanvasTest::arrowKeysNudgeSelectedLayer_data() {
    QTest::addColumn<QRectF>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QRectF>("expected");
    QTest::addColumn<int>("changed");
    const QRectF mid(0.5, 0.5, 0.2, 0.2);
    const int shift = int(Qt::ShiftModifier);
    QTest::newRow("Right moves by 0.005") << mid << int(Qt::Key_Right) << 0 << QRectF(0.505, 0.5, 0.2, 0.2) << 1;
    QTest::newRow("Shift+Right moves by 0.05")
        << mid << int(Qt::Key_Right) << shift << QRectF(0.55, 0.5, 0.2, 0.2) << 1;
    QTest::newRow("Left moves by 0.005") << mid << int(Qt::Key_Left) << 0 << QRectF(0.495, 0.5, 0.2, 0.2) << 1;
    QTest::newRow("Shift+Up moves by 0.05") << mid << int(Qt::Key_Up) << shift << QRectF(0.5, 0.45, 0.2, 0.2) << 1;
    QTest::newRow("Down moves by 0.005") << mid << int(Qt::Key_Down) << 0 << QRectF(0.5, 0.505, 0.2, 0.2) << 1;
    QTest::newRow("Shift+Right near the right edge stops at 0.95")
        << QRectF(0.94, 0.5, 0.2, 0.2) << int(Qt::Key_Right) << shift << QRectF(0.95, 0.5, 0.2, 0.2) << 1;
    QTest::newRow("Shift+Left near the left edge stops at 0.05 - w")
        << QRectF(-0.14, 0.5, 0.2, 0.2) << int(Qt::Key_Left) << shift << QRectF(-0.15, 0.5, 0.2, 0.2) << 1;
    QTest::newRow("Shift+Down near the bottom edge stops at 0.95")
        << QRectF(0.5, 0.92, 0.2, 0.2) << int(Qt::Key_Down) << shift << QRectF(0.5, 0.95, 0.2, 0.2) << 1;
    QTest::newRow("another key leaves the layer alone") << mid << int(Qt::Key_A) << shift << mid << 0;
}

void CanvasTest::arrowKeysNudgeSelectedLayer() {
    QFETCH(QRectF, start);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QRectF, expected);
    Editor e({layer(Layer::Text, start)});
    e.selectQuietly(0);
    QTest::keyClick(&e.canvas, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    COMPARE_RECT(e.rect(0), expected);
    QTEST(e.changed, "changed");
}

// Covers three states in turn: no selection, a selection without a scene, and an index equal to
// the layer count. The last two are written directly into the field because select() would turn
// such an index into -1. The checks at the end cover all three key presses.
void CanvasTest::arrowKeysWithoutSelectionChangeNothing() {
    Editor e({layer(Layer::Text, {0.5, 0.5, 0.2, 0.2})});
    QTest::keyClick(&e.canvas, Qt::Key_Right);
    e.canvas.selected = 0;
    e.canvas.scene = nullptr;
    QTest::keyClick(&e.canvas, Qt::Key_Left);
    e.canvas.scene = &e.scene;
    e.canvas.selected = 1;  // stale index after the owner shrank the scene
    QTest::keyClick(&e.canvas, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(e.rect(0), QRectF(0.5, 0.5, 0.2, 0.2));
    QCOMPARE(e.changed, 0);
}

// Both layers lie under the point and the one in front is expected. The double-click reports the
// selection again although layer 1 is already selected, unlike a plain press on a selected layer.
void CanvasTest::doubleClickSelectsAndActivates() {
    Editor e({layer(Layer::Color, {0, 0, 1, 1}), layer(Layer::Text, {0.1, 0.1, 0.2, 0.2})});
    const QPoint point = Editor::at(0.2, 0.2);
    QTest::mouseClick(&e.canvas, Qt::LeftButton, {}, point);
    QTest::mouseDClick(&e.canvas, Qt::LeftButton, {}, point);
    QTest::mouseRelease(&e.canvas, Qt::LeftButton, {}, point);
    QCOMPARE(e.canvas.selected, 1);
    QCOMPARE(e.activations, 1);
    QCOMPARE(e.selections, 2);  // once by the press, once by the double-click
    QCOMPARE(e.rect(1), QRectF(0.1, 0.1, 0.2, 0.2));
}

// A double-click that hits no layer leaves the selection alone, whereas a single press on nothing
// clears it. mouseDClick is sent here without a preceding click, so that this difference shows.
void CanvasTest::doubleClickOnNothingActivatesNothing() {
    Editor e({layer(Layer::Text, {0.1, 0.1, 0.2, 0.2})});
    e.selectQuietly(0);
    QTest::mouseDClick(&e.canvas, Qt::LeftButton, {}, Editor::at(0.8, 0.8));
    QTest::mouseRelease(&e.canvas, Qt::LeftButton, {}, Editor::at(0.8, 0.8));
    QCOMPARE(e.activations, 0);
    QCOMPARE(e.selections, 0);
    QCOMPARE(e.canvas.selected, 0);
}

void CanvasTest::selectKeepsOnlyValidIndexes_data() {
    QTest::addColumn<bool>("withScene");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("selected");
    QTest::newRow("last layer is selected") << true << 1 << 1;
    QTest::newRow("index past the last layer gives -1") << true << 2 << -1;
    QTest::newRow("negative index gives -1") << true << -5 << -1;
    QTest::newRow("no scene gives -1") << false << 0 << -1;
}

// select() calls onSelected even when the index is refused or stays the same, so two calls give a
// count of 2 in all rows.
void CanvasTest::selectKeepsOnlyValidIndexes() {
    QFETCH(bool, withScene);
    QFETCH(int, index);
    Editor e({layer(Layer::Text, {0, 0, 1, 1}), layer(Layer::Text, {0, 0, 1, 1})});
    if (!withScene) e.canvas.scene = nullptr;
    e.canvas.select(index);
    QTEST(e.canvas.selected, "selected");
    e.canvas.select(index);  // unchanged, still reported
    QCOMPARE(e.selections, 2);
}

// (805, 95) is about 7 px from the corner at (800, 90), within the grab radius. (480, 180) is the
// middle of layer 0 and far from its corners. (1120, 630) maps to (0.7, 0.7), inside the invisible
// layer.
void CanvasTest::hoverCursorShowsWhatAPressWouldDo_data() {
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("shape");
    // Layer 0 selected at (0.1, 0.1, 0.4, 0.2); layer 1 invisible at
    // (0.6, 0.6, 0.2, 0.2).
    QTest::newRow("near a corner of the selection: diagonal resize") << QPoint(805, 95) << int(Qt::SizeFDiagCursor);
    QTest::newRow("over a visible layer: open hand") << QPoint(480, 180) << int(Qt::OpenHandCursor);
    QTest::newRow("over an invisible layer: arrow") << QPoint(1120, 630) << int(Qt::ArrowCursor);
    QTest::newRow("over nothing: arrow") << QPoint(1500, 100) << int(Qt::ArrowCursor);
}

void CanvasTest::hoverCursorShowsWhatAPressWouldDo() {
    QFETCH(QPoint, point);
    Editor e({layer(Layer::Text, {0.1, 0.1, 0.4, 0.2}), layer(Layer::Text, {0.6, 0.6, 0.2, 0.2}, false)});
    e.selectQuietly(0);
    // The arrow is a widget's default cursor, so without a different one set first, the arrow rows
    // would pass even if the hover did nothing.
    e.canvas.setCursor(Qt::CrossCursor);
    e.hover(point);
    QTEST(int(e.canvas.cursor().shape()), "shape");
}

// The square canvas leaves bars above y = 218.75 and below y = 781.25, where the background must
// show. The layer's top edge is at 218.75 + 0.25 * 562.5 = 359.375 and its bottom edge at 640.625.
// Samples on outlines and handles name exact pixels, so a change of pen width or handle size can
// move them off their colour.
void CanvasTest::paintsPictureOutlineAndSelection() {
    Editor e({layer(Layer::Text, {0.25, 0.25, 0.5, 0.5})}, {1000, 1000});
    e.canvas.image = halves(Qt::red, Qt::blue);
    e.canvas.select(0);
    const QImage shot = e.canvas.grab().toImage();
    const QColor background(8, 12, 20), outline(90, 110, 140), accent(101, 176, 237);
    QCOMPARE(shot.pixelColor(500, 100), background);
    QCOMPARE(shot.pixelColor(500, 900), background);
    QCOMPARE(shot.pixelColor(100, 500), QColor(Qt::red));
    QCOMPARE(shot.pixelColor(900, 500), QColor(Qt::blue));
    QCOMPARE(shot.pixelColor(500, 780), outline);          // bottom edge at oy + ah - 1 = 780.25
    QCOMPARE(shot.pixelColor(999, 500), outline);          // right edge at aw - 1
    QCOMPARE(shot.pixelColor(250, 359), accent);           // top-left handle at (250, 359.375)
    QCOMPARE(shot.pixelColor(750, 640), accent);           // bottom-right handle at (750, 640.625)
    QCOMPARE(shot.pixelColor(400, 500), QColor(Qt::red));  // no fill inside the selection
}

// QImage shares its pixels until someone writes to them, so equal data pointers after a paint
// prove that neither the assignment nor the painting made a copy. constBits() is needed for the
// check, because bits() would itself detach a shared image.
void CanvasTest::handedImageIsNotCopied() {
    Editor e({});
    const QImage picture = halves(Qt::red, Qt::blue);
    e.canvas.image = picture;
    // repaint() paints before it returns, while update() would leave the paint for the event loop,
    // after the comparison.
    e.canvas.repaint();
    QCOMPARE(e.canvas.image.constBits(), picture.constBits());
}

SORVANTA_TEST_MAIN(CanvasTest, Offscreen)
#include "tst_canvas.moc"
