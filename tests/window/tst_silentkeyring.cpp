// A Secret Service that takes every call and never answers: this test owns
// the service's name on a private session bus of its own and swallows
// every method call sent to it, so each key-store call waits for its full
// bound. The window shows at once, and "Guardar claves" while a stream runs
// to a loopback RTMP server costs the stream no pictures; the failure
// comes to the status line once the store's waits are over.
// GLib headers come before Qt's: gio uses "signals" as a member name, which
// Qt defines as a macro.
#include <gio/gio.h>

#include "WindowFixture.h"
#include "output/RtmpServer.h"
#include "support/TestMain.h"
#include "support/Typing.h"

#include <QElapsedTimer>
#include <QProcess>

using sorvanta_test::BoxAnswerer;
using sorvanta_test::DrivenWindow;
using sorvanta_test::runUntil;

namespace {

// Holds "org.freedesktop.secrets" on the bus at `address` and drops every
// method call that reaches it: no reply, no error. The filter runs on
// GDBus's own worker thread, so no main loop is needed here.
class SilentSecretService {
public:
    explicit SilentSecretService(const QString& address) {
        GError* error = nullptr;
        connection_ =
            g_dbus_connection_new_for_address_sync(address.toUtf8().constData(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        if (!connection_) {
            g_clear_error(&error);
            return;
        }
        g_dbus_connection_add_filter(connection_, &SilentSecretService::swallow, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (!reply) {
            g_clear_error(&error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        owned = result == 1;  // primary owner
    }
    ~SilentSecretService() {
        if (connection_) g_object_unref(connection_);
    }
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;

    bool owned = false;

private:
    // GDBus worker thread: incoming calls vanish, everything else passes.
    static GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* connection_ = nullptr;
};

QString serverTemplate() {
    return QString(SORVANTA_SOURCE_DIR) + "/tests/output/nginx-rtmp.conf.in";
}

}  // namespace

class SilentKeyringTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY(bus.waitForStarted(10000) && bus.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();
        service = std::make_unique<SilentSecretService>(address);
        QVERIFY2(service->owned, "the silent Secret Service did not get its name");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    void cleanupTestCase() {
        service.reset();
        bus.kill();
        bus.waitForFinished(10000);
    }

    void theWindowShowsAtOnceAndSavingKeysCostsNoPicture() {
        output_test::RtmpServer server(serverTemplate());
        QVERIFY2(server.started(), qPrintable(server.log()));
        QElapsedTimer shown;
        shown.start();
        DrivenWindow w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        const qint64 showMs = shown.elapsed();
        qInfo("window shown %lld ms after construction began", showMs);
        // One key-store call on the interface thread would take its whole
        // 4 s bound; start-up asks four.
        QVERIFY2(showMs < 4000, qPrintable(QString::number(showMs)));

        Destination& other = w->destinations[3];
        other.server->setText(server.url("live"));
        other.key->setText("sala-5");
        other.button->click();
        QVERIFY(other.output);
        QVERIFY(runUntil(*w.window, [&] { return other.output && other.output->pushedFrames > 30; }));

        sorvanta_test::typeText(w->destinations[0].key, "yt-9");
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        w->saveKeysButton->click();
        QCOMPARE(w->saveKeysButton->text(), QString::fromUtf8("Guardando claves…"));
        QVERIFY(!w->saveKeysButton->isEnabled());
        w->saveKeys();  // a second press while waiting asks the store nothing more

        // The frames pushed into the stream, watched between ticks: the
        // longest time without a new one while the store holds its calls.
        const qint64 missedBefore = w->missedLastMinute(w->monotonicClock());
        QElapsedTimer clock;
        clock.start();
        guint64 lastPushed = other.output->pushedFrames;
        qint64 lastPushAt = 0, longestGap = 0;
        const bool answered = runUntil(
            *w.window,
            [&] {
                if (other.output && other.output->pushedFrames != lastPushed) {
                    lastPushed = other.output->pushedFrames;
                    longestGap = std::max(longestGap, clock.elapsed() - lastPushAt);
                    lastPushAt = clock.elapsed();
                }
                return box.seen;
            },
            90000);
        QVERIFY(answered);
        const quint64 missed = w->missedLastMinute(w->monotonicClock()) - missedBefore;
        qInfo("store answered after %lld ms; longest gap between pushed frames %lld ms; %llu frames missed",
              clock.elapsed(), longestGap, static_cast<unsigned long long>(missed));
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
        QVERIFY2(missed <= 5, qPrintable(QString::number(missed)));
        QVERIFY(other.output && other.output->ok);

        const QString failure = QString::fromUtf8("No se pudo guardar en el almacén seguro del sistema");
        QCOMPARE(box.count, 1);
        QCOMPARE(box.text, failure);
        QCOMPARE(w->status->text(), failure);
        QCOMPARE(w->destinations[0].key->text(), QString("yt-9"));  // kept for another try
        QVERIFY(w->saveKeysButton->isEnabled());
        QCOMPARE(w->saveKeysButton->text(), QString("Guardar claves en este equipo"));
        w->stopStreams();
    }

private:
    QProcess bus;
    std::unique_ptr<SilentSecretService> service;
};

SORVANTA_TEST_MAIN(SilentKeyringTest, Offscreen)
#include "tst_silentkeyring.moc"
