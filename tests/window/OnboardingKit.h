#pragma once
// Reaching the first-run wizard's own widgets, as the operator sees them:
// page 0 holds the terms box and the credits button, page 1 the key field
// and the save box. Used inside a WizardAnswer's drive function.
#include "window/StudioWindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QWizard>

namespace sorvanta_test {

inline QCheckBox* termsBox(QWizard& w) {
    return w.page(0)->findChild<QCheckBox*>();
}
inline QPushButton* creditsLink(QWizard& w) {
    return w.page(0)->findChild<QPushButton*>();
}
inline QLineEdit* keyField(QWizard& w) {
    return w.page(1)->findChild<QLineEdit*>();
}
inline QCheckBox* saveBox(QWizard& w) {
    return w.page(1)->findChild<QCheckBox*>();
}

// Clicks one of the wizard's own buttons; a disabled button does nothing.
inline void press(QWizard& w, QWizard::WizardButton which) {
    w.button(which)->click();
}

// From the first page to the key page, as the operator gets there.
inline void acceptTerms(QWizard& w) {
    termsBox(w)->click();
    press(w, QWizard::NextButton);
}

// The key the wizard handed to the translation controls for this run.
inline QString enteredKey(const StudioWindow& window) {
    return window.keyEdit->text();
}

inline QVariant onboardingSetting() {
    return QSettings("Brenmoor", "OrvessaStudio").value("onboarding_complete");
}

}  // namespace sorvanta_test
