// Files dragged from a file manager onto Preview: the drop rule as a table,
// then real drag-enter and drop events on the window's canvas with
// pictures and a video made on the spot.
#include "media/MediaFixtures.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "ui/Placement.h"
#include "window/EditingFixture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QListWidget>
#include <QMimeData>
#include <QStandardPaths>

using namespace sorvanta_test;

namespace {

// Drags `urls` onto the canvas and drops them at `point` (widget pixels);
// whether the canvas took the drag.
bool dropOn(Canvas* canvas, const QList<QUrl>& urls, QPoint point) {
    // Both events only point at this mime data, so it has to outlive the two sends. A refused drag
    // ends the call before any drop, as Qt sends no drop to a widget that refused the enter; false
    // therefore means that either step was refused.
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &drop);
    return drop.isAccepted();
}

// The widget pixel of a normalized output point.
QPoint pixelOf(Canvas* canvas, QPointF normalized) {
    const QRectF area = canvas->outputArea();
    // With an area at (10, 20) of 640 by 360, the point (0.3, 0.6) gives pixel (202, 236).
    // Rounding to a whole pixel moves the point slightly, so positions after a drop are compared
    // with a tolerance.
    return QPointF(area.x() + normalized.x() * area.width(), area.y() + normalized.y() * area.height()).toPoint();
}

bool centredNear(const QRectF& rect, QPointF centre, double tolerance) {
    return std::abs(rect.center().x() - centre.x()) < tolerance && std::abs(rect.center().y() - centre.y()) < tolerance;
}

}  // namespace

// The table case calls the placement function directly; the other cases send events to the canvas
// of a shown window and read the result from its scene.
class CanvasDropTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // The language is shared by the whole process, so it is set again before each case and each
    // table row.
    void init() { orvessa_i18n::language() = "es"; }

    void droppedRect_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<QRectF>("placed");
        // The left edge is 0.5 - 0.4 / 2 = 0.3 and the top 0.5 - 0.3 / 2 = 0.35; the layer's
        // earlier position plays no part.
        QTest::newRow("size kept, centred on the drop point")
            << QRectF(0.55, 0.05, 0.4, 0.3) << QPointF(0.5, 0.5) << QRectF(0.3, 0.35, 0.4, 0.3);
        QTest::newRow("a full-frame layer is halved")
            << QRectF(0, 0, 1, 1) << QPointF(0.25, 0.25) << QRectF(0, 0, 0.5, 0.5);
        // Centring would put the left edge at 1.5 - 0.2 = 1.3; it is held at 1 - 0.4 = 0.6, where
        // the layer still fits whole.
        QTest::newRow("dropped beyond the right edge, against it")
            << QRectF(0, 0, 0.4, 0.2) << QPointF(1.5, 0.5) << QRectF(0.6, 0.4, 0.4, 0.2);
        QTest::newRow("dropped above the top, against it")
            << QRectF(0, 0, 0.4, 0.2) << QPointF(0.5, -1.0) << QRectF(0.3, 0, 0.4, 0.2);
        QTest::newRow("dropped in the bottom-right corner, whole")
            << QRectF(0, 0, 0.4, 0.3) << QPointF(0.95, 0.95) << QRectF(0.6, 0.7, 0.4, 0.3);
        // Centring would leave a gap on the left, at 0.9 - 0.75 = 0.15, so the left edge goes back
        // to 0. The size stays 1.5: this layer is not halved.
        QTest::newRow("wider than the frame, it covers the width")
            << QRectF(0, 0, 1.5, 0.5) << QPointF(0.9, 0.5) << QRectF(0, 0.25, 1.5, 0.5);
    }
    void droppedRect() {
        QFETCH(QRectF, rect);
        QFETCH(QPointF, centre);
        QFETCH(QRectF, placed);
        // The leading :: is needed because this slot has the same name and hides the free
        // function.
        const QRectF got = ::droppedRect(rect, centre);
        QVERIFY2(near(got, placed), qPrintable(describe(got)));
    }

    void picturesDroppedBecomeLayersInOrderWhereDropped() {
        ShownWindow w;
        QTemporaryDir dir;
        const QString first = writePicture(dir, "primera.png", QSize(400, 300));
        const QString second = writePicture(dir, "segunda.jpg", QSize(300, 300));
        // The text file goes between the two pictures, so that skipping it must disturb neither
        // their order nor their spacing.
        QFile notes(dir.filePath("notas.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("x") == 1);
        notes.close();
        const std::size_t before = w->scene()->layers.size();
        const QPointF at(0.3, 0.6);
        QVERIFY(dropOn(w->canvas,
                       {QUrl::fromLocalFile(first), QUrl::fromLocalFile(notes.fileName()), QUrl::fromLocalFile(second)},
                       pixelOf(w->canvas, at)));
        const auto& layers = w->scene()->layers;
        QCOMPARE(layers.size(), before + 2);
        QCOMPARE(layers[before].name, QString("primera.png"));
        QCOMPARE(layers[before + 1].name, QString("segunda.jpg"));
        QCOMPARE(layers[before].kind, Layer::Image);
        // The first on the drop point, the next one step further, on top and selected.
        QVERIFY2(centredNear(layers[before].rect, at, 0.01), qPrintable(describe(layers[before].rect)));
        // The second centre is (0.33, 0.63): a skipped file uses up no step, or it would be 0.06
        // away.
        QVERIFY2(centredNear(layers[before + 1].rect, at + QPointF(0.03, 0.03), 0.01),
                 qPrintable(describe(layers[before + 1].rect)));
        QCOMPARE(w->canvas->selected, int(before + 1));
        // The list runs opposite to the layers: row 0 shows the last layer, the topmost one.
        QCOMPARE(w->sourceList->item(0)->text().contains("segunda.jpg"), true);
        // The text file was named, not added.
        QVERIFY(w->status->text().contains("notas.txt"));
    }

    void videoDroppedBecomesAVideoLayer() {
        ShownWindow w;
        QTemporaryDir dir;
        const QString video = dir.filePath("Culto.webm");
        QVERIFY(media_fixtures::makeWebm(video, "ball", "320x240", 30, 0));
        const std::size_t before = w->scene()->layers.size();
        QVERIFY(dropOn(w->canvas, {QUrl::fromLocalFile(video)}, pixelOf(w->canvas, QPointF(0.75, 0.25))));
        const auto& layers = w->scene()->layers;
        QCOMPARE(layers.size(), before + 1);
        QCOMPARE(layers.back().kind, Layer::Video);
        QCOMPARE(layers.back().uri, QUrl::fromLocalFile(video).toString());
        QVERIFY(layers.back().media);
        // Half the frame centred on (0.75, 0.25) starts at (0.5, 0).
        QVERIFY2(near(layers.back().rect, QRectF(0.5, 0, 0.5, 0.5), 0.01), qPrintable(describe(layers.back().rect)));
    }

    void dragsWithoutFilesAreRefused() {
        ShownWindow w;
        QMimeData mime;
        mime.setText("Juan 3:16");
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w->canvas, &enter);
        QVERIFY(!enter.isAccepted());
        // Having URLs is not enough: one that names no local file is refused too.
        QVERIFY(!dropOn(w->canvas, {QUrl("https://example.invalid/a.png")}, QPoint(50, 50)));
    }
};

SORVANTA_TEST_MAIN(CanvasDropTest, X11)
#include "tst_canvas_drop.moc"
