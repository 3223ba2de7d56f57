#pragma once
// A Secret Service of one test's own: a private session bus with a
// gnome-keyring daemon on it, in a throw-away home, without any display, so
// that a password prompt can never open and fails at once. Started either
// with nothing set up (no default keyring, as on a desktop whose keyring
// was never created) or with its login keyring made and then locked (as
// after a log-on that did not unlock it). The test points this process at
// `address` before its first key-store call; the process then keeps its
// connection to that bus, so one test executable uses one such service.
#include "keys/Credentials.h"
#include "keys/KeyStore.h"
#include "support/Typing.h"
#include "window/WindowFixture.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace keys_test {

class PrivateKeyring {
public:
    enum class Setup { NoDefaultKeyring, LockedKeyring };

    explicit PrivateKeyring(Setup setup) {
        if (!home_.isValid()) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");  // the prompter, started by the bus, fails at once
        env.insert("HOME", home_.path());
        env.insert("XDG_DATA_HOME", home_.path() + "/share");
        env.insert("XDG_RUNTIME_DIR", home_.path());
        bus_.setProcessEnvironment(env);
        bus_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!bus_.waitForStarted(10000) || !bus_.waitForReadyRead(10000)) return;
        address = QString::fromUtf8(bus_.readLine()).trimmed();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        env_ = env;
        QStringList args{"--foreground", "--components=secrets"};
        if (setup == Setup::LockedKeyring) args << "--unlock";
        keyring_.setProcessEnvironment(env);
        keyring_.start("gnome-keyring-daemon", args);
        if (!keyring_.waitForStarted(10000)) return;
        if (setup == Setup::LockedKeyring) keyring_.write("keyring-test");
        keyring_.closeWriteChannel();
        if (!serviceOwned()) return;
        if (setup == Setup::LockedKeyring &&
            !send({"org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/collection/login"}))
            return;
        ready = true;
    }
    ~PrivateKeyring() {
        for (QProcess* p : {&keyring_, &bus_}) {
            p->kill();
            p->waitForFinished(10000);
        }
    }

    QString address;     // the private bus
    bool ready = false;  // the service answers, set up as asked

private:
    bool send(const QStringList& call) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start("dbus-send", QStringList{"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                         "/org/freedesktop/secrets"} +
                                 call);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    }
    bool serviceOwned() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QProcess p;
            p.setProcessEnvironment(env_);
            p.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
            if (p.waitForFinished(10000) && p.readAllStandardOutput().contains("boolean true")) return true;
            QTest::qWait(50);  // the daemon is still claiming its name
        }
        return false;
    }

    QTemporaryDir home_;
    QProcessEnvironment env_;
    QProcess bus_;
    QProcess keyring_;
};

// The operator's view of a store that refuses keys: "Guardar claves"
// reports `message` on the status line and in a warning box, and the typed
// key stays in its field for another try.
inline void checkRefusedSave(const QString& language, const QString& message) {
    orvessa_i18n::language() = language;
    QVERIFY(!storeSecret("stream-YouTube", "clave-9"));
    QVERIFY(orvessa::credentialStoreLocked());
    sorvanta_test::DrivenWindow w;
    sorvanta_test::typeText(w->destinations[0].key, "clave-9");
    sorvanta_test::BoxAnswerer box(*w.window, QMessageBox::Ok);
    w->guarded([&] { w->saveKeys(); });
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, 30000);
    orvessa_i18n::language() = "es";
    QCOMPARE(box.text, message);
    QCOMPARE(w->status->text(), message);
    QCOMPARE(w->destinations[0].key->text(), QString("clave-9"));
}

inline void refusedSaveRows() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("Spanish") << "es"
                             << QString::fromUtf8(
                                    "El almacén seguro del sistema está bloqueado o no tiene llavero por defecto");
    QTest::newRow("English") << "en"
                             << "The system secure store is locked or has no default keyring";
}

}  // namespace keys_test
