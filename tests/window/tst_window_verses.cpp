// Verses on screen, driven through the real window: the quick reference
// field (typing and Enter), the "Cita" row of a verse layer, the Bible group
// of the translation page (choice, key, list, search by words) and the
// references heard in the sermon. API.Bible and the AI service are loopback
// servers of the test (tests/bible/FakeApiBible.h, tests/ai/FakeAiService.h)
// answering with their real reply shapes; a held reply lets a test look at
// the layer between the built-in text and the answer.
#include "../bible/FakeApiBible.h"
#include "WindowFixture.h"
#include "ai/ServiceConfig.h"
#include "bible/Api.h"
#include "bible/ApiConfig.h"
#include "keys/KeyStore.h"
#include "support/TestMain.h"
#include "ui/Canvas.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QJsonObject>
#include <QKeyEvent>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>

Q_DECLARE_METATYPE(FakeReply)

using sorvanta_test::BoxAnswerer;
using sorvanta_test::DrivenWindow;

namespace {

const char* const kBibleKey = "apib-k3y-0f-the-operator";
const char* const kOpenAiKey = "sk-openai-k3y-0f-the-operator";
const char* const kBibleId = "592420522e16049f-01";
const QString kRv1909 = QString::fromUtf8("Porque de tal manera amó Dios al mundo");
const QString kKjv = QStringLiteral("For God so loved the world");

// A window on screen (clicks need laid-out widgets) with its timer stopped.
struct VerseWindow : DrivenWindow {
    VerseWindow() {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the studio window was not exposed");
    }
};

// Types `text` key by key, accented letters included (QTest::keyClicks
// knows ASCII only).
void typeInto(QWidget* field, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
    }
}

// Types `text` into the quick reference field and presses Enter.
void typeQuick(StudioWindow* w, const QString& text) {
    w->quickRefEdit->clear();
    typeInto(w->quickRefEdit, text);
    QTest::keyClick(w->quickRefEdit, Qt::Key_Return);
}

Layer verseLayer(const QString& name) {
    Layer layer;
    layer.kind = Layer::Verse;
    layer.name = name;
    layer.text = "antes";
    layer.rect = {0.1, 0.1, 0.8, 0.3};
    return layer;
}

Layer solid(QColor colour) {
    Layer layer;
    layer.kind = Layer::Color;
    layer.name = "fondo";
    layer.fill = colour;
    return layer;
}

void writeSecretsFile(const QJsonObject& object) {
    QSaveFile file(secretsFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QVERIFY(file.commit());
}

QByteArray logText() {
    QFile file(StudioWindow::logPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Light pixels inside the verse rectangle of the Preview: the verse's
// white letters over a dark green background.
int lightPixels(const QImage& preview, const QRectF& rect) {
    int count = 0;
    const int x0 = int(rect.x() * preview.width()), x1 = int(rect.right() * preview.width());
    const int y0 = int(rect.y() * preview.height()), y1 = int(rect.bottom() * preview.height());
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2)
            if (qGray(preview.pixel(x, y)) > 200) ++count;
    return count;
}

// Waits until the client's network manager reported one more finished reply:
// its handlers have run by the time the wait returns.
QNetworkAccessManager* bibleNetwork(StudioWindow* w) {
    return w->bibleApi->findChild<QNetworkAccessManager*>();
}

QList<QPushButton*> heardButtons(QWidget* bar) {
    QList<QPushButton*> buttons;
    for (auto* b : bar->findChildren<QPushButton*>())
        if (b->isVisibleTo(bar)) buttons << b;
    return buttons;
}

QStringList texts(const QList<QPushButton*>& buttons) {
    QStringList out;
    for (auto* b : buttons) out << b->text();
    return out;
}

// Clicks the row of `list` whose reference is `reference`.
bool clickMatch(QListWidget* list, const QString& reference) {
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(Qt::UserRole).toString() != reference) continue;
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        return true;
    }
    return false;
}

}  // namespace

class WindowVersesTest : public QObject {
    Q_OBJECT
    // New servers for every case: a request still travelling from an
    // earlier case's window reaches that case's servers, never these.
    std::unique_ptr<FakeApiBible> apiBibleOwner;
    std::unique_ptr<FakeAiService> aiOwner;
    FakeApiBible& apiBible() { return *apiBibleOwner; }
    FakeAiService& ai() { return *aiOwner; }

    void settle(QSettings& s) { s.sync(); }
    // The API.Bible choice with Bible `id`, as the next window reads it.
    void chooseApiBible(const QString& id) {
        QSettings s("Brenmoor", "OrvessaStudio");
        s.setValue("bible_choice", "api");
        s.setValue("apibible_id", id);
        settle(s);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        orvessa_i18n::language() = "es";
        // A Spanish service unless a case says otherwise.
        QSettings fresh("Brenmoor", "OrvessaStudio");
        fresh.clear();
        fresh.setValue("translation_target", "Spanish");
        fresh.sync();
        QFile::remove(secretsFilePath());
        // No key from an earlier case may answer for the operator.
        QVERIFY(storeSecret("apibible", ""));
        QVERIFY(storeSecret("openai", ""));
        apiBibleOwner = std::make_unique<FakeApiBible>();
        aiOwner = std::make_unique<FakeAiService>();
        bible::setApiBibleBase(apiBible().base());
        setAiServiceOrigin(ai().origin());
        apiBible().server.handler = [](const FakeRequest&) { return FakeReply::held(); };
        ai().handler = [](const FakeRequest&) { return FakeReply::held(); };
    }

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

SORVANTA_TEST_MAIN(WindowVersesTest, X11)
#include "tst_window_verses.moc"
