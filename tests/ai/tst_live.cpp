// The realtime transcriber against a TLS websocket server of the test's own
// on 127.0.0.1: upgrade, framing in both directions, session configuration,
// the service's events and every failure that closes the live mode. Its
// audio path and commit rule are in tst_live_audio.cpp.
#include "support/TestMain.h"

#include "LiveFixture.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace live_test;

// Runs the transcriber over a real TLS connection to the fixture's server and checks both ends:
// the bytes the server receives, and the statuses, partial texts, turns and unavailable calls that
// a LiveRecorder collects from its live member. The certificate is made once, while the fixture
// begins and ends around each case. Cases that call openSession with false stop after the upgrade,
// before the session is ready; the others go on to ready, so their first status is the ready one.
// Time limits are tested with a clock the case moves itself, and replies are sent in chosen pieces
// to fix where reads split.
class TestLive : public QObject {
    Q_OBJECT
    LiveFixture session;

private slots:
    // A failure here makes Qt Test skip all the cases, as none can connect without the
    // certificate.
    void initTestCase() { QVERIFY2(session.certificate.make(), qPrintable(session.certificate.error)); }
    void init() { QVERIFY(session.begin()); }
    void cleanup() { session.end(); }

    // The request is split at the line feed only, so each expected line keeps its carriage return
    // and the comparison also proves the CRLF line ends.
    void upgradeRequestCarriesPathHostNonceAndKey() {
        LiveRecorder r;
        session.openSession(r, false);
        const QList<QByteArray> lines = session.server->request.split('\n');
        QCOMPARE(lines.value(0), QByteArray("GET /v1/realtime?intent=transcription HTTP/1.1\r"));
        QCOMPARE(lines.value(1), QByteArray("Host: 127.0.0.1\r"));
        QCOMPARE(lines.value(2), QByteArray("Upgrade: websocket\r"));
        QCOMPARE(lines.value(3), QByteArray("Connection: Upgrade\r"));
        QVERIFY(lines.value(4).startsWith("Sec-WebSocket-Key: "));
        // The header name, colon and space take 19 characters, and chopped(1) removes the carriage
        // return. What is left is base64 that must decode to the 16 bytes the websocket protocol
        // asks for.
        const QByteArray nonce = lines.value(4).mid(19).chopped(1);
        QCOMPARE(QByteArray::fromBase64(nonce).size(), 16);
        QCOMPARE(lines.value(5), QByteArray("Sec-WebSocket-Version: 13\r"));
        QCOMPARE(lines.value(6), QByteArray("Authorization: Bearer sk-test\r"));
        // The key is the last header and the empty line follows it directly, so a header added
        // after it would fail here.
        QVERIFY(session.server->request.endsWith("sk-test\r\n\r\n"));
        // Open and ready are two steps: the accepted upgrade opens the session, but only the
        // service's confirmation of the configuration makes it ready.
        QVERIFY(r.live.open);
        QVERIFY(!r.live.ready);
    }

    // A line break inside the key would end the Authorization header and start a new one. The
    // transcriber takes CR and LF out, so the rest of the key runs on in the same line as
    // "sk-testX-Injected: yes".
    void keyWithLineBreakCannotAddHeaders() {
        LiveRecorder r;
        r.live.start("sk-test\r\nX-Injected: yes", "es", "p");
        QTRY_VERIFY_WITH_TIMEOUT(!session.server->request.isEmpty(), 10000);
        QVERIFY(!session.server->request.contains("\r\nX-Injected"));
        QVERIFY(session.server->request.contains("Authorization: Bearer sk-testX-Injected: yes\r\n\r\n"));
    }

    // The reply head comes in two reads; the first frame rides behind it.
    void upgradeReplyWaitsForItsEndAndFramesBehindItAreRead() {
        // Keeps the server from replying by itself, so that the test can send the reply head in
        // pieces.
        session.server->answer = false;
        LiveRecorder r;
        r.live.start("sk-test", "es", "p");
        QTRY_VERIFY_WITH_TIMEOUT(!session.server->request.isEmpty(), 10000);
        session.server->send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n");
        // Waiting for the first piece to reach the buffer keeps the two sends from merging into
        // one read, which would leave the incomplete head untested.
        QTRY_VERIFY_WITH_TIMEOUT(!r.live.readBuffer.isEmpty(), 5000);
        QVERIFY(!r.live.open);
        // The empty line completes the head, and the confirmation frame comes in the same bytes.
        // It must be read from what remains behind the head: no further data arrives that could
        // trigger another read.
        session.server->send("Connection: Upgrade\r\n\r\n" + LiveTestServer::text(typed("session.updated")));
        QTRY_VERIFY_WITH_TIMEOUT(r.live.ready, 5000);
        QVERIFY(r.live.readBuffer.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(session.server->messages("session.update").size(), 1, 5000);
        QCOMPARE(r.statuses, QStringList{"Modo en vivo activo (texto mientras se habla)."});
    }

    void refusedUpgradeReportsHeadCutTo120BytesAndCallsUnavailable() {
        // The head is 216 bytes long: 24 for the status line, 32 for the content type, 10 for the
        // reason's name and 150 letters. The status keeps the first 120, so it ends after 54 of
        // the letters and shows nothing of the body.
        const QByteArray head =
            "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nX-Reason: " + QByteArray(150, 'r');
        session.server->refusal = head + "\r\n\r\n{\"error\":\"forbidden\"}";
        LiveRecorder r;
        r.live.start("sk-test", "es", "p");
        // A refused upgrade calls unavailable although the session was never open, unlike the
        // refused TCP connection in refusedConnectionIsReported.
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 10000);
        QCOMPARE(r.statuses, QStringList{"Modo en vivo rechazado: " + QString::fromUtf8(head.left(120))});
        QVERIFY(!r.live.open);
        QCOMPARE(r.live.socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(session.server->messages("session.update").isEmpty());
    }

    // An empty model, noise or delay means that the environment variable stays unset, so the row
    // expects the default. The input column is the whole audio input object of the session.update
    // message.
    void sessionConfiguration_data() {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<QByteArray>("delay");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QJsonObject>("input");

        const QJsonObject format{{"type", "audio/pcm"}, {"rate", 24000}};
        // Expected with the turn model only. The live text rows expect an explicit null instead,
        // so there the transcriber itself has to decide when a turn is committed.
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
        // Without a language the "languages" key is left out altogether; it is not sent as an
        // empty list.
        QTest::newRow("live text without language takes noise and delay from the environment")
            << QByteArray() << QByteArray("far_field") << QByteArray("high") << QString()
            << QJsonObject{{"format", format},
                           {"transcription", QJsonObject{{"model", "gpt-live-transcribe"},
                                                         {"prompt", "Prédica cristiana en una iglesia."},
                                                         {"delay", "high"}}},
                           {"noise_reduction", QJsonObject{{"type", "far_field"}}},
                           {"turn_detection", QJsonValue::Null}};
        // The turn model takes one "language" string instead of a list, and neither a prompt nor a
        // delay is sent with it.
        QTest::newRow("turn model from the environment uses server voice detection")
            << QByteArray("gpt-4o-transcribe") << QByteArray() << QByteArray() << QString("en")
            << QJsonObject{{"format", format},
                           {"transcription", QJsonObject{{"model", "gpt-4o-transcribe"}, {"language", "en"}}},
                           {"noise_reduction", QJsonObject{{"type", "near_field"}}},
                           {"turn_detection", vad}};
        // The name has a trailing space. It is compared as it stands, without trimming, so it does
        // not select the turn model and the live text defaults apply.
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
        // The variables must be set before the session opens, because the configuration goes out
        // as soon as the upgrade is through.
        if (!model.isEmpty()) qputenv("SORVANTA_LIVE_MODEL", model);
        if (!noise.isEmpty()) qputenv("SORVANTA_LIVE_NR", noise);
        if (!delay.isEmpty()) qputenv("SORVANTA_LIVE_DELAY", delay);
        LiveRecorder r;
        session.openSession(r, false, language);
        // The whole message is compared, so a field too many fails the row just as a missing or
        // wrong one does.
        const QJsonObject expected{
            {"type", "session.update"},
            {"session", QJsonObject{{"type", "transcription"}, {"audio", QJsonObject{{"input", input}}}}}};
        QCOMPARE(session.server->messages("session.update").value(0), expected);
    }

    // Both names of the confirmation event make the session ready. The status text depends on the
    // model in use, not on the name that arrived.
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
        session.openSession(r, false);
        session.server->sendJson(typed(confirmation.constData()));
        QTRY_VERIFY_WITH_TIMEOUT(r.live.ready, 5000);
        QCOMPARE(r.statuses, QStringList{status});
    }

    // The pong is 9 bytes: two of header, four of mask and three of payload. 0x8A is the final bit
    // with opcode 0xA, and 0x83 is the mask bit with length 3. Each payload byte is XORed with its
    // mask byte, so raw[6 + i] ^ raw[2 + i] must give back "abc".
    void pingIsAnsweredByMaskedPong() {
        LiveRecorder r;
        session.openSession(r);
        session.server->send(LiveTestServer::frame(9, "abc"));
        QTRY_VERIFY_WITH_TIMEOUT(!session.server->frames.empty() && session.server->frames.back().opcode == 0xA, 5000);
        const QByteArray raw = session.server->frames.back().raw;
        QCOMPARE(raw.size(), 9);
        QCOMPARE(static_cast<uchar>(raw[0]), uchar(0x8A));
        QCOMPARE(static_cast<uchar>(raw[1]), uchar(0x83));
        for (int i = 0; i < 3; ++i) QCOMPARE(static_cast<char>(raw[6 + i] ^ raw[2 + i]), "abc"[i]);
        QVERIFY(session.server->faults.isEmpty());
    }

    // The first frame arrives in two reads, a ping sits between the fragments.
    void messageInFirstFrameAndContinuationIsHandledOnce() {
        LiveRecorder r;
        session.openSession(r);
        // The last argument clears the final bit. The cut falls inside the key "delta", so neither
        // fragment can be parsed as JSON alone.
        const QByteArray first =
            LiveTestServer::frame(1, "{\"type\":\"conversation.item.input_audio_transcription.delta\",\"del", false);
        // One byte is less than the shortest frame header, so the parser has to leave it in the
        // buffer and wait.
        session.server->send(first.left(1));
        QTRY_COMPARE_WITH_TIMEOUT(r.live.readBuffer.size(), 1, 5000);
        session.server->send(first.mid(1) + LiveTestServer::frame(9, "p"));
        // The pong proves that the first fragment, sent ahead of the ping, has been read. Only
        // then does the check for no partial text mean anything.
        QTRY_VERIFY_WITH_TIMEOUT(!session.server->frames.empty() && session.server->frames.back().opcode == 0xA, 5000);
        QVERIFY(r.partials.isEmpty());
        session.server->send(LiveTestServer::frame(0, "ta\":\"Hola, \"}"));
        QTRY_COMPARE_WITH_TIMEOUT(r.partials.size(), 1, 5000);
        QCOMPARE(r.partials, QStringList{"Hola, "});
        // The collected message must be emptied once handled, or the next one would be appended to
        // it.
        QVERIFY(r.live.message.isEmpty());
        // Deltas add up within a turn: the recorder hears the whole text so far, "Hola, " and then
        // "Hola, hermanos.", not just the new piece.
        session.server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "hermanos."}});
        QTRY_COMPARE_WITH_TIMEOUT(r.partials.size(), 2, 5000);
        QCOMPARE(r.partials.last(), "Hola, hermanos.");
    }

    // A payload over 125 bytes puts 126 in the length byte and the real length in the next two.
    // The first 60 bytes hold that header whole but only part of the payload.
    void extendedLengthFrameWaitsUntilItsPayloadArrives() {
        LiveRecorder r;
        session.openSession(r);
        const QString text(300, u'a');
        const QByteArray whole = LiveTestServer::text(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", text}});
        QCOMPARE(static_cast<uchar>(whole[1]), uchar(126));
        const QByteArray part = whole.left(60);
        session.server->send(part);
        // The buffer must still equal everything sent, header included: an incomplete frame is not
        // consumed in part, and its header is read again when the rest arrives.
        QTRY_COMPARE_WITH_TIMEOUT(r.live.readBuffer, part, 5000);
        QVERIFY(r.partials.isEmpty());
        session.server->send(whole.mid(60));
        QTRY_COMPARE_WITH_TIMEOUT(r.partials.size(), 1, 5000);
        QCOMPARE(r.partials.first(), text);
        QVERIFY(r.live.readBuffer.isEmpty());
    }

    // All three frames go out together. The text behind the binary and pong frames is understood
    // only if both were skipped by their exact length.
    void binaryAndPongFramesAreDropped() {
        LiveRecorder r;
        session.openSession(r);
        session.server->send(LiveTestServer::frame(2, "\x01\x02") + LiveTestServer::frame(0xA, "x") +
                             LiveTestServer::text(QJsonObject{
                                 {"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "sigue"}}));
        QTRY_COMPARE_WITH_TIMEOUT(r.partials, QStringList{"sigue"}, 5000);
        QVERIFY(r.live.open);
    }

    // A lengthByte of 0 tells the test to work out the byte from the payload size. The others are
    // the mask bit 0x80 with 126, for lengths up to 65535, or with 127 above that.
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
        session.openSession(r);
        const QJsonObject sent{{"type", "test.padding"}, {"pad", QString(padding, u'x')}};
        r.live.sendJson(sent);
        QTRY_COMPARE_WITH_TIMEOUT(session.server->messages("test.padding").size(), 1, 5000);
        QVERIFY2(session.server->faults.isEmpty(), qPrintable(session.server->faults.join("; ")));
        const LiveClientFrame& f = session.server->frames.back();
        QCOMPARE(static_cast<uchar>(f.raw[0]), uchar(0x81));
        QVERIFY(f.masked);
        // In the short row the JSON is 42 bytes long, so the expected byte is 0x80 | 42, which is
        // 0xAA.
        const int expectedByte = lengthByte ? lengthByte : (0x80 | static_cast<int>(f.payload.size()));
        QCOMPARE(static_cast<uchar>(f.raw[1]), static_cast<uchar>(expectedByte));
        QCOMPARE(f.payload, QJsonDocument(sent).toJson(QJsonDocument::Compact));
        // Covers the frames sent while the session was set up too, since a client must mask every
        // frame it sends.
        for (const LiveClientFrame& each : session.server->frames) QVERIFY(each.masked);
    }

    // Nothing may wait in the socket, and nothing may turn up after the session opens: an early
    // message is neither written ahead of the upgrade request nor kept for later.
    void sendJsonBeforeUpgradeIsDropped() {
        LiveRecorder r;
        r.live.sendJson(typed("test.early"));
        QCOMPARE(r.live.socket.bytesToWrite(), 0);
        session.openSession(r, false);
        session.drain(r);
        QVERIFY(session.server->messages("test.early").isEmpty());
    }

    void completedTurnCarriesTimeOfLastLoudAudio() {
        qint64 now = 1700000000000LL;
        LiveRecorder r;
        // The transcriber reads the time through this reference, so changing now moves its clock
        // without any waiting.
        r.live.clock = [&now] { return now; };
        session.openSession(r);
        // No audio has been fed yet, so the turn falls back to the clock's current time.
        session.server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Primera"}});
        QTRY_COMPARE_WITH_TIMEOUT(r.turns.size(), 1, 5000);
        QCOMPARE(r.turns.last(), qMakePair(QString("Primera"), static_cast<long long>(now)));

        // The loud audio is fed at 1700000001000 and the transcript comes 4 seconds later. The
        // turn must carry the earlier time, so that the service's delay does not count as speech.
        const qint64 spokenAt = now + 1000;
        now = spokenAt;
        feedLevel(r.live, 800, 0.1f);
        now += 4000;
        session.server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "Dios"}});
        session.server->sendJson(QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"},
                                             {"transcript", "  Dios es amor. \n"}});
        QTRY_COMPARE_WITH_TIMEOUT(r.turns.size(), 2, 5000);
        QCOMPARE(r.turns.last(), qMakePair(QString("Dios es amor."), static_cast<long long>(spokenAt)));
        QVERIFY(r.live.partialText.isEmpty());

        now += 2000;
        const qint64 stoppedAt = now;
        // The expected time is now 1700000007000, when the service reports the end of speech, and
        // no longer the 1700000001000 of the loud audio.
        session.server->sendJson(typed("input_audio_buffer.speech_stopped"));
        session.server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "Tercera"}});
        QTRY_COMPARE_WITH_TIMEOUT(r.turns.size(), 3, 5000);
        QCOMPARE(r.turns.last().second, static_cast<long long>(stoppedAt));
    }

    // The spaces are trimmed to an empty transcript, which makes no turn but still ends the text
    // collected so far. Without that the last partial would read "AménOtra".
    void completedWithEmptyTranscriptClearsTextWithoutTurn() {
        LiveRecorder r;
        session.openSession(r);
        session.server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "Amén"}});
        session.server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "   "}});
        session.server->sendJson(
            QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "Otra"}});
        QTRY_COMPARE_WITH_TIMEOUT(r.partials.size(), 2, 5000);
        QCOMPARE(r.partials, (QStringList{"Amén", "Otra"}));
        QVERIFY(r.turns.isEmpty());
    }

    void unknownAndMalformedMessagesAreIgnored() {
        LiveRecorder r;
        session.openSession(r);
        // The three ignored messages fail in different ways: text that is not JSON, valid JSON
        // that is not an object, and an object of an unknown type. The delta behind them shows
        // that reading went on.
        session.server->send(LiveTestServer::frame(1, "not json") + LiveTestServer::frame(1, "[1,2]") +
                             LiveTestServer::text(typed("rate_limits.updated")) +
                             LiveTestServer::text(QJsonObject{
                                 {"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "bien"}}));
        QTRY_COMPARE_WITH_TIMEOUT(r.partials, QStringList{"bien"}, 5000);
        QCOMPARE(r.statuses.size(), 1);  // only the ready status
        QVERIFY(r.live.ready);
    }

    // The first error switches to the turn model and sends a second configuration over the same
    // connection. The second error finds turnMode already 1, so it closes the session instead of
    // trying again.
    void errorBeforeReadyTriesTurnModelOnceThenCloses() {
        LiveRecorder r;
        session.openSession(r, false);
        // Both error texts are longer than their limits: 100 letters are cut to 80 in the retry
        // status, and 200 to 160 in the final one.
        const QString first = QString(100, u'm');
        session.server->sendJson(serviceError(first));
        QTRY_COMPARE_WITH_TIMEOUT(session.server->messages("session.update").size(), 2, 5000);
        QCOMPARE(r.live.turnMode, 1);
        QCOMPARE(r.statuses,
                 QStringList{"Modelo en vivo no disponible (" + first.left(80) + "); se intenta por turnos."});
        const QJsonObject retry = session.server->messages("session.update").value(1);
        QCOMPARE(retry["session"]["audio"]["input"]["transcription"]["model"].toString(), "gpt-4o-transcribe");
        QCOMPARE(r.unavailableCalls, 0);
        QVERIFY(r.live.open);

        const QString second = QString(200, u'n');
        session.server->sendJson(serviceError(second));
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QCOMPARE(r.statuses.last(), "Error en vivo: " + second.left(160));
        QVERIFY(!r.live.open);
        QCOMPARE(r.live.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(session.server->messages("session.update").size(), 2);
    }

    // The same event that forces a retry or a close before ready is only reported afterwards: no
    // model change, no unavailable call.
    void errorWhileReadyIsReportedAndSessionGoesOn() {
        LiveRecorder r;
        session.openSession(r);
        session.server->sendJson(serviceError("buffer too small"));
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
        session.openSession(r);
        // Loud audio followed by silence makes the transcriber commit one turn, and the commit
        // starts the wait for an answer.
        feedLevel(r.live, 24000, 0.1f);
        feedLevel(r.live, 24000, 0.0f);
        session.drain(r);
        QCOMPARE(commitPositions(*session.server).size(), 1);
        if (answered) {
            session.server->sendJson(typed("input_audio_buffer.committed"));
            // Zero means that no commit is waiting. The answer has to be handled before the clock
            // moves, or the row would time out like the silent one.
            QTRY_COMPARE_WITH_TIMEOUT(r.live.unansweredSince, qint64(0), 5000);
        }
        // The limit is exclusive: at 20000 ms the session is still ready, and at 20001 ms it ends.
        // Audio is fed after each move of the clock because the transcriber checks the wait as
        // audio comes in, and ready is read straight after.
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
        session.openSession(r);
        // The delta travels in the same send, right behind the close frame. It must not be
        // handled, since the session has ended by then.
        session.server->send(LiveTestServer::frame(8, QByteArray("\x03\xe8", 2)) +
                             LiveTestServer::text(QJsonObject{
                                 {"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "tarde"}}));
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QCOMPARE(r.statuses.last(), "Conexión en vivo cerrada por el servidor.");
        QVERIFY(!r.live.ready);
        QVERIFY(r.partials.isEmpty());
    }

    void lostConnectionEndsLiveModeOnce() {
        LiveRecorder r;
        session.openSession(r);
        session.server->peer->abort();
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QCOMPARE(r.statuses.last(), "Conexión en vivo perdida.");
        QVERIFY(!r.live.ready);
        QVERIFY(!r.live.open);
        // Gives notices still in the event queue a chance to arrive, so that a second unavailable
        // call for the same loss would show.
        QCoreApplication::processEvents();
        QCOMPARE(r.unavailableCalls, 1);
    }

    // Only a header is sent: a final text frame whose length byte 127 announces an eight-byte
    // length, here 2 to the power of 40. The transcriber must refuse it by the announced length,
    // as waiting for the payload would fill the buffer without end.
    void oversizedFrameEndsLiveMode() {
        LiveRecorder r;
        session.openSession(r);
        QByteArray header("\x81\x7f", 2);
        uchar size[8];
        qToBigEndian<quint64>(quint64(1) << 40, size);
        session.server->send(header + QByteArray(reinterpret_cast<const char*>(size), 8));
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QCOMPARE(r.statuses.last(), "Conexión en vivo falló: mensaje demasiado grande.");
    }

    void untrustedCertificateIsAConnectionError() {
        // Cleared before the recorder is made and started, so that the server's certificate is
        // unknown when the connection begins.
        trusted.clear();
        LiveRecorder r;
        r.live.start("sk-test", "es", "p");
        QTRY_COMPARE_WITH_TIMEOUT(r.statuses.size(), 1, 10000);
        // Only the start of the status is compared, because the rest is the TLS library's own
        // wording.
        QVERIFY2(r.statuses.first().startsWith("Conexión en vivo falló: "), qPrintable(r.statuses.first()));
        // The handshake fails before any HTTP is written, so the key never leaves the client.
        QVERIFY(session.server->request.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(r.unavailableCalls, 1, 5000);
        QVERIFY(!r.live.open);
    }

    // A refused TCP connection leaves the socket unconnected before the
    // error arrives: the failure is reported, the live mode was never open,
    // so the engine hears no "unavailable" notice.
    void refusedConnectionIsReported() {
        // Listening and closing again yields a port the system has just given out and on which
        // nothing listens any more, so the connection is refused.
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
        session.openSession(r);
        // Leaves audio and its counters behind, so that the checks after stop have something to
        // find cleared.
        feedLevel(r.live, 1000, 0.1f);
        r.live.stop();
        QVERIFY(!r.live.ready);
        QVERIFY(!r.live.open);
        QVERIFY(r.live.key.isEmpty());
        QVERIFY(r.live.pcm.empty());
        QCOMPARE(r.live.sampleCount, 0);
        QCOMPARE(r.live.loudCount, 0);
        QVERIFY(!r.live.heardSpeech);
        // A second stop must do no harm: it adds no status and no unavailable call.
        r.live.stop();
        QTRY_COMPARE_WITH_TIMEOUT(session.server->peer->state(), QAbstractSocket::UnconnectedState, 5000);
        // The one status is the earlier ready message. A stop that was asked for is not reported
        // as a lost connection, and the engine gets no unavailable notice.
        QCOMPARE(r.statuses.size(), 1);
        QCOMPARE(r.unavailableCalls, 0);

        r.live.start("sk-second", "en", "Christian sermon in a church.");
        QTRY_COMPARE_WITH_TIMEOUT(session.server->connections, 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(session.server->messages("session.update").size(), 1, 10000);
        QVERIFY(session.server->request.contains("Authorization: Bearer sk-second\r\n"));
        QCOMPARE(r.unavailableCalls, 0);
    }

    // Starting without a stop first has to drop the old connection itself. If the old socket's
    // closing were still reported, the new session would be taken for a failed one.
    void restartWhileConnectedDropsTheOldConnectionSilently() {
        LiveRecorder r;
        session.openSession(r);
        r.live.start("sk-again", "es", "p");
        QTRY_COMPARE_WITH_TIMEOUT(session.server->connections, 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(session.server->messages("session.update").size(), 1, 10000);
        // The new session has sent its configuration but has no confirmation yet, so the ready
        // state of the old one must not carry over.
        QVERIFY(!r.live.ready);
        QCOMPARE(r.statuses.size(), 1);
        QCOMPARE(r.unavailableCalls, 0);
    }
};

SORVANTA_TEST_MAIN(TestLive, Offscreen)
#include "tst_live.moc"
