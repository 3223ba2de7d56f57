// The real dialogs behind the window's Dialogs seam, each opened once through
// the production implementation: what it shows (title, label, filters,
// offered text, alpha channel) and what it hands back for an answer or a
// cancel, each answered as soon as it is on screen (support/WhenShown.h).
#include "support/TestMain.h"
#include "support/WhenShown.h"
#include "ui/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using sorvanta_test::WhenShown;

class DialogsTest : public QObject {
    Q_OBJECT
    Dialogs dialogs;

private slots:
    void openFileShowsTitleAndFiltersAndReturnsTheChosenPath() {
        QTemporaryDir dir;
        const QString path = dir.filePath("foto.png");
        // The temporary QFile creates an empty file and closes it at the end of the statement, so
        // the dialog is given a path that exists.
        QFile(path).open(QIODevice::WriteOnly);
        QString title;
        QStringList filters;
        // openFile() doesn't return until the dialog is answered, so the answer has to be arranged
        // before the call. The lambda writes into locals that are read once the call is over.
        WhenShown<QFileDialog> shown([&](QFileDialog* d) {
            title = d->windowTitle();
            filters = d->nameFilters();
            d->selectFile(path);
            // This is the name field inside Qt's own file dialog. Filling it as well makes the
            // full path the text that is accepted, and the null check covers a dialog without such
            // a field.
            if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
            // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the
            // call through the base class still runs the file dialog's own version.
            static_cast<QDialog*>(d)->accept();
        });
        const QString chosen = dialogs.openFile(nullptr, "Imagen", "Imágenes (*.png *.jpg)");
        // This is checked first because the captured values mean nothing if no dialog appeared.
        QVERIFY(shown.seen);
        QCOMPARE(title, QString("Imagen"));
        QCOMPARE(filters, QStringList{"Imágenes (*.png *.jpg)"});
        QCOMPARE(chosen, path);
    }

    void saveFileCancelledReturnsNothing() {
        QString title;
        WhenShown<QFileDialog> shown([&](QFileDialog* d) {
            title = d->windowTitle();
            d->reject();
        });
        // Cancelling is reported as an empty path, whereas text() below uses an empty optional for
        // it.
        QVERIFY(dialogs.saveFile(nullptr, "Grabar Programa", QString(), "WebM (*.webm)").isEmpty());
        QVERIFY(shown.seen);
        QCOMPARE(title, QString("Grabar Programa"));
    }

    void textOffersItsTextAndReturnsWhatWasTyped_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("typed and accepted") << true;
        QTest::newRow("cancelled") << false;
    }
    void textOffersItsTextAndReturnsWhatWasTyped() {
        QFETCH(bool, accept);
        QString label, offered;
        // Both start at 0, so the width comparison would hold without any dialog; only the check
        // of shown.seen rules that out.
        int width = 0, wanted = 0;
        WhenShown<QInputDialog> shown([&](QInputDialog* d) {
            label = d->labelText();
            offered = d->textValue();
            width = d->width();
            // The width is measured in the dialog's own font, so the demand grows with the font
            // instead of being a fixed number of pixels.
            wanted = d->fontMetrics().horizontalAdvance(QString(60, QChar('x')));
            // The text is replaced before cancelling too, so the cancelled row proves that typed
            // text is dropped.
            d->setTextValue("Culto de la tarde");
            if (accept)
                d->accept();
            else
                d->reject();
        });
        const std::optional<QString> typed = dialogs.text(nullptr, "Nueva escena", "Nombre", "Escena 2");
        QVERIFY(shown.seen);
        QCOMPARE(label, QString("Nombre"));
        QCOMPARE(offered, QString("Escena 2"));
        // A network address of 60 characters fits on its line.
        QVERIFY2(width >= wanted, qPrintable(QString("%1 < %2").arg(width).arg(wanted)));
        QCOMPARE(typed.has_value(), accept);
        if (accept) QCOMPARE(*typed, QString("Culto de la tarde"));
    }

    void colorShowsAlphaOnlyWhenAsked_data() {
        QTest::addColumn<bool>("alpha");
        QTest::newRow("with alpha") << true;
        QTest::newRow("opaque") << false;
    }
    void colorShowsAlphaOnlyWhenAsked() {
        QFETCH(bool, alpha);
        // Starting from the opposite of the expected value makes the comparison fail if the
        // handler never runs.
        bool alphaShown = !alpha;
        WhenShown<QColorDialog> shown([&](QColorDialog* d) {
            alphaShown = d->testOption(QColorDialog::ShowAlphaChannel);
            d->setCurrentColor(QColor(10, 20, 30));
            d->accept();
        });
        const QColor chosen = dialogs.color(nullptr, Qt::white, "Color", alpha);
        QVERIFY(shown.seen);
        QCOMPARE(alphaShown, alpha);
        // rgb() reports every colour as opaque, so this compares only red, green and blue and
        // holds with or without the alpha channel.
        QCOMPARE(chosen.rgb(), QColor(10, 20, 30).rgb());
    }

    void questionIsYesOnlyWhenYesIsPressed_data() {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("No") << int(QMessageBox::No) << false;
    }
    void questionIsYesOnlyWhenYesIsPressed() {
        QFETCH(int, pressed);
        QFETCH(bool, yes);
        QString title, text;
        WhenShown<QMessageBox> shown([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            // A real button is clicked, so the row also depends on the box offering that button:
            // button() returns null for one it lacks.
            box->button(QMessageBox::StandardButton(pressed))->click();
        });
        // The answer goes through askYesNo(), which turns the pressed button into a bool; both
        // rows must show the same title and text.
        QCOMPARE(askYesNo(dialogs, nullptr, "Cerrar", "¿Detenerlas y cerrar?"), yes);
        QVERIFY(shown.seen);
        QCOMPARE(title, QString("Cerrar"));
        QCOMPARE(text, QString("¿Detenerlas y cerrar?"));
    }
};

SORVANTA_TEST_MAIN(DialogsTest, X11)
#include "tst_dialogs.moc"
