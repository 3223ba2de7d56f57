// Verses through the real window, continued: the API.Bible list, replies
// that come late or out of order, a form rebuilt under an open colour
// dialog, the search by words and the references heard in the sermon.
#include "VersesFixture.h"

using namespace verses_test;

class WindowVersesMoreTest : public VersesTestBase {
    Q_OBJECT

private slots:
    void initTestCase() { prepareSession(); }
    void init() { prepareTest(); }

    void bibleList_data() {
        QTest::addColumn<FakeReply>("reply");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("id");  // stored afterwards
        QTest::addColumn<QString>("name");
        QTest::newRow("the 1960 Bible is chosen when present")
            << FakeApiBible::bibleList(
                   {{"b-nvi", "Nueva Versión Internacional", "NVI"}, {"b-1960", "Reina Valera 1960", "RVR60"}})
            << QStringList{"Nueva Versión Internacional (NVI)", "Reina Valera 1960 (RVR60)"} << 1 << "b-1960"
            << "Reina Valera 1960 (RVR60)";
        QTest::newRow("without it the first, a missing abbreviation in empty parentheses")
            << FakeApiBible::bibleList({{"b-pdt", "Palabra de Dios para Todos", ""}, {"b-nvi", "NVI", "NVI"}})
            << QStringList{"Palabra de Dios para Todos ()", "NVI (NVI)"} << 0 << "b-pdt"
            << "Palabra de Dios para Todos ()";
        QTest::newRow("an empty list empties the box and keeps the settings")
            << FakeApiBible::bibleList({}) << QStringList{} << -1 << "old-id"
            << "Old Bible (OB)";
        QTest::newRow("a refused key leaves the list as it was")
            << FakeApiBible::failure(403) << QStringList{"Old Bible (OB)"} << 0 << "old-id"
            << "Old Bible (OB)";
    }
    // "Buscar Biblias en español" with the typed key: the list request for
    // Spanish, the key kept in the store, the list and the stored Bible.
    void bibleList() {
        QFETCH(FakeReply, reply);
        QFETCH(QStringList, items);
        QFETCH(int, current);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QSettings s("Brenmoor", "OrvessaStudio");
        s.setValue("apibible_id", "old-id");
        s.setValue("apibible_name", "Old Bible (OB)");
        settle(s);
        apiBible().server.handler = [reply](const FakeRequest&) { return reply; };
        DrivenWindow w;
        QTest::keyClicks(w->bibleKeyEdit, QString("  ") + kBibleKey + " ");
        QSignalSpy done(bibleNetwork(w.window.get()), &QNetworkAccessManager::finished);
        QTest::mouseClick(w->findBiblesButton, Qt::LeftButton);
        QCOMPARE(w->status->text(), T("Consultando API.Bible..."));
        QVERIFY(done.wait(20000));
        QStringList paths;
        for (const FakeRequest& r : apiBible().server.requests) paths << QString::fromUtf8(r.method + " " + r.path);
        QVERIFY2(apiBible().server.requests.size() == 1, qPrintable(paths.join(" | ")));
        QCOMPARE(apiBible().server.requests.first().path, QByteArray("/v1/bibles?language=spa"));
        QCOMPARE(apiBible().server.requests.first().header("api-key"), QByteArray(kBibleKey));  // trimmed
        QCOMPARE(readSecret("apibible"), QString(kBibleKey));

        QStringList shown;
        for (int i = 0; i < w->apiBibleBox->count(); ++i) shown << w->apiBibleBox->itemText(i);
        QCOMPARE(shown, items);
        QCOMPARE(w->apiBibleBox->currentIndex(), current);
        QCOMPARE(w->settings.value("apibible_id").toString(), id);
        QCOMPARE(w->settings.value("apibible_name").toString(), name);
        if (reply.status == 200)
            QCOMPARE(w->status->text(), T("Biblias disponibles: ") + QString::number(items.size()));
        else
            QCOMPARE(w->status->text(), T("API.Bible: clave no válida o sin permiso para esa Biblia"));
        QVERIFY(!logText().contains(kBibleKey));
    }

    void bibleListWithoutKeyIsRefused() {
        DrivenWindow w;
        BoxAnswerer box(*w.window, QMessageBox::Ok);
        QTest::mouseClick(w->findBiblesButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(box.text, T("Escribe tu clave de API.Bible"), 30000);
        QVERIFY(w->findBiblesButton->isEnabled());
        QVERIFY(apiBible().server.requests.isEmpty());
    }

    void lateReply_data() {
        QTest::addColumn<int>("change");  // 0 layer deleted, 1 layer now a text, 2 nothing
        QTest::newRow("a reply for a deleted layer is dropped") << 0;
        QTest::newRow("a reply for a layer no longer a verse is dropped") << 1;
    }
    // What happened to the layer while the answer travelled decides: the
    // reply changes nothing and says nothing.
    void lateReply() {
        QFETCH(int, change);
        chooseApiBible(kBibleId);
        DrivenWindow w;
        w->scene()->layers = {solid(Qt::darkGreen)};
        w->refreshSceneList();
        w->bibleKeyEdit->setText(kBibleKey);
        typeQuick(w.window.get(), "Juan 3:16");
        QTRY_COMPARE_WITH_TIMEOUT(apiBible().server.heldRequests().size(), qsizetype(1), 20000);
        if (change == 0) {
            w->canvas->select(1);
            w->deleteLayer();
        } else {
            w->scene()->layers[1].kind = Layer::Text;
        }
        w->notify("marca");
        const auto before = w->scene()->layers;
        QSignalSpy done(bibleNetwork(w.window.get()), &QNetworkAccessManager::finished);
        apiBible().server.answer(apiBible().server.heldRequests().first(), FakeApiBible::passage("otro texto"));
        QVERIFY(done.wait(20000));
        QCOMPARE(w->scene()->layers.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) QCOMPARE(w->scene()->layers[i].text, before[i].text);
        QCOMPARE(w->status->text(), QString("marca"));
    }

    // Two lookups in flight on one layer: whatever order the replies come
    // in, the layer ends with the verse asked last, and the reply to the
    // earlier lookup never replaces it.
    void onlyTheLastLookupShows_data() {
        QTest::addColumn<bool>("earlierAnswersLast");
        QTest::newRow("the earlier lookup answers last") << true;
        QTest::newRow("the earlier lookup answers first") << false;
    }
    void onlyTheLastLookupShows() {
        QFETCH(bool, earlierAnswersLast);
        chooseApiBible(kBibleId);
        DrivenWindow w;
        w->bibleKeyEdit->setText(kBibleKey);
        typeQuick(w.window.get(), "Juan 3:16");
        typeQuick(w.window.get(), "Juan 3:17");
        QCOMPARE(w->scene()->layers.size(), size_t(w->defaultScene(0).layers.size() + 1));
        QTRY_COMPARE_WITH_TIMEOUT(apiBible().server.heldRequests().size(), qsizetype(2), 20000);
        const int earlier = apiBible().server.requests[0].path.contains("JHN.3.16") ? 0 : 1;
        const std::pair<int, const char*> earlierReply{earlier, "dieciseis"}, laterReply{1 - earlier, "diecisiete"};
        QSignalSpy done(bibleNetwork(w.window.get()), &QNetworkAccessManager::finished);
        for (const auto& [request, text] :
             earlierAnswersLast ? std::vector{laterReply, earlierReply} : std::vector{earlierReply, laterReply}) {
            apiBible().server.answer(request, FakeApiBible::passage(text));
            QVERIFY(done.wait(20000));
        }
        QCOMPARE(w->scene()->layers.back().text, QString("diecisiete"));
        QCOMPARE(w->scene()->layers.back().name, QString("Juan 3:17"));
    }

    // The colour dialog runs the event loop; a verse reply that rebuilds the
    // form meanwhile takes the colour button away. The chosen colour still
    // goes to the layer, and the form shows it.
    void colourChosenWhileAReplyRebuildsTheForm() {
        VerseWindow w;
        w->scene()->layers = {solid(Qt::darkGreen)};
        w->refreshSceneList();
        w->canvas->select(0);
        const auto colourButton = [&] {
            for (auto* b : w->propsForm->findChildren<QPushButton*>())
                if (b->text() == QString::fromUtf8("■")) return b;
            return static_cast<QPushButton*>(nullptr);
        };
        const QPointer<QPushButton> pick(colourButton());
        QVERIFY(pick);
        bool rebuilt = false;
        w->dialogs.color = [&](QWidget*, const QColor&, const QString&, bool) {
            // What a reply does while the dialog is open: the form is built
            // again from an event, and the old one goes in this loop.
            QTimer::singleShot(0, w.window.get(), [&] {
                w->propsBuilt = false;
                w->refreshProps();
            });
            for (QDeadlineTimer deadline(10000); pick && !deadline.hasExpired();)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            rebuilt = !pick;
            return QColor(Qt::red);
        };
        QTest::mouseClick(pick, Qt::LeftButton);
        QVERIFY(rebuilt);
        QCOMPARE(w->scene()->layers[0].fill, QColor(Qt::red));
        QVERIFY(colourButton());
        QVERIFY2(colourButton()->styleSheet().contains(QColor(Qt::red).name()),
                 qPrintable(colourButton()->styleSheet()));
    }

    void findByWords_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Spanish words, accents ignored") << "Spanish"
                                                        << "de tal manera amo"
                                                        << "Juan 3:16" << QString::fromUtf8("Juan 3:16 · RV1909");
        QTest::newRow("English captions search the KJV") << "English"
                                                         << "so loved the world"
                                                         << "John 3:16" << QString::fromUtf8("John 3:16 · KJV");
    }
    // The search field of the Bible group lists the verses with the words in
    // bold; a click puts the verse on the verse layer like a typed reference.
    void findByWords() {
        QFETCH(QString, target);
        QFETCH(QString, words);
        QFETCH(QString, reference);
        QFETCH(QString, shown);
        QSettings s("Brenmoor", "OrvessaStudio");
        s.setValue("translation_target", target);
        settle(s);
        VerseWindow w;
        for (int i = 0; i < w->tabs->count(); ++i)
            if (w->tabs->tabText(i) == T("Traducción IA y Biblia")) w->tabs->setCurrentIndex(i);
        typeInto(w->verseSearchEdit, words);
        QTRY_VERIFY_WITH_TIMEOUT(w->verseMatchList->count() > 0, 20000);
        QListWidgetItem* top = w->verseMatchList->item(0);
        QCOMPARE(top->data(Qt::UserRole).toString(), reference);
        QVERIFY(top->data(Qt::AccessibleTextRole).toString().startsWith(reference + QString::fromUtf8(" — ")));
        auto* label = qobject_cast<QLabel*>(w->verseMatchList->itemWidget(top));
        QVERIFY(label && label->text().contains("<b>"));
        QVERIFY(w->verseSearchLine->text().startsWith(T("Versículos encontrados: ")));

        const size_t before = w->scene()->layers.size();
        QVERIFY(clickMatch(w->verseMatchList, reference));
        QCOMPARE(w->scene()->layers.size(), before + 1);
        QCOMPARE(w->scene()->layers.back().reference, shown);
        QCOMPARE(w->canvas->selected, int(before));
    }

    // Words typed in the quick field are searched; the bar's sentence finds
    // John 3:16, a search without a match says so, at most 50 are listed.
    void quickFieldSearchesWords() {
        VerseWindow w;
        typeQuick(w.window.get(), QString::fromUtf8("de tal manera amó"));
        QTRY_VERIFY_WITH_TIMEOUT(w->quickMatchList->count() > 0, 20000);
        QVERIFY(w->quickMatchList->isVisible());
        QCOMPARE(w->quickMatchList->item(0)->data(Qt::UserRole).toString(), QString("Juan 3:16"));
        QCOMPARE(w->scene()->layers.size(), w->defaultScene(0).layers.size());  // nothing shown yet
        QVERIFY(clickMatch(w->quickMatchList, "Juan 3:16"));
        QCOMPARE(w->scene()->layers.back().reference, QString::fromUtf8("Juan 3:16 · RV1909"));

        typeQuick(w.window.get(), "dios");
        QTRY_COMPARE_WITH_TIMEOUT(w->quickMatchList->count(), 50, 20000);

        typeQuick(w.window.get(), "zzqx palabrasinexistentes");
        QTRY_COMPARE_WITH_TIMEOUT(w->quickSearchLine->text(), T("Ningún versículo contiene esas palabras."), 20000);
        QCOMPARE(w->quickMatchList->count(), 0);
        QCOMPARE(w->status->text(), T("Ningún versículo contiene esas palabras."));
    }

    // The references heard in the sermon: the last five, newest first,
    // repeated ones merged, as buttons beside the quick field and in the
    // Bible group; a click shows the verse in Preview, never on air.
    void heardReferencesOfferedInOneClick() {
        VerseWindow w;
        QCOMPARE(w->heardBars.size(), size_t(2));
        for (QWidget* bar : w->heardBars) QVERIFY(bar->isHidden());
        w->noteHeardText("tres personas vinieron");
        QVERIFY(heardButtons(w->heardBars[0]).isEmpty());

        w->noteHeardText(QString::fromUtf8("Como dice Juan capítulo tres, versículo dieciséis"));
        w->noteHeardText(QString::fromUtf8("y el salmo veintitrés"));
        w->noteHeardText(QString::fromUtf8("Romanos 8:28 y Génesis uno uno"));
        w->noteHeardText(QString::fromUtf8("Efesios capítulo dos versículo ocho"));
        w->noteHeardText(QString::fromUtf8("otra vez Juan tres dieciséis"));
        w->noteHeardText(QString::fromUtf8("Mateo capítulo cinco"));
        const QStringList expected{"Mateo 5", "Juan 3:16", "Efesios 2:8", QString::fromUtf8("Génesis 1:1"),
                                   "Romanos 8:28"};
        for (QWidget* bar : w->heardBars) {
            QTRY_COMPARE(texts(heardButtons(bar)), expected);
            QVERIFY(!bar->isHidden());
        }

        QPushButton* juan = heardButtons(w->heardBars[1])[1];
        QTest::mouseClick(juan, Qt::LeftButton);
        QCOMPARE(w->scene()->layers.back().reference, QString::fromUtf8("Juan 3:16 · RV1909"));
        QVERIFY(w->streamProgram.layers.empty() ||
                w->streamProgram.layers.back().reference != w->scene()->layers.back().reference);
    }

    // What the engine hears reaches the buttons: final texts only, not the
    // live partial text ("… ") nor a repeat the engine dropped.
    void heardTextFromTheEngineOffersItsReferences() {
        VerseWindow w;
        w->translation.heard(QString::fromUtf8("… Juan capítulo tres, versículo dieciséis"));
        w->translation.heard(QString::fromUtf8("(repetido, descartado) el salmo veintitrés"));
        QVERIFY(w->heardRefs.isEmpty());
        w->translation.heard(QString::fromUtf8("Como dice Juan capítulo tres, versículo dieciséis"));
        QCOMPARE(w->heardRefs.size(), 1);
        QCOMPARE(texts(heardButtons(w->heardBars[0])), QStringList{"Juan 3:16"});
    }
};

SORVANTA_TEST_MAIN(WindowVersesMoreTest, X11)
#include "tst_window_verses_more.moc"
