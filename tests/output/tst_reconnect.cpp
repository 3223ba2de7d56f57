// When a lost stream is tried again, and why an output failed: the backoff
// schedule, which failures are retried, the reasons real failures give (a
// loopback server that refuses a key among them), and the language the
// output's failures are logged in.
#include "output/Destination.h"
#include "output/OutputFailure.h"

#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "i18n/Text.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestMain.h"

#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace output_test;

// Follows a failure from the framework's error to what the operator reads. Tables check the pure
// decisions first: how long to wait, what kind of failure an error is, and whether a Destination
// waits or ends after it. Real outputs then fail against closed ports, a locked folder and a
// loopback server, and their texts and log lines are compared with the expected words. Times are
// in microseconds and passed in as arguments, so ten minutes of reconnection are tested without
// waiting. Outputs are polled only until they stop, because later errors would replace the first
// reason.
Q_DECLARE_METATYPE(OutputFailure)
Q_DECLARE_METATYPE(Destination::Event)

class ReconnectTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: a slot ending in _data fills the table, and its namesake
    // then runs once for each row.
    void schedule_data();
    void schedule();
    void jitterStaysWithinTheStep();
    void classify_data();
    void classify();
    void afterAFailure_data();
    void afterAFailure();
    void stopDuringAWaitEndsIt();
    void realFailuresSayWhy_data();
    void realFailuresSayWhy();
    void readOnlyFolderRefusesTheRecording();
    void serverRefusalsSayWhy_data();
    void serverRefusalsSayWhy();
    void logSpeaksTheInterfaceLanguage_data();
    void logSpeaksTheInterfaceLanguage();

private:
    // The template for the loopback server, read from the source tree so the test does not depend
    // on the folder it is started from.
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";
};

namespace {

// One second in microseconds. Being a qint64, it gives products such as 2 * s the type the table
// columns require.
constexpr qint64 s = 1'000'000;

// A loopback port nobody listens on.
quint16 closedPort() {
    // Port 0 lets the system pick a free port. The number is read before close(), since a server
    // that is not listening reports 0; after it, connections to that port are refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Feeds and polls until the output stops (bounded).
bool feedUntilStopped(Output& out) {
    // The 15 s limit turns an output that never fails into a false result instead of a hung test.
    QDeadlineTimer deadline(15000);
    for (int i = 0; out.ok && !deadline.hasExpired(); ++i) {
        out.feed(orvessa::Frame(64, 36), toneBlock(0), tickNs(i));
        // The loop ends as soon as poll() brings the failure, so no later error is taken in and
        // the first reason stays in place.
        out.poll();
        if (out.ok) QTest::qWait(5);
    }
    return !out.ok;
}

}  // namespace

// The wait doubles from 2 s and is capped: the fifth would be 32 s and becomes 30. Up to the
// fifth, downFor is the sum of the waits before it, as 2 + 4 + 8 = 14 s for the fourth.
void ReconnectTest::schedule_data() {
    QTest::addColumn<int>("attempt");
    QTest::addColumn<qint64>("downFor");
    QTest::addColumn<qint64>("wait");  // -1: no more attempts
    QTest::newRow("first attempt after 2 s") << 1 << qint64(0) << 2 * s;
    QTest::newRow("second after 4 s") << 2 << 2 * s << 4 * s;
    QTest::newRow("third after 8 s") << 3 << 6 * s << 8 * s;
    QTest::newRow("fourth after 16 s") << 4 << 14 * s << 16 * s;
    QTest::newRow("fifth capped at 30 s") << 5 << 30 * s << 30 * s;
    QTest::newRow("fortieth still 30 s") << 40 << 300 * s << 30 * s;
    // The step would be 30 s, but only 600 - 590 = 10 s remain of the ten minutes, so the wait is
    // cut to end exactly at the limit.
    QTest::newRow("the last wait ends at 10 minutes") << 30 << 590 * s << 10 * s;
    QTest::newRow("none at 10 minutes") << 31 << 600 * s << qint64(-1);
    QTest::newRow("none after 10 minutes") << 31 << 700 * s << qint64(-1);
    QTest::newRow("attempt 0 is not an attempt") << 0 << qint64(0) << qint64(-1);
}

void ReconnectTest::schedule() {
    QFETCH(int, attempt);
    QFETCH(qint64, downFor);
    QFETCH(qint64, wait);
    // A jitter of 0.0 leaves the step at its full length, which makes the waits exact. An empty
    // result means no further attempt and is mapped to the table's -1.
    const std::optional<qint64> got = backoffDelay(Backoff(), attempt, downFor, 0.0);
    QCOMPARE(got.value_or(-1), wait);
}

void ReconnectTest::jitterStaysWithinTheStep() {
    // Eight attempts cover both the doubling steps and the capped ones, which begin at the fifth.
    for (int attempt = 1; attempt <= 8; ++attempt) {
        const qint64 step = backoffDelay(Backoff(), attempt, 0, 0.0).value();
        const qint64 shortest = backoffDelay(Backoff(), attempt, 0, 1.0).value();
        // Jitter only shortens a wait, by a fifth at the most: 2 s can drop to 1.6 s and 30 s to
        // 24 s, so the cap is never exceeded.
        QCOMPARE(shortest, step - step / 5);
        for (double j : {0.25, 0.5, 0.999}) {
            const qint64 w = backoffDelay(Backoff(), attempt, 0, j).value();
            QVERIFY(w >= shortest && w <= step);
        }
        QCOMPARE(backoffDelay(Backoff(), attempt, 0, 7.0).value(), shortest);  // out-of-range jitter clamped
    }
}

// Each row is an error as the framework reports it, with the failure expected from it. Error
// domains are quarks obtained at run time, so the table holds small numbers that classify() maps
// back.
void ReconnectTest::classify_data() {
    QTest::addColumn<bool>("stream");
    QTest::addColumn<int>("domain");  // 0 resource, 1 stream, 2 core
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("debug");
    QTest::addColumn<OutputFailure>("failure");
    QTest::addColumn<bool>("transient");
    QTest::addColumn<QString>("message");  // the error's own message
    QTest::addColumn<bool>("secure");      // an rtmps:// stream
    const int r = 0;
    QTest::newRow("refused port") << true << r << int(GST_RESOURCE_ERROR_OPEN_READ) << "" << OutputFailure::Refused
                                  << true << QString() << false;
    // The code is the general FAILED one, shared by several rows with different outcomes; only the
    // domain named in the debug text tells them apart.
    QTest::newRow("unknown host")
        << true << r << int(GST_RESOURCE_ERROR_FAILED)
        << "gstrtmp2sink.c(1117): send_connect_error (): domain g-resolver-error-quark, code 0"
        << OutputFailure::HostNotFound << true << QString() << false;
    QTest::newRow("TLS handshake") << true << r << int(GST_RESOURCE_ERROR_FAILED) << "domain g-tls-error-quark, code 2"
                                   << OutputFailure::Tls << false << QString() << false;
    // The same WRITE code means a closed server here and an unwritable file in the recording row
    // "write error": the stream flag decides.
    QTest::newRow("connection closed while sending")
        << true << r << int(GST_RESOURCE_ERROR_WRITE) << "domain g-io-error-quark, code 44"
        << OutputFailure::ServerClosed << true << QString() << false;
    QTest::newRow("no answer in time from an rtmp server")
        << true << r << int(GST_RESOURCE_ERROR_FAILED) << "domain g-io-error-quark, code 24" << OutputFailure::TimedOut
        << true << QString() << false;
    QTest::newRow("network unreachable") << true << r << int(GST_RESOURCE_ERROR_FAILED)
                                         << "domain g-io-error-quark, code 38" << OutputFailure::Unreachable << true
                                         << QString() << false;
    QTest::newRow("key refused by the server") << true << r << int(GST_RESOURCE_ERROR_NOT_AUTHORIZED) << ""
                                               << OutputFailure::KeyRejected << false << QString() << false;
    // Refused like the key above but reported with the general code, so the number in the debug
    // text has to settle it. Retrying would only repeat the refusal, hence not transient.
    QTest::newRow("authentication refused inside the connect")
        << true << r << int(GST_RESOURCE_ERROR_FAILED) << "domain g-io-error-quark, code 14"
        << OutputFailure::KeyRejected << false << QString() << false;
    QTest::newRow("encoder fault") << true << 1 << int(GST_STREAM_ERROR_ENCODE) << "" << OutputFailure::Unknown << false
                                   << QString() << false;
    QTest::newRow("disk full") << false << r << int(GST_RESOURCE_ERROR_NO_SPACE_LEFT) << "" << OutputFailure::DiskFull
                               << false << QString() << false;
    QTest::newRow("folder refuses the file")
        << false << r << int(GST_RESOURCE_ERROR_OPEN_WRITE) << "system error: Permission denied"
        << OutputFailure::Unwritable << false << QString() << false;
    QTest::newRow("write error") << false << r << int(GST_RESOURCE_ERROR_WRITE) << "" << OutputFailure::Unwritable
                                 << false << QString() << false;
    QTest::newRow("recording: core error")
        << false << 2 << int(GST_CORE_ERROR_NEGOTIATION) << "" << OutputFailure::Unknown << false << QString() << false;
    const int failed = int(GST_RESOURCE_ERROR_FAILED);
    // Here the message matters: a connection closed during the publish command counts as a refused
    // key and is not retried, while one closed during sending is transient.
    QTest::newRow("closed at publish: key refused")
        << true << r << failed << "domain g-io-error-quark, code 0" << OutputFailure::KeyRejected << false
        << "Failed to connect: 'publish' cmd failed: connection closed remotely" << false;
    QTest::newRow("stream already exists: key refused")
        << true << r << failed << "domain g-io-error-quark, code 2" << OutputFailure::KeyRejected << false
        << "Failed to connect: publish denied; stream already exists" << true;
    // Same domain and code as the plain rtmp timeout further up; the secure flag alone turns
    // TimedOut into TlsNoAnswer. Both stay transient, unlike the failed TLS handshake.
    QTest::newRow("no answer in time from an rtmps server: TLS, tried again")
        << true << r << failed << "domain g-io-error-quark, code 24" << OutputFailure::TlsNoAnswer << true
        << "Failed to connect: Socket I/O timed out" << true;
    // The secure flag must not turn every rtmps failure into a TLS one: a failure while sending
    // gives ServerClosed, exactly as it does without TLS.
    QTest::newRow("rtmps server gone while sending: closed, not TLS")
        << true << r << int(GST_RESOURCE_ERROR_WRITE) << "domain g-io-error-quark, code 44"
        << OutputFailure::ServerClosed << true << "Connection error: connection closed remotely" << true;
}

void ReconnectTest::classify() {
    QFETCH(bool, stream);
    QFETCH(int, domain);
    QFETCH(int, code);
    QFETCH(QString, debug);
    QFETCH(OutputFailure, failure);
    QFETCH(bool, transient);
    QFETCH(QString, message);
    QFETCH(bool, secure);
    const GQuark quark = domain == 0 ? GST_RESOURCE_ERROR : domain == 1 ? GST_STREAM_ERROR : GST_CORE_ERROR;
    QCOMPARE(classifyFailure(stream, quark, code, debug, message, secure), failure);
    QCOMPARE(failureIsTransient(failure), transient);
    // Holds in both directions: Unknown has no reason text, and every other failure in the table
    // must have one, so a new kind without its words fails here.
    QCOMPARE(failureReason(failure) == nullptr, failure == OutputFailure::Unknown);
}

// A transient failure is not enough for a retry: the stream must have been connected or already be
// reconnecting. Refused therefore ends a first start but waits again during an attempt.
void ReconnectTest::afterAFailure_data() {
    QTest::addColumn<OutputFailure>("failure");
    QTest::addColumn<bool>("connected");     // the stream had reached its server
    QTest::addColumn<bool>("reconnecting");  // the failure ends an attempt
    QTest::addColumn<qint64>("downFor");     // how long the stream has been down when it fails
    QTest::addColumn<Destination::Event>("event");
    using E = Destination::Event;
    QTest::newRow("running stream reset: retried")
        << OutputFailure::ServerClosed << true << false << qint64(0) << E::Waiting;
    QTest::newRow("refused at the first start: ends")
        << OutputFailure::Refused << false << false << qint64(0) << E::Ended;
    QTest::newRow("refused during an attempt: retried")
        << OutputFailure::Refused << false << true << 20 * s << E::Waiting;
    QTest::newRow("host gone during an attempt: retried")
        << OutputFailure::HostNotFound << false << true << 20 * s << E::Waiting;
    QTest::newRow("refused key: never retried") << OutputFailure::KeyRejected << true << false << qint64(0) << E::Ended;
    QTest::newRow("refused key during an attempt: ends")
        << OutputFailure::KeyRejected << false << true << 20 * s << E::Ended;
    QTest::newRow("TLS failure: not retried") << OutputFailure::Tls << true << false << qint64(0) << E::Ended;
    QTest::newRow("unknown fault: not retried") << OutputFailure::Unknown << true << false << qint64(0) << E::Ended;
    // The same refusal is retried after 20 s down; at 600 s the schedule has no wait left, so the
    // stream ends.
    QTest::newRow("after 10 minutes: ends") << OutputFailure::Refused << false << true << 600 * s << E::Ended;
}

// A real output to a closed port stands for the failed stream; its fields
// are set as the failure would leave them.
void ReconnectTest::afterAFailure() {
    QFETCH(OutputFailure, failure);
    QFETCH(bool, connected);
    QFETCH(bool, reconnecting);
    QFETCH(qint64, downFor);
    QFETCH(Destination::Event, event);
    Destination d;
    d.name = "Otro RTMP";
    d.location = QString("rtmp://127.0.0.1:%1/live/k").arg(closedPort()).toStdString();
    d.output = std::make_unique<Output>(64, 36, true, d.location, Destination::bitrate);
    // Large enough that now - downFor stays positive in every row; the longest outage gives 1000 -
    // 600 = 400 s.
    const qint64 now = 1000 * s;
    // Puts the destination in the middle of its third attempt. Rows without a reconnection keep
    // the default retry state, as a stream that fails for the first time would.
    if (reconnecting) {
        d.retry.active = true;
        d.retry.attempt = 3;
        d.retry.downSinceUs = now - downFor;
        d.retry.lostText = "lost";
    }
    d.output->ok = false;
    d.output->connected = connected;
    d.output->failure = failure;
    d.output->error = "Fallo de salida (codigo 5). Revisa destino, permisos y codecs.";
    QCOMPARE(d.afterFeed(now, 0.0), event);
    if (event == Destination::Event::Waiting) {
        // A destination that waits still counts as sending, although its output has failed.
        QVERIFY(d.sending());
        // Failing during attempt 3 schedules attempt 4; a first loss schedules attempt 1.
        QCOMPARE(d.retry.attempt, reconnecting ? 4 : 1);
        QCOMPARE(d.reconnectingText(), QString::fromUtf8("Reconectando… (intento %1)").arg(d.retry.attempt));
        QVERIFY(d.retry.nextAttemptUs > now);
        QVERIFY(d.retry.nextAttemptUs <= now + Backoff().capUs);
    } else {
        // With the output gone, only a pending retry could keep sending() true, so this shows that
        // the end left none behind.
        d.output.reset();
        QVERIFY(!d.sending());
    }
}

void ReconnectTest::stopDuringAWaitEndsIt() {
    Destination d;
    d.name = "Twitch";
    d.location = QString("rtmp://127.0.0.1:%1/live/k").arg(closedPort()).toStdString();
    // A wait is only retry state: there is no output, yet sending() must be true until stop()
    // clears it.
    d.retry.active = true;
    d.retry.attempt = 2;
    d.retry.nextAttemptUs = 10 * s;
    QVERIFY(d.sending());
    QVERIFY(!d.stop());
    QVERIFY(!d.sending());
    // At 20 s the attempt planned for 10 s would be overdue, so only the stop can be what prevents
    // it.
    QCOMPARE(d.reconnectIfDue(20 * s, 64, 36, Output::PixelOrder::Rgba), QString());
    QVERIFY(!d.output);  // no attempt after the stop
}

void ReconnectTest::realFailuresSayWhy_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused port") << QString("rtmp://127.0.0.1:%1/live/k3y").arg(closedPort())
                                  << QString::fromUtf8("El servidor rechazó la conexión");
    // The .invalid domain is reserved and never registered, so the lookup fails without depending
    // on any real host.
    QTest::newRow("unknown host") << "rtmp://sorvanta-ingest.invalid/live/k3y"
                                  << QString::fromUtf8("No se encontró el servidor");
}

void ReconnectTest::realFailuresSayWhy() {
    QFETCH(QString, location);
    QFETCH(QString, reason);
    // The log is shared, so its size is noted first and only what this output adds is searched,
    // for the failure line and for the key that must not appear.
    const qint64 before = logSize();
    Output out(64, 36, true, location.toStdString(), Destination::bitrate);
    QVERIFY(feedUntilStopped(out));
    QVERIFY(!out.connected);
    const QString text = Destination::destinationEndText(out);
    // The reason comes first and the output's own text follows. The code between the two checked
    // pieces is left open because it depends on the error.
    QVERIFY2(text.startsWith(reason + ". Fallo de salida (codigo ") &&
                 text.endsWith("). Revisa destino, permisos y codecs."),
             qPrintable(text));
    const QString log = logSince(before);
    QVERIFY2(log.contains("Salida: fallo en"), qPrintable(log));
    QVERIFY2(!log.contains("k3y"), qPrintable(log));  // the framework's text, without the key
}

void ReconnectTest::readOnlyFolderRefusesTheRecording() {
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first, while the folder still exists.
    ReadOnlyFolder locked(dir.path());
    // Some users, such as root, can write despite the folder's permissions; the refusal cannot be
    // provoked there, so the test is skipped instead of failing.
    if (!locked.effective()) QSKIP("this machine lets every user write into any folder");
    try {
        Destination::startRecording(dir.filePath("culto.webm"), 64, 36);
        // Reached only if startRecording() did not throw. The refusal has to come as an exception
        // at the start, not as an output that fails later.
        QFAIL("the recording started");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8("No se puede escribir en la carpeta de la grabación"));
    }
}

void ReconnectTest::serverRefusalsSayWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("transient");
    const QString key = QString::fromUtf8("El servidor rechazó la clave de transmisión");
    QTest::newRow("key check says no: closed at publish") << "checked" << key << false;
    QTest::newRow("second publisher on the same key") << "second" << key << false;
    QTest::newRow("rtmps to a server without TLS")
        << "tls" << QString::fromUtf8("Fallo de la conexión segura (TLS): el servidor no respondió a tiempo") << true;
}

// Real refusals of the loopback server: the reason shown first, the
// output's own text after it. None of them counts as connected, so a first
// start ends with its reason; only the silent rtmps server (which a lost
// network also looks like) would be tried again during a reconnection.
void ReconnectTest::serverRefusalsSayWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(bool, transient);
    // Created before the server, which needs its port, and therefore destroyed after it, so the
    // key check is there for as long as the server runs.
    KeyChecker checker;
    RtmpServer server(conf, checker.port());
    QVERIFY2(server.started(), qPrintable(server.log()));
    QString location = server.url(kind == "checked" ? "checked" : "live") + "/cl4ve";
    // Only the scheme changes: the TLS client then talks to the same plain RTMP port, which does
    // not answer its handshake.
    if (kind == "tls") location.replace("rtmp://", "rtmps://");
    std::unique_ptr<Output> first;  // the publisher already on the key
    // One counter drives both outputs, so the first publisher's timestamps keep rising when the
    // second output joins.
    int tick = 0;
    auto feed = [&](Output& out) {
        out.feed(orvessa::Frame(64, 36), toneBlock(0), tickNs(tick));
        out.poll();
    };
    if (kind == "second") {
        first = std::make_unique<Output>(64, 36, true, location.toStdString(), Destination::bitrate);
        // The macro evaluates the whole comma expression again until it is true, so each try feeds
        // one more tick. The extra parentheses keep the commas from splitting the macro's
        // arguments. The second output must not start before the first one holds the key.
        QTRY_VERIFY_WITH_TIMEOUT((feed(*first), ++tick, first->connected), 10000);
    }
    // Polled until it stops and not after, as the tick does: the errors
    // that follow the sink's (its upstream's "Internal data stream error")
    // would replace its reason.
    Output out(64, 36, true, location.toStdString(), Destination::bitrate);
    QDeadlineTimer deadline(15000);
    for (; out.ok && !deadline.hasExpired(); ++tick) {
        feed(out);
        // The first publisher is fed throughout, so that the check at the end finds a stream that
        // was really running beside the refused one.
        if (first) feed(*first);
        if (out.ok) QTest::qWait(5);
    }
    QVERIFY(!out.ok);
    QVERIFY(!out.connected);
    QCOMPARE(failureIsTransient(out.failure), transient);
    const QString text = Destination::destinationEndText(out);
    QVERIFY2(text.startsWith(reason + ". Fallo de salida (codigo ") &&
                 text.endsWith("). Revisa destino, permisos y codecs."),
             qPrintable(text));
    if (first) QVERIFY2(first->ok, first->error.c_str());  // the stream on the key goes on
}

// Each entry is a fragment the log must contain. The failure text is split around its code, which
// is not fixed, and "2.0 s" is the first wait with no jitter.
void ReconnectTest::logSpeaksTheInterfaceLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("Spanish") << "es"
                             << QStringList{"Salida: fallo en rtmp2sink",
                                            QString::fromUtf8("Salida Otro RTMP: transmisión perdida: El servidor "
                                                              "rechazó la conexión. Fallo de salida (codigo "),
                                            "). Revisa destino, permisos y codecs.\n",
                                            QString::fromUtf8("Salida Otro RTMP: intento 1 de reconexión en 2.0 s")};
    QTest::newRow("English") << "en"
                             << QStringList{"Output: failure in rtmp2sink",
                                            "Output Otro RTMP: stream lost: The server refused the connection. Output "
                                            "failed (code ",
                                            "). Check the destination, permissions and codecs.\n",
                                            "Output Otro RTMP: reconnection attempt 1 in 2.0 s"};
}

// A stream that had reached its server and then finds nobody listening:
// the failure, the loss and the next attempt are logged in the interface's
// language, the output's own failure text included.
void ReconnectTest::logSpeaksTheInterfaceLanguage() {
    QFETCH(QString, language);
    QFETCH(QStringList, lines);
    orvessa_i18n::language() = language;
    // A failed check returns from the function early; the guard restores Spanish even then, so the
    // next row or test is not affected.
    const auto spanishAgain = qScopeGuard([] { orvessa_i18n::language() = "es"; });
    Destination d;
    d.name = "Otro RTMP";
    d.location = QString("rtmp://127.0.0.1:%1/live/k3y").arg(closedPort()).toStdString();
    const qint64 before = logSize();
    d.output = std::make_unique<Output>(64, 36, true, d.location, Destination::bitrate);
    QVERIFY(feedUntilStopped(*d.output));
    d.output->connected = true;  // as if the server had taken the stream before it went away
    // Without the connected flag set above, this refusal would count as a failed first start and
    // end the stream, and neither the loss nor the next attempt would be logged.
    QCOMPARE(d.afterFeed(1000 * s, 0.0), Destination::Event::Waiting);
    const QString log = logSince(before);
    for (const QString& line : lines) QVERIFY2(log.contains(line), qPrintable(log));
}

SORVANTA_TEST_MAIN(ReconnectTest, Offscreen)
#include "tst_reconnect.moc"
