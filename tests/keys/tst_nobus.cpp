// The key store when no Secret Service answers: a bus address whose socket
// does not exist, and a socket that accepts the connection but never says a
// word (the case that would otherwise block the GUI for the D-Bus default
// time-out). The address is switched inside this process, which is why
// these cases live in their own executable.
#include "keys/KeyStore.h"
#include "log/Log.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

class NoBusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(silentDir_.isValid());
        // Listening is enough: the kernel completes the connection and the
        // server never reads or answers.
        QVERIFY(silent_.listen(silentDir_.filePath("bus")));
    }
    void init() { QFile::remove(secretsFilePath()); }

    void withoutServiceCallsFailWithinSeconds_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("dead socket") << "unix:path=" + silentDir_.filePath("missing");
        QTest::newRow("silent socket") << "unix:path=" + silentDir_.filePath("bus");
        QTest::newRow("no address and no per-user bus") << QString();
    }
    void withoutServiceCallsFailWithinSeconds() {
        QFETCH(QString, address);
        if (address.isEmpty()) {
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            QVERIFY(QDir(silentDir_.path()).mkpath("run"));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(silentDir_.filePath("run")));
        } else {
            qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(readSecret("openai").isEmpty());
        QVERIFY2(clock.elapsed() < 6000, "reading held the caller");
        clock.restart();
        QVERIFY(!storeSecret("openai", "sk-nobus-9f3e1c"));
        QVERIFY2(clock.elapsed() < 6000, "storing held the caller");
        clock.restart();
        QVERIFY(!secretStored("openai"));
        // No service at all is not a locked one: the caller's own words stay.
        QCOMPARE(QString(storeFailureText("No se pudo guardar")), QString("No se pudo guardar"));
        QVERIFY2(clock.elapsed() < 10000, "asking held the caller");

        QFile log(orvessa::logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(text.contains("Key store: writing OrvessaStudio/openai failed"));
        QVERIFY2(!text.contains("sk-nobus-9f3e1c"), "a key value reached the log");
    }

    void secretsFileStillServesWithoutService() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(silentDir_.filePath("missing")));
        QFile file(secretsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"openai":"from-file"})");
        file.close();
        QCOMPARE(readSecret("openai"), QString("from-file"));
        // A save the store refuses keeps the file's copy, the only one.
        QVERIFY(!storeSecret("openai", "from-file"));
        QCOMPARE(readSecret("openai"), QString("from-file"));
    }

private:
    QTemporaryDir silentDir_;
    QLocalServer silent_;
};

SORVANTA_TEST_MAIN(NoBusTest, Offscreen)
#include "tst_nobus.moc"
