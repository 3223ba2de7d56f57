#pragma once
// A wizard page that runs its owner's own check when the operator presses
// Next or Finish; false keeps the wizard on the page. GUI thread.
#include <QWizardPage>
#include <functional>

class ValidatedPage : public QWizardPage {
public:
    using QWizardPage::QWizardPage;
    // Pages are filled from outside (by whoever builds the wizard), fields
    // included.
    using QWizardPage::registerField;
    ~ValidatedPage() override;

    // True when `check` is empty, otherwise what it returns.
    bool validatePage() override;

    // Empty: the page may always be left.
    std::function<bool()> check;
};
