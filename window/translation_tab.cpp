// The "Traducción IA y Biblia" page: the translation controls, the engine's
// callbacks, the caption state the compositor draws into every subtitle
// layer, the caption lag readout and the transcript beside a recording.
// GUI thread: the engine calls back on it, the tick reads what is set here.
#include "window/StudioWindow.h"

#include "ai/ServiceConfig.h"
#include "base/BoundedBody.h"
#include "base/cutText.h"
#include "keys/KeyStore.h"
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

constexpr int kHeardShown = 300;
// A service message longer than this is cut on the status line and in the log.
constexpr qsizetype kLongestMessage = 500;
const char* const kKeyTestName = "keyTest";

const char* const kLanguages[] = {
    "English",  "Spanish", "Portuguese", "French", "German",  "Italian",    "Korean",         "Chinese (Mandarin)",
    "Japanese", "Russian", "Arabic",     "Hindi",  "Tagalog", "Vietnamese", "Haitian Creole", "Swahili"};

// A service's message as it may be shown and logged: never the key, never
// longer than a status line can hold.
QString safeMessage(QString message, const QString& key) {
    if (!key.isEmpty()) message.replace(key, "***");
    if (message.size() > kLongestMessage) message = message.left(kLongestMessage) + u'…';
    return message;
}

// A language code fit for a file name ("es", "en", "pt-BR"); anything else is "orig".
QString transcriptLanguage(const QString& code) {
    static const QRegularExpression plain("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})?$");
    return plain.match(code).hasMatch() ? code : QStringLiteral("orig");
}

}  // namespace

QString StudioWindow::captionSeparator() const {
    const int index = settings.value("caption_separator", 1).toInt();
    if (index == 1) return "\n";
    if (index == 2) return "\n\n";
    return " ";
}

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

    translation.liveDisabled = !liveModeBox->isChecked();
    if (const QString stored = readSecretFile("openai"); !stored.isEmpty()) {
        keyEdit->setText(stored);
        storeKeyBox->setChecked(true);
    }
    installTranslationCallbacks();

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

void StudioWindow::installTranslationCallbacks() {
    translation.statusChanged = [this](QString text) { translationStatus(text); };
    translation.captionPhraseEnd = [this](qint64 ended) { releasedPhraseEnd = ended; };
    translation.caption = [this](QString text) {
        released.push_back({text.trimmed(), releasedPhraseEnd});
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
    if (translation.running) return;
    startButton->setText(T("Iniciar traducción"));
    clearCaptions();
    voice.clear();
}

void StudioWindow::showHeard(const QString& text) {
    heardLabel->setText(T("Escuchado: ") + cutTextTail(text, kHeardShown));
    if (text.startsWith(QStringLiteral("… "))) return;
    logLine("IA escuchó: " + text);
    // A repeated transcript the engine dropped is not heard twice.
    if (text.startsWith(QStringLiteral("(repetido, descartado) "))) return;
    if (heardCues.isOpen()) heardCues.show(transcriptTime(monotonicClock()), text);
    noteHeardText(text);
    phoneHeard(text);
}

void StudioWindow::takeVoice(const QByteArray& bytes) {
    voice.clear();
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto s = int16_t(uint16_t(uint8_t(bytes[i])) | uint16_t(uint8_t(bytes[i + 1]) << 8));
        const float f = s / 32768.0f;
        voice.insert(voice.end(), 4, f);
    }
}

void StudioWindow::clearCaptions() {
    captionLines.clear();
    captionText.clear();
}

void StudioWindow::startOrPause() {
    if (translation.running) {
        translation.stop();
        startButton->setText(T("Iniciar traducción"));
        voice.clear();
        captionText.clear();
        return;
    }
    if (!capture || !capture->ok) throw std::runtime_error("Conecta una entrada de voz antes de iniciar IA");
    // An empty field means "use the kept key", never "forget it".
    if (storeKeyBox->isChecked() && !keyEdit->text().isEmpty() && !storeSecret("openai", keyEdit->text()))
        throw std::runtime_error("No se pudo guardar API en almacén seguro");
    if (keyEdit->text().isEmpty()) keyEdit->setText(readSecret("openai"));
    // Whitespace inside (a pasted line feed) is folded so the name stays one line.
    QString target = targetBox->currentText().simplified();
    if (target.isEmpty()) target = "English";
    translation.start(keyEdit->text(), target, voiceBox->isChecked(), sourceLanguage);
    startButton->setText(T("Pausar traducción"));
}

void StudioWindow::chooseDirection(const QString& lang) {
    const bool spanish = lang == QLatin1String("Spanish");
    targetBox->setCurrentText(lang);
    settings.setValue("translation_target", lang);
    sourceLanguage = spanish ? "en" : "es";
    settings.setValue("source_language", sourceLanguage);
    if (translation.running) {
        try {
            translation.stop();
            startButton->setText(T("Iniciar traducción"));
            clearCaptions();
            const QString key = keyEdit->text().isEmpty() ? readSecret("openai") : keyEdit->text();
            translation.start(key, lang, voiceBox->isChecked(), sourceLanguage);
            startButton->setText(T("Pausar traducción"));
        } catch (const std::exception& error) {
            notify(T(error.what()));
        }
    }
    notify(T("Pantallas en ") + T(spanish ? "español" : "inglés") + ".");
}

void StudioWindow::testKey() {
    QString key = keyEdit->text().trimmed();
    if (key.isEmpty()) key = readSecret("openai");
    if (key.isEmpty()) throw std::runtime_error("Ingresa tu API key");
    if (storeKeyBox->isChecked()) storeSecret("openai", key);
    notify(T("Probando la API de OpenAI..."));

    // One manager per test, child of the window until its reply is in.
    auto* manager = new QNetworkAccessManager(this);
    manager->setObjectName(kKeyTestName);
    QNetworkRequest request(aiServiceUrl("responses"));
    request.setRawHeader("Authorization", aiAuthorization(key));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setTransferTimeout(keyTestTimeoutMs);
    // The key goes to the service's own origin only, redirects included.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    const QJsonObject body{
        {"model", "gpt-4.1-mini"}, {"input", "Responde solo: OK"}, {"max_output_tokens", 16}, {"store", false}};
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    QNetworkReply* reply = manager->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    collectBody(reply, kMaxReplyBytes, this, [this, reply, manager, sent, key](const QByteArray& answer, bool cut) {
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - sent;
        if (!cut && reply->error() == QNetworkReply::NoError) {
            notify(T("API OK: respondió en ") + QString::number(elapsed) + " ms. " +
                   T("La traducción está lista para usarse."));
        } else {
            QString message =
                QJsonDocument::fromJson(answer).object().value("error").toObject().value("message").toString();
            if (message.isEmpty()) message = reply->errorString();
            const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            notify(T("API con error HTTP ") + QString::number(code) + ": " + safeMessage(message, key));
        }
        manager->deleteLater();
    });
}

void StudioWindow::stopKeyTests() {
    for (auto* manager : findChildren<QNetworkAccessManager*>(kKeyTestName, Qt::FindDirectChildrenOnly)) {
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
            QObject::disconnect(reply, nullptr, this, nullptr);
        delete manager;
    }
}

void StudioWindow::addCaption(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return;
    QStringList lines = captionLines;
    lines.append(t);
    const int W = hallSize.width(), H = hallSize.height();
    while (lines.size() > 1) {
        const QString joined = lines.join(captionSeparator());
        const Layer* box = nullptr;
        auto look = [&box](const SceneDef& scene) {
            for (const Layer& layer : scene.layers)
                if (!box && layer.kind == Layer::Subtitle && layer.visible) box = &layer;
        };
        look(hallProgram);
        for (const SceneDef& scene : scenes[1]) look(scene);
        double innerW = W * 18 / 20, innerH = H * 3 / 4;
        Layer defaultBox;
        defaultBox.font = "Sans Serif";
        defaultBox.size = 68;
        defaultBox.bold = true;
        if (box) {
            innerW = W * box->rect.width() - 24;
            innerH = H * box->rect.height() - 16;
        }
        const QFontMetrics metrics(layer_paint::textFont(box ? *box : defaultBox, H));
        const int needed =
            metrics
                .boundingRect(QRect(0, 0, int(innerW), 100000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, joined)
                .height();
        if (needed <= innerH) break;
        lines.removeFirst();
    }
    captionLines = lines;
    captionText = lines.join(captionSeparator());
    lastCaptionAt = wallClock();
}

void StudioWindow::captionsComposed(qint64 frameTime) {
    const qint64 at = transcriptTime(frameTime);
    if (!released.empty() && captionText.isEmpty()) released.clear();  // cleared before any frame showed it
    if (!released.empty()) {
        const qint64 now = translation.clock();
        for (const ReleasedCaption& caption : released) {
            captionCues.show(at, caption.text);
            if (caption.phraseEnd <= 0) continue;
            const qint64 lag = now - caption.phraseEnd;
            captionLag.add(now, lag);
            logLine("Subtítulo en pantalla: retraso " + QString::number(lag) + " ms");
        }
        released.clear();
        showCaptionLag();
    }
    if (captionText.isEmpty()) captionCues.end(at);
}

void StudioWindow::showCaptionLag() {
    if (captionLag.empty()) {
        captionLagLabel->clear();
        return;
    }
    const QChar decimal = orvessa_i18n::language() == QLatin1String("en") ? u'.' : u',';
    const qint64 latest = captionLag.latest();
    const qint64 worst = captionLag.worst(translation.clock());
    captionLagLabel->setText(T("retraso ") + CaptionLag::seconds(latest, decimal) + T(" s · máx ") +
                             CaptionLag::seconds(worst, decimal) + " s");
    const CaptionLag::Level level = CaptionLag::level(latest);
    captionLagLabel->setStyleSheet(level == CaptionLag::Level::Red     ? "color:#ff5a5a;font-weight:bold;"
                                   : level == CaptionLag::Level::Amber ? "color:#ffb020;font-weight:bold;"
                                                                       : "color:#95abc5;");
}

qint64 StudioWindow::transcriptTime(qint64 t) const {
    return std::max<qint64>(0, (t - transcriptStart) / 1000);
}

void StudioWindow::openTranscript(const QString& recordingPath) {
    const QFileInfo info(recordingPath);
    const QString stem = info.dir().filePath(info.completeBaseName());
    transcriptStart = monotonicClock();
    heardCues.longestMs = 40000;  // as long as a caption may stand
    if (!captionCues.open(stem + ".vtt")) notify(T("No se pudo escribir la transcripción: ") + captionCues.error);
    if (!heardCues.open(stem + "." + transcriptLanguage(sourceLanguage) + ".vtt"))
        notify(T("No se pudo escribir la transcripción: ") + heardCues.error);
}

void StudioWindow::closeTranscript() {
    const qint64 at = transcriptTime(monotonicClock());
    captionCues.close(at);
    heardCues.close(at);
}
