// Saving stream keys when the system's Secret Service answers but
// keeps its keyring locked (not unlocked at log-on): the operator is told so, in the interface language. The service
// is this test's own (PrivateKeyring.h), never the test session's keyring.
#include "PrivateKeyring.h"
#include "support/TestMain.h"

class LockedKeyringTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(keyring.ready, "the private Secret Service did not start");
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address.toUtf8());
    }
    void savingKeysSaysWhy_data() { keys_test::refusedSaveRows(); }
    void savingKeysSaysWhy() {
        QFETCH(QString, language);
        QFETCH(QString, message);
        keys_test::checkRefusedSave(language, message);
    }

private:
    keys_test::PrivateKeyring keyring{keys_test::PrivateKeyring::Setup::LockedKeyring};
};

SORVANTA_TEST_MAIN(LockedKeyringTest, Offscreen)
#include "tst_lockedkeyring.moc"
