// Verses on screen: the quick reference field of "Escena y fuentes", the
// "Cita" row of a verse layer, the Bible group of "Traducción IA y Biblia"
// (Bible choice, API.Bible key and list, the search by words and the
// references heard in the sermon) and the two network replies that may
// replace a verse's built-in text.
//
// GUI thread only. Replies (API.Bible, the AI service) and search results
// arrive through the event loop with the window as their context, so none
// runs once the window is gone. A reply remembers the layer's index and the
// reference the lookup put there: it is applied to the layer at that index
// of the scene being edited when it arrives only while that layer is still a
// verse showing that reference, so a slow reply never replaces a verse the
// operator chose after it.
#include "window/StudioWindow.h"

#include "bible/Api.h"
#include "bible/ApiConfig.h"
#include "bible/Heard.h"
#include "bible/Lookup.h"
#include "bible/VerseSearch.h"
#include "keys/KeyStore.h"
#include "keys/KeyWorker.h"
#include "ui/Canvas.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

// Layer `index` of the scene edited now while it is still a verse showing
// `asked` (the reference its lookup put there), else null.
Layer* verseLayerAt(StudioWindow& w, int index, const QString& asked) {
    auto& layers = w.scene()->layers;
    if (index < 0 || index >= int(layers.size())) return nullptr;
    Layer& layer = layers[size_t(index)];
    return layer.kind == Layer::Verse && layer.reference == asked ? &layer : nullptr;
}

// The properties form shows the layer's new name, reference and text:
// rewritten in place when it is that layer's form, built again otherwise.
void showInForm(StudioWindow& w, const Layer& layer) {
    if (w.rewriteVerseForm(layer)) return;
    w.propsBuilt = false;
    w.refreshProps();
}

void applyApiBiblePassage(StudioWindow& w, int index, const QString& asked, const QString& refEs, const QString& text,
                          const QString& error) {
    Layer* layer = verseLayerAt(w, index, asked);
    if (!layer) return;
    if (!error.isEmpty()) {
        w.notify(bible::keptBuiltInMessage(error));
        return;
    }
    layer->text = text;
    layer->reference =
        bible::apiBibleReference(refEs, w.apiBibleBox->currentText(), w.apiBibleBox->currentIndex() >= 0);
    showInForm(w, *layer);
    w.notify(T("Versículo listo: ") + refEs);
}

void applyTranslation(StudioWindow& w, int index, const QString& asked, const QString& refEn, const QString& text,
                      const QString& error) {
    Layer* layer = verseLayerAt(w, index, asked);
    if (!layer) return;
    if (!error.isEmpty()) {
        w.notify(error);
        return;
    }
    layer->text = text;
    layer->reference = bible::translatedReference(refEn);
    showInForm(w, *layer);
    w.notify(T("Versículo listo: ") + refEn);
}

// `use` gets the typed key at once, or the kept one named `name` when the
// key worker has read it (dropped if the window is gone by then).
void withKey(StudioWindow& w, const QString& typed, const char* name, std::function<void(const QString&)> use) {
    if (!typed.isEmpty()) {
        use(typed);
        return;
    }
    KeyWorker::run(
        &w, [kept = QString::fromLatin1(name)] { return readSecret(kept); }, std::move(use));
}

void askApiBibleWith(StudioWindow& w, int index, const bible::LocalVerse& verse, const QString& key) {
    const QString id = w.settings.value("apibible_id").toString();
    if (key.isEmpty() || id.isEmpty()) {
        w.notify(T("Versículo mostrado con RV1909: configura la clave y la Biblia de API.Bible en la pestaña "
                   "Traducción IA y Biblia."));
        return;
    }
    w.notify(T("Consultando API.Bible..."));
    w.bibleApi->passage(
        key, id, verse.ref,
        [&w, index, asked = verse.reference, refEs = verse.spanishRef](const QString& text, const QString& error) {
            applyApiBiblePassage(w, index, asked, refEs, text, error);
        });
}

void askTranslationWith(StudioWindow& w, int index, const bible::LocalVerse& verse, const QString& language,
                        const QString& key) {
    if (key.isEmpty()) {
        w.notify(T("Versículo en español; para traducirlo a otro idioma añade la API key de OpenAI."));
        return;
    }
    w.notify(T("Traduciendo versículo..."));
    bible::translateVerse(
        &w, key, verse.text, language,
        [&w, index, asked = verse.reference, refEn = verse.englishRef](const QString& text, const QString& error) {
            applyTranslation(w, index, asked, refEn, text, error);
        });
}

void askApiBible(StudioWindow& w, int index, const bible::LocalVerse& verse) {
    withKey(w, w.bibleKeyEdit->text(), "apibible",
            [&w, index, verse](const QString& key) { askApiBibleWith(w, index, verse, key); });
}

void askTranslation(StudioWindow& w, int index, const bible::LocalVerse& verse, const QString& language) {
    withKey(w, w.keyEdit ? w.keyEdit->text() : QString(), "openai",
            [&w, index, verse, language](const QString& key) { askTranslationWith(w, index, verse, language, key); });
}

// Text the quick field looks up as a reference rather than searches: what
// the parser reads, and anything holding a digit (a mistyped reference gets
// the parser's message, not an empty search).
bool looksLikeReference(const QString& text) {
    const bible::Ref ref = bible::parse(text);
    if (ref.book >= 0 && ref.chapter > 0) return true;
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Layer `index` (a verse layer of the scene edited now) shows `verse`, read
// in `lang`; the translation or the API.Bible text follows when `lang` asks.
void showVerse(StudioWindow& w, int index, const bible::LocalVerse& verse, const QString& lang) {
    Layer& layer = w.scene()->layers[size_t(index)];
    layer.reference = verse.reference;
    layer.text = verse.text;
    layer.name = verse.name;
    w.refreshLayerList();
    showInForm(w, layer);

    const QString translation = bible::translationLanguage(lang);
    if (comparesEqual(lang, "api"))
        askApiBible(w, index, verse);
    else if (!translation.isEmpty())
        askTranslation(w, index, verse, translation);
    else
        w.notify(T("Versículo listo: ") + verse.name);
}

// One row per match: the plain line as the item's text for screen readers
// and tests, shown as rich text with the matched words in bold.
void fillMatches(QListWidget* list, QLabel* line, const QList<bible::VerseMatch>& matches) {
    list->clear();
    for (const bible::VerseMatch& match : matches) {
        const bible::MatchLine shown = match.line();
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, match.reference);
        item->setData(Qt::AccessibleTextRole, shown.text);
        item->setToolTip(match.text);
        auto* label = new QLabel(shown.html());
        label->setTextFormat(Qt::RichText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setContentsMargins(4, 2, 4, 2);
        item->setSizeHint(label->sizeHint());
        list->addItem(item);
        list->setItemWidget(item, label);
    }
    list->setVisible(!matches.isEmpty());
    line->setText(matches.isEmpty() ? T("Ningún versículo contiene esas palabras.")
                                    : T("Versículos encontrados: ") + QString::number(matches.size()));
}

QListWidget* matchList(StudioWindow& w) {
    auto* list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->hide();
    QObject::connect(list, &QListWidget::itemClicked, &w, [&w](QListWidgetItem* item) {
        const QString reference = item->data(Qt::UserRole).toString();
        w.guarded([&] { w.showReference(reference); });
    });
    return list;
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later: this can run inside a click of one of these buttons.
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
}

void fillHeardBar(StudioWindow& w, QWidget* bar) {
    QLayout* row = bar->layout();
    clearLayout(row);
    row->addWidget(new QLabel(T("Oídas en la prédica:")));
    const QString lang = bible::builtInLanguage(w.verseLanguage());
    for (const bible::Ref& ref : w.heardRefs) {
        auto* b = StudioWindow::button(bible::formatRef(ref, lang));
        const QString typed = bible::formatRef(ref, QStringLiteral("es"));
        w.action(b, [&w, typed] { w.showReference(typed); });
        row->addWidget(b);
    }
    static_cast<QHBoxLayout*>(row)->addStretch();
    // Never shown before it has a parent: it would open as a window of its own.
    const bool shown = !w.heardRefs.isEmpty();
    if (bar->parentWidget() || !shown) bar->setVisible(shown);
}

}  // namespace

bible::Api* StudioWindow::newBibleApi(QObject* parent) {
    return new bible::Api(parent);
}

QString StudioWindow::translationTarget() const {
    const QString typed = targetBox ? targetBox->currentText().trimmed() : QString();
    return typed.isEmpty() ? settings.value("translation_target", "English").toString() : typed;
}

QString StudioWindow::verseLanguage() {
    return bible::verseLanguage(settings.value("bible_choice", "auto").toString(), translationTarget());
}

void StudioWindow::lookupVerse(int index, const QString& text) {
    if (index < 0 || index >= int(scene()->layers.size())) return;
    const QString lang = verseLanguage();
    showVerse(*this, index, bible::localVerse(text, lang), lang);  // throws; the layer stays as it was
}

void StudioWindow::quickReference() {
    const QString text = quickRefEdit->text();
    if (text.trimmed().isEmpty()) return;
    if (!looksLikeReference(text)) {
        searchVerseWords(text, quickMatchList, quickSearchLine);
        return;
    }
    quickMatchList->parentWidget()->hide();
    showReference(text);
}

void StudioWindow::showReference(const QString& text) {
    // Looked up before a verse layer is added for it: a refused reference
    // throws here and leaves the scene as it was.
    const QString lang = verseLanguage();
    const bible::LocalVerse verse = bible::localVerse(text, lang);
    const auto& layers = scene()->layers;
    int index = int(layers.size()) - 1;
    while (index >= 0 && layers[size_t(index)].kind != Layer::Verse) --index;
    if (index < 0) {
        Layer layer;
        layer.kind = Layer::Verse;
        layer.size = 48;
        layer.rect = QRectF(0.08, 0.62, 0.84, 0.30);
        addLayer(std::move(layer));
        index = int(scene()->layers.size()) - 1;
    }
    canvas->select(index);
    showVerse(*this, index, verse, lang);
}

void StudioWindow::propertiesReference(const QString& text) {
    lookupVerse(canvas->selected, text);
}

void StudioWindow::findBibles() {
    const QString typed = bibleKeyEdit->text().trimmed();
    findBiblesButton->setEnabled(false);  // until the key worker answers
    notify(T("Consultando API.Bible..."));
    KeyWorker::run(
        this,
        [typed] {
            const QString key = typed.isEmpty() ? readSecret("apibible") : typed;
            if (!key.isEmpty()) storeSecret("apibible", key);  // a key kept only in the field still works this session
            return key;
        },
        [this](const QString& key) {
            findBiblesButton->setEnabled(true);
            guarded([&] { askBibles(key); });
        });
}

void StudioWindow::askBibles(const QString& key) {
    if (key.isEmpty()) throw std::runtime_error("Escribe tu clave de API.Bible");
    bibleApi->bibles(key, "spa", [this](const QList<std::pair<QString, QString>>& found, const QString& error) {
        if (!error.isEmpty()) {
            notify(error);
            return;
        }
        // Each item made current is stored by the box's handler; clearing stores nothing.
        apiBibleBox->clear();
        for (const auto& [id, label] : found) apiBibleBox->addItem(label, id);
        const int preferred = bible::preferredBible(found);
        if (preferred >= 0) apiBibleBox->setCurrentIndex(preferred);
        notify(T("Biblias disponibles: ") + QString::number(found.size()));
    });
}

void StudioWindow::searchVerseWords(const QString& words, QListWidget* list, QLabel* line) {
    int& serial = list == quickMatchList ? quickSearchSerial : verseSearchSerial;
    const int mine = ++serial;
    list->parentWidget()->show();
    if (words.trimmed().isEmpty()) {
        list->clear();
        list->hide();
        line->clear();
        return;
    }
    const QString lang = bible::builtInLanguage(verseLanguage());
    bible::searchVerses(this, lang, words, [this, list, line, mine, &serial](const QList<bible::VerseMatch>& found) {
        if (mine != serial) return;  // the operator typed on
        fillMatches(list, line, found);
        if (found.isEmpty() && list == quickMatchList) notify(line->text());
    });
}

void StudioWindow::noteHeardText(const QString& text) {
    const QList<bible::Ref> found = bible::heardReferences(text);
    if (found.isEmpty()) return;
    heardRefs = bible::mergeHeard(heardRefs, found);
    refreshHeardBars();
}

void StudioWindow::refreshHeardBars() {
    for (QWidget* bar : heardBars) fillHeardBar(*this, bar);
}

QWidget* StudioWindow::buildHeardBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    heardBars.push_back(bar);
    fillHeardBar(*this, bar);
    return bar;
}

QWidget* StudioWindow::buildQuickMatches() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    quickSearchLine = new QLabel;
    quickMatchList = matchList(*this);
    quickMatchList->setMaximumHeight(120);
    column->addWidget(quickSearchLine);
    column->addWidget(quickMatchList);
    box->hide();
    return box;
}

QComboBox* StudioWindow::buildQuickBible() {
    quickBibleBox = new QComboBox;
    quickBibleBox->setToolTip(T("Biblia que responde a la cita"));
    // One width whatever it offers, so that the button beside it never moves;
    // a long API.Bible label is cut.
    quickBibleBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    quickBibleBox->setMinimumContentsLength(1);
    quickBibleBox->addItem(T("traducción automática"));
    quickBibleBox->setFixedWidth(quickBibleBox->sizeHint().width() +
                                 quickBibleBox->fontMetrics().horizontalAdvance(T("traducción automática")));
    quickBibleBox->clear();
    // Only the operator's own choice is stored; refilling the box stores nothing.
    connect(quickBibleBox, &QComboBox::activated, this, [this](int i) { chooseQuickBible(i); });
    return quickBibleBox;
}

// Filled once the Bible group exists, and again whenever the Bible choice,
// the API.Bible Bible or the translation language changes.
void StudioWindow::refreshQuickBible() {
    if (!quickBibleBox || !bibleBox || !apiBibleBox) return;
    const QSignalBlocker blocker(quickBibleBox);
    quickBibleBox->clear();
    quickBibleBox->addItem("RV1909", "es");
    quickBibleBox->addItem("KJV", "en");
    const QString lang = verseLanguage();
    if (!settings.value("apibible_id").toString().isEmpty() || comparesEqual(lang, "api"))
        quickBibleBox->addItem(bible::apiBibleLabel(apiBibleBox->currentText(), apiBibleBox->currentIndex() >= 0),
                               "api");
    const bool translated = !bible::translationLanguage(bible::verseLanguage("auto", translationTarget())).isEmpty();
    if (translated) quickBibleBox->addItem(T("traducción automática"), "auto");
    const int answering = quickBibleBox->findData(bible::translationLanguage(lang).isEmpty() ? lang : "auto");
    quickBibleBox->setCurrentIndex(std::max(0, answering));
}

void StudioWindow::chooseQuickBible(int index) {
    const QString choice = quickBibleBox->itemData(index).toString();
    if (choice.isEmpty()) return;
    settings.setValue("bible_choice", choice);
    bibleBox->setCurrentIndex(bible::bibleChoiceIndex(choice));  // its handler stores the same choice
    refreshQuickBible();
    refreshHeardBars();
}

QWidget* StudioWindow::buildBibleGroup() {
    auto* group = new QGroupBox(T("Biblia para versículos"));
    auto* grid = new QGridLayout(group);
    bibleBox = new QComboBox;
    for (const char* entry :
         {"Automática según idioma de subtítulos", "Español · Reina-Valera 1909 (incluida)",
          "Inglés · King James Version (incluida)", "API.Bible (p. ej. Reina-Valera 1960, con tu clave)"})
        bibleBox->addItem(T(entry));
    bibleKeyEdit = new QLineEdit;
    bibleKeyEdit->setEchoMode(QLineEdit::Password);
    bibleKeyEdit->setPlaceholderText(T("Clave de API.Bible") + " (" + bible::apiBibleDomain() + ")" +
                                     T(" · se guarda en el almacén seguro"));
    findBiblesButton = button(T("Buscar Biblias en español"));
    apiBibleBox = new QComboBox;
    apiBibleBox->setMinimumWidth(260);
    auto* note = new QLabel(T("Las Biblias con derechos (RVR1960, NVI, etc.) se consultan en línea con tu propia "
                              "licencia de API.Bible; la app no guarda su texto."));
    note->setWordWrap(true);
    grid->addWidget(new QLabel(T("Usar")), 0, 0);
    grid->addWidget(bibleBox, 0, 1, 1, 2);
    grid->addWidget(bibleKeyEdit, 1, 0, 1, 2);
    grid->addWidget(findBiblesButton, 1, 2);
    grid->addWidget(new QLabel(T("Biblia de API.Bible")), 2, 0);
    grid->addWidget(apiBibleBox, 2, 1, 1, 2);
    grid->addWidget(note, 3, 0, 1, 3);

    verseSearchEdit = new QLineEdit;
    verseSearchEdit->setPlaceholderText(T("Palabras del versículo, p. ej. de tal manera amó"));
    verseSearchEdit->setClearButtonEnabled(true);
    verseSearchLine = new QLabel;
    verseMatchList = matchList(*this);
    verseMatchList->setMinimumHeight(140);
    grid->addWidget(new QLabel(T("Buscar por palabras")), 4, 0);
    grid->addWidget(verseSearchEdit, 4, 1, 1, 2);
    grid->addWidget(verseSearchLine, 5, 0, 1, 3);
    grid->addWidget(verseMatchList, 6, 0, 1, 3);
    grid->addWidget(buildHeardBar(), 7, 0, 1, 3);

    // The saved state first, the handlers after: start-up writes no setting.
    bibleBox->setCurrentIndex(bible::bibleChoiceIndex(settings.value("bible_choice", "auto").toString()));
    const QString id = settings.value("apibible_id").toString();
    if (!id.isEmpty()) {
        const QString name = settings.value("apibible_name").toString();
        apiBibleBox->addItem(name.isEmpty() ? id : name, id);
    }
    bibleKeyEdit->setText(readSecretFile("apibible"));

    connect(bibleBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        settings.setValue("bible_choice", bible::bibleChoiceAt(i));
        refreshQuickBible();
    });
    connect(apiBibleBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0) return;
        settings.setValue("apibible_id", apiBibleBox->itemData(i).toString());
        settings.setValue("apibible_name", apiBibleBox->itemText(i));
        refreshQuickBible();
    });
    if (targetBox) connect(targetBox, &QComboBox::currentTextChanged, this, [this] { refreshQuickBible(); });
    refreshQuickBible();
    action(findBiblesButton, [this] { findBibles(); });
    connect(verseSearchEdit, &QLineEdit::textEdited, this,
            [this](const QString& words) { searchVerseWords(words, verseMatchList, verseSearchLine); });
    connect(verseSearchEdit, &QLineEdit::returnPressed, this,
            [this] { searchVerseWords(verseSearchEdit->text(), verseMatchList, verseSearchLine); });
    return group;
}
