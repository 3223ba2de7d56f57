// Controls that must not change by accident, on a window on screen: the
// wheel over the properties panel scrolls it and leaves values alone, a
// locked layer stays put under the mouse and the arrow keys, and the verse
// layer's instruction never reaches a Program.
#include "support/TestMain.h"
#include "ui/Canvas.h"
#include "window/EditingFixture.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonObject>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QWheelEvent>

using namespace sorvanta_test;

Q_DECLARE_METATYPE(QWidget*)

namespace {

QScrollArea* propsArea(StudioWindow& w) {
    for (QWidget* up = w.propsPanel->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) return area;
    return nullptr;
}

// One notch of the wheel turned down over the middle of `widget`, as the
// window system delivers it (to the widget under the pointer).
void wheelDown(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The value a control shows, as a number.
double valueOf(QWidget* control) {
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) return spin->value();
    if (auto* spin = qobject_cast<QSpinBox*>(control)) return spin->value();
    if (auto* slider = qobject_cast<QAbstractSlider*>(control)) return slider->value();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentIndex();
    return -1;
}

}  // namespace

class SafeguardsTest : public QObject {
    Q_OBJECT
private slots:
    void wheelOverThePanelScrollsItAndChangesNoValue() {
        ShownWindow w;
        // Short enough that the text form of a subtitle layer scrolls.
        w->resize(1320, 700);
        Layer text = named(Layer::Text, "titulo");
        text.rect = QRectF(0.2, 0.2, 0.4, 0.3);
        w->scene()->layers = {text};
        w->refreshSceneList();
        w->canvas->select(0);
        w->tabs->setCurrentIndex(0);
        QScrollArea* area = propsArea(*w.window);
        QVERIFY(area);
        QTRY_VERIFY_WITH_TIMEOUT(area->verticalScrollBar()->maximum() > 0, 10000);
        const Layer before = w->scene()->layers[0];

        QList<QWidget*> controls;
        for (auto* c : w->propsForm->findChildren<QAbstractSpinBox*>()) controls << c;
        for (auto* c : w->propsForm->findChildren<QSlider*>()) controls << c;
        for (auto* c : w->propsForm->findChildren<QComboBox*>()) controls << c;
        QVERIFY(controls.size() >= 7);  // four position boxes, size, opacity, font, alignment
        w->canvas->setFocus();
        for (QWidget* control : controls) {
            area->verticalScrollBar()->setValue(0);
            const double shown = valueOf(control);
            wheelDown(control);
            QCOMPARE(valueOf(control), shown);
            QVERIFY2(area->verticalScrollBar()->value() > 0, control->metaObject()->className());
            QVERIFY(!control->hasFocus());  // the wheel gives no focus
        }
        // The multi-line "Texto" box hands the wheel to its own scroll bar,
        // which is guarded as well: the panel scrolls, the box stays.
        auto* box = w->propsForm->findChild<QPlainTextEdit*>();
        QVERIFY(box);
        area->verticalScrollBar()->setValue(0);
        wheelDown(box->viewport());
        QVERIFY(area->verticalScrollBar()->value() > 0);
        QCOMPARE(box->verticalScrollBar()->value(), 0);
        const Layer& after = w->scene()->layers[0];
        QCOMPARE(after.rect, before.rect);
        QCOMPARE(after.size, before.size);
        QCOMPARE(after.opacity, before.opacity);
        QCOMPARE(after.align, before.align);
        QCOMPARE(after.font, before.font);

        // Chosen by the operator, the control takes the wheel again.
        auto* size = w->propsForm->findChild<QSpinBox*>();
        size->setFocus();
        QTRY_VERIFY(size->hasFocus());
        wheelDown(size);
        QCOMPARE(w->scene()->layers[0].size, before.size - 1);
    }

    void aLockedBackgroundStaysUnderTheMouseAndTheArrows() {
        ShownWindow w;
        Layer background = named(Layer::Color, "fondo");
        Layer title = named(Layer::Text, "titulo");
        title.rect = QRectF(0.6, 0.6, 0.3, 0.2);
        w->scene()->layers = {background, title};
        w->refreshSceneList();
        w->canvas->select(0);
        QCheckBox* lock = nullptr;
        for (auto* box : w->propsForm->findChildren<QCheckBox*>())
            if (box->text().startsWith("Bloquear")) lock = box;
        QVERIFY(lock);
        lock->click();
        QVERIFY(w->scene()->layers[0].locked);
        // The lock mark on the background's row (the bottom row).
        QVERIFY(w->sourceList->item(1)->text().contains(QString::fromUtf8("🔒")));
        QVERIFY(!w->sourceList->item(0)->text().contains(QString::fromUtf8("🔒")));

        w->canvas->select(-1);
        const QPoint from = w->canvas->widgetRect(QRectF(0.2, 0.2, 0.1, 0.1)).center().toPoint();
        QTest::mousePress(w->canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(w->canvas, from + QPoint(30, 20));
        QTest::mouseMove(w->canvas, from + QPoint(60, 40));
        QTest::mouseRelease(w->canvas, Qt::LeftButton, {}, from + QPoint(60, 40));
        QCOMPARE(w->canvas->selected, 0);  // selected, so the panel shows it
        QCOMPARE(w->scene()->layers[0].rect, QRectF(0, 0, 1, 1));
        // Its corner is no handle either.
        const QPoint corner = w->canvas->widgetRect(QRectF(0, 0, 1, 1)).topLeft().toPoint() + QPoint(2, 2);
        QCOMPARE(w->canvas->cornerAt(corner), -1);
        w->canvas->setFocus();
        QTest::keyClick(w->canvas, Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(w->scene()->layers[0].rect, QRectF(0, 0, 1, 1));

        // The unlocked title above it still moves.
        const QPoint on = w->canvas->widgetRect(title.rect).center().toPoint();
        QTest::mousePress(w->canvas, Qt::LeftButton, {}, on);
        QTest::mouseMove(w->canvas, on - QPoint(20, 20));
        QTest::mouseMove(w->canvas, on - QPoint(40, 40));
        QTest::mouseRelease(w->canvas, Qt::LeftButton, {}, on - QPoint(40, 40));
        QCOMPARE(w->canvas->selected, 1);
        QVERIFY(w->scene()->layers[1].rect.x() < title.rect.x());
    }

    void theLockTravelsInProjectFilesAsAnOptionalKey() {
        Layer layer = named(Layer::Color, "fondo");
        QVERIFY(!layer.toJson().contains("locked"));  // unlocked layers are written as before
        layer.locked = true;
        const QJsonObject written = layer.toJson();
        QCOMPARE(written.value("locked").toBool(), true);
        QVERIFY(Layer::fromJson(written).locked);
        QJsonObject older = written;
        older.remove("locked");
        QVERIFY(!Layer::fromJson(older).locked);
    }

    void theVerseInstructionShowsInPreviewOnly() {
        ShownWindow w;
        w->scene()->layers = {named(Layer::Color, "fondo")};
        w->refreshSceneList();
        const QImage without = w->compose(*w->scene(), QString(), false, 480, 270, false, false);
        QVERIFY(chooseMenuEntry(w->addSourceButton, QString::fromUtf8("Versículo bíblico")));
        QCOMPARE(w->scene()->layers.back().text, QString::fromUtf8("Escribe la cita en Propiedades, p. ej. Juan 3:16"));
        const QImage program = w->compose(*w->scene(), QString(), false, 480, 270, false, false);
        const QImage hall = w->compose(*w->scene(), QString(), false, 480, 270, true, false);
        const QImage preview = w->compose(*w->scene(), QString(), false, 480, 270, false, true);
        QVERIFY(program == without);
        QVERIFY(hall ==
                w->compose(SceneDef{"", {named(Layer::Color, "fondo")}}, QString(), false, 480, 270, true, false));
        QVERIFY(preview != without);  // the operator sees what to do

        // Once the verse is there, it goes on air.
        w->scene()->layers.back().text = "Porque de tal manera amó Dios al mundo";
        QVERIFY(w->compose(*w->scene(), QString(), false, 480, 270, false, false) != without);
    }
};

SORVANTA_TEST_MAIN(SafeguardsTest, X11)
#include "tst_safeguards.moc"
