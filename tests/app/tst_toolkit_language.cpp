// The toolkit's own dialogs speak the interface language: a real save dialog
// and real message boxes, opened through the production Dialogs, read their
// button texts. English first: once the Spanish translations are installed
// they stay for the life of this process, as they do in the program.
#include "app/Startup.h"
#include "support/TestMain.h"
#include "support/WhenShown.h"
#include "ui/Dialogs.h"

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

using sorvanta_test::WhenShown;

namespace {

// The texts of the buttons a dialog shows, without their mnemonic marks.
QStringList buttonTexts(const QList<QAbstractButton*>& buttons) {
    QStringList texts;
    for (QAbstractButton* b : buttons)
        if (b->isVisible() || !b->parentWidget() || b->parentWidget()->isVisible()) texts << b->text().remove('&');
    texts.sort();
    return texts;
}

// What the save dialog's button box offers, read while it is on screen.
QStringList saveDialogButtons() {
    QStringList texts;
    WhenShown<QFileDialog> shown([&](QFileDialog* d) {
        if (auto* box = d->findChild<QDialogButtonBox*>()) texts = buttonTexts(box->buttons());
        d->reject();
    });
    Dialogs().saveFile(nullptr, "Guardar proyecto", QString(), "Sorvanta (*.orvessa)");
    if (!shown.seen) qWarning("the save dialog never showed");
    return texts;
}

QStringList questionButtons() {
    QStringList texts;
    WhenShown<QMessageBox> shown([&](QMessageBox* box) {
        texts = buttonTexts(box->buttons());
        box->button(QMessageBox::No)->click();
    });
    askYesNo(Dialogs(), nullptr, "Cerrar", "¿Cerrar?");
    if (!shown.seen) qWarning("the question never showed");
    return texts;
}

QStringList warningButtons() {
    QStringList texts;
    WhenShown<QMessageBox> shown([&](QMessageBox* box) {
        texts = buttonTexts(box->buttons());
        box->button(QMessageBox::Ok)->click();
    });
    showWarning(Dialogs(), nullptr, "Sorvanta", "Aviso");
    if (!shown.seen) qWarning("the warning never showed");
    return texts;
}

}  // namespace

class ToolkitLanguageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void englishNeedsNoTranslationAndSpeaksEnglish() {
        QVERIFY(startup::loadToolkitTranslations("en"));
        QCOMPARE(saveDialogButtons(), (QStringList{"Cancel", "Save"}));
        QCOMPARE(questionButtons(), (QStringList{"No", "Yes"}));
    }

    void spanishSaveDialogSaysGuardarAndCancelar() {
        QVERIFY2(startup::loadToolkitTranslations("es"), "qtbase_es.qm not found (package qt6-translations-l10n)");
        QCOMPARE(saveDialogButtons(), (QStringList{"Cancelar", "Guardar"}));
    }

    // The type column of the file dialog: its file system model names a
    // folder through the icon provider, whose text qtbase_es.qm lacks.
    void spanishFileDialogCallsAFolderCarpeta() {
        QVERIFY(startup::loadToolkitTranslations("es"));
        QCOMPARE(QAbstractFileIconProvider().type(QFileInfo(QDir::tempPath())), QString("Carpeta"));
    }

    void spanishMessageBoxesSaySiNoAndAceptar() {
        QCOMPARE(questionButtons(), (QStringList{"No", "Sí"}));
        QCOMPARE(warningButtons(), QStringList{"Aceptar"});
    }
};

SORVANTA_TEST_MAIN(ToolkitLanguageTest, X11)
#include "tst_toolkit_language.moc"
