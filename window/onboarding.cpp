// The first-run wizard: the welcome and the terms, then the optional AI
// service key. The window opens it at every start until it is finished once.
#include "window/StudioWindow.h"

#include "i18n/TextTable.h"
#include "keys/KeyStore.h"
#include "keys/KeyWorker.h"
#include "ui/ValidatedPage.h"

#include <QAbstractButton>
#include <QVBoxLayout>
#include <QWizard>
#include <memory>

namespace {

ValidatedPage* welcomePage(StudioWindow& window) {
    auto* page = new ValidatedPage;
    page->setTitle(T("Una herramienta para compartir el servicio"));
    auto* layout = new QVBoxLayout(page);
    auto* intro = new QLabel(T(orvessa_i18n::kWizardIntroEs));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* terms = new QCheckBox(T("Acepto las condiciones de uso y licencias de terceros"));
    layout->addWidget(terms);
    // The asterisk makes the field mandatory: Next waits for the box.
    page->registerField("terms*", terms);
    QPushButton* read = StudioWindow::button(T("Leer condiciones y créditos"));
    window.action(read, [&window] { window.about(); });
    layout->addWidget(read, 0, Qt::AlignLeft);
    layout->addStretch();
    return page;
}

// The key page's store: the key the key worker kept, and whether it is at
// work. One per wizard; GUI thread.
struct KeySaving {
    QString stored;
    bool busy = false;
};

// Leaving the key page: an entered key goes into the translation key field
// for this run and, when `save`, into the key store. The store is asked on
// the key worker: the page stays and its Finish button waits meanwhile;
// once kept, Finish is pressed again for the operator and lets the wizard
// go; a refusal warns and keeps the page, with how to go on.
bool takeKey(StudioWindow& window, QWizard& wizard, const QString& key, bool save,
             const std::shared_ptr<KeySaving>& saving) {
    if (key.isEmpty()) return true;
    window.keyEdit->setText(key);
    if (!save || saving->stored == key) return true;
    if (saving->busy) return false;
    saving->busy = true;
    QAbstractButton* finish = wizard.button(QWizard::FinishButton);
    finish->setEnabled(false);
    KeyWorker::run(
        &wizard, [key] { return storeSecret("openai", key); },
        [&window, &wizard, finish, key, saving](bool stored) {
            saving->busy = false;
            finish->setEnabled(true);
            if (stored) {
                saving->stored = key;
                finish->click();
                return;
            }
            showWarning(
                window.dialogs, &wizard, T("API"),
                T("No se pudo guardar en el almacén seguro. Desmarca guardar para mantenerla solo en memoria."));
        });
    return false;
}

ValidatedPage* keyPage(StudioWindow& window, QWizard& wizard) {
    auto* page = new ValidatedPage;
    page->setTitle(T("Traducción opcional con IA"));
    auto* layout = new QVBoxLayout(page);
    auto* note = new QLabel(T("Puedes añadir tu API key ahora o después. No es necesaria para producir/transmitir.\n"
                              "La API tiene facturación separada; el audio solo se envía al iniciar IA."));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* key = new QLineEdit;
    key->setEchoMode(QLineEdit::Password);
    key->setPlaceholderText(T("API key opcional"));
    layout->addWidget(key);
    auto* save = new QCheckBox(T("Guardar en el almacén seguro de este equipo"));
    layout->addWidget(save);
    layout->addStretch();
    // The page and its widgets live inside the wizard, so they never outlive it.
    page->check = [&window, &wizard, key, save, saving = std::make_shared<KeySaving>()] {
        return takeKey(window, wizard, key->text(), save->isChecked(), saving);
    };
    return page;
}

}  // namespace

void StudioWindow::onboarding() {
    QWizard wizard(this);
    wizard.setWindowTitle(T("Bienvenido a Sorvanta"));
    wizard.setWizardStyle(QWizard::ModernStyle);
    wizard.setButtonText(QWizard::NextButton, T("Siguiente"));
    wizard.setButtonText(QWizard::BackButton, T("Atrás"));
    wizard.setButtonText(QWizard::FinishButton, T("Terminar"));
    wizard.setButtonText(QWizard::CancelButton, T("Cancelar"));
    wizard.addPage(welcomePage(*this));
    wizard.addPage(keyPage(*this, wizard));
    wizard.resize(650, 450);
    wizard.setWindowModality(Qt::ApplicationModal);
    // Cancelled or closed: nothing is stored, so the wizard returns next start.
    if (dialogs.wizard(wizard) != QDialog::Accepted) return;
    settings.setValue("onboarding_complete", true);
    settings.sync();
}
