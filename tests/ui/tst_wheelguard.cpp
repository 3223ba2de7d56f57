// The wheel guard on real widgets in a panel that scrolls: one notch over
// every kind of control the guard covers, the operator not having chosen
// it, scrolls the panel and leaves the control as it was, without a loop
// between a text box and its own scroll bar; a scroll area inside the
// panel stays put too. A control the operator chose takes the wheel.
#include "support/TestMain.h"
#include "ui/WheelGuard.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QWheelEvent>
#include <functional>

namespace {

// The panel: a scroll area around a form taller than it, every kind of
// control in a row, a line edit that holds the focus, and a second scroll
// area inside the form with a spin box of its own.
struct Panel {
    QScrollArea area;
    QWidget* form = new QWidget;
    QLineEdit* elsewhere = new QLineEdit;
    QSpinBox* spin = new QSpinBox;
    QDoubleSpinBox* number = new QDoubleSpinBox;
    QSlider* slider = new QSlider(Qt::Horizontal);
    QComboBox* combo = new QComboBox;
    QPlainTextEdit* text = new QPlainTextEdit;
    QTextEdit* rich = new QTextEdit;
    QListWidget* list = new QListWidget;
    QScrollArea* inner = new QScrollArea;
    QSpinBox* innerSpin = new QSpinBox;

    Panel() {
        auto* rows = new QFormLayout(form);
        rows->addRow("foco", elsewhere);
        spin->setRange(0, 100);
        spin->setValue(50);
        number->setRange(0, 100);
        number->setValue(50);
        slider->setRange(0, 100);
        slider->setValue(50);
        combo->addItems({"uno", "dos", "tres"});
        combo->setCurrentIndex(1);
        QString lines;
        for (int i = 0; i < 60; ++i) lines += QString("línea %1\n").arg(i);
        text->setPlainText(lines);
        text->setFixedHeight(90);
        rich->setPlainText(lines);
        rich->setFixedHeight(90);
        for (int i = 0; i < 60; ++i) list->addItem(QString("fila %1").arg(i));
        list->setFixedHeight(90);
        auto* innerForm = new QWidget;
        auto* innerRows = new QVBoxLayout(innerForm);
        innerSpin->setRange(0, 100);
        innerSpin->setValue(50);
        innerRows->addWidget(innerSpin);
        innerRows->addSpacing(600);
        inner->setWidget(innerForm);
        inner->setFixedHeight(120);
        rows->addRow("número", spin);
        rows->addRow("decimal", number);
        rows->addRow("deslizador", slider);
        rows->addRow("lista desplegable", combo);
        rows->addRow("Texto", text);
        rows->addRow("texto con formato", rich);
        rows->addRow("lista", list);
        rows->addRow("área interior", inner);
        for (int i = 0; i < 20; ++i) rows->addRow(QString("relleno %1").arg(i), new QLineEdit);
        guardWheel(form);
        area.setWidget(form);
        area.setWidgetResizable(true);
        area.resize(500, 300);
    }
};

// One notch down over the middle of `widget`, delivered to it as the window
// system delivers a wheel to the widget under the pointer.
void wheelDown(QWidget* widget) {
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// What the wheel must leave alone under the pointer: a value or a scroll position.
using Reading = std::function<double(Panel&)>;
using Target = std::function<QWidget*(Panel&)>;

}  // namespace

Q_DECLARE_METATYPE(Reading)
Q_DECLARE_METATYPE(Target)

class WheelGuardTest : public QObject {
    Q_OBJECT
private slots:
    void aWheelOverAControlNotChosenScrollsThePanel_data() {
        QTest::addColumn<Target>("under");
        QTest::addColumn<Reading>("reading");
        QTest::newRow("spin box") << Target([](Panel& p) { return p.spin; })
                                  << Reading([](Panel& p) { return p.spin->value(); });
        QTest::newRow("decimal spin box")
            << Target([](Panel& p) { return p.number; }) << Reading([](Panel& p) { return p.number->value(); });
        QTest::newRow("slider") << Target([](Panel& p) { return p.slider; })
                                << Reading([](Panel& p) { return p.slider->value(); });
        QTest::newRow("combo box") << Target([](Panel& p) { return p.combo; })
                                   << Reading([](Panel& p) { return p.combo->currentIndex(); });
        QTest::newRow("multi-line text box") << Target([](Panel& p) { return p.text->viewport(); })
                                             << Reading([](Panel& p) { return p.text->verticalScrollBar()->value(); });
        QTest::newRow("the text box's own scroll bar")
            << Target([](Panel& p) { return p.text->verticalScrollBar(); })
            << Reading([](Panel& p) { return p.text->verticalScrollBar()->value(); });
        QTest::newRow("rich text box") << Target([](Panel& p) { return p.rich->viewport(); })
                                       << Reading([](Panel& p) { return p.rich->verticalScrollBar()->value(); });
        QTest::newRow("list") << Target([](Panel& p) { return p.list->viewport(); })
                              << Reading([](Panel& p) { return p.list->verticalScrollBar()->value(); });
        QTest::newRow("scroll area inside the panel")
            << Target([](Panel& p) { return p.inner->viewport(); })
            << Reading([](Panel& p) { return p.inner->verticalScrollBar()->value(); });
        QTest::newRow("spin box inside the inner scroll area")
            << Target([](Panel& p) { return p.innerSpin; })
            << Reading([](Panel& p) { return p.innerSpin->value() * 1000 + p.inner->verticalScrollBar()->value(); });
    }
    void aWheelOverAControlNotChosenScrollsThePanel() {
        QFETCH(Target, under);
        QFETCH(Reading, reading);
        Panel panel;
        panel.area.show();
        panel.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel.area, 30000));
        QTRY_VERIFY(panel.area.verticalScrollBar()->maximum() > 0);
        QVERIFY(panel.text->verticalScrollBar()->maximum() > 0);  // the box itself could scroll
        panel.elsewhere->setFocus();
        QTRY_VERIFY(panel.elsewhere->hasFocus());
        const double before = reading(panel);

        wheelDown(under(panel));

        QCOMPARE(reading(panel), before);
        QVERIFY(panel.area.verticalScrollBar()->value() > 0);
        QVERIFY(panel.elsewhere->hasFocus());  // the wheel gives no focus
    }

    void aChosenTextBoxScrollsItselfAndNotThePanel() {
        Panel panel;
        panel.area.show();
        panel.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel.area, 30000));
        panel.text->setFocus();
        QTRY_VERIFY(panel.text->hasFocus());
        const int panelAt = panel.area.verticalScrollBar()->value();
        wheelDown(panel.text->viewport());
        QVERIFY(panel.text->verticalScrollBar()->value() > 0);
        QCOMPARE(panel.area.verticalScrollBar()->value(), panelAt);
    }

    void aChosenSpinBoxTakesTheWheel() {
        Panel panel;
        panel.area.show();
        panel.area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel.area, 30000));
        panel.spin->setFocus();
        QTRY_VERIFY(panel.spin->hasFocus());
        wheelDown(panel.spin);
        QCOMPARE(panel.spin->value(), 49);
    }

    void aFormOutsideAnyScrollAreaKeepsItsValues() {
        QWidget form;
        auto* rows = new QFormLayout(&form);
        auto* text = new QPlainTextEdit(QString("a\n").repeated(80));
        text->setFixedHeight(60);
        auto* spin = new QSpinBox;
        spin->setValue(5);
        rows->addRow("Texto", text);
        rows->addRow("número", spin);
        guardWheel(&form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        wheelDown(text->viewport());
        wheelDown(spin);
        QCOMPARE(text->verticalScrollBar()->value(), 0);
        QCOMPARE(spin->value(), 5);
    }
};

SORVANTA_TEST_MAIN(WheelGuardTest, X11)
#include "tst_wheelguard.moc"
