// Verses on screen, driven through the real window: the quick reference
// field (typing and Enter), the Bible that answers it, the "Cita" row of a
// verse layer, API.Bible passages and translated verses, refusals and the
// state at start-up. A held reply lets a test look at the layer between the
// built-in text and the answer. The Bible list, late replies, the search by
// words and heard references are in tst_window_verses_more.cpp.
#include "VersesFixture.h"

using namespace verses_test;

class WindowVersesTest : public VersesTestBase {
    Q_OBJECT

private slots:
    void initTestCase() { prepareSession(); }
    void init() { prepareTest(); }

    void quickFieldShowsBuiltInVerse_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("text");
        QTest::newRow("auto, Spanish captions: RV1909")
            << "auto"
            << "Spanish" << QString::fromUtf8("Juan 3:16") << QString::fromUtf8("Juan 3:16 · RV1909") << kRv1909;
        QTest::newRow("auto, a language box showing Español") << "auto" << QString::fromUtf8("Español") << "Jn 3:16"
                                                              << QString::fromUtf8("Juan 3:16 · RV1909") << kRv1909;
        QTest::newRow("auto, English captions: KJV") << "auto"
                                                     << "English"
                                                     << "Juan 3:16" << QString::fromUtf8("John 3:16 · KJV") << kKjv;
        QTest::newRow("auto without a caption language: English, the captions' default")
            << "auto"
            << ""
            << "Juan 3:16" << QString::fromUtf8("John 3:16 · KJV") << kKjv;
        QTest::newRow("the Spanish Bible chosen over English captions")
            << "es"
            << "English"
            << "John 3:16" << QString::fromUtf8("Juan 3:16 · RV1909") << kRv1909;
        QTest::newRow("the English Bible chosen over Spanish captions")
            << "en"
            << "Spanish"
            << "Juan 3:16" << QString::fromUtf8("John 3:16 · KJV") << kKjv;
    }
    // Typing a reference and Enter in a scene without a verse adds one at its
    // place, selected, shows the built-in verse in Preview and asks nobody.
    void quickFieldShowsBuiltInVerse() {
        QFETCH(QString, choice);
        QFETCH(QString, target);
        QFETCH(QString, typed);
        QFETCH(QString, reference);
        QFETCH(QString, text);
        QSettings s("Brenmoor", "OrvessaStudio");
        s.setValue("bible_choice", choice);
        if (target.isEmpty())
            s.remove("translation_target");
        else
            s.setValue("translation_target", target);
        settle(s);
        VerseWindow w;
        w->scene()->layers = {solid(QColor(20, 60, 20))};
        w->refreshSceneList();
        w.step(34000);
        const QRectF place(0.08, 0.62, 0.84, 0.30);
        QCOMPARE(lightPixels(w->previewImage, place), 0);

        typeQuick(w.window.get(), typed);
        QCOMPARE(w->scene()->layers.size(), size_t(2));
        const Layer& verse = w->scene()->layers.back();
        QCOMPARE(verse.kind, Layer::Verse);
        QCOMPARE(verse.rect, place);
        QCOMPARE(verse.size, 48);
        QCOMPARE(verse.reference, reference);
        QVERIFY2(verse.text.startsWith(text), qPrintable(verse.text));
        QCOMPARE(verse.name, reference.left(reference.indexOf(QString::fromUtf8(" · "))));
        QCOMPARE(w->canvas->selected, 1);
        QCOMPARE(w->quickRefEdit->text(), typed);  // the field keeps its text
        QCOMPARE(w->status->text(), T("Versículo listo: ") + verse.name);

        w.step(34000);
        QVERIFY(lightPixels(w->previewImage, place) > 50);
        QCOMPARE(lightPixels(w->programImage, place), 0);  // Preview only, never on air
        QVERIFY(apiBible().server.requests.isEmpty());
        QVERIFY(ai().requests.isEmpty());
    }

    void translationReplacesSpanishVerse_data() {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("label");
        QTest::newRow("Spanish interface") << "es" << QString::fromUtf8("traducción automática");
        QTest::newRow("English interface") << "en"
                                           << "automatic translation";
    }
    // Portuguese captions: RV1909 at once, then the AI service's translation
    // asked in lower case, with the key of the store, never shown or logged.
    void translationReplacesSpanishVerse() {
        QFETCH(QString, ui);
        QFETCH(QString, label);
        orvessa_i18n::language() = ui;
        QSettings s("Brenmoor", "OrvessaStudio");
        s.setValue("translation_target", "Portuguese");
        settle(s);
        writeSecretsFile({{"openai", kOpenAiKey}});
        DrivenWindow w;
        typeQuick(w.window.get(), "Juan 3:16");
        const Layer& verse = w->scene()->layers.back();
        QCOMPARE(verse.reference, QString::fromUtf8("Juan 3:16 · RV1909"));
        QCOMPARE(w->status->text(), T("Traduciendo versículo..."));

        QTRY_COMPARE_WITH_TIMEOUT(ai().heldRequests().size(), qsizetype(1), 20000);
        const FakeRequest& asked = ai().requests.first();
        QCOMPARE(asked.path, QByteArray("/v1/responses"));
        QCOMPARE(asked.header("authorization"), QByteArray("Bearer ") + kOpenAiKey);
        QVERIFY(asked.json().value("instructions").toString().contains(" into portuguese. "));
        QVERIFY(asked.json().value("input").toString().startsWith(kRv1909));
        QVERIFY(verse.text.startsWith(kRv1909));  // still the Spanish text while waiting

        ai().answer(ai().heldRequests().first(), FakeReply::response({"Porque Deus amou o mundo de tal maneira"}));
        QTRY_COMPARE_WITH_TIMEOUT(w->scene()->layers.back().text, QString("Porque Deus amou o mundo de tal maneira"),
                                  20000);
        QCOMPARE(w->scene()->layers.back().reference, QString::fromUtf8("John 3:16 · ") + label);
        QCOMPARE(w->scene()->layers.back().name, QString("Juan 3:16"));  // a reply never renames
        QCOMPARE(w->status->text(), T("Versículo listo: ") + "John 3:16");
        QVERIFY(!logText().contains(kOpenAiKey));
    }

    void apiBiblePassage_data() {
        orvessa_i18n::language() = "es";  // rows are made before init()
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("status");
        QTest::newRow("a passage replaces RV1909, labelled by the Bible")
            << FakeApiBible::passage("  Porque de tal manera\n amó Dios al mundo (RVR1960)  ")
            << QString::fromUtf8("Porque de tal manera amó Dios al mundo (RVR1960)")
            << QString::fromUtf8("Juan 3:16 · Reina-Valera 1960") << T("Versículo listo: ") + "Juan 3:16";
        QTest::newRow("401 keeps RV1909 and says so")
            << FakeApiBible::failure(401) << QString() << QString::fromUtf8("Juan 3:16 · RV1909")
            << T("API.Bible: clave no válida o sin permiso para esa Biblia") + QString::fromUtf8(" · ") +
                   T("se mantiene RV1909");
        QTest::newRow("404 keeps RV1909 with the status")
            << FakeApiBible::failure(404) << QString() << QString::fromUtf8("Juan 3:16 · RV1909")
            << T("API.Bible: sin respuesta") + " (HTTP 404)" + QString::fromUtf8(" · ") + T("se mantiene RV1909");
    }
    // The API.Bible choice with a key and a Bible: RV1909 first, then the
    // answer. The key travels in the header only.
    void apiBiblePassage() {
        QFETCH(FakeReply, reply);
        QFETCH(QString, text);
        QFETCH(QString, reference);
        QFETCH(QString, status);
        QSettings s("Brenmoor", "OrvessaStudio");
        s.setValue("bible_choice", "api");
        s.setValue("apibible_id", kBibleId);
        s.setValue("apibible_name", "Reina-Valera 1960 (RVR60)");
        settle(s);
        DrivenWindow w;
        QCOMPARE(w->apiBibleBox->currentText(), QString("Reina-Valera 1960 (RVR60)"));
        w->bibleKeyEdit->setText(kBibleKey);
        typeQuick(w.window.get(), "Juan 3:16");
        QCOMPARE(w->scene()->layers.back().reference, QString::fromUtf8("Juan 3:16 · RV1909"));
        QCOMPARE(w->status->text(), T("Consultando API.Bible..."));

        QTRY_COMPARE_WITH_TIMEOUT(apiBible().server.heldRequests().size(), qsizetype(1), 20000);
        const FakeRequest& asked = apiBible().server.requests.first();
        QVERIFY2(asked.path.startsWith(QByteArray("/v1/bibles/") + kBibleId + "/passages/JHN.3.16?"), asked.path);
        QCOMPARE(asked.header("api-key"), QByteArray(kBibleKey));

        QSignalSpy done(bibleNetwork(w.window.get()), &QNetworkAccessManager::finished);
        apiBible().server.answer(apiBible().server.heldRequests().first(), reply);
        QVERIFY(done.wait(20000));
        const Layer& verse = w->scene()->layers.back();
        QVERIFY2(verse.text.startsWith(text.isEmpty() ? kRv1909 : text), qPrintable(verse.text));
        QCOMPARE(verse.reference, reference);
        QCOMPARE(w->status->text(), status);
        QVERIFY(!status.contains(kBibleKey));
        QVERIFY(!logText().contains(kBibleKey));
    }

    void apiBibleWithoutKeyOrBible_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("bible");
        QTest::newRow("no key") << "" << kBibleId;
        QTest::newRow("no Bible") << kBibleKey << "";
    }
    void apiBibleWithoutKeyOrBible() {
        QFETCH(QString, key);
        QFETCH(QString, bible);
        chooseApiBible(bible);
        DrivenWindow w;
        w->bibleKeyEdit->setText(key);
        typeQuick(w.window.get(), "Juan 3:16");
        QCOMPARE(w->scene()->layers.back().reference, QString::fromUtf8("Juan 3:16 · RV1909"));
        // An empty field is filled from the key store, which answers through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(w->status->text(),
                                  T("Versículo mostrado con RV1909: configura la clave y la Biblia de API.Bible en "
                                    "la pestaña Traducción IA y Biblia."),
                                  30000);
        QVERIFY(apiBible().server.requests.isEmpty());
    }

    void refusedReference_data() {
        orvessa_i18n::language() = "es";  // rows are made before init()
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("a psalm that does not exist, before any request")
            << "Salmos 151" << T("Esa cita no existe en la Biblia");
        QTest::newRow("an unknown book") << "Librodenada 3:16"
                                         << T("Cita no reconocida. Ejemplo: Juan 3:16 o Salmos 23");
        QTest::newRow("a list with a backwards range")
            << "Mateo 5:1, 3-8, 8-1" << T("Cita no reconocida. Ejemplo: Juan 3:16 o Salmos 23");
    }
    // A refused reference typed with Enter shows the button's warning; no
    // verse layer is added for it, nothing is asked, and the program goes on
    // to show the next reference.
    void refusedReference() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        chooseApiBible(kBibleId);
        DrivenWindow w;
        w->bibleKeyEdit->setText(kBibleKey);
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        const size_t before = w->scene()->layers.size();
        typeQuick(w.window.get(), typed);
        QCOMPARE(box.count, 1);
        QCOMPARE(box.title, QString("Sorvanta"));
        QVERIFY2(box.text.startsWith(message.left(20)), qPrintable(box.text));
        QCOMPARE(w->status->text(), box.text);
        QCOMPARE(w->scene()->layers.size(), before);
        for (const Layer& layer : w->scene()->layers) QVERIFY(layer.kind != Layer::Verse);
        QVERIFY(apiBible().server.requests.isEmpty());

        w.step(34000);
        QMetaObject::invokeMethod(w->showVerseButton, "click");  // the button reports the same way
        QCOMPARE(box.count, 2);
        typeQuick(w.window.get(), "Salmos 23");
        QCOMPARE(w->scene()->layers.back().reference, QString::fromUtf8("Salmos 23 · RV1909"));
        QCOMPARE(box.count, 2);
    }

    void badQuickInput_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("warned");  // else searched
        QTest::newRow("10,000 digits") << QString(10000, u'7') << true;
        QTest::newRow("a 10,000-character reference") << "Juan 3:16" + QString(10000, u'x') << true;
        QTest::newRow("10,000 characters of words") << QString("amor ").repeated(2000) << false;
        QTest::newRow("control characters") << QString::fromUtf8("\x01\x02 amor\x7f\t") << false;
        QTest::newRow("a terminal escape holding digits is a reference") << QString::fromUtf8("\x1b[31m Juan") << true;
        QTest::newRow("letters of other scripts") << QString::fromUtf8("Иоанн ヨハネ 約翰 يوحنا") << false;
    }
    // Whatever is typed, the program answers with its warning or a search
    // line and goes on.
    void badQuickInput() {
        QFETCH(QString, typed);
        QFETCH(bool, warned);
        DrivenWindow w;
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        w->quickRefEdit->setText(typed);
        QTest::keyClick(w->quickRefEdit, Qt::Key_Return);
        if (warned) {
            QCOMPARE(box.count, 1);
        } else {
            QCOMPARE(box.count, 0);
            QTRY_VERIFY_WITH_TIMEOUT(!w->quickSearchLine->text().isEmpty(), 20000);
        }
        w.step(34000);
        typeQuick(w.window.get(), "Juan 3:16");
        QCOMPARE(w->scene()->layers.back().reference, QString::fromUtf8("Juan 3:16 · RV1909"));
    }

    // With two verse layers the front one is updated; the other and the
    // layer count stay.
    void quickFieldUpdatesFrontVerse() {
        DrivenWindow w;
        Layer text;
        text.kind = Layer::Text;
        text.name = "texto";
        w->scene()->layers = {verseLayer("atrás"), verseLayer("delante"), text};
        w->refreshSceneList();
        typeQuick(w.window.get(), "Salmos 23:1");
        const auto& layers = w->scene()->layers;
        QCOMPARE(layers.size(), size_t(3));
        QCOMPARE(layers[0].text, QString("antes"));
        QCOMPARE(layers[1].reference, QString::fromUtf8("Salmos 23:1 · RV1909"));
        QCOMPARE(layers[1].name, QString("Salmos 23:1"));
        QCOMPARE(layers[1].rect, QRectF(0.1, 0.1, 0.8, 0.3));  // found, not placed again
        QCOMPARE(layers[2].kind, Layer::Text);
        QCOMPARE(w->canvas->selected, 1);
        QVERIFY(w->sourceList->currentItem()->text().contains("Salmos 23:1"));
    }

    // "Cita" with Enter and "Buscar versículo" look up the selected layer;
    // the form is built again with the new reference and Bible.
    void citaRowLooksUp() {
        VerseWindow w;
        w->scene()->layers = {verseLayer("verso")};
        w->refreshSceneList();
        w->canvas->select(0);
        auto citeField = [&] {
            for (auto* edit : w->propsForm->findChildren<QLineEdit*>())
                if (edit->placeholderText() == T("Juan 3:16")) return edit;
            return static_cast<QLineEdit*>(nullptr);
        };
        QLineEdit* cite = citeField();
        QVERIFY(cite);
        QTest::keyClicks(cite, "Salmos 23");
        QTest::keyClick(cite, Qt::Key_Return);
        QCOMPARE(w->scene()->layers[0].reference, QString::fromUtf8("Salmos 23 · RV1909"));
        QVERIFY2(w->scene()->layers[0].text.contains(QString::fromUtf8("1 JEHOVÁ es mi pastor")),
                 qPrintable(w->scene()->layers[0].text.left(80)));
        QVERIFY(citeField());
        QCOMPARE(citeField()->text(), QString("Salmos 23"));
        QStringList labels;
        for (auto* l : w->propsForm->findChildren<QLabel*>()) labels << l->text();
        QVERIFY(labels.contains("RV1909"));
        auto* editor = w->propsForm->findChild<QPlainTextEdit*>();
        QVERIFY(editor && editor->toPlainText().contains(QString::fromUtf8("1 JEHOVÁ es mi pastor")));

        // The form is rewritten, not rebuilt: its editor must not write the
        // passage back cut to the editor's 2000 characters.
        citeField()->setText("Salmos 119");
        QTest::keyClick(citeField(), Qt::Key_Return);
        QVERIFY(w->scene()->layers[0].text.size() > 2000);
        QCOMPARE(w->propsForm->findChild<QPlainTextEdit*>()->toPlainText(), w->scene()->layers[0].text);
        QCOMPARE(citeField()->text(), QString("Salmos 119"));
        QCOMPARE(w->scene()->layers[0].name, QString("Salmos 119"));

        citeField()->setText("1 Co 13:4-7");
        QPushButton* find = nullptr;
        for (auto* b : w->propsForm->findChildren<QPushButton*>())
            if (b->text() == T("Buscar versículo")) find = b;
        QVERIFY(find);
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(w->scene()->layers[0].reference, QString::fromUtf8("1 Corintios 13:4-7 · RV1909"));

        BoxAnswerer box(*w.window, QMessageBox::Ok);
        QTRY_VERIFY(citeField() && citeField()->text() == "1 Corintios 13:4-7");
        citeField()->setText("nada que buscar 1");
        QTest::keyClick(citeField(), Qt::Key_Return);
        QCOMPARE(box.count, 1);
        QCOMPARE(w->scene()->layers[0].reference, QString::fromUtf8("1 Corintios 13:4-7 · RV1909"));
    }

    void startUpState_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("api with a named Bible") << "api" << 3 << "b1"
                                                << "RVR60 (R60)"
                                                << "RVR60 (R60)";
        QTest::newRow("a Bible without its name shows the identifier") << "en" << 2 << "b2"
                                                                       << ""
                                                                       << "b2";
        QTest::newRow("es, no Bible") << "es" << 1 << ""
                                      << ""
                                      << "";
        QTest::newRow("an unknown choice shows automatic") << "ES" << 0 << ""
                                                           << ""
                                                           << "";
    }
    // The controls show the saved state and start-up writes no setting; a
    // change of either box is written at once.
    void startUpState() {
        QFETCH(QString, choice);
        QFETCH(int, index);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QSettings s("Brenmoor", "OrvessaStudio");
        s.setValue("bible_choice", choice);
        if (!id.isEmpty()) s.setValue("apibible_id", id);
        if (!name.isEmpty()) s.setValue("apibible_name", name);
        settle(s);
        writeSecretsFile({{"apibible", kBibleKey}});
        DrivenWindow w;
        QCOMPARE(w->bibleBox->count(), 4);
        QCOMPARE(w->bibleBox->currentIndex(), index);
        QCOMPARE(w->bibleKeyEdit->text(), QString(kBibleKey));
        QCOMPARE(w->bibleKeyEdit->echoMode(), QLineEdit::Password);
        QVERIFY(w->bibleKeyEdit->placeholderText().contains(bible::apiBibleDomain()));
        QCOMPARE(w->apiBibleBox->count(), id.isEmpty() ? 0 : 1);
        QCOMPARE(w->apiBibleBox->currentText(), shown);
        if (!id.isEmpty()) QCOMPARE(w->apiBibleBox->currentData().toString(), id);
        QCOMPARE(w->settings.value("bible_choice").toString(), choice);
        QCOMPARE(w->settings.contains("apibible_name"), !name.isEmpty());
        QVERIFY(w->findChild<QGroupBox*>() && w->findChild<QGroupBox*>()->title() == T("Biblia para versículos"));

        for (int i : {3, 2, 1, 0}) {
            w->bibleBox->setCurrentIndex(i);
            QCOMPARE(w->settings.value("bible_choice").toString(), QStringList({"auto", "es", "en", "api"})[i]);
        }
    }

    // Beside the quick field, the Bible that will answer: with the default
    // choice and captions in English the King James answers "Juan 3:16";
    // choosing RV1909 there shows the Spanish text, names it on the layer,
    // becomes the Bible choice and is there at the next start.
    void quickFieldShowsAndChoosesTheAnsweringBible() {
        QSettings s("Brenmoor", "OrvessaStudio");
        s.remove("translation_target");
        settle(s);
        {
            VerseWindow w;
            QVERIFY(w->quickBibleBox->isVisible());
            QCOMPARE(w->quickBibleBox->currentText(), QString("KJV"));
            QCOMPARE(w->quickBibleBox->findText(T("traducción automática")), -1);  // English needs none
            typeQuick(w.window.get(), "Juan 3:16");
            QVERIFY2(w->scene()->layers.back().text.startsWith(kKjv), qPrintable(w->scene()->layers.back().text));

            const int rv = w->quickBibleBox->findText("RV1909");
            QVERIFY(rv >= 0);
            w->quickBibleBox->setCurrentIndex(rv);
            emit w->quickBibleBox->activated(rv);
            QCOMPARE(w->settings.value("bible_choice").toString(), QString("es"));
            QCOMPARE(w->bibleBox->currentIndex(), 1);
            typeQuick(w.window.get(), "Juan 3:16");
            const Layer& verse = w->scene()->layers.back();
            QVERIFY2(verse.text.startsWith(kRv1909), qPrintable(verse.text));
            QCOMPARE(verse.reference, QString::fromUtf8("Juan 3:16 · RV1909"));

            // Captions in Portuguese offer the automatic translation; the
            // choice made stays.
            w->targetBox->setCurrentText("Portuguese");
            const int automatic = w->quickBibleBox->findText(T("traducción automática"));
            QVERIFY(automatic >= 0);
            QCOMPARE(w->quickBibleBox->currentText(), QString("RV1909"));
            emit w->quickBibleBox->activated(automatic);
            QCOMPARE(w->settings.value("bible_choice").toString(), QString("auto"));
            QCOMPARE(w->bibleBox->currentIndex(), 0);
            QCOMPARE(w->quickBibleBox->currentText(), T("traducción automática"));
            // The Bible group's choice shows beside the quick field too.
            w->bibleBox->setCurrentIndex(2);
            QCOMPARE(w->quickBibleBox->currentText(), QString("KJV"));
            w->bibleBox->setCurrentIndex(1);
        }
        VerseWindow again;
        QCOMPARE(again->quickBibleBox->currentText(), QString("RV1909"));
    }
};

SORVANTA_TEST_MAIN(WindowVersesTest, X11)
#include "tst_window_verses.moc"
