// What the engine sends to the AI service and how it reads and words the
// replies: the transcription form, the translation body and its context, the
// limit of three open transcriptions, stale replies, failure texts, time-outs
// and redirects — all against the loopback fake service.
#include "EngineProbe.h"
#include "FakeAiService.h"

#include "ai/ResponseText.h"

#include "support/HugeReplyServer.h"
#include "support/TestMain.h"

#include <QJsonDocument>
#include <QTest>

using namespace audio;
using namespace sorvanta_test;

namespace {

// Full paths as the service sees them, with the /v1 prefix; handlers and counters compare them for
// equality, so a path with a suffix such as "-moved" does not match.
const QByteArray kTranscriptions = "/v1/audio/transcriptions";
const QByteArray kResponses = "/v1/responses";

// Transcribes every phrase as "frase <n>" by arrival and translates the new
// text as "EN <text>".
void answerEverything(FakeAiService& service) {
    // The handler keeps a reference to the service it is stored in, so it must not be moved to a
    // service that outlives this one. Paths it does not know, the warm-up among them, get the
    // default FakeReply.
    service.handler = [&service](const FakeRequest& request) {
        if (request.path == kTranscriptions)
            return FakeReply::transcript(QString("frase %1").arg(service.countTo(kTranscriptions)));
        if (request.path == kResponses) return FakeReply::response({"EN " + request.newText()});
        return FakeReply();
    };
}

}  // namespace

// Drives the real engine through EngineProbe while a handler in FakeAiService picks the reply for
// each request. Audio enters with feed16k() and passes through transcription and then translation;
// liveTurn() hands over finished text and goes straight to translation. What comes out is read
// from the probe's captions and statuses and from the engine's own counters. A held reply keeps a
// request open until the test answers it, which makes the order of events exact. The checks wait
// with QTRY macros because the replies arrive through the event loop.
class TestRequests : public QObject {
    Q_OBJECT

private slots:
    // The service origin is shared by the whole process, so it is cleared after each test and data
    // row; otherwise the next one could start with the origin of a server that is gone.
    void cleanup() { setAiServiceOrigin(QUrl()); }

    void transcriptionForm_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("Spanish speech names its language and church prompt")
            << "es"
            << "Prédica cristiana en una iglesia, pantallas de la sala, transmisión a YouTube y Facebook.";
        QTest::newRow("English speech names its language and church prompt")
            << "en"
            << "Christian sermon in a church, hall screens, livestream to YouTube and Facebook.";
        QTest::newRow("no source sends no language part") << ""
                                                          << "Church sermon.";
        // The language part follows the source code as given, but the prompt has special wording
        // for "es" and "en" alone: "pt" is sent as the language together with the plain prompt.
        QTest::newRow("another code gets the plain prompt") << "pt"
                                                            << "Church sermon.";
    }

    void transcriptionForm() {
        QFETCH(QString, source);
        QFETCH(QString, prompt);
        FakeAiService service;
        // Holding the reply keeps the engine at this step: no transcript comes back, so no
        // translation request follows while the form is examined.
        service.handler = [](const FakeRequest&) { return FakeReply::held(); };
        EngineProbe probe(service);
        probe.start(source);
        feed16k(probe.engine, phrase(1));
        QTRY_COMPARE_WITH_TIMEOUT(service.countTo(kTranscriptions), 1, 5000);
        const FakeRequest request = service.requestsTo(kTranscriptions).first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer sk-test-key"));
        QVERIFY(request.header("content-type").startsWith("multipart/form-data; boundary="));

        QList<QByteArray> dispositions, bodies;
        for (const FakeRequest::Part& part : request.parts()) {
            dispositions.append(part.disposition);
            // The file part is checked here and skipped, so bodies ends up one entry shorter than
            // dispositions. Its disposition was already added above and still counts for the order
            // of the parts.
            if (part.disposition.contains("filename")) {
                QCOMPARE(part.contentType, QByteArray("audio/wav"));
                QCOMPARE(part.headerCount, 2);
                QVERIFY(part.body.startsWith("RIFF"));
                // At 16 kHz the two terms are 1 s and 0.7 s, so the upload holds 27200 samples, or
                // 1.7 s of audio.
                QCOMPARE(wavSamples(part.body), 16000 + 11200);
                continue;
            }
            QCOMPARE(part.headerCount, 1);  // text parts carry no Content-Type
            bodies.append(part.body);
        }
        // The comparison is exact in order and number: model, the optional language, prompt,
        // response_format, and the file last. An empty source must leave the language part out
        // altogether instead of sending it empty.
        QList<QByteArray> expected{"form-data; name=\"model\""};
        QList<QByteArray> expectedBodies{"gpt-4o-transcribe"};
        if (!source.isEmpty()) {
            expected.append("form-data; name=\"language\"");
            expectedBodies.append(source.toUtf8());
        }
        expected += {"form-data; name=\"prompt\"", "form-data; name=\"response_format\"",
                     "form-data; name=\"file\"; filename=\"church.wav\""};
        expectedBodies += {prompt.toUtf8(), "json"};
        QCOMPARE(dispositions, expected);
        QCOMPARE(bodies, expectedBodies);
    }

    void translationBodyCarriesContext() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            // A short reply that differs for each turn, "out-aaa" for the first, makes it visible
            // in the third request which translations were carried along.
            return FakeReply::response({"out-" + request.newText().left(3)});
        };
        EngineProbe probe(service);
        probe.start("es", false, "French");
        const QString t1 = QString(300, 'a'), t2 = QString(300, 'b'), t3 = "tercera frase";
        const QStringList turns{t1, t2, t3};
        for (int i = 0; i < turns.size(); ++i) {
            probe.engine.liveTurn(turns[i], probe.now);
            // Each turn waits for its caption before the next is sent, because the context of a
            // request is built from the translations that have already come back.
            QTRY_COMPARE_WITH_TIMEOUT(probe.captions.size(), i + 1, 5000);
        }
        const QList<FakeRequest> sent = service.requestsTo(kResponses);
        QCOMPARE(sent.size(), 3);

        const FakeRequest& first = sent[0];
        QCOMPARE(first.header("content-type"), QByteArray("application/json"));
        QCOMPARE(first.header("authorization"), QByteArray("Bearer sk-test-key"));
        // Parsing the body and writing it again compactly must give the same bytes, which proves
        // that it went out without extra white space.
        QCOMPARE(first.body, QJsonDocument(first.json()).toJson(QJsonDocument::Compact));
        const QJsonObject body = first.json();
        // QJsonObject returns its keys sorted, so this list is alphabetical, and a sixth field in
        // the body would fail the test.
        QCOMPARE(body.keys(), (QStringList{"input", "instructions", "max_output_tokens", "model", "store"}));
        QCOMPARE(body.value("model").toString(), QString("gpt-4.1-mini"));
        QCOMPARE(body.value("max_output_tokens").toInt(), 400);
        QCOMPARE(body.value("store"), QJsonValue(false));
        // With no history yet, the two "Previous" lines are missing entirely and the input is just
        // the new text.
        QCOMPARE(body.value("input").toString(), "New text: " + t1);
        const QString instructions = body.value("instructions").toString();
        QVERIFY(instructions.startsWith("You are the live interpreter of a Christian church service"));
        QVERIFY(instructions.contains("Translate the NEW text into natural, fluent French as a human interpreter"));
        QVERIFY(instructions.endsWith("output nothing."));

        // The joined original has 602 characters, 301 for each turn with its leading space. The
        // last 400 are 99 times 'a', a space and 300 times 'b', so the cut may fall inside a turn.
        // The translations come to 16 characters and are sent whole.
        const QString original = (" " + t1 + " " + t2).right(400);
        const QString translated = " out-aaa out-bbb";
        QCOMPARE(sent[2].json().value("input").toString(),
                 "Previous original: " + original + "\nPrevious translation: " + translated + "\nNew text: " + t3);
        // The stored history is longer than what a request quotes: all 616 characters are still
        // here, although the request carried 400 of them at most.
        QCOMPARE(probe.engine.previousOriginal, " " + t1 + " " + t2 + " " + t3);
    }

    void historyKeepsTheLast1200Characters() {
        FakeAiService service;
        // The translation echoes the new text, so both histories must grow alike and one expected
        // string serves for the two of them.
        service.handler = [](const FakeRequest& request) { return FakeReply::response({request.newText()}); };
        EngineProbe probe(service);
        probe.start();
        QString all;
        for (int i = 0; i < 5; ++i) {
            const QString turn = QString(300, QChar('k' + i));
            all += " " + turn;
            probe.engine.liveTurn(turn, probe.now);
            QTRY_COMPARE_WITH_TIMEOUT(probe.captions.size(), i + 1, 5000);
        }
        // Five turns of 301 characters make 1505, so the first 305 fall away: the whole first
        // turn, then the space and three letters of the second. The limit counts characters, not
        // turns.
        QCOMPARE(probe.engine.previousOriginal, all.right(1200));
        QCOMPARE(probe.engine.previousTranslation, all.right(1200));
    }

    void atMostThreeTranscriptionsAreOpen() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            // Both steps are held so that phrases stay open at the stage the test put them in; the
            // warm-up gets its answer at once.
            return request.path == kTranscriptions || request.path == kResponses ? FakeReply::held() : FakeReply();
        };
        EngineProbe probe(service);
        probe.start();
        for (int i = 0; i < 5; ++i) feed16k(probe.engine, phrase(1));
        QTRY_COMPARE_WITH_TIMEOUT(service.countTo(kTranscriptions), 3, 5000);
        // Five phrases came in, three took the open places and two wait in the queue.
        QCOMPARE(int(probe.engine.queue.size()), 2);
        QCOMPARE(probe.engine.inFlight, 3);
        // No fourth request follows (a slow machine can only hide one, never invent it).
        QTest::qWait(100);
        QCOMPARE(service.countTo(kTranscriptions), 3);

        // A transcript moves its phrase on to translation: still open, no room yet.
        const QList<int> held = service.heldRequests();
        service.answer(held[0], FakeReply::transcript("hola"));
        QTRY_COMPARE_WITH_TIMEOUT(service.countTo(kResponses), 1, 5000);
        QCOMPARE(service.countTo(kTranscriptions), 3);
        // inFlight counts a phrase from its upload until its translation is done, not the open
        // uploads alone. Freeing the place at the transcript would let a fourth phrase start here.
        QCOMPARE(probe.engine.inFlight, 3);

        // A failed transcription gives its place to the next phrase.
        service.answer(held[1], FakeReply::error(500, "server_error", "oops"));
        // A 500 is not fatal, so the engine keeps running and takes the next phrase from the
        // queue: one left there, and again three open.
        QTRY_COMPARE_WITH_TIMEOUT(service.countTo(kTranscriptions), 4, 5000);
        QCOMPARE(int(probe.engine.queue.size()), 1);
        QCOMPARE(probe.engine.inFlight, 3);
    }

    void replyOfAnEarlierSessionIsDropped() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            return request.path == kResponses ? FakeReply::held() : FakeReply();
        };
        EngineProbe probe(service);
        probe.start();
        probe.engine.liveTurn("primera sesión", probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests().size(), 1, 5000);
        // The id is kept because the old request is answered by hand later, after the second
        // session has begun.
        const int oldRequest = service.heldRequests().first();
        probe.engine.stop();
        probe.start();
        // The new handler applies to requests that arrive from now on; the held one is still
        // answered with the reply passed to answer().
        service.handler = [](const FakeRequest& request) { return FakeReply::response({"EN " + request.newText()}); };
        service.answer(oldRequest, FakeReply::response({"a valid but stale translation"}));
        // stop() already aborted the old reply, so nothing may come of the
        // answer; the wait only gives a fault the chance to show.
        QTest::qWait(200);
        QVERIFY(probe.captions.isEmpty());
        // The aborted request must not show up as a failure of the new session either.
        QVERIFY(probe.statusesStartingWith("Traduccion").isEmpty());

        probe.engine.liveTurn("segunda sesión", probe.now);
        // The whole list is compared, so a stale caption that slipped in late would fail the test
        // here as well.
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions, QStringList{"EN segunda sesión"}, 5000);
    }

    void failuresAreWorded_data() {
        QTest::addColumn<bool>("atTranscription");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("requestId");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("keepsRunning");
        // Only the body of this reply is used; the status 0 is a filler, and the test sets the
        // real status from its own column.
        const auto error = [](const char* type, const char* code) { return FakeReply::error(0, type, code).body; };
        QTest::newRow("429 without quota on translation halts, with its request id")
            << false << 429 << error("insufficient_quota", "insufficient_quota") << QByteArray("req_abc123")
            << "Traduccion: Sin cuota/saldo disponible en el proyecto API. Revisa Facturación del proyecto. ID: "
               "req_abc123"
            << false;
        // The same HTTP status as the row before, but another error in the body: a missing quota
        // halts the engine, while a rate limit passes and leaves it running. The status alone
        // cannot decide this.
        QTest::newRow("429 rate limit is temporary and keeps running")
            << false << 429 << error("requests", "rate_limit_exceeded") << QByteArray()
            << "Traduccion: Limite temporal de la API; se reintenta con el siguiente segmento." << true;
        // Without readable JSON the quota case cannot be recognised, so the milder reading applies
        // and the engine goes on.
        QTest::newRow("429 with a body that is not JSON is the temporary limit")
            << true << 429 << QByteArray("<html>busy</html>") << QByteArray("r-9")
            << "Transcripcion: Limite temporal de la API; se reintenta con el siguiente segmento. ID: r-9" << true;
        QTest::newRow("401 invalid key on transcription halts")
            << true << 401 << error("invalid_request_error", "invalid_api_key") << QByteArray("req_1")
            << "Transcripcion: API key o permisos no validos. ID: req_1" << false;
        QTest::newRow("403 halts like 401") << false << 403 << error("invalid_request_error", "unsupported_country")
                                            << QByteArray() << "Traduccion: API key o permisos no validos." << false;
        // An empty request id must leave out the whole " ID: " ending, not just the value after
        // it.
        QTest::newRow("500 without request id ends at the full stop")
            << false << 500 << error("server_error", "server_error") << QByteArray()
            << "Traduccion: No se pudo completar la solicitud. HTTP 500. Revisa conexion y acceso al modelo." << true;
    }

    void failuresAreWorded() {
        QFETCH(bool, atTranscription);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, requestId);
        QFETCH(QString, message);
        QFETCH(bool, keepsRunning);
        FakeReply failure;
        failure.status = status;
        failure.body = body;
        // The header is left out for rows without an id, so the engine meets a reply that lacks it
        // and not one with an empty value.
        if (!requestId.isEmpty()) failure.headers.append({"X-Request-Id", requestId});
        FakeAiService service;
        service.handler = [&](const FakeRequest& request) {
            // For a failure at translation the transcription has to succeed first; the prefix of
            // the message, "Transcripcion" or "Traduccion", then shows which step reported it.
            if (request.path == kTranscriptions) return atTranscription ? failure : FakeReply::transcript("hola");
            if (request.path == kResponses) return failure;
            return FakeReply();
        };
        EngineProbe probe(service);
        probe.start();
        feed16k(probe.engine, phrase(1));
        // One status is already there from the start of the session, so the failure is the second
        // and has index 1.
        QTRY_COMPARE_WITH_TIMEOUT(probe.statuses.size(), 2, 5000);
        QCOMPARE(probe.statuses[1], message);
        // A fatal failure halts the engine before the message goes out.
        QCOMPARE(probe.runningAtStatus[1], keepsRunning);
        QCOMPARE(probe.engine.running, keepsRunning);
        // Halting stops the session but does not clear the key.
        QCOMPARE(probe.engine.apiKey, QString("sk-test-key"));
        QCOMPARE(probe.engine.nextCaption, 1);  // the phrase is given up, nothing shown
        QVERIFY(probe.captions.isEmpty());
        // After a fatal failure the engine takes no more audio.
        feed16k(probe.engine, phrase(1));
        // A phrase that is accepted takes the next segment number. The first phrase made it 1; a
        // running engine moves on to 2 with this one, and a halted engine stays at 1.
        QCOMPARE(probe.engine.nextSegment, keepsRunning ? 2 : 1);
    }

    void hugeRepliesAreCutWithBoundedMemory_data() {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("status");  // what the engine reports; empty: nothing
        // A warm-up that fails is silent: nobody is waiting for its result, and the engine must
        // stay usable.
        QTest::newRow("warm-up") << "warm-up"
                                 << "";
        // The message says HTTP 200 because the status line had arrived before the reading was cut
        // off; the failure lies in the body, not in the status.
        QTest::newRow("transcription") << "transcription"
                                       << "Transcripcion: No se pudo completar la solicitud. HTTP 200. Revisa "
                                          "conexion y acceso al modelo.";
        QTest::newRow("json request") << "json"
                                      << "Voz: No se pudo completar la solicitud. HTTP 200. Revisa conexion y "
                                         "acceso al modelo.";
    }

    // A service that answers with a body without end (500 MB, no length
    // given) costs the process at most a few megabytes: every request of
    // the engine stops reading at the cap and reports a failure.
    void hugeRepliesAreCutWithBoundedMemory() {
        QFETCH(QString, request);
        QFETCH(QString, status);
        // EngineProbe needs a FakeAiService to be built, but none of the requests are meant for
        // it. The origin is pointed at the huge server after the probe exists and before start(),
        // so that the warm-up goes there too.
        FakeAiService unused;
        HugeReplyServer service(500 * 1024 * 1024, false);
        EngineProbe probe(unused);
        setAiServiceOrigin(service.origin());
        const qint64 before = residentMemory();
        // The peak is a high-water mark of the process, so it is reset here; otherwise an earlier
        // row or test could hide or fake the growth measured below.
        QVERIFY(before > 0 && resetPeakMemory());
        probe.start();
        int failed = -1;
        if (request == "transcription") feed16k(probe.engine, phrase(1));
        // The engine's general JSON request is called directly, with a success callback that does
        // nothing; failed stays at -1 unless the failure callback runs.
        if (request == "json")
            probe.engine.json(
                "audio/speech", QJsonObject{{"input", "hola"}}, 30000, "Voz", [](QByteArray) {},
                [&failed](int code) { failed = code; });
        // start() sends the warm-up in every row, so the other two rows see one request more.
        const int expected = request == "warm-up" ? 1 : 2;
        // Both conditions are needed: with no open replies alone, the check could pass before the
        // requests had reached the server.
        QTRY_VERIFY_WITH_TIMEOUT(service.requests() == expected && probe.openReplies() == 0, 30000);
        const qint64 grown = peakMemory() - before;
        QVERIFY2(grown < kCutReplyGrowthLimit, qPrintable(QString("grew by %1 MB").arg(grown >> 20)));
        // The first status belongs to the start and is skipped; after it there may be the one
        // expected message, or nothing for the warm-up.
        QCOMPARE(probe.statuses.mid(1), status.isEmpty() ? QStringList() : QStringList{status});
        QVERIFY(probe.engine.running);
        // The failure callback receives the HTTP status, so a body that was cut off arrives as
        // code 200. A caller cannot tell failure from the number, only from which callback ran.
        if (request == "json") QCOMPARE(failed, 200);
    }

    void describeReturnsWhatItReports() {
        FakeAiService service;
        service.handler = [](const FakeRequest&) {
            return FakeReply::error(401, "invalid_request_error", "invalid_api_key", "id-7");
        };
        EngineProbe probe(service);
        probe.start();
        // The request is made on the engine's own network manager but outside its usual paths, so
        // the test reads the reply, passes it to describe() and deletes it itself.
        QNetworkReply* reply = probe.engine.network.get(QNetworkRequest(aiServiceUrl("models")));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
        const QString message = probe.engine.describe(reply, reply->readAll(), "Prueba");
        QCOMPARE(message, QString("Prueba: API key o permisos no validos. ID: id-7"));
        QCOMPARE(probe.statuses.last(), message);
        // describe() does more than build the text: it also emits the status and, for a fatal
        // error such as this 401, stops the engine.
        QVERIFY(!probe.engine.running);
        delete reply;
    }

    void unansweredTranscriptionTimesOut() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            return request.path == kTranscriptions ? FakeReply::held() : FakeReply();
        };
        EngineProbe probe(service);
        probe.start();
        feed16k(probe.engine, phrase(1));
        QTRY_COMPARE_WITH_TIMEOUT(service.countTo(kTranscriptions), 1, 5000);
        // HTTP 0 stands for a request that ended before any status line arrived.
        const QString expected =
            "Transcripcion: No se pudo completar la solicitud. HTTP 0. Revisa conexion y acceso al modelo.";
        // The request has already been seen by the service, so these 16 s need to cover just the
        // engine's own time limit, which must be shorter.
        QTRY_COMPARE_WITH_TIMEOUT(probe.statuses.size(), 2, 16000);
        QCOMPARE(probe.statuses[1], expected);
        QVERIFY(probe.engine.running);
        // A time-out must release both the open place and the caption number, or the phrases after
        // it would find one place fewer and wait for a caption that never comes.
        QCOMPARE(probe.engine.inFlight, 0);
        QCOMPARE(probe.engine.nextCaption, 1);
    }

    void redirectsStayOnTheOrigin_data() {
        QTest::addColumn<bool>("sameOrigin");
        QTest::newRow("a redirect on the same origin is followed") << true;
        QTest::newRow("a redirect to another port is refused") << false;
    }

    void redirectsStayOnTheOrigin() {
        QFETCH(bool, sameOrigin);
        FakeAiService service, elsewhere;
        answerEverything(elsewhere);
        // The warm-up at the start is moved as well: no request that carries
        // the key may follow a redirect to another origin.
        service.handler = [&](const FakeRequest& request) {
            if (request.path == kResponses || request.path == "/v1/models/gpt-4.1-mini") {
                FakeReply moved;
                // 307 keeps the method and the body, so a redirect that is followed repeats the
                // POST with its JSON unchanged.
                moved.status = 307;
                // Both services run on this machine and differ in the port, which is enough to
                // make them different origins.
                const QUrl base = sameOrigin ? service.origin() : elsewhere.origin();
                moved.headers.append({"Location", base.toString().toUtf8() + request.path + "-moved"});
                return moved;
            }
            // Reached when the translation redirect is followed on the same origin; the distinct
            // text proves that the caption came from the new address.
            if (request.path == "/v1/responses-moved") return FakeReply::response({"seguido"});
            return FakeReply();
        };
        EngineProbe probe(service);
        probe.start();
        probe.engine.liveTurn("hola", probe.now);
        if (sameOrigin) {
            QTRY_COMPARE_WITH_TIMEOUT(probe.captions, QStringList{"seguido"}, 5000);
        } else {
            // A refused redirect is reported like any other failed translation. Waiting for the
            // open replies as well matters for the count below: a warm-up still on its way could
            // otherwise reach the other service after the check.
            QTRY_COMPARE_WITH_TIMEOUT(probe.statusesStartingWith("Traduccion: ").size(), 1, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(probe.openReplies(), 0, 5000);  // the warm-up's answer is in
            QVERIFY(probe.captions.isEmpty());
            QCOMPARE(elsewhere.requests.size(), 0);
        }
    }

    void keyCannotAddHeaders() {
        FakeAiService service;
        EngineProbe probe(service);
        // Started without probe.start() because the test needs a key of its own. The spaces at
        // both ends are trimmed and the line break is removed, so the rest stays on a single
        // header line.
        probe.engine.start(" sk-abc\r\nX-Injected: 1 ", "English", false, "es");
        // No audio or text is given, so the one request is the warm-up, and it already carries the
        // key.
        QTRY_COMPARE_WITH_TIMEOUT(service.requests.size(), 1, 5000);
        QCOMPARE(service.requests[0].header("authorization"), QByteArray("Bearer sk-abcX-Injected: 1"));
        QVERIFY(!service.requests[0].headers.contains("x-injected"));
    }

    void responseReadingRule_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("two pieces join as they are, the second's space kept")
            << FakeReply::response({"In the beginning", " was the Word"}).body << "In the beginning was the Word";
        QTest::newRow("pieces across two message items join in order")
            << QByteArray(R"({"output":[{"type":"message","content":[{"type":"output_text","text":"a"}]},)"
                          R"({"type":"message","content":[{"type":"output_text","text":"b"}]}]})")
            << "ab";
        // The piece type is matched exactly, including case: "Output_text" with a capital is
        // skipped, and so is the refusal beside it. What remains is "ok" alone.
        QTest::newRow("reasoning and other piece types are skipped")
            << QByteArray(
                   R"({"output":[{"type":"reasoning","content":[{"type":"reasoning_text","text":"x"}]},)"
                   R"({"type":"message","content":[{"type":"refusal","refusal":"no"},{"type":"Output_text","text":"y"},)"
                   R"({"type":"output_text","text":"ok"}]}]})")
            << "ok";
        QTest::newRow("a body that is not JSON reads empty") << QByteArray("upstream error") << "";
        QTest::newRow("a body without output reads empty") << QByteArray(R"({"id":"resp_1"})") << "";
        // This row and the two above end in an empty text and not in an error, so a caller sees an
        // unreadable reply the same way as one without text.
        QTest::newRow("output that is not an array reads empty") << QByteArray(R"({"output":{"content":[]}})") << "";
    }

    void responseReadingRule() {
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        // responseText() is called on the bytes directly; neither the engine nor a service takes
        // part in this test.
        QCOMPARE(responseText(body), text);
    }
};

SORVANTA_TEST_MAIN(TestRequests, Offscreen)
#include "tst_requests.moc"
