// The application style sheet makes states read at a glance: real widgets
// painted with the sheet, their pixels measured. Contrast is the WCAG ratio
// of relative luminances; 3:1 is the least a control's shape needs.
#include "app/Startup.h"
#include "support/Contrast.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>
#include <functional>
#include <memory>

using sorvanta_test::bestContrast;
using sorvanta_test::contrast;

namespace {

// The unchecked box is measured against this colour. It is written out here and not read from the
// sheet, so it has to follow if the sheet's window background changes.
const QColor windowBackground(0x0e, 0x17, 0x24);

// Polishing comes first because the sheet's padding and fonts enter into sizeHint(). grab()
// renders the widget without showing it, and RGB32 leaves no alpha to distort the measured
// colours.
QImage painted(QWidget& w) {
    w.ensurePolished();
    w.resize(w.sizeHint());
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A check box whose indicator rectangle can be asked for.
struct Box : QCheckBox {
    using QCheckBox::QCheckBox;
    // The rectangle comes from the style in the widget's own coordinates, so it fits the picture
    // as long as one widget pixel is one image pixel. Ask for it after painted(), since it depends
    // on the polished style and the final size.
    QRect indicator() {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    }
};

// Mean colour of `area`.
QColor mean(const QImage& image, const QRect& area) {
    // `area` must lie inside the image and hold at least one pixel, because the sums are divided
    // by the pixel count. QRect's bottom() and right() are the last pixels inside, hence the <= in
    // both loops.
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++n) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    return QColor(int(r / n), int(g / n), int(b / n));
}

// Mean absolute difference per channel of two pictures of one size.
double difference(const QImage& a, const QImage& b) {
    // `b` is read at the coordinates of `a`, so callers must make sure the sizes match. If a tenth
    // of the pixels differ by 20 in each channel, the result is 2.0.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * a.width() * a.height());
}

using Make = std::function<QWidget*()>;

}  // namespace

// Lets a test data column carry a Make. Rows hold a factory and not a widget because the test
// needs two separate widgets from each row.
Q_DECLARE_METATYPE(Make)

class LooksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setStyleSheet(startup::styleSheet()); }

    void uncheckedBoxStandsOutFromTheWindow() {
        Box box("Banda");
        const QImage image = painted(box);
        // Just the indicator's rectangle is measured, so the bright label text can't make an
        // invisible box pass.
        const double shown = bestContrast(image, box.indicator(), windowBackground);
        QVERIFY2(shown >= 3.0, qPrintable(QString("unchecked box %1:1").arg(shown)));
    }

    void checkedAndUncheckedBoxesDiffer() {
        Box off("Banda"), on("Banda");
        on.setChecked(true);
        const QImage a = painted(off), b = painted(on);
        // Three pixels are cut from each side to leave out the border and compare the fill and
        // tick. An 18-pixel indicator would leave 12 × 12. Both boxes have the same label, so one
        // rectangle serves both pictures.
        const QRect inside = off.indicator().adjusted(3, 3, -3, -3);
        const double between = contrast(mean(a, inside), mean(b, inside));
        QVERIFY2(between >= 3.0, qPrintable(QString("checked against unchecked %1:1").arg(between)));
    }

    void disabledControlsLookDisabled_data() {
        QTest::addColumn<Make>("make");
        QTest::newRow("combo box") << Make([] {
            auto* box = new QComboBox;
            box->addItems({"Barras de prueba"});
            return box;
        });
        QTest::newRow("line edit") << Make([] { return new QLineEdit("rtmp://a.rtmp.youtube.com/live2"); });
        QTest::newRow("spin box") << Make([] {
            auto* box = new QDoubleSpinBox;
            box->setValue(42.5);
            return box;
        });
        QTest::newRow("check box") << Make([] { return new QCheckBox("Fundido 0.4 s"); });
        QTest::newRow("push button") << Make([] { return new QPushButton("Iniciar"); });
        QTest::newRow("slider") << Make([] {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setRange(0, 100);
            slider->setValue(50);
            return slider;
        });
    }
    void disabledControlsLookDisabled() {
        QFETCH(Make, make);
        // Two widgets from the same factory differ in nothing but the enabled state, so any change
        // in the pixels comes from that.
        std::unique_ptr<QWidget> enabled(make()), disabled(make());
        disabled->setEnabled(false);
        const QImage a = painted(*enabled), b = painted(*disabled);
        QCOMPARE(a.size(), b.size());
        const double changed = difference(a, b);
        // The mean covers the whole picture, background included, so a change confined to thin
        // text counts for little.
        QVERIFY2(changed >= 2.0, qPrintable(QString("disabled differs by %1 per channel").arg(changed)));
    }

    void checkedProgramButtonStandsOutFromTheOther() {
        QPushButton stream("Redes (YouTube/Facebook)"), hall("Pantallas de sala");
        // A button ignores setChecked() until it is checkable, so this has to come first.
        for (QPushButton* b : {&stream, &hall}) b->setCheckable(true);
        stream.setChecked(true);
        const QImage a = painted(stream), b = painted(hall);
        // The button's own colour, left of its text.
        const QRect face(4, a.height() / 2 - 2, 5, 5);
        // The sample is moved by half the height difference to stay at mid-height in the second
        // button: with heights 30 and 34 it moves down by 2.
        const double between = contrast(mean(a, face), mean(b, face.translated(0, (b.height() - a.height()) / 2)));
        // Relative luminances of 0.13 and 0.05 would just reach this: (0.13 + 0.05) / (0.05 +
        // 0.05) = 1.8.
        QVERIFY2(between >= 1.8, qPrintable(QString("checked against unchecked %1:1").arg(between)));
    }

    void compactButtonsHaveRoomForTheirArrow_data() {
        QTest::addColumn<QString>("arrow");
        for (const char* arrow : {"↖", "↑", "↗", "←", "●", "→", "↙", "↓", "↘"}) QTest::newRow(arrow) << arrow;
    }
    void compactButtonsHaveRoomForTheirArrow() {
        QFETCH(QString, arrow);
        // The plain button is the control. It must come out wider than 30, or the compact one
        // would fit without its rule doing anything.
        QPushButton plain(arrow), compact(arrow);
        // The property is set before polishing because the sheet's property selectors are matched
        // then; a later change would need the button polished again.
        compact.setProperty("compact", true);
        for (QPushButton* b : {&plain, &compact}) b->ensurePolished();
        // What the button needs for its text, against the 30 × 26 the
        // alignment grid gives it.
        QVERIFY(plain.sizeHint().width() > 30);
        QVERIFY2(compact.sizeHint().width() <= 30 && compact.sizeHint().height() <= 26,
                 qPrintable(QString("%1 x %2").arg(compact.sizeHint().width()).arg(compact.sizeHint().height())));
    }
};

SORVANTA_TEST_MAIN(LooksTest, Offscreen)
#include "tst_looks.moc"
