// The stream-key fields against the test session's Secret Service: a kept
// key shows as "guardada", never as the key, and "Guardar claves en este
// equipo" stores only the rows the operator typed in.
#include "WindowFixture.h"
#include "ai/FakeAiService.h"
#include "ai/ServiceConfig.h"
#include "keys/KeyStore.h"
#include "media/AudioCapture.h"
#include "media/FakeDevices.h"
#include "support/TestMain.h"
#include "support/Typing.h"

#include <QFile>

using namespace sorvanta_test;

namespace {

// Types into, fills and saves the window's key fields, then compares the secret store with what
// the fields show. The store outlives a window, so a test seeds it first and builds the window
// afterwards, as at a fresh launch. Saves and lookups can finish later than the call that starts
// them, so tests wait for a status text or placeholder before going on. This array follows the
// order of the window's destination rows: index 2 is Twitch in both.
const char* const names[4] = {"stream-YouTube", "stream-Facebook", "stream-Twitch", "stream-Otro RTMP"};

void storeAll(const QStringList& values) {
    for (int i = 0; i < 4; ++i) QVERIFY(storeSecret(names[i], values[i]));
}

QStringList readAllKeys() {
    QStringList values;
    for (const char* name : names) values << readSecret(name);
    return values;
}

QStringList placeholders(StudioWindow& w) {
    QStringList shown;
    for (const Destination& d : w.destinations) shown << d.key->placeholderText();
    return shown;
}

}  // namespace

class WindowKeysTest : public QObject {
    Q_OBJECT
private slots:
    // The tests overwrite and clear entries in whatever Secret Service answers, so they must not
    // run in the operator's own session. When this check fails, Qt Test runs none of them.
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("SORVANTA_TEST_SESSION"), "run through scripts/test-session.sh");
    }
    void init() { QFile::remove(secretsFilePath()); }
    void cleanupTestCase() {
        storeAll({"", "", "", ""});
        storeSecret("openai", "");
    }

    // The AI key kept only in the store, "Guardar" ticked and the field
    // empty (the next launch): Start uses the kept key and keeps it.
    void startWithAnEmptyFieldUsesAndKeepsTheStoredKey() {
        QVERIFY(storeSecret("openai", "sk-kept-5e21"));
        fake_devices::DeviceSpec mic = fake_devices::microphone("Mic");
        mic.control->delivering = false;
        fake_devices::setDevices({mic});
        // Declared before the window so that it outlives it, with its origin set before Start so
        // that the request goes to the fake.
        FakeAiService fake;
        setAiServiceOrigin(fake.origin());
        DrivenWindow w;
        w->audioBox->setCurrentIndex(2);
        w->connectSourcesButton->click();
        QVERIFY(w->capture && w->capture->ok);
        w->liveModeBox->setChecked(false);
        w->storeKeyBox->setChecked(true);
        // Ticked box and empty field together: a Start that stored the field as it stands would
        // wipe the kept key, and the read below would give an empty string.
        w->keyEdit->clear();
        w->startButton->click();
        QTRY_VERIFY2_WITH_TIMEOUT(w->translation.running, qPrintable(w->status->text()), 30000);
        QCOMPARE(w->translation.apiKey, QString("sk-kept-5e21"));
        QCOMPARE(readSecret("openai"), QString("sk-kept-5e21"));
        w->startButton->click();
        QVERIFY(!w->translation.running);
    }

    void aKeptKeyShowsAsSavedAndNeverItself_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("empty");
        QTest::newRow("Spanish") << "es"
                                 << "guardada" << QString::fromUtf8("Clave de transmisión");
        QTest::newRow("English") << "en"
                                 << "saved"
                                 << "Stream key";
    }
    void aKeptKeyShowsAsSavedAndNeverItself() {
        QFETCH(QString, language);
        QFETCH(QString, saved);
        QFETCH(QString, empty);
        // Kept and empty rows alternate, so one comparison covers both placeholders: in Spanish
        // guardada, Clave de transmisión, guardada, Clave de transmisión.
        storeAll({"yt-kept-1", "", "tw-kept-3", ""});
        QVERIFY(storeSecret("openai", "sk-kept-77"));
        orvessa_i18n::language() = language;
        DrivenWindow w;
        // The window shows before the store answers; the answers fill in "guardada".
        QTRY_COMPARE_WITH_TIMEOUT(placeholders(*w.window), (QStringList{saved, empty, saved, empty}), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(w->keyEdit->placeholderText(), saved, 30000);  // the AI key too
        // The language is global to the process, and later tests compare Spanish texts.
        orvessa_i18n::language() = "es";
        for (const Destination& d : w->destinations) QCOMPARE(d.key->text(), QString());
        QCOMPARE(w->keyEdit->text(), QString());
        QVERIFY(storeSecret("openai", ""));
    }

    void savingOneKeyLeavesTheOtherThree() {
        storeAll({"yt-1", "fb-2", "tw-3", "otro-4"});
        DrivenWindow w;
        // Sends key presses rather than calling setText, because saving goes by what the operator
        // edited.
        typeText(w->destinations[2].key, "tw-new");
        w->saveKeys();
        // The save can end after saveKeys returns; this text marks that the store can be read.
        QTRY_COMPARE_WITH_TIMEOUT(w->status->text(), QString("Claves guardadas en Llavero / Credential Manager."),
                                  30000);
        QCOMPARE(readAllKeys(), (QStringList{"yt-1", "fb-2", "tw-new", "otro-4"}));
        // Out of the field once kept; the placeholder says so.
        QCOMPARE(w->destinations[2].key->text(), QString());
        QCOMPARE(w->destinations[2].key->placeholderText(), QString("guardada"));

        w->saveKeys();  // nothing typed since
        // With nothing to save the answer comes within the call, so there is no waiting here.
        QCOMPARE(w->status->text(), QString::fromUtf8("No cambiaste ninguna clave; no había nada que guardar."));
        QCOMPARE(readAllKeys(), (QStringList{"yt-1", "fb-2", "tw-new", "otro-4"}));
    }

    void erasingAFieldClearsOnlyThatKey() {
        storeAll({"yt-1", "fb-2", "tw-3", "otro-4"});
        DrivenWindow w;
        // The field starts empty even with a key kept, so erasing means typing and deleting. It
        // ends as empty as the untouched rows, yet counts as edited, and saving clears yt-1 alone.
        typeText(w->destinations[0].key, "x");
        QTest::keyClick(w->destinations[0].key, Qt::Key_Backspace);
        w->saveKeys();
        QTRY_COMPARE_WITH_TIMEOUT(w->status->text(), QString("Claves guardadas en Llavero / Credential Manager."),
                                  30000);
        QCOMPARE(readAllKeys(), (QStringList{"", "fb-2", "tw-3", "otro-4"}));
        QVERIFY(!secretStored("stream-YouTube"));
        QCOMPARE(w->destinations[0].key->placeholderText(), QString::fromUtf8("Clave de transmisión"));
    }

    void aKeyFilledInByTheProgramIsNoEdit() {
        storeAll({"yt-1", "fb-2", "tw-3", "otro-4"});
        DrivenWindow w;
        // As a stream start fills an empty field from the store.
        for (Destination& d : w->destinations) d.key->setText("filled-by-start");
        w->saveKeys();
        // If setText counted as an edit, the four entries would now read filled-by-start.
        QCOMPARE(readAllKeys(), (QStringList{"yt-1", "fb-2", "tw-3", "otro-4"}));
    }
};

SORVANTA_TEST_MAIN(WindowKeysTest, Offscreen)
#include "tst_window_keys.moc"
