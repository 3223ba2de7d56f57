// The realtime transcriber against a TLS websocket server of the test's own
// on 127.0.0.1: upgrade, framing in both directions, session configuration,
// the service's events, the commit rule of the live-text mode and every
// failure that closes the live mode.
#include "support/TestMain.h"

#include "LiveTestServer.h"
#include "ai/LiveTranscriber.h"
#include "ai/ServiceConfig.h"
#include "base/AudioBlock.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// A transcriber with every callback recorded.
// The test certificate every recorder's transcriber trusts (set by init()).
QList<QSslCertificate> trusted;

struct LiveRecorder {
    LiveTranscriber live;
    QStringList statuses;
    QStringList partials;
    QList<QPair<QString, long long>> turns;
    int unavailableCalls = 0;

    LiveRecorder() {
        live.extraCaCertificates = trusted;
        live.status = [this](QString s) { statuses << s; };
        live.partial = [this](QString s) { partials << s; };
        live.turn = [this](QString t, long long at) { turns.append({t, at}); };
        live.unavailable = [this] { ++unavailableCalls; };
    }
};

// `samples` 24 kHz samples of a constant level: two 48 kHz stereo frames each.
orvessa::AudioBlock level(int samples, float value) {
    orvessa::AudioBlock block;
    block.samples.assign(static_cast<size_t>(samples) * 4, value);
    return block;
}

// Feeds in blocks of 800 samples at 24 kHz (1,600 frames at 48 kHz, one
// composed frame of audio), as the main tick does.
void feedLevel(LiveTranscriber& live, int samples, float value) {
    for (int done = 0; done < samples; done += 800) live.feed(level(std::min(800, samples - done), value));
}

int appendedSamples(const QJsonObject& append) {
    return static_cast<int>(QByteArray::fromBase64(append.value("audio").toString().toLatin1()).size() / 2);
}

// Where each commit fell: the number of samples appended before it.
QList<int> commitPositions(const LiveTestServer& server) {
    QList<int> positions;
    int appended = 0;
    for (const QJsonObject& m : server.messages()) {
        const QString type = m.value("type").toString();
        if (type == "input_audio_buffer.append") appended += appendedSamples(m);
        if (type == "input_audio_buffer.commit") positions << appended;
    }
    return positions;
}

QJsonObject typed(const char* type) {
    return QJsonObject{{"type", type}};
}

QJsonObject serviceError(const QString& message) {
    return QJsonObject{{"type", "error"}, {"error", QJsonObject{{"message", message}}}};
}

}  // namespace

class TestLive : public QObject {
    Q_OBJECT

    LiveTestCertificate certificate;
    std::unique_ptr<LiveTestServer> server;

    // Starts a session against the server and waits for its configuration;
    // with `confirm` the server then confirms it and the client becomes ready.
    void openSession(LiveRecorder& r, bool confirm = true, const QString& language = "es") {
        r.live.start("sk-test", language, "Prédica cristiana en una iglesia.");
        QTRY_COMPARE_WITH_TIMEOUT(server->messages("session.update").size(), 1, 10000);
        if (!confirm) return;
        server->sendJson(typed("session.updated"));
        QTRY_VERIFY_WITH_TIMEOUT(r.live.ready, 5000);
    }

    // Everything the client wrote so far has reached the server.
    void drain(LiveRecorder& r) {
        r.live.sendJson(typed("test.marker"));
        QTRY_VERIFY_WITH_TIMEOUT(!server->messages("test.marker").isEmpty(), 5000);
    }

private slots:
    void initTestCase() { QVERIFY2(certificate.make(), qPrintable(certificate.error)); }

    void init() {
        qunsetenv("SORVANTA_LIVE_MODEL");
        qunsetenv("SORVANTA_LIVE_NR");
        qunsetenv("SORVANTA_LIVE_DELAY");
        trusted = {certificate.certificate};
        server = std::make_unique<LiveTestServer>();
        QVERIFY(server->listen(certificate));
        setAiServiceOrigin(QUrl(QString("https://127.0.0.1:%1").arg(server->port())));
    }

    void cleanup() {
        server.reset();
        setAiServiceOrigin(QUrl());
    }

    void upgradeRequestCarriesPathHostNonceAndKey() {
        LiveRecorder r;
        openSession(r, false);
        const QList<QByteArray> lines = server->request.split('\n');
        QCOMPARE(lines.value(0), QByteArray("GET /v1/realtime?intent=transcription HTTP/1.1\r"));
        QCOMPARE(lines.value(1), QByteArray("Host: 127.0.0.1\r"));
        QCOMPARE(lines.value(2), QByteArray("Upgrade: websocket\r"));
        QCOMPARE(lines.value(3), QByteArray("Connection: Upgrade\r"));
        QVERIFY(lines.value(4).startsWith("Sec-WebSocket-Key: "));
        const QByteArray nonce = lines.value(4).mid(19).chopped(1);
        QCOMPARE(QByteArray::fromBase64(nonce).size(), 16);
        QCOMPARE(lines.value(5), QByteArray("Sec-WebSocket-Version: 13\r"));
        QCOMPARE(lines.value(6), QByteArray("Authorization: Bearer sk-test\r"));
        QVERIFY(server->request.endsWith("sk-test\r\n\r\n"));
        QVERIFY(r.live.open);
        QVERIFY(!r.live.ready);
    }

    void keyWithLineBreakCannotAddHeaders() {
        LiveRecorder r;
        r.live.start("sk-test\r\nX-Injected: yes", "es", "p");
        QTRY_VERIFY_WITH_TIMEOUT(!server->request.isEmpty(), 10000);
        QVERIFY(!server->request.contains("\r\nX-Injected"));
        QVERIFY(server->request.contains("Authorization: Bearer sk-testX-Injected: yes\r\n\r\n"));
    }

    // The reply head comes in two reads; the first frame rides behind it.
    void upgradeReplyWaitsForItsEndAndFramesBehindItAreRead() {
        server->answer = false;
        LiveRecorder r;
        r.live.start("sk-test", "es", "p");
        QTRY_VERIFY_WITH_TIMEOUT(!server->request.isEmpty(), 10000);
        server->send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(!r.live.readBuffer.isEmpty(), 5000);
        QVERIFY(!r.live.open);
        server->send("Connection: Upgrade\r\n\r\n" + LiveTestServer::text(typed("session.updated")));
        QTRY_VERIFY_WITH_TIMEOUT(r.live.ready, 5000);
        QVERIFY(r.live.readBuffer.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(server->messages("session.update").size(), 1, 5000);
        QCOMPARE(r.statuses, QStringList{"Modo en vivo activo (texto mientras se habla)."});
    }

    void refusedUpgradeReportsHeadCutTo120BytesAndCallsUnavailable() {
        const QByteArray head =
            "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nX-Reason: " + QByteArray(150, 'r');
        server->refusal = head + "\r\n\r\n{\"error\":\"forbidden\"}";
        LiveRecorder r;
        r.live.start("sk-test", "es", "p");
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 10000);
        QCOMPARE(r.statuses, QStringList{"Modo en vivo rechazado: " + QString::fromUtf8(head.left(120))});
        QVERIFY(!r.live.open);
        QCOMPARE(r.live.socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(server->messages("session.update").isEmpty());
    }

    void sessionConfiguration_data() {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<QByteArray>("delay");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QJsonObject>("input");

        const QJsonObject format{{"type", "audio/pcm"}, {"rate", 24000}};
        const QJsonObject vad{
            {"type", "server_vad"}, {"threshold", 0.5}, {"prefix_padding_ms", 300}, {"silence_duration_ms", 450}};
        QTest::newRow("live text with defaults names the language")
            << QByteArray() << QByteArray() << QByteArray() << QString("es")
            << QJsonObject{{"format", format},
                           {"transcription", QJsonObject{{"model", "gpt-live-transcribe"},
                                                         {"prompt", "Prédica cristiana en una iglesia."},
                                                         {"languages", QJsonArray{"es"}},
                                                         {"delay", "low"}}},
                           {"noise_reduction", QJsonObject{{"type", "near_field"}}},
                           {"turn_detection", QJsonValue::Null}};
        QTest::newRow("live text without language takes noise and delay from the environment")
            << QByteArray() << QByteArray("far_field") << QByteArray("high") << QString()
            << QJsonObject{{"format", format},
                           {"transcription", QJsonObject{{"model", "gpt-live-transcribe"},
                                                         {"prompt", "Prédica cristiana en una iglesia."},
                                                         {"delay", "high"}}},
                           {"noise_reduction", QJsonObject{{"type", "far_field"}}},
                           {"turn_detection", QJsonValue::Null}};
        QTest::newRow("turn model from the environment uses server voice detection")
            << QByteArray("gpt-4o-transcribe") << QByteArray() << QByteArray() << QString("en")
            << QJsonObject{{"format", format},
                           {"transcription", QJsonObject{{"model", "gpt-4o-transcribe"}, {"language", "en"}}},
                           {"noise_reduction", QJsonObject{{"type", "near_field"}}},
                           {"turn_detection", vad}};
        QTest::newRow("model name other than the turn model keeps live text")
            << QByteArray("gpt-4o-transcribe ") << QByteArray() << QByteArray() << QString()
            << QJsonObject{{"format", format},
                           {"transcription", QJsonObject{{"model", "gpt-live-transcribe"},
                                                         {"prompt", "Prédica cristiana en una iglesia."},
                                                         {"delay", "low"}}},
                           {"noise_reduction", QJsonObject{{"type", "near_field"}}},
                           {"turn_detection", QJsonValue::Null}};
    }

    void sessionConfiguration() {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, noise);
        QFETCH(QByteArray, delay);
        QFETCH(QString, language);
        QFETCH(QJsonObject, input);
        if (!model.isEmpty()) qputenv("SORVANTA_LIVE_MODEL", model);
        if (!noise.isEmpty()) qputenv("SORVANTA_LIVE_NR", noise);
        if (!delay.isEmpty()) qputenv("SORVANTA_LIVE_DELAY", delay);
        LiveRecorder r;
        openSession(r, false, language);
        const QJsonObject expected{
            {"type", "session.update"},
            {"session", QJsonObject{{"type", "transcription"}, {"audio", QJsonObject{{"input", input}}}}}};
        QCOMPARE(server->messages("session.update").value(0), expected);
    }

    void readyStatusNamesTheMode_data() {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("confirmation");
        QTest::addColumn<QString>("status");
        QTest::newRow("live text") << QByteArray() << QByteArray("session.updated")
                                   << "Modo en vivo activo (texto mientras se habla).";
        QTest::newRow("turns, older confirmation name")
            << QByteArray("gpt-4o-transcribe") << QByteArray("transcription_session.updated")
            << "Modo en vivo activo (por turnos).";
    }

    void readyStatusNamesTheMode() {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, confirmation);
        QFETCH(QString, status);
        if (!model.isEmpty()) qputenv("SORVANTA_LIVE_MODEL", model);
        LiveRecorder r;
        openSession(r, false);
        server->sendJson(typed(confirmation.constData()));
        QTRY_VERIFY_WITH_TIMEOUT(r.live.ready, 5000);
        QCOMPARE(r.statuses, QStringList{status});
    }

    void pingIsAnsweredByMaskedPong() {
        LiveRecorder r;
        openSession(r);
        server->send(LiveTestServer::frame(9, "abc"));
        QTRY_VERIFY_WITH_TIMEOUT(!server->frames.empty() && server->frames.back().opcode == 0xA, 5000);
        const QByteArray raw = server->frames.back().raw;
        QCOMPARE(raw.size(), 9);
        QCOMPARE(static_cast<uchar>(raw[0]), uchar(0x8A));
        QCOMPARE(static_cast<uchar>(raw[1]), uchar(0x83));
        for (int i = 0; i < 3; ++i) QCOMPARE(static_cast<char>(raw[6 + i] ^ raw[2 + i]), "abc"[i]);
        QVERIFY(server->faults.isEmpty());
    }

    // The first frame arrives in two reads, a ping sits between the fragments.
    void messageInFirstFrameAndContinuationIsHandledOnce() {
        LiveRecorder r;
        openSession(r);
        const QByteArray first =
            LiveTestServer::frame(1, "{\"type\":\"conversation.item.input_audio_transcription.delta\",\"del", false);
        server->send(first.left(1));
        QTRY_COMPARE_WITH_TIMEOUT(r.live.readBuffer.size(), 1, 5000);
        server->send(first.mid(1) + LiveTestServer::frame(9, "p"));
        QTRY_VERIFY_WITH_TIMEOUT(!server->frames.empty() && server->frames.back().opcode == 0xA, 5000);
        QVERIFY(r.partials.isEmpty());
        server->send(LiveTestServer::frame(0, "ta\":\"Hola, \"}"));
        QTRY_COMPARE_WITH_TIMEOUT(r.partials.size(), 1, 5000);
        QCOMPARE(r.partials, QStringList{"Hola, "});
        QVERIFY(r.live.message.isEmpty());
        server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "hermanos."}});
        QTRY_COMPARE_WITH_TIMEOUT(r.partials.size(), 2, 5000);
        QCOMPARE(r.partials.last(), "Hola, hermanos.");
    }

    void extendedLengthFrameWaitsUntilItsPayloadArrives() {
        LiveRecorder r;
        openSession(r);
        const QString text(300, u'a');
        const QByteArray whole = LiveTestServer::text(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", text}});
        QCOMPARE(static_cast<uchar>(whole[1]), uchar(126));
        const QByteArray part = whole.left(60);
        server->send(part);
        QTRY_COMPARE_WITH_TIMEOUT(r.live.readBuffer, part, 5000);
        QVERIFY(r.partials.isEmpty());
        server->send(whole.mid(60));
        QTRY_COMPARE_WITH_TIMEOUT(r.partials.size(), 1, 5000);
        QCOMPARE(r.partials.first(), text);
        QVERIFY(r.live.readBuffer.isEmpty());
    }

    void binaryAndPongFramesAreDropped() {
        LiveRecorder r;
        openSession(r);
        server->send(LiveTestServer::frame(2, "\x01\x02") + LiveTestServer::frame(0xA, "x") +
                     LiveTestServer::text(QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"},
                                                      {"delta", "sigue"}}));
        QTRY_COMPARE_WITH_TIMEOUT(r.partials, QStringList{"sigue"}, 5000);
        QVERIFY(r.live.open);
    }

    void clientFramesAreMaskedAndWellFormed_data() {
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("lengthByte");
        QTest::newRow("short text has a 7-bit length") << 10 << 0;
        QTest::newRow("300 bytes carry a 16-bit length") << 300 << 0xFE;
        QTest::newRow("70000 bytes carry a 64-bit length") << 70000 << 0xFF;
    }

    void clientFramesAreMaskedAndWellFormed() {
        QFETCH(int, padding);
        QFETCH(int, lengthByte);
        LiveRecorder r;
        openSession(r);
        const QJsonObject sent{{"type", "test.padding"}, {"pad", QString(padding, u'x')}};
        r.live.sendJson(sent);
        QTRY_COMPARE_WITH_TIMEOUT(server->messages("test.padding").size(), 1, 5000);
        QVERIFY2(server->faults.isEmpty(), qPrintable(server->faults.join("; ")));
        const LiveClientFrame& f = server->frames.back();
        QCOMPARE(static_cast<uchar>(f.raw[0]), uchar(0x81));
        QVERIFY(f.masked);
        const int expectedByte = lengthByte ? lengthByte : (0x80 | static_cast<int>(f.payload.size()));
        QCOMPARE(static_cast<uchar>(f.raw[1]), static_cast<uchar>(expectedByte));
        QCOMPARE(f.payload, QJsonDocument(sent).toJson(QJsonDocument::Compact));
        for (const LiveClientFrame& each : server->frames) QVERIFY(each.masked);
    }

    void sendJsonBeforeUpgradeIsDropped() {
        LiveRecorder r;
        r.live.sendJson(typed("test.early"));
        QCOMPARE(r.live.socket.bytesToWrite(), 0);
        openSession(r, false);
        drain(r);
        QVERIFY(server->messages("test.early").isEmpty());
    }

    void completedTurnCarriesTimeOfLastLoudAudio() {
        qint64 now = 1700000000000LL;
        LiveRecorder r;
        r.live.clock = [&now] { return now; };
        openSession(r);
        server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Primera"}});
        QTRY_COMPARE_WITH_TIMEOUT(r.turns.size(), 1, 5000);
        QCOMPARE(r.turns.last(), qMakePair(QString("Primera"), static_cast<long long>(now)));

        const qint64 spokenAt = now + 1000;
        now = spokenAt;
        feedLevel(r.live, 800, 0.1f);
        now += 4000;
        server->sendJson(QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "Dios"}});
        server->sendJson(QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"},
                                     {"transcript", "  Dios es amor. \n"}});
        QTRY_COMPARE_WITH_TIMEOUT(r.turns.size(), 2, 5000);
        QCOMPARE(r.turns.last(), qMakePair(QString("Dios es amor."), static_cast<long long>(spokenAt)));
        QVERIFY(r.live.partialText.isEmpty());

        now += 2000;
        const qint64 stoppedAt = now;
        server->sendJson(typed("input_audio_buffer.speech_stopped"));
        server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Tercera"}});
        QTRY_COMPARE_WITH_TIMEOUT(r.turns.size(), 3, 5000);
        QCOMPARE(r.turns.last().second, static_cast<long long>(stoppedAt));
    }

    void completedWithEmptyTranscriptClearsTextWithoutTurn() {
        LiveRecorder r;
        openSession(r);
        server->sendJson(QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "Amén"}});
        server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "   "}});
        server->sendJson(QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "Otra"}});
        QTRY_COMPARE_WITH_TIMEOUT(r.partials.size(), 2, 5000);
        QCOMPARE(r.partials, (QStringList{"Amén", "Otra"}));
        QVERIFY(r.turns.isEmpty());
    }

    void unknownAndMalformedMessagesAreIgnored() {
        LiveRecorder r;
        openSession(r);
        server->send(LiveTestServer::frame(1, "not json") + LiveTestServer::frame(1, "[1,2]") +
                     LiveTestServer::text(typed("rate_limits.updated")) +
                     LiveTestServer::text(QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"},
                                                      {"delta", "bien"}}));
        QTRY_COMPARE_WITH_TIMEOUT(r.partials, QStringList{"bien"}, 5000);
        QCOMPARE(r.statuses.size(), 1);  // only the ready status
        QVERIFY(r.live.ready);
    }

    void errorBeforeReadyTriesTurnModelOnceThenCloses() {
        LiveRecorder r;
        openSession(r, false);
        const QString first = QString(100, u'm');
        server->sendJson(serviceError(first));
        QTRY_COMPARE_WITH_TIMEOUT(server->messages("session.update").size(), 2, 5000);
        QCOMPARE(r.live.turnMode, 1);
        QCOMPARE(r.statuses,
                 QStringList{"Modelo en vivo no disponible (" + first.left(80) + "); se intenta por turnos."});
        const QJsonObject retry = server->messages("session.update").value(1);
        QCOMPARE(retry["session"]["audio"]["input"]["transcription"]["model"].toString(), "gpt-4o-transcribe");
        QCOMPARE(r.unavailableCalls, 0);
        QVERIFY(r.live.open);

        const QString second = QString(200, u'n');
        server->sendJson(serviceError(second));
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QCOMPARE(r.statuses.last(), "Error en vivo: " + second.left(160));
        QVERIFY(!r.live.open);
        QCOMPARE(r.live.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(server->messages("session.update").size(), 2);
    }

    void errorWhileReadyIsReportedAndSessionGoesOn() {
        LiveRecorder r;
        openSession(r);
        server->sendJson(serviceError("buffer too small"));
        QTRY_COMPARE_WITH_TIMEOUT(r.statuses.size(), 2, 5000);
        QCOMPARE(r.statuses.last(), "Error en vivo: buffer too small");
        QVERIFY(r.live.ready);
        QVERIFY(r.live.open);
        QCOMPARE(r.live.turnMode, 0);
        QCOMPARE(r.unavailableCalls, 0);
    }

    // A committed turn that no message of the service follows for 20 s ends
    // live mode, as a lost connection does (the engine falls back to
    // chunks); any message in time keeps it on.
    void unansweredCommitEndsLiveMode_data() {
        QTest::addColumn<bool>("answered");
        QTest::newRow("the service stays silent") << false;
        QTest::newRow("the service answers the commit") << true;
    }
    void unansweredCommitEndsLiveMode() {
        QFETCH(bool, answered);
        qint64 now = 1700000000000LL;
        LiveRecorder r;
        r.live.clock = [&now] { return now; };
        openSession(r);
        feedLevel(r.live, 24000, 0.1f);
        feedLevel(r.live, 24000, 0.0f);
        drain(r);
        QCOMPARE(commitPositions(*server).size(), 1);
        if (answered) {
            server->sendJson(typed("input_audio_buffer.committed"));
            QTRY_COMPARE_WITH_TIMEOUT(r.live.unansweredSince, qint64(0), 5000);
        }
        now += 20000;
        feedLevel(r.live, 800, 0.0f);
        QVERIFY(r.live.ready);  // exactly 20 s is still waiting
        now += 1;
        feedLevel(r.live, 800, 0.0f);
        QCOMPARE(r.live.ready, answered);
        QCOMPARE(r.unavailableCalls, answered ? 0 : 1);
    }

    void closeFrameEndsLiveMode() {
        LiveRecorder r;
        openSession(r);
        server->send(LiveTestServer::frame(8, QByteArray("\x03\xe8", 2)) +
                     LiveTestServer::text(QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"},
                                                      {"delta", "tarde"}}));
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QCOMPARE(r.statuses.last(), "Conexión en vivo cerrada por el servidor.");
        QVERIFY(!r.live.ready);
        QVERIFY(r.partials.isEmpty());
    }

    void lostConnectionEndsLiveModeOnce() {
        LiveRecorder r;
        openSession(r);
        server->peer->abort();
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QCOMPARE(r.statuses.last(), "Conexión en vivo perdida.");
        QVERIFY(!r.live.ready);
        QVERIFY(!r.live.open);
        QCoreApplication::processEvents();
        QCOMPARE(r.unavailableCalls, 1);
    }

    void oversizedFrameEndsLiveMode() {
        LiveRecorder r;
        openSession(r);
        QByteArray header("\x81\x7f", 2);
        uchar size[8];
        qToBigEndian<quint64>(quint64(1) << 40, size);
        server->send(header + QByteArray(reinterpret_cast<const char*>(size), 8));
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QCOMPARE(r.statuses.last(), "Conexión en vivo falló: mensaje demasiado grande.");
    }

    void untrustedCertificateIsAConnectionError() {
        trusted.clear();
        LiveRecorder r;
        r.live.start("sk-test", "es", "p");
        QTRY_COMPARE_WITH_TIMEOUT(r.statuses.size(), 1, 10000);
        QVERIFY2(r.statuses.first().startsWith("Conexión en vivo falló: "), qPrintable(r.statuses.first()));
        QVERIFY(server->request.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QVERIFY(!r.live.open);
    }

    // A refused TCP connection leaves the socket unconnected before the
    // error arrives: the failure is reported, the live mode was never open,
    // so the engine hears no "unavailable" notice.
    void refusedConnectionIsReported() {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        setAiServiceOrigin(QUrl(QString("https://127.0.0.1:%1").arg(port)));
        LiveRecorder r;
        r.live.start("sk-test", "es", "p");
        QTRY_COMPARE_WITH_TIMEOUT(r.statuses.size(), 1, 10000);
        QCOMPARE(r.statuses.first(), "Conexión en vivo falló: " + r.live.socket.errorString());
        QVERIFY(!r.live.open);
        QCOMPARE(r.unavailableCalls, 0);
    }

    void stopSilencesTheSessionAndStartConnectsAfresh() {
        LiveRecorder r;
        openSession(r);
        feedLevel(r.live, 1000, 0.1f);
        r.live.stop();
        QVERIFY(!r.live.ready);
        QVERIFY(!r.live.open);
        QVERIFY(r.live.key.isEmpty());
        QVERIFY(r.live.pcm.empty());
        QCOMPARE(r.live.sampleCount, 0);
        QCOMPARE(r.live.loudCount, 0);
        QVERIFY(!r.live.heardSpeech);
        r.live.stop();
        QTRY_COMPARE_WITH_TIMEOUT(server->peer->state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(r.statuses.size(), 1);
        QCOMPARE(r.unavailableCalls, 0);

        r.live.start("sk-second", "en", "Christian sermon in a church.");
        QTRY_COMPARE_WITH_TIMEOUT(server->connections, 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server->messages("session.update").size(), 1, 10000);
        QVERIFY(server->request.contains("Authorization: Bearer sk-second\r\n"));
        QCOMPARE(r.unavailableCalls, 0);
    }

    void restartWhileConnectedDropsTheOldConnectionSilently() {
        LiveRecorder r;
        openSession(r);
        r.live.start("sk-again", "es", "p");
        QTRY_COMPARE_WITH_TIMEOUT(server->connections, 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(server->messages("session.update").size(), 1, 10000);
        QVERIFY(!r.live.ready);
        QCOMPARE(r.statuses.size(), 1);
        QCOMPARE(r.unavailableCalls, 0);
    }

    // Two 48 kHz frames make one 24 kHz sample; the odd value of a block is
    // ignored but a half-summed frame pair carries over to the next block.
    void resamplerMixesPairsAcrossBlocks() {
        LiveTranscriber live;
        live.ready = true;
        live.feed(orvessa::AudioBlock{{0.2f, 0.4f, 0.9f}});
        QVERIFY(live.pcm.empty());
        QCOMPARE(live.mixCount, 1);
        live.feed(orvessa::AudioBlock{{0.1f, 0.1f}});
        // v = (0.3 + 0.1) / 2 = 0.2; peak 0.2 → target 2.5 → gain 1.00075
        QCOMPARE(live.pcm, std::vector<int16_t>{6558});
        QCOMPARE(live.sampleCount, 1);
        QCOMPARE(live.loudCount, 1);
        QCOMPARE(live.mixCount, 0);
    }

    void feedIsIgnoredUntilReady() {
        LiveTranscriber live;
        live.feed(level(800, 0.1f));
        QVERIFY(live.pcm.empty());
        QCOMPARE(live.sampleCount, 0);
        QCOMPARE(live.gain, 1.0);
    }

    void automaticGainLiftsQuietSpeechAndClampsLoudPeaks() {
        LiveTranscriber live;
        live.ready = true;
        feedLevel(live, 240000, 0.02f);  // 10 s of a quiet voice
        QVERIFY2(live.gain > 11.9 && live.gain <= 12.0, qPrintable(QString::number(live.gain)));
        QCOMPARE(live.pcm.back(), int16_t(static_cast<int>(live.gain * double(0.02f) * 32767)));
        live.pcm.clear();
        live.feed(level(1, -0.5f));
        QCOMPARE(live.pcm, std::vector<int16_t>{-32767});
        QCOMPARE(live.peak, 0.5);
        feedLevel(live, 240000, 0.5f);
        QVERIFY2(std::abs(live.gain - 1.0) < 0.01, qPrintable(QString::number(live.gain)));
    }

    void audioGoesOutInHundredMillisecondMessages() {
        LiveRecorder r;
        openSession(r);
        r.live.feed(level(800, 0.2f));
        r.live.feed(level(800, 0.2f));
        QVERIFY(r.live.pcm.size() == 1600);
        r.live.feed(level(800, 0.2f));
        QVERIFY(r.live.pcm.empty());
        drain(r);
        const QList<QJsonObject> appends = server->messages("input_audio_buffer.append");
        QCOMPARE(appends.size(), 1);
        const QByteArray bytes = QByteArray::fromBase64(appends.first()["audio"].toString().toLatin1());
        QCOMPARE(bytes.size(), 4800);
        QCOMPARE(appends.first()["audio"].toString().size(), 6400);
        // First sample 6558 = 0x199E, little-endian.
        QCOMPARE(static_cast<uchar>(bytes[0]), uchar(0x9E));
        QCOMPARE(static_cast<uchar>(bytes[1]), uchar(0x19));
    }

    void commitRule_data() {
        QTest::addColumn<bool>("turnModel");
        QTest::addColumn<int>("loud");
        QTest::addColumn<int>("quiet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("commits");
        // Positions count 24 kHz samples; blocks of 800 decide after each block.
        QTest::newRow("1 s of speech commits after 0.45 s of quiet")
            << false << 24000 << 24000 << QString() << QList<int>{35200};
        QTest::newRow("0.6 s of speech waits past 0.45 s of quiet and commits at 7 s")
            << false << 14400 << 200000 << QString() << QList<int>{168800};
        QTest::newRow("0.6 s of speech ending a sentence commits once 2 s are collected")
            << false << 14400 << 60000 << QString("Hola hermanos.") << QList<int>{48000};
        QTest::newRow("sentence end after 2 s of speech waits 0.15 s of quiet")
            << false << 48000 << 24000 << QString("Amén! ") << QList<int>{52000};
        QTest::newRow("question after 2 s of speech commits at 0.15 s of quiet")
            << false << 48000 << 24000 << QString("¿Verdad?") << QList<int>{52000};
        QTest::newRow("unfinished sentence after 2 s of speech waits 0.45 s of quiet")
            << false << 48000 << 24000 << QString("y entonces") << QList<int>{59200};
        QTest::newRow("continuous speech is cut at 7 s") << false << 200000 << 0 << QString() << QList<int>{168800};
        QTest::newRow("0.4 s of speech never commits") << false << 9600 << 200000 << QString() << QList<int>{};
        QTest::newRow("silence never commits") << false << 0 << 240000 << QString() << QList<int>{};
        QTest::newRow("turn model leaves turns to the service")
            << true << 200000 << 24000 << QString("Fin.") << QList<int>{};
    }

    void commitRule() {
        QFETCH(bool, turnModel);
        QFETCH(int, loud);
        QFETCH(int, quiet);
        QFETCH(QString, text);
        QFETCH(QList<int>, commits);
        if (turnModel) qputenv("SORVANTA_LIVE_MODEL", "gpt-4o-transcribe");
        LiveRecorder r;
        openSession(r);
        if (!text.isEmpty()) {
            server->sendJson(
                QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", text}});
            QTRY_COMPARE_WITH_TIMEOUT(r.live.partialText, text, 5000);
        }
        feedLevel(r.live, loud, 0.1f);
        feedLevel(r.live, quiet, 0.0f);
        drain(r);
        QCOMPARE(commitPositions(*server), commits);
        int appended = 0;
        for (const QJsonObject& m : server->messages("input_audio_buffer.append")) appended += appendedSamples(m);
        QCOMPARE(appended + static_cast<int>(r.live.pcm.size()), loud + quiet);
    }

    void decisionWithLittleSpeechSendsAudioAndStartsAfresh() {
        LiveRecorder r;
        openSession(r);
        feedLevel(r.live, 9600, 0.1f);
        feedLevel(r.live, 168000 - 9600, 0.0f);
        QCOMPARE(r.live.sampleCount, 168000);
        QCOMPARE(r.live.pcm.size(), size_t(0));  // 210 blocks: the last append just went out
        r.live.feed(level(800, 0.0f));           // 168,800: the 7 s decision
        QVERIFY(r.live.pcm.empty());             // its 800 samples went out at once
        QCOMPARE(r.live.sampleCount, 0);
        QCOMPARE(r.live.loudCount, 0);
        QCOMPARE(r.live.quietRun, 0);
        QVERIFY(!r.live.heardSpeech);
        drain(r);
        QVERIFY(commitPositions(*server).isEmpty());
    }

    void silenceResetsTheSampleCountEveryThreeSeconds() {
        LiveTranscriber live;
        live.ready = true;
        feedLevel(live, 71200, 0.0f);
        QCOMPARE(live.sampleCount, 71200);
        live.feed(level(800, 0.0f));
        QCOMPARE(live.sampleCount, 0);
        feedLevel(live, 72000, 0.0f);
        QCOMPARE(live.sampleCount, 0);
        QVERIFY(!live.heardSpeech);
    }
};

SORVANTA_TEST_MAIN(TestLive, Offscreen)
#include "tst_live.moc"
