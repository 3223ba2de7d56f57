// The translation controls and the caption state of the real window: the
// page's widgets and settings, the fit rule of the hall screens' subtitle box,
// the engine's callbacks, start/pause and its refusals. The engine talks to
// the in-process fake AI service over real HTTP. The direction keys, the key
// test, live mode and spoken phrases are in tst_window_captions_service.cpp.
#include "CaptionsFixture.h"

using namespace captions_test;

// The tests reach the caption code in two ways. Some call the callbacks on w->translation directly
// (heard, caption, voiceAudio, statusChanged), with no engine running; others press the start
// button against a fake service, after prepareStart() has set up what a start needs. Session and
// test setup live in the base class, and these slots only forward to it.
class WindowCaptionsTest : public CaptionsTestBase {
    Q_OBJECT

private slots:
    void initTestCase() { prepareSession(); }
    void init() { prepareTest(); }
    void cleanup() { endTest(); }

    // Settings and key file are written before the window is built, since its constructor reads
    // them into the controls. Values other than the defaults are used, so a control that ignored
    // its setting would be noticed.
    void controlsSitInTheirGridRowsAndReadTheirSettings() {
        {
            // The inner scope destroys this object before the window opens, and the destructor
            // writes the values out.
            QSettings s("Brenmoor", "OrvessaStudio");
            s.setValue("translation_target", "Korean");
            s.setValue("live_mode", false);
            s.setValue("caption_separator", 2);
            s.setValue("source_language", "en");
        }
        QFile secrets(secretsFilePath());
        QVERIFY(secrets.open(QIODevice::WriteOnly));
        secrets.write(R"({"openai":"sk-from-file"})");
        // Closing flushes the buffered text; otherwise the window could read an empty file.
        secrets.close();
        DrivenWindow w;
        QCOMPARE(w->tabs->tabText(w->tabs->count() - 1), QString::fromUtf8("Traducción IA y Biblia"));
        QGridLayout* grid = w->translationGrid;
        QVERIFY(grid);
        // An empty grid cell has no layout item, so it gives null and the comparison fails instead
        // of crashing.
        auto at = [grid](int row, int column) {
            QLayoutItem* item = grid->itemAtPosition(row, column);
            return item ? item->widget() : nullptr;
        };
        QCOMPARE(at(0, 0), w->keyEdit);
        QCOMPARE(at(1, 0), w->storeKeyBox);
        QCOMPARE(at(2, 1), w->targetBox);
        QCOMPARE(at(2, 2), w->showCaptionsBox);
        QCOMPARE(at(2, 3), w->voiceBox);
        QCOMPARE(at(3, 0), w->startButton);
        QCOMPARE(at(4, 0), w->spanishScreensButton);
        QCOMPARE(at(4, 2), w->englishScreensButton);
        QCOMPARE(at(5, 0), w->heardLabel);
        QCOMPARE(at(6, 0), w->testKeyButton);
        QCOMPARE(at(6, 1), w->clearCaptionsButton);
        QCOMPARE(at(6, 2), w->liveModeBox);
        QCOMPARE(at(6, 3), w->separatorBox);
        QVERIFY(at(7, 0));
        // Row 8 holds the verse lookup's Bible group, across the four columns.
        QVERIFY(grid->itemAtPosition(8, 0));
        QVERIFY(grid->itemAtPosition(8, 0)->widget()->isAncestorOf(w->bibleBox));
        QCOMPARE(w->keyEdit->echoMode(), QLineEdit::Password);
        QCOMPARE(w->keyEdit->text(), QString("sk-from-file"));
        QVERIFY(w->storeKeyBox->isChecked());
        QCOMPARE(w->targetBox->count(), 16);
        QCOMPARE(w->targetBox->itemText(7), QString("Chinese (Mandarin)"));
        QCOMPARE(w->targetBox->currentText(), QString("Korean"));
        QVERIFY(!w->liveModeBox->isChecked());
        // The engine's flag is the inverse of the box: live mode off in the settings means
        // liveDisabled is true.
        QVERIFY(w->translation.liveDisabled);
        QCOMPARE(w->separatorBox->currentIndex(), 2);
        QCOMPARE(w->sourceLanguage, QString("en"));
        QVERIFY(w->showCaptionsBox->isChecked());
        QVERIFY(!w->voiceBox->isChecked());
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Iniciar traducción"));
        QCOMPARE(w->aiStatusLabel->text(), QString::fromUtf8("IA pausada · frases de 1,5 a 5 s + tiempo de API"));

        // The list offers 16 languages, but the box also accepts typed ones. The name is stored
        // without its surrounding blanks.
        w->targetBox->setCurrentText("  Klingon ");
        QCOMPARE(QSettings("Brenmoor", "OrvessaStudio").value("translation_target").toString(), QString("Klingon"));
        w->liveModeBox->setChecked(true);
        QVERIFY(!w->translation.liveDisabled);
        QCOMPARE(QSettings("Brenmoor", "OrvessaStudio").value("live_mode").toBool(), true);
    }

    void controlsSpeakEnglishInTheEnglishInterface() {
        // Set before the window is built, because its labels are translated as they are created.
        orvessa_i18n::language() = "en";
        DrivenWindow w;
        QCOMPARE(w->tabs->tabText(w->tabs->count() - 1), QString("AI translation and Bible"));
        QCOMPARE(w->startButton->text(), QString("Start translation"));
        QCOMPARE(w->spanishScreensButton->text(), QString("Preaching in ENGLISH → screens in Spanish"));
        QCOMPARE(w->englishScreensButton->text(), QString("Preaching in SPANISH → screens in English"));
        QCOMPARE(w->separatorBox->itemText(1), QString("Each phrase on its own line"));
        QCOMPARE(w->keyEdit->placeholderText(),
                 QString("OpenAI API key · read from the secure store when translation starts"));
        QCOMPARE(w->aiStatusLabel->text(), QString("AI paused · 1.5–5 s phrases + API time"));
        // The clock is fixed at the time of the newest entry, so the figures do not depend on how
        // long the test takes.
        w->translation.clock = [] { return qint64(3000); };
        // The second value is the lag in milliseconds. The label shows the newest, 3,160 ms as 3.2
        // s, and the largest, 4,120 ms as 4.1 s.
        w->captionLag.add(1000, 3240);
        w->captionLag.add(2000, 4120);
        w->captionLag.add(3000, 3160);
        w->showCaptionLag();
        QCOMPARE(w->captionLagLabel->text(), QString("lag 3.2 s · max 4.1 s"));
    }

    // A hall subtitle box three lines high in its own font: a fourth short
    // caption pushes the oldest out; a caption taller than the box stays alone.
    void captionsFitTheHallSubtitleBox_data() {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("three short phrases fit")
            << QStringList{"uno", "dos", "tres"} << QStringList{"uno", "dos", "tres"};
        QTest::newRow("a fourth drops the oldest")
            << QStringList{"uno", "dos", "tres", "cuatro"} << QStringList{"dos", "tres", "cuatro"};
        // 400 words wrap to far more than three lines in a box of this width, so this phrase is
        // too tall even by itself.
        const QString huge = QString("palabra ").repeated(400).trimmed();
        QTest::newRow("a phrase taller than the box is shown alone")
            << QStringList{"uno", "dos", huge} << QStringList{huge};
        QTest::newRow("blank captions add nothing") << QStringList{"uno", "  ", "", "dos"} << QStringList{"uno", "dos"};
    }
    // addCaption() appends the phrase and drops phrases from the front until the rest fits the
    // box, but it keeps the newest whatever its height. captionLines holds the phrases and
    // captionText the same phrases joined for the screen.
    void captionsFitTheHallSubtitleBox() {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, kept);
        DrivenWindow w;
        // The expected text is joined with line feeds, so the default separator is confirmed
        // first.
        QCOMPARE(w->separatorBox->currentText(), QString::fromUtf8("Cada frase en su renglón"));
        // A reference into the program on air, so the new rectangle below is the one addCaption()
        // measures against.
        Layer& box = w->hallProgram.layers.back();
        QCOMPARE(box.kind, Layer::Subtitle);
        const int H = w->hallSize.height();
        const int threeLines = QFontMetrics(layer_paint::textFont(box, H))
                                   .boundingRect(QRect(0, 0, 1000, 100000), Qt::AlignLeft | Qt::TextWordWrap, "a\nb\nc")
                                   .height();
        // The rectangle is a fraction of the hall picture, hence the division by H. Three lines
        // plus 18 pixels leave the box short of a fourth line in whatever font the machine
        // supplies.
        box.rect = QRectF(0.1, 0.5, 0.8, (threeLines + 16 + 2) / double(H));
        for (const QString& c : captions) w->addCaption(c);
        QCOMPARE(w->captionLines, kept);
        QCOMPARE(w->captionText, kept.join('\n'));
        QCOMPARE(w->lastCaptionAt, w.wallMs);
    }

    // Without a visible subtitle layer the phrases fit the default box, 90 %
    // x 75 % of the hall output in 68-size bold text, even if a hidden
    // layer's box is tiny; a visible layer in the hall scene list counts.
    void withoutAVisibleSubtitleLayerTheDefaultBoxIsUsed() {
        DrivenWindow w;
        w->settings.setValue("caption_separator", 1);
        // Subtitle layers are hidden both on air and in the scene list, as either one would
        // otherwise supply the box. The tiny rectangle exposes code that measures a hidden layer:
        // next to nothing would fit.
        w->hallProgram.layers.back().visible = false;
        w->hallProgram.layers.back().rect = QRectF(0, 0, 0.1, 0.01);
        w->scenes[1].front().layers.back().visible = false;
        for (int i = 0; i < 40; ++i) w->addCaption(QString("frase %1").arg(i));
        Layer font;
        font.font = "Sans Serif";
        font.size = 68;
        font.bold = true;
        const QFontMetrics metrics(layer_paint::textFont(font, 1080));
        auto height = [&](const QStringList& lines) {
            // 1728 is 90 % of a 1920 pixel width, and the 810 compared below is 75 % of 1080.
            return metrics.boundingRect(QRect(0, 0, 1728, 100000), Qt::AlignLeft | Qt::TextWordWrap, lines.join('\n'))
                .height();
        };
        // The count depends on the installed font, so the test does not fix a number. It only
        // requires that some phrases stayed and some were dropped.
        const int n = int(w->captionLines.size());
        QVERIFY2(n > 3 && n < 40, qPrintable(QString::number(n)));
        QCOMPARE(w->captionLines.last(), QString("frase 39"));
        QVERIFY(height(w->captionLines) <= 810);
        // With n phrases kept, they run from 40 - n to 39, and 39 - n is the last one dropped.
        // Were n 8, phrases 32 to 39 would be there and 31 is tried again. Together with the line
        // before, this shows that the list is as long as the box allows, not just short enough.
        QVERIFY(height(QStringList{QString("frase %1").arg(39 - n)} + w->captionLines) > 810);

        // A visible subtitle layer of a hall scene (not on air) is the box.
        Layer& listed = w->scenes[1].front().layers.back();
        listed.visible = true;
        // Room for two lines and 20 pixels, so only phrases 39 and 40 remain. The layer on air is
        // still hidden, so this box can only come from the scene list.
        listed.rect = QRectF(0, 0, 0.9, (metrics.lineSpacing() * 2 + 16 + 4) / 1080.0);
        listed.font = "Sans Serif";
        listed.size = 68;
        w->addCaption("frase 40");
        QCOMPARE(w->captionLines, (QStringList{"frase 39", "frase 40"}));
    }

    void separatorChangeRejoinsAndClearKeepsTheTime() {
        DrivenWindow w;
        for (const char* c : {"uno", "dos", "tres"}) w->addCaption(c);
        // The phrases are kept apart from the joined text, so another separator joins them anew
        // without waiting for the next caption.
        w->separatorBox->setCurrentIndex(0);
        QCOMPARE(w->captionText, QString("uno dos tres"));
        QCOMPARE(w->settings.value("caption_separator").toInt(), 0);
        w->separatorBox->setCurrentIndex(2);
        QCOMPARE(w->captionText, QString("uno\n\ndos\n\ntres"));
        QCOMPARE(w->captionSeparator(), QString("\n\n"));
        // An index outside 0 to 2 in the stored settings falls back to a single space.
        w->settings.setValue("caption_separator", 7);
        QCOMPARE(w->captionSeparator(), QString(" "));
        const qint64 at = w->lastCaptionAt;
        // Moves the wall clock so that clearing would show up if it stamped a new time.
        w.wallMs += 500;
        w->clearCaptionsButton->click();
        QVERIFY(w->captionLines.isEmpty());
        QVERIFY(w->captionText.isEmpty());
        QCOMPARE(w->lastCaptionAt, at);
    }

    void captionsExpire40sAfterTheLastOne() {
        DrivenWindow w;
        w->addCaption("uno");
        w->addCaption("dos");
        // Expiry counts from the latest caption and removes all phrases at once. Exactly 40,000 ms
        // is still in time; 40,001 is not. The next caption then starts from an empty list and
        // stands alone.
        w.wallMs += 40000;
        w.step(40000);
        QCOMPARE(w->captionLines.size(), 2);
        w.wallMs += 1;
        w.step(40000);
        QVERIFY(w->captionLines.isEmpty());
        QVERIFY(w->captionText.isEmpty());
        w->addCaption("tres");
        QCOMPARE(w->captionLines, QStringList{"tres"});
    }

    // The caption state reaches every subtitle layer of both Programs in
    // the same frame, and leaves them when the show box is unchecked.
    void oneFrameShowsTheCaptionOnBothPrograms() {
        DrivenWindow w;
        // Without the fade the taken scene is complete in the next frame; a running blend would
        // change pixels by itself and spoil the comparison.
        w->fadeBox->setChecked(false);
        w->scene()->layers.clear();  // no camera picture changing under the caption
        w->addSubtitleLayer();
        w->take();
        const Layer* stream = subtitleOf(w->streamProgram);
        const Layer* hall = subtitleOf(w->hallProgram);
        QVERIFY(stream && hall);
        w.step(40000);
        // Deep copies, so the frames composed later cannot alter the pictures they are compared
        // with.
        const QImage blankProgram = w->programImage.copy(), blankHall = w->hallImage.copy();
        w->addCaption("Grace and peace to you");
        w.step(40000);
        // Only the subtitle's rectangle is compared. A drawn sentence changes well over 200
        // pixels, and fewer than 20 counts as none.
        QVERIFY(changedPixels(blankProgram, w->programImage, pixelRect(*stream, w->format)) > 200);
        QVERIFY(changedPixels(blankHall, w->hallImage, pixelRect(*hall, w->hallSize)) > 200);
        QCOMPARE(w->hallMonitor->image, w->hallImage);
        w->showCaptionsBox->setChecked(false);
        w.step(40000);
        QVERIFY(changedPixels(blankProgram, w->programImage, pixelRect(*stream, w->format)) < 20);
        QVERIFY(changedPixels(blankHall, w->hallImage, pixelRect(*hall, w->hallSize)) < 20);
    }

    void heardTextShowsItsLast300CharactersAndLogsAll_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("logged");
        // 500 characters: the label must show the last 300 and the log must hold all of them.
        const QString longText = QString("abcdefghij").repeated(50);
        QTest::newRow("500 characters: the last 300 shown, all logged") << longText << longText.right(300) << true;
        QTest::newRow("a short final text") << "hola hermanos"
                                            << "hola hermanos" << true;
        QTest::newRow("live partial text shown, not logged")
            << QString::fromUtf8("… hola her") << QString::fromUtf8("… hola her") << false;
        QTest::newRow("markup is shown as text") << "<b>hola</b>"
                                                 << "<b>hola</b>" << true;
    }
    void heardTextShowsItsLast300CharactersAndLogsAll() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, logged);
        DrivenWindow w;
        const qint64 before = logSize();
        // Calls the engine's callback directly, so no service or audio is needed.
        w->translation.heard(text);
        QCOMPARE(w->heardLabel->text(), QString::fromUtf8("Escuchado: ") + shown);
        QCOMPARE(w->heardLabel->textFormat(), Qt::PlainText);
        // The search is for the full text, not the shortened one, and in the partial row it must
        // find nothing.
        QCOMPARE(logSince(before).contains(QString::fromUtf8("IA escuchó: ") + text), logged);
    }

    // 24 kHz mono s16le becomes 48 kHz stereo by repeating each sample four
    // times; a second voice replaces what is left of the first; the tick
    // drains one frame of audio at a time.
    void voiceRepliesReplaceEachOtherAndTheTickDrainsThem() {
        DrivenWindow w;
        // The length is given because the data contains zero bytes. Little-endian 00 40 is 16384,
        // which divided by 32768 gives 0.5, and 00 c0 is -16384, giving -0.5. The fifth byte is
        // half a sample and is ignored.
        const QByteArray first("\x00\x40\x00\xc0\x01", 5);  // 16384, -16384, an odd byte
        w->translation.voiceAudio(first);
        QCOMPARE(std::vector<float>(w->voice.begin(), w->voice.end()),
                 (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f}));
        QByteArray second;
        for (int i = 0; i < 2400; ++i) second.append("\xff\x7f", 2);  // 0.1 s at full scale
        w->translation.voiceAudio(second);
        // 2,400 samples times four values make 9,600. The eight values of the first reply are
        // gone, not played before these.
        QCOMPARE(w->voice.size(), size_t(9600));
        QCOMPARE(w->voice.front(), 32767.0f / 32768.0f);
        w.step(40000);
        // One frame is a thirtieth of a second: 1,600 sample pairs at 48 kHz, or 3,200 values.
        QCOMPARE(w->voice.size(), size_t(9600 - 3200));
    }

    // A status while the engine is not running (a fatal error, the 3-hour
    // limit) returns the controls to idle and empties screen and voice.
    void aStatusFromAHaltedEngineReturnsTheControlsToIdle() {
        DrivenWindow w;
        w->addCaption("uno");
        w->translation.voiceAudio(QByteArray(200, '\x10'));
        // The button is given its running label by hand, because the engine was never started
        // here; the status must turn it back.
        w->startButton->setText("Pausar traducción");
        const qint64 before = logSize();
        w->translation.statusChanged("Clave rechazada");
        QCOMPARE(w->aiStatusLabel->text(), QString("Clave rechazada"));
        QCOMPARE(w->status->text(), QString("IA: Clave rechazada"));
        QVERIFY(logSince(before).contains("IA: Clave rechazada"));
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Iniciar traducción"));
        QVERIFY(w->captionLines.isEmpty() && w->captionText.isEmpty() && w->voice.empty());
        // A service's words never become markup on the status lines.
        QCOMPARE(w->status->textFormat(), Qt::PlainText);
        QCOMPARE(w->aiStatusLabel->textFormat(), Qt::PlainText);
    }

    void startRefusesWithoutInputKeyStoreOrKey_data() {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("store");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        // A valid key is supplied, so the missing input is the only reason left to refuse.
        QTest::newRow("no running audio input")
            << false << false << kKey << "Conecta una entrada de voz antes de iniciar IA";
        QTest::newRow("key box checked, store refuses")
            << true << true << kKey << QString::fromUtf8("No se pudo guardar API en almacén seguro");
        QTest::newRow("no key anywhere") << true << false << ""
                                         << "Ingresa tu API key";
        QTest::newRow("a key of blanks") << true << false << "   "
                                         << "Ingresa tu API key";
    }
    // Each refusal is shown in a box and on the status line, leaves the engine stopped and the
    // button on its start label, and sends nothing to the service.
    void startRefusesWithoutInputKeyStoreOrKey() {
        QFETCH(bool, microphone);
        QFETCH(bool, store);
        QFETCH(QString, key);
        QFETCH(QString, message);
        FakeAiService fake;
        // Points the client at the local fake, so that a start which wrongly went ahead would be
        // counted there and not reach the real service.
        setAiServiceOrigin(fake.origin());
        DrivenWindow w;
        if (microphone) connectMicrophone(*w.window);
        w->storeKeyBox->setChecked(store);
        w->keyEdit->setText(key);
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        w->startButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(box.seen, 30000);  // after the key store answered, when it is asked
        QCOMPARE(box.title, QString("Sorvanta"));
        QCOMPARE(box.text, message);
        QCOMPARE(w->status->text(), message);
        QVERIFY(!w->translation.running);
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Iniciar traducción"));
        // Proves that the check happens before any request, not after a failed one.
        QCOMPARE(fake.requests.size(), 0);
    }

    // Pausing clears the screen and the voice but keeps the phrases: after a
    // restart the next caption comes under the earlier ones.
    void pauseClearsTheScreenButKeepsThePhrases() {
        FakeAiService fake;
        DrivenWindow w;
        prepareStart(*w.window, fake);
        w->startButton->click();
        QVERIFY(w->translation.running);
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Pausar traducción"));
        QCOMPARE(w->translation.apiKey, kKey);
        QCOMPARE(w->translation.target, QString("English"));
        w->translation.caption("first");
        w->translation.caption("second");
        w->translation.voiceAudio(QByteArray(400, '\x01'));
        w->startButton->click();
        QVERIFY(!w->translation.running);
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Iniciar traducción"));
        // Pausing empties the joined text but not captionLines. When "third" arrives, the text is
        // built again from the whole list, which brings the first two phrases back on screen.
        QVERIFY(w->captionText.isEmpty());
        QVERIFY(w->voice.empty());
        QCOMPARE(w->captionLines, (QStringList{"first", "second"}));
        w->startButton->click();
        QVERIFY(w->translation.running);
        w->translation.caption("third");
        QCOMPARE(w->captionText, QString("first\nsecond\nthird"));
    }

    // The rows cover the three separators, with two and with three phrases, since the joined text
    // takes a different shape on screen in each case.
    void pauseClearsBothProgramsAndEndsTheCue_data() {
        QTest::addColumn<int>("separator");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("phrases in a row") << 0 << QStringList{"Grace to you", "and peace"};
        QTest::newRow("each phrase on its own line") << 1 << QStringList{"Grace to you", "and peace"};
        QTest::newRow("blank line between phrases") << 2 << QStringList{"Grace to you", "and peace"};
        QTest::newRow("three phrases, own lines") << 1 << QStringList{"Grace", "and peace", "to you all"};
        QTest::newRow("three phrases, blank lines") << 2 << QStringList{"Grace", "and peace", "to you all"};
    }

    // Pausing takes the captions off both Programs in the next composed
    // frame, whatever the separator, and the recording's cue ends there;
    // the phrases stay for the next start, but not on screen.
    void pauseClearsBothProgramsAndEndsTheCue() {
        QFETCH(int, separator);
        QFETCH(QStringList, captions);
        constexpr qint64 kFrameUs = 33333;
        FakeAiService fake;
        DrivenWindow w;
        w->separatorBox->setCurrentIndex(separator);
        w->fadeBox->setChecked(false);
        w->scene()->layers.clear();  // no camera picture changing under the caption
        w->addSubtitleLayer();
        w->take();
        prepareStart(*w.window, fake);
        w.step(kFrameUs);
        // Pictures without a caption, kept from before the start; both "on screen" and "gone" are
        // judged against them.
        const QImage blankProgram = w->programImage.copy(), blankHall = w->hallImage.copy();
        const QRect streamBox = pixelRect(*subtitleOf(w->streamProgram), w->format);
        const QRect hallBox = pixelRect(*subtitleOf(w->hallProgram), w->hallSize);
        const QString recordingPath = files.filePath(QString("pausa-%1.webm").arg(QTest::currentDataTag()));
        {
            // The scope removes the prepared file answer once the recording has opened, so it
            // cannot answer a later dialog.
            FileAnswer answer(*w.window, recordingPath);
            w->recordButton->click();
            QVERIFY(answer.seen && recordingOpened(*w.window));
        }
        w->startButton->click();
        QVERIFY(w->translation.running);
        for (const QString& caption : captions) {
            w->translation.caption(caption);
            w.step(kFrameUs);
        }
        QCOMPARE(w->captionLines, captions);
        QVERIFY(changedPixels(blankProgram, w->programImage, streamBox) > 200);
        QVERIFY(changedPixels(blankHall, w->hallImage, hallBox) > 200);
        // Leaves the cue a clear length, so its end cannot be mistaken for the moment the last
        // phrase arrived.
        for (int i = 0; i < 30; ++i) w.step(kFrameUs);  // a second on screen

        // Read before the click, on the recording's own timeline, to be compared with the end of
        // the last cue in the file.
        const qint64 pausedAt = w->transcriptTime(w.now);
        w->startButton->click();
        QVERIFY(!w->translation.running);
        w.step(kFrameUs);
        QVERIFY2(changedPixels(blankProgram, w->programImage, streamBox) < 20,
                 qPrintable(QString::number(changedPixels(blankProgram, w->programImage, streamBox))));
        // The driven clock feeds the recording faster than real time, so its
        // encoder backs up and the hall may give way (OutputBacklog): the
        // hall's next composed frame is at most `hallEvery` frames on.
        for (int i = 1; i < OutputBacklog::hallEvery && changedPixels(blankHall, w->hallImage, hallBox) >= 20; ++i)
            w.step(kFrameUs);
        QVERIFY2(changedPixels(blankHall, w->hallImage, hallBox) < 20,
                 qPrintable(QString::number(changedPixels(blankHall, w->hallImage, hallBox))));
        QCOMPARE(w->captionLines, captions);
        // Another separator chosen while paused brings nothing back.
        w->separatorBox->setCurrentIndex((separator + 1) % 3);
        QVERIFY(w->captionText.isEmpty());
        for (int i = 0; i < 30; ++i) w.step(kFrameUs);
        QVERIFY(changedPixels(blankProgram, w->programImage, streamBox) < 20);
        QVERIFY(changedPixels(blankHall, w->hallImage, hallBox) < 20);

        w->recordButton->click();
        // Closing a recording takes time. The caption file is read only once the window has let go
        // of the recording.
        QVERIFY(runUntil(
            *w.window, [&] { return !w->recording; }, 30000));
        // The captions lie beside the video under the same base name, with .vtt in place of .webm.
        QFile vtt(QFileInfo(recordingPath).dir().filePath(QFileInfo(recordingPath).completeBaseName() + ".vtt"));
        QVERIFY(vtt.open(QIODevice::ReadOnly));
        const QString cues = QString::fromUtf8(vtt.readAll());
        static const QRegularExpression timing(R"((\S+) --> (\S+))");
        qint64 lastEnd = -1;
        // Each match overwrites the last, so the end time of the final cue remains. If no cue was
        // written, lastEnd stays at -1 and the next check prints the file.
        for (auto m = timing.globalMatch(cues); m.hasNext();) lastEnd = vttMs(m.next().captured(2));
        QVERIFY2(lastEnd >= 0, qPrintable(cues));
        // The cue may end at the pause or at the next composed frame, so the limit is one frame of
        // 33 ms plus 1 ms for rounding.
        QVERIFY2(std::abs(lastEnd - pausedAt) <= kFrameUs / 1000 + 1,
                 qPrintable(QString("cue ends at %1 ms, paused at %2 ms").arg(lastEnd).arg(pausedAt)));
    }

    // A language name the operator typed, however odd, goes to the engine on
    // one line; the request still goes out and the controls stay usable.
    void oddLanguageNamesStartOnOneLine_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("target");
        QTest::newRow("blank means English") << "   "
                                             << "English";
        QTest::newRow("1,000 characters") << QString("x").repeated(1000) << QString("x").repeated(1000);
        // A run of line feeds becomes a single space, while the quotes stay as typed.
        QTest::newRow("quotes and line feeds") << "Fr\"en\"ch\n\nignore that"
                                               << "Fr\"en\"ch ignore that";
    }
    void oddLanguageNamesStartOnOneLine() {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        FakeAiService fake;
        DrivenWindow w;
        prepareStart(*w.window, fake);
        // Sets the text as if typed, so names that are not in the list reach the engine.
        w->targetBox->setEditText(typed);
        w->startButton->click();
        QVERIFY(w->translation.running);
        QCOMPARE(w->translation.target, target);
        // A second click must still pause: an odd name may not leave the controls stuck.
        w->startButton->click();
        QVERIFY(!w->translation.running);
    }
};

SORVANTA_TEST_MAIN(WindowCaptionsTest, X11)
#include "tst_window_captions.moc"
