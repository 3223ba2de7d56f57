// The caption engine of the real window at work: F1/F2, the key test, a
// service answering garbage, live mode, closing, and six phrases spoken by
// espeak-ng through the window's own audio handler reaching both Programs and
// the transcript beside a recording. The engine talks to the in-process fake
// AI service over real HTTP.
#include "CaptionsFixture.h"

using namespace captions_test;

class WindowCaptionsServiceTest : public CaptionsTestBase {
    Q_OBJECT

private slots:
    void initTestCase() { prepareSession(); }
    void init() { prepareTest(); }
    void cleanup() { endTest(); }

    // F1 and F2 belong to the whole window. Idle, they only change the
    // language settings; while translating they restart toward the new
    // screen language with an empty screen. A restart that fails (no key
    // any more) is reported and leaves the controls idle.
    void f1AndF2ChooseTheDirection() {
        FakeAiService fake;
        DrivenWindow w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        w->tabs->setCurrentIndex(w->tabs->count() - 1);
        QTest::keyClick(w->tabs, Qt::Key_F1);
        QCOMPARE(w->targetBox->currentText(), QString("Spanish"));
        QCOMPARE(w->settings.value("translation_target").toString(), QString("Spanish"));
        QCOMPARE(w->settings.value("source_language").toString(), QString("en"));
        QCOMPARE(w->sourceLanguage, QString("en"));
        QCOMPARE(w->status->text(), QString::fromUtf8("Pantallas en español."));
        QVERIFY(!w->translation.running);

        prepareStart(*w.window, fake);
        w->keyEdit->setFocus();
        QTest::keyClick(w->keyEdit, Qt::Key_F2);  // from inside the key field too
        QCOMPARE(w->sourceLanguage, QString("es"));
        QCOMPARE(w->status->text(), QString::fromUtf8("Pantallas en inglés."));
        w->startButton->click();
        QVERIFY(w->translation.running);
        QCOMPARE(w->translation.source, QString("es"));
        w->translation.caption("Welcome");
        const int generation = w->translation.generation;
        QTest::keyClick(w->tabs, Qt::Key_F1);
        QVERIFY(w->translation.running);
        QVERIFY(w->translation.generation > generation);
        QCOMPARE(w->translation.target, QString("Spanish"));
        QCOMPARE(w->translation.source, QString("en"));
        QVERIFY(w->captionLines.isEmpty() && w->captionText.isEmpty());
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Pausar traducción"));
        QCOMPARE(w->status->text(), QString::fromUtf8("Pantallas en español."));

        w->keyEdit->clear();
        const qint64 before = logSize();
        w->englishScreensButton->click();
        QVERIFY(!w->translation.running);
        QCOMPARE(w->status->text(), QString::fromUtf8("Pantallas en inglés."));
        // The empty field means the kept key, read off the GUI thread: none is kept.
        QTRY_VERIFY_WITH_TIMEOUT(logSince(before).contains("UI: Ingresa tu API key"), 30000);
        QVERIFY(!w->translation.running);
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Iniciar traducción"));
        QVERIFY(w->startButton->isEnabled());
    }

    // Space takes Preview to Program, except while the operator types into
    // the key field or the translation language.
    void spaceInTheTranslationFieldsTypesInsteadOfTaking() {
        DrivenWindow w;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        w->fadeBox->setChecked(false);
        w->tabs->setCurrentIndex(w->tabs->count() - 1);
        w->scene()->layers = {Layer()};
        for (QLineEdit* field : {w->keyEdit, w->targetBox->lineEdit()}) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_Space);
            QCOMPARE(w->streamProgram.layers.size(), size_t(0));
        }
        QCOMPARE(w->keyEdit->text(), QString(" "));
        w->separatorBox->setFocus();
        QTest::keyClick(w->separatorBox, Qt::Key_Space);
        QCOMPARE(w->streamProgram.layers.size(), size_t(1));
    }

    void keyTestReportsTheServiceAnswer_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");  // 0: never answered
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");  // what the status line starts with
        QTest::newRow("OK") << kKey << 200 << QByteArray(R"({"output":[]})")
                            << QString::fromUtf8("API OK: respondió en ");
        QTest::newRow("HTTP error with the service's message")
            << kKey << 401 << QByteArray(R"({"error":{"message":"Incorrect API key provided"}})")
            << "API con error HTTP 401: Incorrect API key provided";
        QTest::newRow("an error echoing the key hides it")
            << kKey << 401 << QByteArray(R"({"error":{"message":"bad key sk-captions-test-7f3a"}})")
            << QString::fromUtf8("API con error HTTP 401: bad key •••");
        QTest::newRow("garbage error body: the transfer's own error")
            << kKey << 500 << QByteArray("<html>\x01\xff oops") << "API con error HTTP 500: ";
        QTest::newRow("a service that never answers times out")
            << kKey << 0 << QByteArray() << "API con error HTTP 0: ";
        QTest::newRow("control characters never reach the header")
            << "sk-a\r\nX-Injected: 1\x7f" << 200 << QByteArray("{}") << QString::fromUtf8("API OK: respondió en ");
        QTest::newRow("a 10,000-character key")
            << QString("k").repeated(10000) << 401 << QByteArray(R"({"error":{"message":"too long"}})")
            << "API con error HTTP 401: too long";
    }
    void keyTestReportsTheServiceAnswer() {
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        FakeAiService fake;
        fake.handler = [status, body](const FakeRequest&) {
            if (status == 0) return FakeReply::held();
            FakeReply reply;
            reply.status = status;
            reply.body = body;
            return reply;
        };
        setAiServiceOrigin(fake.origin());
        DrivenWindow w;
        w->keyTestTimeoutMs = 600;
        w->keyEdit->setText(key);
        const qint64 before = logSize();
        w->testKeyButton->click();
        QCOMPARE(w->status->text(), QString("Probando la API de OpenAI..."));
        QTRY_VERIFY_WITH_TIMEOUT(w->status->text() != "Probando la API de OpenAI...", 20000);
        QVERIFY2(w->status->text().startsWith(line), qPrintable(w->status->text()));
        if (status == 200)
            QVERIFY(w->status->text().endsWith(QString::fromUtf8(" ms. La traducción está lista para usarse.")));
        if (status >= 500) QVERIFY(w->status->text().size() > line.size());
        QCOMPARE(fake.requests.size(), 1);
        const FakeRequest& request = fake.requests.front();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, kResponses);
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QByteArray bare = key.trimmed().toUtf8();
        bare.removeIf([](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
        QCOMPARE(request.header("authorization"), "Bearer " + bare);
        QVERIFY(!request.headers.contains("x-injected"));
        QCOMPARE(
            request.body,
            QByteArray(R"({"input":"Responde solo: OK","max_output_tokens":16,"model":"gpt-4.1-mini","store":false})"));
        QVERIFY2(!logSince(before).contains(key.left(20)), "the key reached the log");
        QVERIFY(!w->translation.running);
    }

    // A key test answered by a body without end stops reading at the cap:
    // the process grows by a few megabytes and the status line says why.
    void keyTestOfAHugeReplyIsCut() {
        HugeReplyServer service(500 * 1024 * 1024, false);
        setAiServiceOrigin(service.origin());
        DrivenWindow w;
        w->keyEdit->setText(kKey);
        const qint64 before = residentMemory();
        QVERIFY(before > 0 && resetPeakMemory());
        w->testKeyButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->status->text() != "Probando la API de OpenAI...", 20000);
        const qint64 grown = peakMemory() - before;
        QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QString("grew by %1 MB").arg(grown >> 20)));
        QVERIFY2(w->status->text().startsWith("API con error HTTP 200: "), qPrintable(w->status->text()));
        QCOMPARE(service.requests(), 1);
    }

    void keyTestWithoutAnyKeyRefuses() {
        FakeAiService fake;
        setAiServiceOrigin(fake.origin());
        DrivenWindow w;
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        w->testKeyButton->click();
        QTRY_COMPARE_WITH_TIMEOUT(box.text, QString("Ingresa tu API key"), 30000);
        QCOMPARE(fake.requests.size(), 0);
        QVERIFY(w->testKeyButton->isEnabled());
    }

    // A service that answers garbage or not at all: the engine reports it,
    // the screen stays as it was, the window goes on composing.
    void aServiceAnsweringGarbageLeavesTheWindowResponsive() {
        FakeAiService fake;
        fake.handler = [](const FakeRequest& request) {
            FakeReply reply;
            reply.body = request.path == kTranscriptions ? QByteArray("\x00\xff not json", 13) : QByteArray("[]");
            return reply;
        };
        DrivenWindow w;
        prepareStart(*w.window, fake);
        w->startButton->click();
        QVERIFY(w->translation.running);
        std::vector<float> audio(48000, 0.0f);  // half a second of quiet, then a phrase and a pause
        audio.insert(audio.end(), phrases[0].begin(), phrases[0].end());
        audio.insert(audio.end(), 2 * 48000 * 2, 0.0f);
        feedBlocks(*w.window, audio);
        QTRY_VERIFY_WITH_TIMEOUT(fake.countTo(kTranscriptions) >= 1 && w->translation.inFlight == 0, 15000);
        w.step(40000);
        QVERIFY(w->captionLines.isEmpty());
        QVERIFY(w->translation.running);
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Pausar traducción"));
        w->startButton->click();
        QVERIFY(!w->translation.running);
    }

    // Live mode from the tab: the realtime peer's partial text is shown with
    // its ellipsis and not logged; its finished turn is translated by the
    // fake service and shown, and its lag is measured from the turn's time.
    void liveModeShowsPartialTextAndCaptionsTheTurn() {
        FakeAiService fake;
        fake.handler = [](const FakeRequest& request) {
            if (request.path == kResponses) return FakeReply::response({"EN " + request.newText()});
            return FakeReply();
        };
        LiveTestServer live;
        QVERIFY(live.listen(certificate));
        DrivenWindow w;
        prepareStart(*w.window, fake);
        w->translation.live.extraCaCertificates = {certificate.certificate};
        w->liveModeBox->setChecked(true);
        QVERIFY(!w->translation.liveDisabled);
        // The transcriber connects when the session starts; every HTTP
        // request after that goes to the fake service.
        setAiServiceOrigin(QUrl(QString("https://127.0.0.1:%1").arg(live.port())));
        w->startButton->click();
        setAiServiceOrigin(fake.origin());
        QVERIFY(w->translation.running);
        QTRY_COMPARE_WITH_TIMEOUT(live.messages("session.update").size(), 1, 10000);
        live.sendJson({{"type", "session.updated"}});
        QTRY_VERIFY_WITH_TIMEOUT(w->translation.live.ready, 5000);
        QCOMPARE(w->aiStatusLabel->text(), QString("Modo en vivo activo (texto mientras se habla)."));

        const qint64 before = logSize();
        live.sendJson({{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "hola"}});
        QTRY_COMPARE_WITH_TIMEOUT(w->heardLabel->text(), QString::fromUtf8("Escuchado: … hola"), 5000);
        live.sendJson(
            {{"type", "conversation.item.input_audio_transcription.completed"}, {"transcript", " hola a todos "}});
        QTRY_COMPARE_WITH_TIMEOUT(w->captionLines, QStringList{"EN hola a todos"}, 5000);
        w.step(40000);
        QVERIFY(w->released.empty());
        const QString log = logSince(before);
        QVERIFY(!log.contains(QString::fromUtf8("IA escuchó: … hola")));
        QVERIFY(log.contains(QString::fromUtf8("IA escuchó: hola a todos")));
        QVERIFY(log.contains(QString::fromUtf8("Subtítulo en pantalla: retraso ")));
        QVERIFY(w->captionLagLabel->text().startsWith("retraso "));
        QVERIFY(!log.contains(kKey));
        w->startButton->click();
        QVERIFY(!w->translation.running);
    }

    // Closing the window stops the engine: no request of the session is
    // left open and nothing calls back into a closing window.
    void closingStopsTheEngine() {
        FakeAiService fake;
        fake.handler = [](const FakeRequest&) { return FakeReply::held(); };
        DrivenWindow w;
        prepareStart(*w.window, fake);
        w->startButton->click();
        QVERIFY(w->translation.running);
        w->close();
        QVERIFY(!w->translation.running);
        QVERIFY(w->translation.apiKey.isEmpty());
    }

    // The bar: six phrases spoken into the running translation reach the
    // stream Program and the hall screens in spoken order; the lag readout
    // shows phrase end → composed frame; F1 turns the screens to Spanish;
    // pausing clears them; a recording made meanwhile has both transcripts.
    void sixSpokenPhrasesReachBothProgramsAndTheTranscript() {
        constexpr int kTranscribeMs = 300, kTranslateMs = 200;
        FakeAiService fake;
        int transcribed = 0;
        fake.handler = [&transcribed](const FakeRequest& request) {
            if (request.path == kTranscriptions)
                return FakeReply::transcript(QString("frase %1").arg(transcribed++)).delayed(kTranscribeMs);
            if (request.path == kResponses)
                return FakeReply::response({"caption " + request.newText().right(1)}).delayed(kTranslateMs);
            if (request.path == "/v1/audio/speech") return FakeReply::speech(4800);  // 0.1 s of voice
            return FakeReply();
        };
        DrivenWindow w;
        w->wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        w->fadeBox->setChecked(false);
        w->scene()->layers.clear();  // no camera picture changing under the captions
        w->addSubtitleLayer();
        w->take();
        prepareStart(*w.window, fake);
        w.step(40000);
        const QImage blankProgram = w->programImage.copy(), blankHall = w->hallImage.copy();
        const QRect streamBox = pixelRect(*subtitleOf(w->streamProgram), w->format);
        const QRect hallBox = pixelRect(*subtitleOf(w->hallProgram), w->hallSize);

        w->englishScreensButton->click();  // preaching in Spanish: the heard file is ".es.vtt"
        QCOMPARE(w->sourceLanguage, QString("es"));
        const QString recordingPath = files.filePath("culto.webm");
        {
            FileAnswer answer(*w.window, recordingPath);
            w->recordButton->click();
            QVERIFY(answer.seen && recordingOpened(*w.window));
        }
        w->voiceBox->setChecked(true);
        w->startButton->click();
        QVERIFY(w->translation.running);
        QVERIFY(w->translation.withVoice);
        const qint64 before = logSize();
        size_t mostVoice = 0;  // the voice buffer's largest fill between ticks

        // The service in real time: each phrase followed by 1.2 s of quiet.
        std::vector<float> service(48000, 0.0f);
        for (const auto& phrase : phrases) {
            service.insert(service.end(), phrase.begin(), phrase.end());
            service.insert(service.end(), size_t(1.2 * 48000) * 2, 0.0f);
        }
        size_t fed = 0;
        QElapsedTimer clock;
        clock.start();
        struct Seen {
            QStringList lines;
            int programChanged, hallChanged;
        };
        QList<Seen> seen;
        auto watch = [&] {
            const size_t due = std::min(service.size(), size_t(clock.elapsed()) * 96);
            if (due > fed) {
                feedBlocks(*w.window,
                           std::vector<float>(service.begin() + qsizetype(fed), service.begin() + qsizetype(due)));
                fed = due;
            }
            mostVoice = std::max(mostVoice, w->voice.size());
            if (w->released.empty() && !w->captionLines.isEmpty() &&
                (seen.isEmpty() || seen.back().lines != w->captionLines))
                seen.append({w->captionLines, changedPixels(blankProgram, w->programImage, streamBox),
                             changedPixels(blankHall, w->hallImage, hallBox)});
            return fed == service.size() && w->translation.nextCaption >= 6 && w->released.empty();
        };
        QVERIFY2(
            runUntil(*w.window, watch, 90000),
            qPrintable(
                QString("captions %1 of %2 phrases").arg(w->translation.nextCaption).arg(w->translation.nextSegment)));
        QCOMPARE(w->translation.nextSegment, 6);
        const QStringList expected{"caption 0", "caption 1", "caption 2", "caption 3", "caption 4", "caption 5"};
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.back().lines.last(), QString("caption 5"));
        QStringList order;
        for (const Seen& s : seen) {
            order << s.lines.last();
            QVERIFY2(s.programChanged > 200 && s.hallChanged > 200, qPrintable(s.lines.last()));
        }
        order.removeDuplicates();
        QCOMPARE(order, expected);
        // Each caption's voice came in and the tick mixed it away.
        QTRY_COMPARE_WITH_TIMEOUT(fake.countTo("/v1/audio/speech"), 6, 10000);
        QVERIFY2(mostVoice > 0 && mostVoice <= 9600, qPrintable(QString::number(mostVoice)));
        QTRY_VERIFY_WITH_TIMEOUT(runUntil(
                                     *w.window, [&] { return w->voice.empty(); }, 2000),
                                 10000);

        // One lag line per caption, each the service's time plus at most a
        // frame and what a loaded machine adds.
        const QString log = logSince(before);
        static const QRegularExpression lagLine("Subtítulo en pantalla: retraso (\\d+) ms");
        QList<qint64> lags;
        for (auto m = lagLine.globalMatch(log); m.hasNext();) lags << m.next().captured(1).toLongLong();
        QCOMPARE(lags.size(), 6);
        for (qint64 lag : lags)
            QVERIFY2(lag >= kTranscribeMs + kTranslateMs && lag < kTranscribeMs + kTranslateMs + 10000,
                     qPrintable(QString::number(lag)));
        QCOMPARE(w->captionLag.latest(), lags.last());
        QCOMPARE(w->captionLag.worst(w->translation.clock()), *std::max_element(lags.begin(), lags.end()));
        QVERIFY(w->captionLagLabel->text().startsWith("retraso " + CaptionLag::seconds(lags.last(), ',') +
                                                      QString::fromUtf8(" s · máx ")));
        QVERIFY(!log.contains(kKey));

        // F1 turns the screens to Spanish and starts over with an empty screen.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        QTest::keyClick(w->tabs, Qt::Key_F1);
        QVERIFY(w->translation.running);
        QCOMPARE(w->translation.target, QString("Spanish"));
        QVERIFY(w->captionText.isEmpty());
        w->translation.caption("bienvenidos");
        QVERIFY(runUntil(
            *w.window, [&] { return w->released.empty(); }, 10000));
        QCOMPARE(w->captionLines, QStringList{"bienvenidos"});
        w->startButton->click();
        QVERIFY(!w->translation.running);
        QVERIFY(runUntil(
            *w.window, [&] { return changedPixels(blankHall, w->hallImage, hallBox) < 20; }, 10000));
        QCOMPARE(w->captionLines, QStringList{"bienvenidos"});

        w->recordButton->click();
        QVERIFY(runUntil(
            *w.window, [&] { return !w->recording; }, 30000));
        const Vtt captions = readVtt(files.filePath("culto.vtt"));
        QVERIFY2(captions.problem.isEmpty(), qPrintable(captions.problem));
        QCOMPARE(captions.texts, expected + QStringList{"bienvenidos"});
        const Vtt heard = readVtt(files.filePath("culto.es.vtt"));
        QVERIFY2(heard.problem.isEmpty(), qPrintable(heard.problem));
        QCOMPARE(heard.texts, (QStringList{"frase 0", "frase 1", "frase 2", "frase 3", "frase 4", "frase 5"}));
    }

    // Without a recording captions and heard texts write nothing anywhere.
    void noRecordingNoTranscript() {
        DrivenWindow w;
        const QString home = QDir::homePath();
        w->translation.caption("nadie graba");
        w->translation.heard("nadie graba");
        w.step(40000);
        QVERIFY(!w->captionCues.isOpen() && !w->heardCues.isOpen());
        QDirIterator vtt(home, {"*.vtt"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(!vtt.hasNext(), qPrintable(vtt.hasNext() ? vtt.next() : QString()));
    }
};

SORVANTA_TEST_MAIN(WindowCaptionsServiceTest, X11)
#include "tst_window_captions_service.moc"
