// The engine and its realtime transcriber: while the transcriber's session is
// ready, the audio goes to it and the segmenter rests; its turns are
// translated in the shared id order; when it fails, the segmenter takes the
// audio again. The transcriber talks to the tests' own TLS websocket server,
// the HTTP requests go to the fake AI service.
#include "EngineProbe.h"
#include "FakeAiService.h"
#include "LiveTestServer.h"

#include "support/TestMain.h"

#include <QTest>

using namespace audio;

namespace {

const QByteArray kTranscriptions = "/v1/audio/transcriptions";
const QByteArray kResponses = "/v1/responses";

}  // namespace

class TestHandoff : public QObject {
    Q_OBJECT

    LiveTestCertificate certificate;

private slots:
    void initTestCase() { QVERIFY2(certificate.make(), qPrintable(certificate.error)); }
    void cleanup() { setAiServiceOrigin(QUrl()); }

    void readyTranscriberTakesTheAudioUntilItFails() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            if (request.path == kTranscriptions) return FakeReply::transcript("frase troceada");
            if (request.path == kResponses) return FakeReply::response({"EN " + request.newText()});
            return FakeReply();
        };
        LiveTestServer live;
        QVERIFY(live.listen(certificate));
        EngineProbe probe(service);
        probe.engine.live.extraCaCertificates = {certificate.certificate};
        probe.engine.liveDisabled = false;
        // The transcriber connects when the session starts; every HTTP
        // request after that goes to the fake service.
        setAiServiceOrigin(QUrl(QString("https://127.0.0.1:%1").arg(live.port())));
        probe.start("es");
        setAiServiceOrigin(service.origin());
        QTRY_COMPARE_WITH_TIMEOUT(live.messages("session.update").size(), 1, 10000);
        QCOMPARE(probe.engine.live.prompt, QString("Prédica cristiana en una iglesia."));
        QCOMPARE(probe.engine.live.key, QString("sk-test-key"));
        live.sendJson({{"type", "session.updated"}});
        QTRY_VERIFY_WITH_TIMEOUT(probe.engine.live.ready, 5000);
        QCOMPARE(probe.statuses.last(), QString("Modo en vivo activo (texto mientras se habla)."));

        // Ready: a whole phrase of audio goes to the realtime session.
        feed16k(probe.engine, phrase(1));
        QVERIFY(probe.engine.pcm.empty());
        QCOMPARE(probe.engine.nextSegment, 0);
        QTRY_VERIFY_WITH_TIMEOUT(live.messages("input_audio_buffer.append").size() >= 5, 5000);

        // Partial text is heard with an ellipsis; a finished turn is translated.
        live.sendJson({{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "hola"}});
        QTRY_VERIFY_WITH_TIMEOUT(probe.heard.contains("… hola"), 5000);
        live.sendJson(
            {{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", " hola a todos "}});
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions, QStringList{"EN hola a todos"}, 5000);
        QCOMPARE(probe.engine.nextSegment, 1);
        QCOMPARE(service.countTo(kTranscriptions), 0);

        // The server closes the session: the segmenter takes over at once.
        live.send(LiveTestServer::frame(8, QByteArray()));
        QTRY_VERIFY_WITH_TIMEOUT(!probe.engine.live.ready, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(probe.statuses.contains("Modo en vivo no disponible; se usa modo por trozos."), 5000);
        QVERIFY(probe.statuses.contains("Conexión en vivo cerrada por el servidor."));
        QVERIFY(probe.engine.running);
        feed16k(probe.engine, phrase(1));
        QCOMPARE(probe.engine.nextSegment, 2);
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions, (QStringList{"EN hola a todos", "EN frase troceada"}), 5000);
    }

    void liveModeOffNeverConnects() {
        FakeAiService service;
        LiveTestServer live;
        QVERIFY(live.listen(certificate));
        EngineProbe probe(service);
        probe.engine.live.extraCaCertificates = {certificate.certificate};
        probe.engine.liveDisabled = true;
        setAiServiceOrigin(QUrl(QString("https://127.0.0.1:%1").arg(live.port())));
        probe.start("en");
        // The warm-up request goes to the same address and is refused there
        // (the test certificate is trusted by the transcriber only): once it
        // is back, a connection of the transcriber would have had its time
        // too. The fixed wait only adds a margin; it cannot make this fail.
        QTRY_COMPARE_WITH_TIMEOUT(probe.openReplies(), 0, 10000);
        QTest::qWait(300);
        QCOMPARE(live.connections, 0);
        QVERIFY(probe.engine.live.key.isEmpty());
        QCOMPARE(probe.statuses, QStringList{"IA activa; conectando modo en vivo..."});
    }

    void stopEndsTheRealtimeSession() {
        FakeAiService service;
        LiveTestServer live;
        QVERIFY(live.listen(certificate));
        EngineProbe probe(service);
        probe.engine.live.extraCaCertificates = {certificate.certificate};
        probe.engine.liveDisabled = false;
        setAiServiceOrigin(QUrl(QString("https://127.0.0.1:%1").arg(live.port())));
        probe.start("en");
        QTRY_COMPARE_WITH_TIMEOUT(live.messages("session.update").size(), 1, 10000);
        live.sendJson({{"type", "session.updated"}});
        QTRY_VERIFY_WITH_TIMEOUT(probe.engine.live.ready, 5000);
        probe.engine.stop();
        QVERIFY(!probe.engine.live.ready);
        QVERIFY(probe.engine.live.key.isEmpty());
        // A turn that was already on its way is not translated.
        live.sendJson({{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", "late"}});
        // Nothing may happen here; a slow machine can only give it less chance to.
        QTest::qWait(200);
        QCOMPARE(probe.engine.nextSegment, 0);
        QVERIFY(probe.captions.isEmpty());
    }
};

SORVANTA_TEST_MAIN(TestHandoff, Offscreen)
#include "tst_handoff.moc"
