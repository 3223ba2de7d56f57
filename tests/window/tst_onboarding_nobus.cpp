// The first-run wizard when the key store cannot be reached: the session
// bus address points at a socket that does not exist, set before anything
// in this process talks to the bus (the Secret Service connection, once
// made, would be kept for the life of the process; that is why this case
// has an executable of its own).
#include "OnboardingKit.h"
#include "WindowFixture.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

using namespace sorvanta_test;

class OnboardingNoBusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(busDir_.isValid());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(busDir_.filePath("missing")));
    }

    void failedStoreKeepsTheKeyPageUntilSaveIsUnchecked() {
        DrivenWindow w;
        QWizard* shown = nullptr;  // while the wizard exists
        bool warnedOverWizard = false;
        QString title, text;
        int warnings = 0;
        Installed<MessageFn> warning(*w.window, &Dialogs::message, [&](QMessageBox& box) -> QAbstractButton* {
            ++warnings;
            warnedOverWizard = shown && box.parentWidget() == shown;
            title = box.windowTitle();
            text = box.text();
            return box.button(QMessageBox::Ok);
        });
        int pageAfterRefusal = -1;
        bool openAfterRefusal = false;
        QVariant settingAfterRefusal;
        int result = -1;
        WizardAnswer answer(*w.window, [&](QWizard& z) {
            shown = &z;
            acceptTerms(z);
            QTest::keyClicks(keyField(z), "sk-nobus-58c2");
            saveBox(z)->click();
            press(z, QWizard::FinishButton);
            QTRY_COMPARE_WITH_TIMEOUT(warnings, 1, 20000);  // the key worker's answer
            QVERIFY(z.button(QWizard::FinishButton)->isEnabled());
            pageAfterRefusal = z.currentId();
            openAfterRefusal = z.isVisible();
            settingAfterRefusal = onboardingSetting();
            saveBox(z)->click();
            press(z, QWizard::FinishButton);
            result = z.result();
        });
        QTRY_COMPARE_WITH_TIMEOUT(answer.count, 1, 20000);
        QCOMPARE(warnings, 1);
        QVERIFY(warnedOverWizard);
        QCOMPARE(title, QString("API"));
        QCOMPARE(text, QString::fromUtf8("No se pudo guardar en el almacén seguro. Desmarca guardar para mantenerla "
                                         "solo en memoria."));
        QCOMPARE(pageAfterRefusal, 1);
        QVERIFY(openAfterRefusal);
        QVERIFY(!settingAfterRefusal.isValid());
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(onboardingSetting(), QVariant(true));
        QCOMPARE(enteredKey(*w.window), QString("sk-nobus-58c2"));
    }

private:
    QTemporaryDir busDir_;
};

SORVANTA_TEST_MAIN(OnboardingNoBusTest, X11)
#include "tst_onboarding_nobus.moc"
