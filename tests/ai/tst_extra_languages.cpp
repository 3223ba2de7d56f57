// Extra caption languages for the phones: one more translation request per
// language and phrase, released in phrase order per language, and never in
// the way of the main captions — a held or failing extra holds only itself.
// The fake service answers each translation by the language its
// instructions ask for.
#include "EngineProbe.h"
#include "FakeAiService.h"

#include "support/TestMain.h"

#include <QTest>

namespace {

const QByteArray kResponses = "/v1/responses";

// "English", "French" or "German": the language a translation request asks for.
QString languageOf(const FakeRequest& request) {
    const QString instructions = request.json().value("instructions").toString();
    for (const char* name : {"English", "French", "German"})
        if (instructions.contains(QStringLiteral("fluent %1 ").arg(QLatin1String(name)))) return name;
    return {};
}

// "EN uno", "FR uno", "DE uno" …
QString answerOf(const FakeRequest& request) {
    const QHash<QString, QString> codes{{"English", "EN"}, {"French", "FR"}, {"German", "DE"}};
    return codes.value(languageOf(request)) + u' ' + request.newText();
}

int heldRequestOf(const FakeAiService& service, const QString& language, const QString& text) {
    for (int index : service.heldRequests()) {
        const FakeRequest& request = service.requests[index];
        if (languageOf(request) == language && request.newText() == text) return index;
    }
    return -1;
}

struct ExtraProbe : EngineProbe {
    explicit ExtraProbe(FakeAiService& service) : EngineProbe(service) {
        engine.extraTargets = {"French", "German"};
        engine.extraCaption = [this](QString language, QString text, qint64 phraseEnd) {
            extra[language].append(text);
            phraseEnds.append(phraseEnd);
        };
    }
    QHash<QString, QStringList> extra;
    QList<qint64> phraseEnds;
};

}  // namespace

class TestExtraLanguages : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { setAiServiceOrigin(QUrl()); }

    // A held French answer lets the main and German captions go on; when it
    // comes, the French ones leave in phrase order.
    void heldExtraHoldsOnlyItsLanguage() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            if (request.path != kResponses) return FakeReply();
            if (languageOf(request) == "French" && request.newText() == "uno") return FakeReply::held();
            return FakeReply::response({answerOf(request)});
        };
        ExtraProbe probe(service);
        probe.start();
        const qint64 t0 = probe.now;
        for (const char* text : {"uno", "dos", "tres"}) probe.engine.liveTurn(text, t0);
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions, (QStringList{"EN uno", "EN dos", "EN tres"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(probe.extra["German"], (QStringList{"DE uno", "DE dos", "DE tres"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(probe.openReplies(), 1, 5000);
        QVERIFY(probe.extra["French"].isEmpty());

        service.answer(heldRequestOf(service, "French", "uno"), FakeReply::response({"FR uno"}));
        QTRY_COMPARE_WITH_TIMEOUT(probe.extra["French"], (QStringList{"FR uno", "FR dos", "FR tres"}), 5000);
        QCOMPARE(probe.phraseEnds, QList<qint64>(6, t0));
        QCOMPARE(service.countTo(kResponses), 9);
    }

    // A failed French request is dropped for its phrase only; the main and
    // German captions are all there, in order, and each language's context
    // holds its own translations.
    void failedExtraIsDroppedForItsPhrase() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            if (request.path != kResponses) return FakeReply();
            if (languageOf(request) == "French" && request.newText() == "dos")
                return FakeReply::error(500, "server_error", "boom").delayed(200);
            return FakeReply::response({answerOf(request)});
        };
        ExtraProbe probe(service);
        probe.start();
        // One phrase after the other, so each request carries the answers before it.
        for (const char* text : {"uno", "dos", "tres"}) {
            probe.engine.liveTurn(text, probe.now);
            QTRY_COMPARE_WITH_TIMEOUT(probe.openReplies(), 0, 5000);
        }
        QCOMPARE(probe.extra["French"], (QStringList{"FR uno", "FR tres"}));
        QCOMPARE(probe.extra["German"], (QStringList{"DE uno", "DE dos", "DE tres"}));
        QCOMPARE(probe.captions, (QStringList{"EN uno", "EN dos", "EN tres"}));
        QCOMPARE(probe.statusesStartingWith("Traduccion French: No se pudo completar la solicitud. HTTP 500").size(),
                 1);
        QVERIFY(probe.engine.running);

        for (const FakeRequest& request : service.requestsTo(kResponses)) {
            if (request.newText() != "tres" || languageOf(request) != "German") continue;
            const QString input = request.json().value("input").toString();
            QVERIFY2(input.contains("Previous translation:  DE uno DE dos"), qPrintable(input));
            QVERIFY(input.contains("Previous original:  uno dos"));
        }
        for (const FakeRequest& request : service.requestsTo(kResponses)) {
            if (request.newText() != "tres" || languageOf(request) != "French") continue;
            QVERIFY(request.json().value("input").toString().contains("Previous translation:  FR uno\n"));
        }
    }

    // Empty, repeated and untranscribed phrases show nothing in any language
    // and hold no later extra caption; a second extra equal to the main target
    // or the first extra is left out.
    void skippedPhrasesHoldNoExtra() {
        FakeAiService service;
        service.handler = [](const FakeRequest& request) {
            return request.path == kResponses ? FakeReply::response({answerOf(request)}) : FakeReply();
        };
        ExtraProbe probe(service);
        probe.engine.extraTargets = {"French", "English", "French", "German"};
        probe.start();
        QCOMPARE(probe.engine.extras.size(), size_t(2));
        for (const char* text : {"uno", " ", "uno", "dos"}) probe.engine.liveTurn(text, probe.now);
        QTRY_COMPARE_WITH_TIMEOUT(probe.extra["French"], (QStringList{"FR uno", "FR dos"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(probe.extra["German"], (QStringList{"DE uno", "DE dos"}), 5000);
        QCOMPARE(probe.captions, (QStringList{"EN uno", "EN dos"}));
        QCOMPARE(service.countTo(kResponses), 6);

        probe.engine.stop();
        QVERIFY(probe.engine.extras.empty());
        probe.engine.extraTargets.clear();
        probe.start();
        QVERIFY(probe.engine.extras.empty());
    }
};

SORVANTA_TEST_MAIN(TestExtraLanguages, Offscreen)
#include "tst_extra_languages.moc"
