// Captions leave the engine strictly in phrase order: a late phrase holds the
// later ones back until it arrives or is skipped after 7 s; empty and
// repeated transcripts show nothing; each caption can ask for a voice. The
// wall clock is moved by hand; transcripts enter through the realtime turn
// path, which shares the ids, the duplicate filter and the release order.
#include "EngineProbe.h"
#include "FakeAiService.h"
#include "NumberedPhrases.h"

#include "support/TestMain.h"

#include <QTest>

using namespace audio;

namespace {

const QByteArray kTranscriptions = "/v1/audio/transcriptions";
const QByteArray kResponses = "/v1/responses";
const QByteArray kSpeech = "/v1/audio/speech";
// Compared as a whole string with the engine's status lines, so a change of wording there has to
// be made here too.
const QString kSkipped = "Se omitió un segmento lento para no detener la pantalla.";

// Index in `service.requests` of the held translation of `text`.
int heldTranslationOf(const FakeAiService& service, const QString& text) {
    // Searching by text keeps the tests independent of the order in which requests arrive. The
    // result indexes `service.requests`, not the shorter held list. Callers first wait until the
    // expected number of requests is held, since -1 is no usable index for answer().
    for (int index : service.heldRequests())
        if (service.requests[index].path == kResponses && service.requests[index].newText() == text) return index;
    return -1;
}

void holdTranslations(FakeAiService& service) {
    // Only translations are held; requests to other paths get the default reply. A test then
    // decides when, and in what order, each translation comes back.
    service.handler = [](const FakeRequest& request) {
        return request.path == kResponses ? FakeReply::held() : FakeReply();
    };
}

}  // namespace

// The tests read the engine's own state as well as its output. A turn takes the next id from
// `nextSegment`, its translation waits in `results` under that id, and flush() releases it once
// `nextCaption` reaches it. Each test declares the service before the probe, so the probe is
// destroyed first.
class TestRelease : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and each data row, so an origin set for one does
    // not carry over into the next.
    void cleanup() { setAiServiceOrigin(QUrl()); }

    void latePhraseIsSkippedAfterSevenSeconds() {
        FakeAiService service;
        holdTranslations(service);
        EngineProbe probe(service);
        probe.start();
        // The three phrases get ids 0, 1 and 2 and end 100 ms apart, which lets the expected
        // delays below show whose end time was used.
        const qint64 t0 = probe.now;
        probe.engine.liveTurn("uno", t0);
        probe.engine.liveTurn("dos", t0 + 100);
        probe.engine.liveTurn("tres", t0 + 200);
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests().size(), 3, 5000);

        probe.now = t0 + 1500;
        service.answer(heldTranslationOf(service, "uno"), FakeReply::response({"one"}));
        service.answer(heldTranslationOf(service, "tres"), FakeReply::response({"three"}));
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions, QStringList{"one"}, 5000);
        // "three" has arrived but must wait behind id 1. Waiting for it to be stored matters,
        // because a skip needs a later result to release.
        QTRY_VERIFY_WITH_TIMEOUT(probe.engine.results.contains(2), 5000);
        QCOMPARE(probe.statuses.last(), QString("Subtítulo actualizado · 1.5 s después de la frase"));

        // Phrase 1 ended at t0 + 100, so its limit is t0 + 7100, and waiting must last longer than
        // 7000 ms. One millisecond more skips it.
        probe.now = t0 + 100 + 7000;  // exactly 7 s after phrase 1 ended: still waiting
        probe.engine.flush();
        QCOMPARE(probe.captions, QStringList{"one"});
        probe.now += 1;
        probe.engine.flush();
        QCOMPARE(probe.captions, (QStringList{"one", "three"}));
        // The skip notice comes before the released caption's line. That line measures from the
        // end of phrase 2: 7101 - 200 = 6901 ms, shown as 6.9 s.
        QCOMPARE(probe.statuses.mid(probe.statuses.size() - 2),
                 (QStringList{kSkipped, "Subtítulo actualizado · 6.9 s después de la frase"}));
        QCOMPARE(probe.engine.nextCaption, 3);

        // The skipped phrase's late answer is never shown and skips nothing more.
        probe.engine.liveTurn("cuatro", probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests().size(), 2, 5000);
        service.answer(heldTranslationOf(service, "dos"), FakeReply::response({"two"}));
        // A skipped phrase stays in flight until its answer arrives, so the count drops from 2 to
        // 1 here and leaves only "cuatro".
        QTRY_COMPARE_WITH_TIMEOUT(probe.engine.inFlight, 1, 5000);
        // Id 3 is now far past its limit, but no later result waits behind it, so it is not
        // skipped. The answer to "dos" has id 1, below `nextCaption`, and must not count as a
        // later result.
        probe.now += 60'000;
        probe.engine.flush();
        QCOMPARE(probe.captions, (QStringList{"one", "three"}));
        QCOMPARE(probe.statuses.count(kSkipped), 1);
        service.answer(heldTranslationOf(service, "cuatro"), FakeReply::response({"four"}));
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions, (QStringList{"one", "three", "four"}), 5000);
    }

    void nothingIsSkippedWithoutALaterResult() {
        FakeAiService service;
        holdTranslations(service);
        EngineProbe probe(service);
        probe.start();
        probe.engine.liveTurn("uno", probe.now);
        probe.engine.liveTurn("dos", probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests().size(), 2, 5000);
        // Both phrases are well past 7 s. With no later caption to let through, skipping would
        // gain nothing and would lose their answers.
        probe.now += 20'000;
        probe.engine.flush();
        QCOMPARE(probe.statuses.count(kSkipped), 0);
        QCOMPARE(probe.engine.nextCaption, 0);
    }

    void oneSkipPerFlush() {
        FakeAiService service;
        holdTranslations(service);
        EngineProbe probe(service);
        probe.start();
        // All three share one end time, so ids 0 and 1 become overdue together. The second skip
        // then waits for another flush, not for a later deadline.
        for (const char* text : {"uno", "dos", "tres"}) probe.engine.liveTurn(text, probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(service.heldRequests().size(), 3, 5000);
        service.answer(heldTranslationOf(service, "tres"), FakeReply::response({"three"}));
        QTRY_VERIFY_WITH_TIMEOUT(probe.engine.results.contains(2), 5000);
        probe.now += 8000;
        // This flush skips only id 0 and leaves id 1 blocking the result. The next one skips id 1
        // and releases "three" in the same call.
        probe.engine.flush();
        QVERIFY(probe.captions.isEmpty());
        probe.engine.flush();
        QCOMPARE(probe.captions, QStringList{"three"});
        QCOMPARE(probe.statuses.count(kSkipped), 2);
    }

    void emptyTranslationShowsNothingAndSpeaksNothing() {
        FakeAiService service;
        // The reply for "ruido" is only whitespace and is empty once trimmed. Its id must still be
        // used up, or "hello" would stay blocked behind it.
        service.handler = [](const FakeRequest& request) {
            if (request.path == kResponses)
                return FakeReply::response({request.newText() == "ruido" ? " \n " : "hello"});
            if (request.path == kSpeech) return FakeReply::speech(4800);
            return FakeReply();
        };
        EngineProbe probe(service);
        probe.start("es", true);
        probe.engine.liveTurn("ruido", probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(probe.engine.nextCaption, 1, 5000);
        probe.engine.liveTurn("hola", probe.now);
        // Waiting for the voice of the second turn gives a wrongly requested first voice time to
        // show up in the counts below.
        QTRY_COMPARE_WITH_TIMEOUT(probe.voices.size(), 1, 5000);
        QCOMPARE(probe.captions, QStringList{"hello"});
        QCOMPARE(probe.statusesStartingWith("Subtítulo actualizado").size(), 1);
        QCOMPARE(service.countTo(kSpeech), 1);
    }

    void afterAFatalErrorNothingIsSkipped() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            if (request.path != kResponses) return FakeReply();
            const QString text = request.newText();
            if (text == "uno") return FakeReply::held();
            if (text == "dos") return FakeReply::response({"two"});
            return FakeReply::error(401, "invalid_request_error", "invalid_api_key");
        };
        EngineProbe probe(service);
        probe.start();
        probe.engine.liveTurn("uno", probe.now);
        probe.engine.liveTurn("dos", probe.now);
        // The result of "dos" must be stored before "tres" is sent, since the 401 halts the engine
        // and later answers are dropped.
        QTRY_VERIFY_WITH_TIMEOUT(probe.engine.results.contains(1), 5000);
        probe.engine.liveTurn("tres", probe.now);
        QTRY_VERIFY_WITH_TIMEOUT(!probe.engine.running, 5000);
        QCOMPARE(probe.statuses.last(), QString("Traduccion: API key o permisos no validos."));
        // Phrase 0 is long overdue, but a halted engine skips nothing…
        probe.now += 30'000;
        probe.engine.flush();
        QVERIFY(probe.captions.isEmpty());
        QCOMPARE(probe.statuses.count(kSkipped), 0);
        // …and its late answer belongs to a halted session.
        service.answer(service.heldRequests().first(), FakeReply::response({"one"}));
        // The empty caption list proves something only after the late reply has been handled, so
        // the test waits until no reply is open.
        QTRY_COMPARE_WITH_TIMEOUT(probe.openReplies(), 0, 5000);
        QVERIFY(probe.captions.isEmpty());
        // Stored results still leave in order once their turn comes.
        probe.engine.results[0] = "one, stored";
        probe.engine.flush();
        QCOMPARE(probe.captions, (QStringList{"one, stored", "two"}));
    }

    void voiceRequestAndItsLimit_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("played");
        // The voice is 16-bit PCM at 48000 bytes a second, so 30 s is 30 × 48000 = 1,440,000
        // bytes. One sample is two bytes, hence 1,440,002 for the first length refused.
        QTest::newRow("30 s of voice exactly is played") << 1'440'000 << true;
        QTest::newRow("a voice one sample over 30 s plays nothing") << 1'440'002 << false;
        QTest::newRow("a short voice is played") << 2 << true;
    }

    void voiceRequestAndItsLimit() {
        QFETCH(int, bytes);
        QFETCH(bool, played);
        FakeAiService service;
        service.handler = [bytes](const FakeRequest& request) {
            // The surrounding spaces must be gone from both the caption and the text sent to be
            // spoken, which are checked separately below.
            if (request.path == kResponses) return FakeReply::response({"  Grace and peace  "});
            if (request.path == kSpeech) return FakeReply::speech(bytes);
            return FakeReply();
        };
        EngineProbe probe(service);
        probe.start("es", true);
        probe.engine.liveTurn("gracia y paz", probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(service.countTo(kSpeech), 1, 5000);
        const FakeRequest voice = service.requestsTo(kSpeech).first();
        // The whole body is compared, so an added or missing field fails as well; the order of the
        // fields does not matter.
        QCOMPARE(voice.json(), (QJsonObject{{"model", "gpt-4o-mini-tts"},
                                            {"voice", "coral"},
                                            {"input", "Grace and peace"},
                                            {"response_format", "pcm"}}));
        QCOMPARE(voice.header("authorization"), QByteArray("Bearer sk-test-key"));
        if (played) {
            QTRY_COMPARE_WITH_TIMEOUT(probe.voices.size(), 1, 5000);
            QCOMPARE(probe.voices[0], FakeReply::speech(bytes).body);
        } else {
            // The voice has come back (its reply is gone) and was not played.
            QTRY_COMPARE_WITH_TIMEOUT(probe.openReplies(), 0, 5000);
            QVERIFY(probe.voices.isEmpty());
        }
        QCOMPARE(probe.captions, QStringList{"Grace and peace"});
        QCOMPARE(probe.statuses.size(), 2);  // the greeting and the latency line, nothing about the voice
    }

    void failedVoiceKeepsTheCaption() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            if (request.path == kResponses) return FakeReply::response({"Amen"});
            // Unlike the 401 on a translation, this error on the voice is reported and leaves the
            // engine running. "v-1" is the request id expected at the end of the status line.
            if (request.path == kSpeech) return FakeReply::error(500, "server_error", "server_error", "v-1");
            return FakeReply();
        };
        EngineProbe probe(service);
        probe.start("es", true);
        probe.engine.liveTurn("amén", probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(probe.statusesStartingWith("Voz: ").size(), 1, 5000);
        QCOMPARE(
            probe.statusesStartingWith("Voz: ").first(),
            QString("Voz: No se pudo completar la solicitud. HTTP 500. Revisa conexion y acceso al modelo. ID: v-1"));
        QCOMPARE(probe.captions, QStringList{"Amen"});
        QVERIFY(probe.voices.isEmpty());
        QVERIFY(probe.engine.running);
    }

    // Transcripts are compared by a reduced form: lower case, punctuation removed, runs of spaces
    // made one. "Juan 3:16" becomes "juan 316", which matches the second transcript, while "Juan 3
    // 16" keeps its space and differs.
    void repeatedTranscriptsAreDiscarded_data() {
        QTest::addColumn<QStringList>("transcripts");
        QTest::addColumn<QStringList>("translated");  // the new texts that reached the service
        QTest::addColumn<int>("repeated");
        QTest::newRow("case, punctuation and spacing do not make a new phrase")
            << QStringList{"Dios es amor.", "dios   es AMOR", "¡Dios, es amor!"} << QStringList{"Dios es amor."} << 2;
        // Both reduce to nothing, yet the second is not taken for a repetition of the first: an
        // empty reduced form never matches.
        QTest::newRow("a transcript of only punctuation is translated")
            << QStringList{"...", "¿?"} << QStringList{"...", "¿?"} << 0;
        QTest::newRow("accented letters and digits count as words")
            << QStringList{"Juan 3:16", "juan 316", "Juan 3 16"} << QStringList{"Juan 3:16", "Juan 3 16"} << 1;
        QTest::newRow("a blank transcript is neither repeated nor translated")
            << QStringList{"  ", "hola"} << QStringList{"hola"} << 0;
        QTest::newRow("only the last six transcripts are remembered")
            << QStringList{"a", "b", "c", "d", "e", "f", "g", "a"}
            << QStringList{"a", "b", "c", "d", "e", "f", "g", "a"} << 0;
        // The second "a" is remembered again, so after g to k the six entries are a, g, h, i, j, k
        // and the last "a" still matches. Without that renewal, "g" would have pushed "a" out.
        QTest::newRow("a repetition is remembered as the newest")
            << QStringList{"a", "b", "c", "d", "e", "f", "a", "g", "h", "i", "j", "k", "a"}
            << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"} << 2;
    }

    void repeatedTranscriptsAreDiscarded() {
        QFETCH(QStringList, transcripts);
        QFETCH(QStringList, translated);
        QFETCH(int, repeated);
        FakeAiService service;
        service.handler = [](const FakeRequest& request) { return FakeReply::response({"EN " + request.newText()}); };
        EngineProbe probe(service);
        probe.start();
        for (const QString& text : transcripts) {
            const int before = int(service.countTo(kResponses));
            probe.engine.liveTurn(text, probe.now);
            // Wait until this turn is settled, so the order of arrival is the order sent.
            QTRY_COMPARE_WITH_TIMEOUT(probe.engine.inFlight, 0, 5000);
            // A turn may cause one translation or none; a repeated or blank transcript causes
            // none.
            QVERIFY(service.countTo(kResponses) - before <= 1);
        }
        QStringList reached;
        for (const FakeRequest& request : service.requestsTo(kResponses)) reached.append(request.newText());
        QCOMPARE(reached, translated);
        QStringList repetitions;
        for (const QString& line : probe.heard)
            if (line.startsWith("(repetido, descartado) ")) repetitions.append(line);
        QCOMPARE(repetitions.size(), repeated);
        QCOMPARE(probe.captions.size(), translated.size());
        // Each turn uses up an id, including the repeated and blank ones. If one did not, the
        // captions after it would wait for a result that never comes.
        QCOMPARE(probe.engine.nextCaption, int(transcripts.size()));
        QVERIFY(probe.engine.recent.size() <= 6);
    }

    void repetitionIsReportedWithItsText() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) { return FakeReply::response({"EN " + request.newText()}); };
        EngineProbe probe(service);
        probe.start();
        probe.engine.liveTurn("Gracia y paz.", probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions.size(), 1, 5000);
        probe.engine.liveTurn("gracia y paz", probe.now);
        // No wait is needed before this check: the repetition is recognised inside liveTurn()
        // itself, without a request. The line shows the transcript as received, while `recent`
        // holds the reduced form.
        QCOMPARE(probe.heard, (QStringList{"Gracia y paz.", "(repetido, descartado) gracia y paz"}));
        QCOMPARE(probe.engine.recent, (QStringList{"gracia y paz", "gracia y paz"}));
        QCOMPARE(probe.engine.nextCaption, 2);
    }

    void chunkedPhrasesComeBackInSpokenOrder() {
        // Transcripts arrive in reverse order of the phrases; captions do not.
        FakeAiService service;
        // The phrase number is recovered from the audio length. For 1.1 s of speech that is 17600
        // + 11200 samples, so 17600 / 1600 - 10 = 1. The delays are 300, 200 and 100 ms, so the
        // last phrase is answered soonest.
        service.handler = numberedPhrases(
            // 1.0 s, 1.1 s, 1.2 s of speech, each followed by 0.7 s of quiet
            [](const QByteArray& wav) { return (wavSamples(wav) - 11200) / 1600 - 10; },
            [](int k) { return numberedTranscript(k).delayed(300 - 100 * k); });
        // The real clock runs here because the replies are delayed in real time; the other tests
        // set `probe.now` themselves.
        EngineProbe probe(service, EngineProbe::Clock::Real);
        probe.start();
        for (int i = 0; i < 3; ++i) feed16k(probe.engine, phrase(1.0 + 0.1 * i));
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions.size(), 3, 5000);
        QCOMPARE(probe.captions, (QStringList{"phrase 0", "phrase 1", "phrase 2"}));
        QCOMPARE(probe.statusesStartingWith("Subtítulo actualizado · ").size(), 3);
        QCOMPARE(probe.statuses.count(kSkipped), 0);
    }

    void liveTurnsShareTheIdsWithPhrases() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            // The delay gives the turn's translation time to finish first, so the expected order
            // comes from the ids and not from arrival.
            if (request.path == kTranscriptions) return FakeReply::transcript("frase").delayed(200);
            if (request.path == kResponses) return FakeReply::response({"EN " + request.newText()});
            return FakeReply();
        };
        EngineProbe probe(service);
        probe.start();
        feed16k(probe.engine, phrase(1));
        probe.engine.liveTurn("turno", probe.now);
        // Checked without waiting: the phrase took id 0 while its audio was being fed, and the
        // turn took id 1 at once.
        QCOMPARE(probe.engine.nextSegment, 2);
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions, (QStringList{"EN frase", "EN turno"}), 5000);
        // A turn while halted is ignored.
        probe.engine.stop();
        probe.engine.liveTurn("tarde", probe.now);
        // The count is back at 0 after having been 2, and the ignored turn took no new id.
        QCOMPARE(probe.engine.nextSegment, 0);
        QCOMPARE(probe.engine.inFlight, 0);
    }
};

SORVANTA_TEST_MAIN(TestRelease, Offscreen)
#include "tst_release.moc"
