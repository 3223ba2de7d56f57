// The "Traducción IA y Biblia" page: the translation controls, the engine's
// callbacks, the caption state the compositor draws into every subtitle
// layer, the caption lag readout and the transcript beside a recording.
// GUI thread: the engine calls back on it, the tick reads what is set here.
#include "window/StudioWindow.h"

#include "ai/KeyTest.h"
#include "ai/ServiceConfig.h"
#include "ai/VoiceAudio.h"
#include "base/BoundedBody.h"
#include "base/cutText.h"
#include "base/maskedMediaUrl.h"
#include "keys/KeyStore.h"
#include "keys/KeyWorker.h"
#include "media/AudioCapture.h"
#include "scene/drawLayer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QScrollArea>
#include <QShortcut>

#include <algorithm>
#include <stdexcept>

namespace {

// Limit handed to cutTextTail for the label alone; showHeard writes the whole text to the log and
// to heardCues.
constexpr int kHeardShown = 300;
// A service message longer than this is cut on the status line and in the log.
constexpr qsizetype kLongestMessage = 500;
// Object name that ties sendKeyTest to stopKeyTests: a test's network manager is found again by
// this name, so both must use the same one.
const char* const kKeyTestName = "keyTest";

// Suggestions only, since targetBox is editable and accepts other names. They are not passed
// through T because the chosen text goes to translation.start as it stands, and chooseDirection
// sets "Spanish" and "English" in the same spelling.
const char* const kLanguages[] = {
    "English",  "Spanish", "Portuguese", "French", "German",  "Italian",    "Korean",         "Chinese (Mandarin)",
    "Japanese", "Russian", "Arabic",     "Hindi",  "Tagalog", "Vietnamese", "Haitian Creole", "Swahili"};

// A service's message as it may be shown and logged: never the key, never
// longer than a status line can hold.
QString safeMessage(QString message, const QString& key) {
    // The key is removed before the cut. In the other order, a key lying across the 500th
    // character would be cut in two and its first part would no longer match. A message of 501
    // characters ends up as 500 plus the ellipsis.
    message = withoutSecrets(message, {key});
    if (message.size() > kLongestMessage) message = message.left(kLongestMessage) + u'…';
    return message;
}

// A language code fit for a file name ("es", "en", "pt-BR"); anything else is "orig".
QString transcriptLanguage(const QString& code) {
    // Two or three letters, then at most one hyphenated part of two to eight letters or digits.
    // "pt-BR" passes; "english" (seven letters) and an empty code do not, so they become "orig".
    // Slashes and dots cannot get through, which keeps the code from changing the path built in
    // openTranscript.
    static const QRegularExpression plain("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})?$");
    return plain.match(code).hasMatch() ? code : QStringLiteral("orig");
}

}  // namespace

// The stored number is the row of separatorBox: 0 joins phrases with a space, 1 puts each on its
// own line, 2 leaves a blank line between them. With nothing stored it is 1, the same default the
// box uses, so the two agree on a first run.
QString StudioWindow::captionSeparator() const {
    const int index = settings.value("caption_separator", 1).toInt();
    if (index == 1) return "\n";
    if (index == 2) return "\n\n";
    return " ";
}

// Widgets are created and filled from the settings first, and their change signals are connected
// only near the end, so restoring a value does not write it back. State that those handlers would
// have set, such as translation.liveDisabled, therefore has to be set by hand once.
QWidget* StudioWindow::buildTranslationTab() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    translationGrid = grid;

    keyEdit = new QLineEdit;
    keyEdit->setEchoMode(QLineEdit::Password);
    keyEdit->setPlaceholderText(T("API key de OpenAI · se lee del almacén seguro al iniciar traducción"));
    storeKeyBox = new QCheckBox(T("Guardar en almacén seguro de este equipo"));
    targetBox = new QComboBox;
    targetBox->setEditable(true);
    for (const char* name : kLanguages) targetBox->addItem(name);
    targetBox->setCurrentText(settings.value("translation_target", "English").toString());
    targetBox->lineEdit()->setPlaceholderText(T("Escribe cualquier idioma..."));
    targetBox->setToolTip(T("Idioma de la traducción"));
    showCaptionsBox = new QCheckBox(T("Mostrar subtítulos"));
    showCaptionsBox->setChecked(true);
    voiceBox = new QCheckBox(T("Voz sintética en transmisión/grabación"));
    startButton = button(T("Iniciar traducción"));
    // Engine and service texts are shown as they are, never as markup.
    aiStatusLabel = new QLabel(T("IA pausada · frases de 1,5 a 5 s + tiempo de API"));
    aiStatusLabel->setWordWrap(true);
    aiStatusLabel->setTextFormat(Qt::PlainText);
    captionLagLabel = new QLabel;
    captionLagLabel->setTextFormat(Qt::PlainText);
    spanishScreensButton = new QPushButton(T("Predica en INGLÉS → pantallas en español"));
    englishScreensButton = new QPushButton(T("Predica en ESPAÑOL → pantallas en inglés"));
    heardLabel = new QLabel(T("Escuchado (texto original que reconoce la IA): "));
    heardLabel->setWordWrap(true);
    heardLabel->setTextFormat(Qt::PlainText);
    heardLabel->setMinimumHeight(48);
    heardLabel->setStyleSheet(
        "color:#e6eef8;background:#16202e;border:1px solid #2a3a50;border-radius:6px;padding:6px;");
    clearCaptionsButton = button(T("Limpiar pantalla de subtítulos"));
    liveModeBox = new QCheckBox(T("Modo en vivo (texto mientras se habla)"));
    liveModeBox->setChecked(settings.value("live_mode", true).toBool());
    separatorBox = new QComboBox;
    separatorBox->addItems({T("Frases seguidas"), T("Cada frase en su renglón"), T("Renglón en blanco entre frases")});
    // The clamp keeps a stored number outside the three rows from leaving the box with no row
    // selected.
    separatorBox->setCurrentIndex(std::clamp(settings.value("caption_separator", 1).toInt(), 0, 2));
    separatorBox->setToolTip(T("Cómo se separan las frases en pantalla (cada pausa es una frase)"));
    testKeyButton = button(T("Probar API key ahora"));
    auto* consent = new QLabel(T("Al iniciar aceptas enviar la entrada seleccionada a OpenAI. Tiene costo de API.\nLa "
                                 "voz es sintética; no se reproduce en altavoces. Música y ruido afectan la calidad."));
    consent->setWordWrap(true);

    grid->addWidget(keyEdit, 0, 0, 1, 4);
    grid->addWidget(storeKeyBox, 1, 0, 1, 4);
    grid->addWidget(new QLabel(T("Idioma de la traducción")), 2, 0);
    grid->addWidget(targetBox, 2, 1);
    grid->addWidget(showCaptionsBox, 2, 2);
    grid->addWidget(voiceBox, 2, 3);
    grid->addWidget(startButton, 3, 0);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(aiStatusLabel, 1);
    statusRow->addWidget(captionLagLabel);
    grid->addLayout(statusRow, 3, 1, 1, 3);
    grid->addWidget(spanishScreensButton, 4, 0, 1, 2);
    grid->addWidget(englishScreensButton, 4, 2, 1, 2);
    grid->addWidget(heardLabel, 5, 0, 1, 4);
    grid->addWidget(testKeyButton, 6, 0);
    grid->addWidget(clearCaptionsButton, 6, 1);
    grid->addWidget(liveModeBox, 6, 2);
    grid->addWidget(separatorBox, 6, 3);
    grid->addWidget(consent, 7, 0, 1, 4);
    grid->addWidget(buildBibleGroup(), 8, 0, 1, 4);
    grid->addWidget(buildPhoneGroup(), 9, 0, 1, 4);
    grid->setRowStretch(10, 1);

    // The engine flag is the opposite of the box. The toggled handler below keeps it up to date,
    // but it was not yet connected when the box was set from the settings.
    translation.liveDisabled = !liveModeBox->isChecked();
    // A key found here fills the field and ticks the box, so the next start goes through the
    // storing path of startOrPause rather than starting straight away.
    if (const QString stored = readSecretFile("openai"); !stored.isEmpty()) {
        keyEdit->setText(stored);
        storeKeyBox->setChecked(true);
    }
    installTranslationCallbacks();
    // A kept key shows as "guardada", as the stream keys do, once the store answers.
    KeyWorker::run(
        this, [] { return secretStored("openai"); },
        [this](bool stored) {
            // Only the placeholder changes. The field stays empty, and that is what tells
            // startOrPause, restartTranslation and testKey to read the kept key.
            if (stored) keyEdit->setPlaceholderText(T("guardada"));
        });

    // Runs on each keystroke as well as on a choice from the list, so an empty text can be saved
    // too; beginTranslation replaces an empty target with English.
    connect(targetBox, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { settings.setValue("translation_target", text.trimmed()); });
    connect(liveModeBox, &QCheckBox::toggled, this, [this](bool on) {
        settings.setValue("live_mode", on);
        translation.liveDisabled = !on;
    });
    connect(separatorBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        settings.setValue("caption_separator", index);
        // Paused captions are off the screen; a new separator does not bring them back.
        if (!captionText.isEmpty()) captionText = captionLines.join(captionSeparator());
    });
    action(clearCaptionsButton, [this] { clearCaptions(); });
    action(startButton, [this] { startOrPause(); });
    action(testKeyButton, [this] { testKey(); });
    // Direction changes report their own failures and never throw.
    connect(spanishScreensButton, &QPushButton::clicked, this, [this] { chooseDirection("Spanish"); });
    connect(englishScreensButton, &QPushButton::clicked, this, [this] { chooseDirection("English"); });
    // F1 and F2 do the same as the two direction buttons. They belong to the window, not to this
    // page, so they work while another page is in front.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, this, [this] { chooseDirection("Spanish"); });
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    f2->setContext(Qt::WindowShortcut);
    connect(f2, &QShortcut::activated, this, [this] { chooseDirection("English"); });

    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// Connects the engine to the window. A caption passes through here into two places: addCaption
// makes it the text to be drawn, and `released` holds it until captionsComposed learns that a
// frame has been composed and can time it.
void StudioWindow::installTranslationCallbacks() {
    translation.statusChanged = [this](QString text) { translationStatus(text); };
    // Expected just before the caption it belongs to: the value waits here until the next caption
    // takes it.
    translation.captionPhraseEnd = [this](qint64 ended) { releasedPhraseEnd = ended; };
    translation.caption = [this](QString text) {
        released.push_back({text.trimmed(), releasedPhraseEnd});
        // Used once. Without the reset, a later caption that came with no phrase end would take
        // over this one and report a lag that is too long.
        releasedPhraseEnd = 0;
        addCaption(text);
        phoneCaption(text);
    };
    translation.heard = [this](QString text) { showHeard(text); };
    translation.voiceAudio = [this](QByteArray bytes) { takeVoice(bytes); };
}

void StudioWindow::translationStatus(const QString& text) {
    aiStatusLabel->setText(text);
    logLine("IA: " + text);
    status->setText("IA: " + text);
    statusExpiry.start(statusTimeoutMs);
    // While the engine runs, a status is only a message. Once it is not running, any status also
    // resets the page, which covers the engine stopping by itself without a click on the button.
    if (translation.running) return;
    startButton->setText(T("Iniciar traducción"));
    clearCaptions();
    voice.clear();
}

void StudioWindow::showHeard(const QString& text) {
    heardLabel->setText(T("Escuchado: ") + cutTextTail(text, kHeardShown));
    // A text starting with "… " only updates the label. It returns before the log, the transcript,
    // noteHeardText and phoneHeard, so unfinished text does not pile up there.
    if (text.startsWith(QStringLiteral("… "))) return;
    logLine("IA escuchó: " + text);
    // A repeated transcript the engine dropped is not heard twice.
    if (text.startsWith(QStringLiteral("(repetido, descartado) "))) return;
    // The cue file is open only between openTranscript and closeTranscript; without a recording
    // this step is skipped and the rest still runs.
    if (heardCues.isOpen()) heardCues.show(transcriptTime(monotonicClock()), text);
    noteHeardText(text);
    phoneHeard(text);
}

void StudioWindow::takeVoice(const QByteArray& bytes) {
    const std::vector<float> samples = programAudioFromVoice(bytes);
    voice.assign(samples.begin(), samples.end());
}

// Both have to go: addCaption builds the new text from captionLines, so clearing captionText alone
// would let the old phrases return with the next caption. The empty captionText also makes
// captionsComposed end the current cue.
void StudioWindow::clearCaptions() {
    captionLines.clear();
    captionText.clear();
}

// Pauses at once when running. Otherwise it starts in one of two ways: immediately with a typed
// key that is not to be kept, or after the key worker has stored the typed key or read the kept
// one.
void StudioWindow::startOrPause() {
    if (translation.running) {
        translation.stop();
        startButton->setText(T("Iniciar traducción"));
        voice.clear();
        captionText.clear();
        return;
    }
    if (!capture || !capture->ok) throw std::runtime_error("Conecta una entrada de voz antes de iniciar IA");
    // The text and the box are read here and copied into the job, because widgets may be used only
    // on the GUI thread.
    const QString typed = keyEdit->text();
    // An empty field means "use the kept key", never "forget it".
    const bool store = storeKeyBox->isChecked() && !typed.isEmpty();
    if (!store && !typed.isEmpty()) {
        beginTranslation();
        return;
    }
    // The store is asked on its worker; Start waits for it, and says so.
    startButton->setEnabled(false);
    startButton->setText(T("Leyendo clave…"));
    KeyWorker::run(
        this,
        [typed, store] {
            // `refused` is true only when storing was asked for and failed; the start is then
            // given up, even though the typed key itself is at hand.
            const bool refused = store && !storeSecret("openai", typed);
            return std::pair(refused, typed.isEmpty() ? readSecret("openai") : typed);
        },
        [this](const std::pair<bool, QString>& answer) {
            startButton->setEnabled(true);
            startButton->setText(T("Iniciar traducción"));
            if (answer.first) {
                reportFailure("No se pudo guardar API en almacén seguro");
                return;
            }
            // The field may have been filled while the worker was busy, and that text wins.
            // beginTranslation takes the key from the field, so the kept key has to be put there
            // first.
            if (keyEdit->text().isEmpty()) keyEdit->setText(answer.second);
            // The click that began this has long returned, so what beginTranslation throws has to
            // be caught here.
            guarded([this] { beginTranslation(); });
        });
}

void StudioWindow::beginTranslation() {
    // Checked again, with the capture below, because time may have passed since startOrPause
    // looked: the engine may have been started or the input lost while the key was being read.
    if (translation.running) return;
    if (!capture || !capture->ok) throw std::runtime_error("Conecta una entrada de voz antes de iniciar IA");
    // Whitespace inside (a pasted line feed) is folded so the name stays one line.
    QString target = targetBox->currentText().simplified();
    if (target.isEmpty()) target = "English";
    translation.start(keyEdit->text(), target, voiceBox->isChecked(), sourceLanguage);
    // Reached only if start did not throw; after a failure the button still offers to start.
    startButton->setText(T("Pausar traducción"));
}

// `lang` is the language of the screens, so the speaker's language is the other one: "Spanish"
// sets the source to "en", "English" sets it to "es". Both are saved even when the engine is idle,
// ready for the next start.
void StudioWindow::chooseDirection(const QString& lang) {
    const bool spanish = lang == QLatin1String("Spanish");
    targetBox->setCurrentText(lang);
    settings.setValue("translation_target", lang);
    sourceLanguage = spanish ? "en" : "es";
    settings.setValue("source_language", sourceLanguage);
    // Target and source are handed over only in translation.start, so a running engine has to be
    // stopped and started again to change direction.
    if (translation.running) {
        translation.stop();
        startButton->setText(T("Iniciar traducción"));
        clearCaptions();
        restartTranslation();
    }
    notify(T("Pantallas en ") + T(spanish ? "español" : "inglés") + ".");
}

// The engine again in the new direction, with the field's key or, when it
// is empty, the kept one once the key worker has read it.
void StudioWindow::restartTranslation() {
    // Catches its own errors, since the direction buttons and shortcuts have no handler around
    // them. Target, voice and source are read when it runs, not when it is made: if F2 is pressed
    // while the key for F1 is still being read, the engine starts in F2's direction.
    auto begin = [this](const QString& key) {
        try {
            translation.start(key, targetBox->currentText(), voiceBox->isChecked(), sourceLanguage);
            startButton->setText(T("Pausar traducción"));
        } catch (const std::exception& error) {
            notify(T(error.what()));
        }
    };
    if (!keyEdit->text().isEmpty()) {
        begin(keyEdit->text());
        return;
    }
    startButton->setEnabled(false);
    startButton->setText(T("Leyendo clave…"));
    KeyWorker::run(
        this, [] { return readSecret("openai"); },
        [this, begin](const QString& key) {
            startButton->setEnabled(true);
            startButton->setText(T("Iniciar traducción"));
            if (!translation.running) begin(key);
        });
}

void StudioWindow::testKey() {
    // A field holding only spaces counts as empty here, so the kept key is tested.
    const QString typed = keyEdit->text().trimmed();
    const bool store = storeKeyBox->isChecked();
    if (!typed.isEmpty() && !store) {
        sendKeyTest(typed);
        return;
    }
    // Reading or keeping the key is the key worker's; the test follows.
    testKeyButton->setEnabled(false);
    notify(T("Probando la API de OpenAI..."));
    KeyWorker::run(
        this,
        [typed, store] {
            const QString key = typed.isEmpty() ? readSecret("openai") : typed;
            if (store && !key.isEmpty()) storeSecret("openai", key);
            return key;
        },
        [this](const QString& key) {
            testKeyButton->setEnabled(true);
            // sendKeyTest throws when nothing was typed and nothing is kept; that is reported
            // here, after the button has been enabled again.
            guarded([&] { sendKeyTest(key); });
        });
}

void StudioWindow::sendKeyTest(const QString& key) {
    if (key.isEmpty()) throw std::runtime_error("Ingresa tu API key");
    notify(T("Probando la API de OpenAI..."));

    // One manager per test, child of the window until its reply is in.
    auto* manager = new QNetworkAccessManager(this);
    manager->setObjectName(kKeyTestName);
    // The key travels with the callback only so that safeMessage can take it out of the service's
    // reply.
    testAiKey(*manager, key, keyTestTimeoutMs, this, [this, manager, key](const KeyTestOutcome& outcome) {
        if (outcome.ok)
            notify(T("API OK: respondió en ") + QString::number(outcome.elapsedMs) + " ms. " +
                   T("La traducción está lista para usarse."));
        else
            notify(T("API con error HTTP ") + QString::number(outcome.httpStatus) + ": " +
                   safeMessage(outcome.message, key));
        // Deferred because this may be running inside a signal of the manager's own reply, which
        // must outlive the call.
        manager->deleteLater();
    });
}

// Drops running tests without an outcome. Only direct children are searched, which is where
// sendKeyTest puts its managers.
void StudioWindow::stopKeyTests() {
    for (auto* manager : findChildren<QNetworkAccessManager*>(kKeyTestName, Qt::FindDirectChildrenOnly)) {
        // The replies are cut off from the window first, since deleting the manager destroys them
        // too and a signal sent on the way must not reach the callback.
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
            QObject::disconnect(reply, nullptr, this, nullptr);
        delete manager;
    }
}

// Adds one phrase to the kept lines and rebuilds the text on screen. Blank phrases change nothing,
// not even lastCaptionAt.
void StudioWindow::addCaption(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return;
    // The box the captions fill: the first visible subtitle layer of the hall
    // screens, on air or in their scene list.
    const Layer* box = nullptr;
    // Keeps the first match across all calls, so the order of the calls decides: what is on air
    // comes before the scene list. `box` points into those scenes and is used only within this
    // function; it stays null when no subtitle layer is visible.
    auto look = [&box](const SceneDef& scene) {
        for (const Layer& layer : scene.layers)
            if (!box && layer.kind == Layer::Subtitle && layer.visible) box = &layer;
    };
    look(hallProgram);
    for (const SceneDef& scene : scenes[1]) look(scene);
    // The result replaces the kept lines, so a phrase left out here does not come back in a later
    // caption.
    captionLines = captionLinesThatFit(captionLines + QStringList{t}, captionSeparator(), box, hallSize);
    captionText = captionLines.join(captionSeparator());
    lastCaptionAt = wallClock();
}

// Takes the captions waiting in `released` once a frame has been composed. Each gets its cue at
// the frame's time, while its lag is measured on the engine's clock; the two clocks are not mixed.
void StudioWindow::captionsComposed(qint64 frameTime) {
    const qint64 at = transcriptTime(frameTime);
    if (!released.empty() && captionText.isEmpty()) released.clear();  // cleared before any frame showed it
    if (!released.empty()) {
        const qint64 now = translation.clock();
        for (const ReleasedCaption& caption : released) {
            captionCues.show(at, caption.text);
            // Zero means the engine gave no phrase end. The cue is still written, but there is
            // nothing to measure.
            if (caption.phraseEnd <= 0) continue;
            // A phrase that ended at 10000 and is on screen at 12350 has a lag of 2350 ms.
            const qint64 lag = now - caption.phraseEnd;
            captionLag.add(now, lag);
            logLine("Subtítulo en pantalla: retraso " + QString::number(lag) + " ms");
        }
        released.clear();
        showCaptionLag();
    }
    // Runs on each call, not only when captions were waiting, so a cue also ends when the text was
    // cleared between phrases.
    if (captionText.isEmpty()) captionCues.end(at);
}

void StudioWindow::showCaptionLag() {
    if (captionLag.empty()) {
        captionLagLabel->clear();
        return;
    }
    // A lag of two and a half seconds is written with a point in English and with a comma in the
    // other languages.
    const QChar decimal = orvessa_i18n::language() == QLatin1String("en") ? u'.' : u',';
    const qint64 latest = captionLag.latest();
    const qint64 worst = captionLag.worst(translation.clock());
    captionLagLabel->setText(T("retraso ") + CaptionLag::seconds(latest, decimal) + T(" s · máx ") +
                             CaptionLag::seconds(worst, decimal) + " s");
    // The colour follows the latest lag, not the worst, so the label calms down as soon as one
    // caption is on time again.
    const CaptionLag::Level level = CaptionLag::level(latest);
    captionLagLabel->setStyleSheet(level == CaptionLag::Level::Red     ? "color:#ff5a5a;font-weight:bold;"
                                   : level == CaptionLag::Level::Amber ? "color:#ffb020;font-weight:bold;"
                                                                       : "color:#95abc5;");
}

// Time since the recording's transcript began, in thousandths of the clock's units: 2,500,999
// after the start gives 2500, the rest being dropped. A moment before the start gives 0 rather
// than a negative cue time.
qint64 StudioWindow::transcriptTime(qint64 t) const {
    return std::max<qint64>(0, (t - transcriptStart) / 1000);
}

void StudioWindow::openTranscript(const QString& recordingPath) {
    const QFileInfo info(recordingPath);
    // Only the last suffix is removed: "culto.2.mp4" gives "culto.2.vtt" for the captions and,
    // with source "es", "culto.2.es.vtt" for what was heard.
    const QString stem = info.dir().filePath(info.completeBaseName());
    // Zero point for transcriptTime, and so for all cue times of this recording.
    transcriptStart = monotonicClock();
    heardCues.longestMs = kCaptionLifetimeMs;  // as long as a caption may stand
    // A file that cannot be opened is reported and the others are still tried; the recording
    // itself is not stopped from here.
    if (!captionCues.open(stem + ".vtt")) notify(T("No se pudo escribir la transcripción: ") + captionCues.error);
    if (!heardCues.open(stem + "." + transcriptLanguage(sourceLanguage) + ".vtt"))
        notify(T("No se pudo escribir la transcripción: ") + heardCues.error);
    openPhoneTranscripts(stem);
}

void StudioWindow::closeTranscript() {
    // Read once, so that all the transcripts end at the same moment.
    const qint64 at = transcriptTime(monotonicClock());
    captionCues.close(at);
    heardCues.close(at);
    closePhoneTranscripts(at);
}
