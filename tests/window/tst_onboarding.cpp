// The first-run wizard driven through its real widgets under the test
// display, with the test session's real Secret Service as the key store.
// Each case starts windows in this process's own home; the wizard is
// answered through the window's dialog seam, never found on screen.
#include "OnboardingKit.h"
#include "WindowFixture.h"
#include "keys/KeyStore.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QWindow>

using namespace sorvanta_test;

// What the store holds under "openai" before each case, so that a case
// can tell "nothing was written" from "an empty key was written".
static const QString kEarlierKey = "sk-earlier-4d1a";

// Each case opens a window and arms an answer for its wizard. The answer's callback runs while the
// wizard exists and copies what it sees into locals, which the case checks once the answer has
// been counted. The cases share the saved onboarding setting and the key store, so both are put
// back before each one.
class OnboardingTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        orvessa_i18n::language() = "es";
        // With the setting gone the next window counts as a first start; without this, a case that
        // finished the wizard would keep it from opening in the next.
        QSettings("Brenmoor", "OrvessaStudio").remove("onboarding_complete");
        // If the store refuses this write, the case fails here and its body is not run.
        QVERIFY(storeSecret("openai", kEarlierKey));
    }
    void cleanupTestCase() { storeSecret("openai", ""); }

    void wizardComesBackAtEveryStartUntilFinished() {
        {
            // The inner blocks destroy each window before the next is built, so every one is a
            // separate start and only the saved setting carries over.
            DrivenWindow first;
            WizardAnswer cancel(*first.window, [](QWizard& w) { press(w, QWizard::CancelButton); });
            QCOMPARE(cancel.count, 0);  // not inside construction: once the event loop runs
            QTRY_COMPARE_WITH_TIMEOUT(cancel.count, 1, 10000);
            // Cancelling leaves the setting absent, not false.
            QVERIFY(!onboardingSetting().isValid());
        }
        {
            DrivenWindow second;
            WizardAnswer finish(*second.window, [](QWizard& w) {
                acceptTerms(w);
                press(w, QWizard::FinishButton);
            });
            QTRY_COMPARE_WITH_TIMEOUT(finish.count, 1, 10000);
            QCOMPARE(onboardingSetting(), QVariant(true));
        }
        DrivenWindow third;
        // A wizard that opened by mistake would be cancelled and counted, and so show up in the
        // count below.
        WizardAnswer none(*third.window, [](QWizard& w) { press(w, QWizard::CancelButton); });
        // The wizard would be a call posted by the constructor: once posted
        // events are delivered it has had its chance.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // Zero proves something only after the posted events were delivered; right after
        // construction it is zero even on a first start, as the first block shows.
        QCOMPARE(none.count, 0);
        QCOMPARE(onboardingSetting(), QVariant(true));
    }

    void nextWaitsForTheTermsBox() {
        DrivenWindow w;
        // Each value starts as the opposite of what is expected, so a callback that stopped early
        // could not pass the checks.
        bool enabledAtFirst = true, leftWithoutTerms = true, whileChecked = false, afterUncheck = true;
        int pageAfterNext = -1;
        WizardAnswer answer(*w.window, [&](QWizard& z) {
            enabledAtFirst = z.button(QWizard::NextButton)->isEnabled();
            termsBox(z)->click();
            whileChecked = z.button(QWizard::NextButton)->isEnabled();
            termsBox(z)->click();
            afterUncheck = z.button(QWizard::NextButton)->isEnabled();
            press(z, QWizard::NextButton);  // disabled: stays
            // Page ids start at 0, so any other id means that Next moved on.
            leftWithoutTerms = z.currentId() != 0;
            // The two clicks above left the box unticked, so this starts from the state of a fresh
            // page; afterwards the wizard is on page 1.
            acceptTerms(z);
            pageAfterNext = z.currentId();
            press(z, QWizard::CancelButton);
        });
        QTRY_COMPARE_WITH_TIMEOUT(answer.count, 1, 10000);
        QVERIFY(!enabledAtFirst);
        QVERIFY(whileChecked);
        QVERIFY(!afterUncheck);
        QVERIFY2(!leftWithoutTerms, "Next left the first page without the terms");
        QCOMPARE(pageAfterNext, 1);
        // Accepting the terms and reaching the second page saves nothing by itself; only finishing
        // does.
        QVERIFY(!onboardingSetting().isValid());
    }

    void keyPageHandsTheKeyOn_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("stored");  // in the store afterwards
        // Finding the earlier key again shows the store was left alone; had the empty key been
        // written, the read would differ.
        QTest::newRow("empty key stores nothing and completes") << "" << false << kEarlierKey;
        QTest::newRow("empty key with save checked stores nothing") << "" << true << kEarlierKey;
        QTest::newRow("key with save unchecked reaches the field, not the store")
            << "sk-memory-only-77" << false << kEarlierKey;
        // The only row that changes the store: it needs both a typed key and the ticked box.
        QTest::newRow("key with save checked reaches the field and the store")
            << "sk-saved-31" << true << "sk-saved-31";
    }
    void keyPageHandsTheKeyOn() {
        QFETCH(QString, typed);
        QFETCH(bool, save);
        QFETCH(QString, stored);
        DrivenWindow w;
        // Armed so that a warning would be answered and recorded; no row should raise one.
        BoxAnswerer warnings(*w.window, QMessageBox::Ok);
        int result = -1;
        WizardAnswer answer(*w.window, [&](QWizard& z) {
            acceptTerms(z);
            QTest::keyClicks(keyField(z), typed);
            if (save) saveBox(z)->click();
            press(z, QWizard::FinishButton);
            // A key to keep is stored on the key worker; the wizard ends when it answers.
            QTRY_VERIFY_WITH_TIMEOUT(!z.isVisible(), 20000);
            // Read while the wizard still exists. If the wait above fails it leaves only this
            // callback, and the result stays -1 for the check outside.
            result = z.result();
        });
        QTRY_COMPARE_WITH_TIMEOUT(answer.count, 1, 10000);
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!warnings.seen);
        QCOMPARE(onboardingSetting(), QVariant(true));
        // The window gets the typed text in every row, saved or not; the box decides only what
        // happens to the store.
        QCOMPARE(enteredKey(*w.window), typed);
        QCOMPARE(readSecret("openai"), stored);
    }

    void creditsOpenAboveTheWizardAndReturnToItsFirstPage() {
        DrivenWindow w;
        // Filled while the wizard exists; it is gone when the checks run.
        QWizard* shown = nullptr;
        bool parentIsWizard = false, exposed = false, keptAbove = false, wizardOpenBehind = false;
        QString title;
        int pageAfter = -1;
        bool openAfter = false;
        // This handler stands in for the operator at the message seam: it gets the box before it
        // is shown and returns the button to take as pressed.
        Installed<MessageFn> credits(*w.window, &Dialogs::message, [&](QMessageBox& box) -> QAbstractButton* {
            title = box.windowTitle();
            parentIsWizard = shown && box.parentWidget() == shown;
            // The handler has to show the box itself: exposure and the window handle's transient
            // parent can be checked only once it has a native window.
            box.show();
            exposed = QTest::qWaitForWindowExposed(&box, 10000);
            // The transient parent is what keeps a dialog above another.
            keptAbove = shown && box.windowHandle()->transientParent() == shown->windowHandle();
            wizardOpenBehind = shown && shown->isVisible() && shown->currentId() == 0;
            box.hide();
            return box.button(QMessageBox::Ok);
        });
        WizardAnswer answer(*w.window, [&](QWizard& z) {
            // Set before the click, because the credits handler compares the box's parent with it.
            shown = &z;
            creditsLink(z)->click();
            pageAfter = z.currentId();
            openAfter = z.isVisible();
            press(z, QWizard::CancelButton);
        });
        QTRY_COMPARE_WITH_TIMEOUT(answer.count, 1, 10000);
        QCOMPARE(title, QString::fromUtf8("Sorvanta · créditos y licencias"));
        QVERIFY(parentIsWizard);
        QVERIFY(exposed);
        QVERIFY2(keptAbove, "the credits are not kept above the wizard");
        QVERIFY(wizardOpenBehind);
        // Closing the credits must neither turn the page nor end the wizard.
        QCOMPARE(pageAfter, 0);
        QVERIFY(openAfter);
    }

    void wizardReadsInItsLanguage_data() {
        // Each list holds 13 texts: the window title, two page titles, four buttons, then three
        // texts from each page. A text added to shownTexts() needs its place in both rows.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("texts");  // in the order of shownTexts()
        QTest::newRow("Spanish")
            << "es"
            << QStringList{
                   "Bienvenido a Sorvanta",
                   "Una herramienta para compartir el servicio",
                   "Traducción opcional con IA",
                   "Siguiente",
                   "Atrás",
                   "Terminar",
                   "Cancelar",
                   "Brenmoor ofrece Sorvanta de uso gratuito; las donaciones son voluntarias.\n"
                   "Programa local para la pantalla de la iglesia y la transmisión a tus destinos.",
                   "Acepto las condiciones de uso y licencias de terceros",
                   "Leer condiciones y créditos",
                   "Puedes añadir tu API key ahora o después. No es necesaria para "
                   "producir/transmitir.\nLa API tiene facturación separada; el audio solo se "
                   "envía al iniciar IA.",
                   "API key opcional",
                   "Guardar en el almacén seguro de este equipo",
               };
        QTest::newRow("English") << "en"
                                 << QStringList{
                                        "Welcome to Sorvanta",
                                        "A tool to share the service",
                                        "Optional AI translation",
                                        "Next",
                                        "Back",
                                        "Finish",
                                        "Cancel",
                                        "Brenmoor offers Sorvanta free of charge; donations are voluntary.\n"
                                        "Local Program for the church screen and streaming to your destinations.",
                                        "I accept the terms of use and third-party licenses",
                                        "Read terms and credits",
                                        "You can add your API key now or later. It is not required to "
                                        "produce/stream.\nThe API is billed separately; audio is sent only when AI "
                                        "is started.",
                                        "Optional API key",
                                        "Save in this computer's secure store",
                                    };
    }
    void wizardReadsInItsLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, texts);
        // Replaces the language set by init(), and must come before the window is built for the
        // wizard to read in it.
        orvessa_i18n::language() = language;
        DrivenWindow w;
        QStringList shown;
        QSize size;
        bool modern = false, modal = false, hidden = false, saveOff = false;
        WizardAnswer answer(*w.window, [&](QWizard& z) {
            size = z.size();
            modern = z.wizardStyle() == QWizard::ModernStyle;
            modal = z.isModal();
            // The typed key is masked on screen, and below, saving it is off until the user asks
            // for it.
            hidden = keyField(z)->echoMode() == QLineEdit::Password;
            saveOff = !saveBox(z)->isChecked();
            shown = shownTexts(z);
            press(z, QWizard::CancelButton);
        });
        QTRY_COMPARE_WITH_TIMEOUT(answer.count, 1, 10000);
        // Compared as whole lists, so a missing, extra or misplaced text fails as well as a wrong
        // one.
        QCOMPARE(shown, texts);
        QCOMPARE(size, QSize(650, 450));
        QVERIFY(modern);
        QVERIFY(modal);
        QVERIFY(hidden);
        QVERIFY(saveOff);
    }

private:
    static QStringList shownTexts(QWizard& z) {
        // Both pages can be read without turning to them, since QWizard keeps its pages from the
        // moment they are added.
        QStringList texts{z.windowTitle(), z.page(0)->title(), z.page(1)->title()};
        for (auto b : {QWizard::NextButton, QWizard::BackButton, QWizard::FinishButton, QWizard::CancelButton})
            texts << z.button(b)->text();
        // findChild returns the first label it finds on the page, so the body text has to stay
        // ahead of any other label added there.
        texts << z.page(0)->findChild<QLabel*>()->text() << termsBox(z)->text() << creditsLink(z)->text();
        texts << z.page(1)->findChild<QLabel*>()->text() << keyField(z)->placeholderText() << saveBox(z)->text();
        return texts;
    }
};

SORVANTA_TEST_MAIN(OnboardingTest, X11)
#include "tst_onboarding.moc"
