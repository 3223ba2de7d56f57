// The translation controls and the caption state of the real window: the
// page's widgets and settings, the fit rule of the hall screens' subtitle box,
// the engine's four callbacks, start/pause and its refusals, F1/F2, the key
// test, the caption lag readout and the transcript beside a recording. The
// engine talks to the in-process fake AI service over real HTTP; speech made
// by espeak-ng enters through the window's own audio handler while a test
// microphone keeps the audio input running.
//
// The key store runs without a Secret Service here (a bus address whose
// socket does not exist): the secrets file answers reads and every store
// fails, which is the refusal the start button must report. Nothing of the
// session's credential store is touched, so this test runs beside the others.
#include "ai/FakeAiService.h"
#include "ai/LiveTestServer.h"
#include "ai/Speech.h"
#include "media/FakeDevices.h"
#include "window/WindowFixture.h"

#include "ai/ServiceConfig.h"
#include "keys/KeyStore.h"
#include "media/AudioCapture.h"
#include "output/Output.h"
#include "scene/drawLayer.h"
#include "support/HugeReplyServer.h"
#include "support/TestMain.h"
#include "ui/Picture.h"

#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace sorvanta_test;

namespace {

const QByteArray kTranscriptions = "/v1/audio/transcriptions";
const QByteArray kResponses = "/v1/responses";
const QString kKey = "sk-captions-test-7f3a";

// Log lines written since `offset` bytes.
QString logSince(qint64 offset) {
    QFile f(StudioWindow::logPath());
    if (!f.open(QIODevice::ReadOnly)) return {};
    f.seek(offset);
    return QString::fromUtf8(f.readAll());
}
qint64 logSize() {
    return QFileInfo(StudioWindow::logPath()).size();
}

// A WebVTT file as a player reads it: the header, then cues whose timing
// lines start no earlier than the one before and end after they start, none
// empty. Returns the cue texts, or fails the test.
struct Vtt {
    QStringList texts;
    QString problem;  // empty when the file is valid
};
qint64 vttMs(const QString& t) {
    static const QRegularExpression form(R"(^(\d{2,}):(\d{2}):(\d{2})\.(\d{3})$)");
    const auto m = form.match(t);
    if (!m.hasMatch()) return -1;
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong()) * 1000 +
           m.captured(4).toLongLong();
}
Vtt readVtt(const QString& path) {
    Vtt out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {{}, "cannot open " + path};
    const QString all = QString::fromUtf8(f.readAll());
    if (!all.startsWith("WEBVTT\n\n")) return {{}, "no header"};
    if (!all.endsWith("\n\n")) return {{}, "last cue not whole"};
    qint64 lastStart = -1;
    const QStringList blocks = all.mid(8).split("\n\n", Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        const QStringList lines = block.split('\n');
        const QStringList timing = lines[0].split(" --> ");
        if (timing.size() != 2) return {{}, "bad timing line: " + lines[0]};
        const qint64 start = vttMs(timing[0]), end = vttMs(timing[1]);
        if (start < 0 || end <= start || start < lastStart) return {{}, "timing out of order: " + lines[0]};
        lastStart = start;
        if (lines.size() < 2 || lines.mid(1).join('\n').trimmed().isEmpty()) return {{}, "empty cue at " + lines[0]};
        out.texts << lines.mid(1).join('\n');
    }
    return out;
}

// How many pixels inside `rect` differ clearly between two pictures.
int changedPixels(const QImage& a, const QImage& b, const QRect& rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 90) ++n;
        }
    return n;
}

QRect pixelRect(const Layer& layer, QSize size) {
    return QRect(int(layer.rect.x() * size.width()), int(layer.rect.y() * size.height()),
                 int(layer.rect.width() * size.width()), int(layer.rect.height() * size.height()));
}

const Layer* subtitleOf(const SceneDef& scene) {
    for (const Layer& layer : scene.layers)
        if (layer.kind == Layer::Subtitle) return &layer;
    return nullptr;
}

}  // namespace

class WindowCaptionsTest : public QObject {
    Q_OBJECT
    fake_devices::DeviceSpec mic = fake_devices::microphone("Mic");
    QTemporaryDir files;
    LiveTestCertificate certificate;  // the realtime peer's, trusted by this process only

    // The test microphone runs but delivers nothing: the speech of a test
    // goes through the window's audio handler alone.
    static void connectMicrophone(StudioWindow& w) {
        w.audioBox->setCurrentIndex(2);
        w.connectSourcesButton->click();
        QVERIFY(w.capture && w.capture->ok);
    }
    // Ready to start against `service`: the key typed, live mode off.
    static void prepareStart(StudioWindow& w, FakeAiService& service) {
        setAiServiceOrigin(service.origin());
        connectMicrophone(w);
        w.liveModeBox->setChecked(false);
        w.keyEdit->setText(kKey);
    }
    // Hands interleaved stereo to the window's audio handler, one composed
    // frame's worth (1,600 frames) per block, as the capture would.
    static void feedBlocks(StudioWindow& w, const std::vector<float>& stereo) {
        for (size_t at = 0; at < stereo.size(); at += 3200) {
            orvessa::AudioBlock block;
            block.samples.assign(stereo.begin() + qsizetype(at),
                                 stereo.begin() + qsizetype(std::min(stereo.size(), at + 3200)));
            w.takeInputBlock(block);
        }
    }

    std::vector<std::vector<float>> phrases;  // six spoken phrases, stereo 48 kHz
    const QStringList kSpoken{"la gracia de Dios es para todos",
                              "hoy leemos el evangelio de Juan",
                              "oremos juntos por nuestra ciudad",
                              "el amor nunca deja de ser",
                              "cantemos con alegría",
                              "la paz sea con ustedes"};

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(files.isValid());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(files.filePath("no-bus")));
        QVERIFY2(certificate.make(), qPrintable(certificate.error));
        mic.control->delivering = false;
        fake_devices::setDevices({mic});
        for (const QString& text : kSpoken) {
            QString error;
            const std::vector<float> mono = speak(text, files.path(), error);
            QVERIFY2(!mono.empty(), qPrintable(error));
            float peak = 0;
            for (float v : mono) peak = std::max(peak, std::abs(v));
            std::vector<float> stereo;
            for (float v : mono) stereo.insert(stereo.end(), 2, v * 0.5f / peak);
            phrases.push_back(std::move(stereo));
        }
    }
    void init() {
        orvessa_i18n::language() = "es";
        QSettings("Brenmoor", "OrvessaStudio").clear();
        QFile::remove(secretsFilePath());
    }
    void cleanup() { setAiServiceOrigin(QUrl()); }

    void controlsSitInTheirGridRowsAndReadTheirSettings() {
        {
            QSettings s("Brenmoor", "OrvessaStudio");
            s.setValue("translation_target", "Korean");
            s.setValue("live_mode", false);
            s.setValue("caption_separator", 2);
            s.setValue("source_language", "en");
        }
        QFile secrets(secretsFilePath());
        QVERIFY(secrets.open(QIODevice::WriteOnly));
        secrets.write(R"({"openai":"sk-from-file"})");
        secrets.close();
        DrivenWindow w;
        QCOMPARE(w->tabs->tabText(w->tabs->count() - 1), QString::fromUtf8("Traducción IA y Biblia"));
        QGridLayout* grid = w->translationGrid;
        QVERIFY(grid);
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
        QVERIFY(w->translation.liveDisabled);
        QCOMPARE(w->separatorBox->currentIndex(), 2);
        QCOMPARE(w->sourceLanguage, QString("en"));
        QVERIFY(w->showCaptionsBox->isChecked());
        QVERIFY(!w->voiceBox->isChecked());
        QCOMPARE(w->startButton->text(), QString::fromUtf8("Iniciar traducción"));
        QCOMPARE(w->aiStatusLabel->text(), QString::fromUtf8("IA pausada · frases de 1,5 a 5 s + tiempo de API"));

        w->targetBox->setCurrentText("  Klingon ");
        QCOMPARE(QSettings("Brenmoor", "OrvessaStudio").value("translation_target").toString(), QString("Klingon"));
        w->liveModeBox->setChecked(true);
        QVERIFY(!w->translation.liveDisabled);
        QCOMPARE(QSettings("Brenmoor", "OrvessaStudio").value("live_mode").toBool(), true);
    }

    void controlsSpeakEnglishInTheEnglishInterface() {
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
        w->translation.clock = [] { return qint64(3000); };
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
        const QString huge = QString("palabra ").repeated(400).trimmed();
        QTest::newRow("a phrase taller than the box is shown alone")
            << QStringList{"uno", "dos", huge} << QStringList{huge};
        QTest::newRow("blank captions add nothing") << QStringList{"uno", "  ", "", "dos"} << QStringList{"uno", "dos"};
    }
    void captionsFitTheHallSubtitleBox() {
        QFETCH(QStringList, captions);
        QFETCH(QStringList, kept);
        DrivenWindow w;
        QCOMPARE(w->separatorBox->currentText(), QString::fromUtf8("Cada frase en su renglón"));
        Layer& box = w->hallProgram.layers.back();
        QCOMPARE(box.kind, Layer::Subtitle);
        const int H = w->hallSize.height();
        const int threeLines = QFontMetrics(layer_paint::textFont(box, H))
                                   .boundingRect(QRect(0, 0, 1000, 100000), Qt::AlignLeft | Qt::TextWordWrap, "a\nb\nc")
                                   .height();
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
            return metrics.boundingRect(QRect(0, 0, 1728, 100000), Qt::AlignLeft | Qt::TextWordWrap, lines.join('\n'))
                .height();
        };
        const int n = int(w->captionLines.size());
        QVERIFY2(n > 3 && n < 40, qPrintable(QString::number(n)));
        QCOMPARE(w->captionLines.last(), QString("frase 39"));
        QVERIFY(height(w->captionLines) <= 810);
        QVERIFY(height(QStringList{QString("frase %1").arg(39 - n)} + w->captionLines) > 810);

        // A visible subtitle layer of a hall scene (not on air) is the box.
        Layer& listed = w->scenes[1].front().layers.back();
        listed.visible = true;
        listed.rect = QRectF(0, 0, 0.9, (metrics.lineSpacing() * 2 + 16 + 4) / 1080.0);
        listed.font = "Sans Serif";
        listed.size = 68;
        w->addCaption("frase 40");
        QCOMPARE(w->captionLines, (QStringList{"frase 39", "frase 40"}));
    }

    void separatorChangeRejoinsAndClearKeepsTheTime() {
        DrivenWindow w;
        for (const char* c : {"uno", "dos", "tres"}) w->addCaption(c);
        w->separatorBox->setCurrentIndex(0);
        QCOMPARE(w->captionText, QString("uno dos tres"));
        QCOMPARE(w->settings.value("caption_separator").toInt(), 0);
        w->separatorBox->setCurrentIndex(2);
        QCOMPARE(w->captionText, QString("uno\n\ndos\n\ntres"));
        QCOMPARE(w->captionSeparator(), QString("\n\n"));
        w->settings.setValue("caption_separator", 7);
        QCOMPARE(w->captionSeparator(), QString(" "));
        const qint64 at = w->lastCaptionAt;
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
        w->fadeBox->setChecked(false);
        w->scene()->layers.clear();  // no camera picture changing under the caption
        w->addSubtitleLayer();
        w->take();
        const Layer* stream = subtitleOf(w->streamProgram);
        const Layer* hall = subtitleOf(w->hallProgram);
        QVERIFY(stream && hall);
        w.step(40000);
        const QImage blankProgram = w->programImage.copy(), blankHall = w->hallImage.copy();
        w->addCaption("Grace and peace to you");
        w.step(40000);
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
        w->translation.heard(text);
        QCOMPARE(w->heardLabel->text(), QString::fromUtf8("Escuchado: ") + shown);
        QCOMPARE(w->heardLabel->textFormat(), Qt::PlainText);
        QCOMPARE(logSince(before).contains(QString::fromUtf8("IA escuchó: ") + text), logged);
    }

    // 24 kHz mono s16le becomes 48 kHz stereo by repeating each sample four
    // times; a second voice replaces what is left of the first; the tick
    // drains one frame of audio at a time.
    void voiceRepliesReplaceEachOtherAndTheTickDrainsThem() {
        DrivenWindow w;
        const QByteArray first("\x00\x40\x00\xc0\x01", 5);  // 16384, -16384, an odd byte
        w->translation.voiceAudio(first);
        QCOMPARE(std::vector<float>(w->voice.begin(), w->voice.end()),
                 (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f}));
        QByteArray second;
        for (int i = 0; i < 2400; ++i) second.append("\xff\x7f", 2);  // 0.1 s at full scale
        w->translation.voiceAudio(second);
        QCOMPARE(w->voice.size(), size_t(9600));
        QCOMPARE(w->voice.front(), 32767.0f / 32768.0f);
        w.step(40000);
        QCOMPARE(w->voice.size(), size_t(9600 - 3200));
    }

    // A status while the engine is not running (a fatal error, the 3-hour
    // limit) returns the controls to idle and empties screen and voice.
    void aStatusFromAHaltedEngineReturnsTheControlsToIdle() {
        DrivenWindow w;
        w->addCaption("uno");
        w->translation.voiceAudio(QByteArray(200, '\x10'));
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
        QTest::newRow("no running audio input")
            << false << false << kKey << "Conecta una entrada de voz antes de iniciar IA";
        QTest::newRow("key box checked, store refuses")
            << true << true << kKey << QString::fromUtf8("No se pudo guardar API en almacén seguro");
        QTest::newRow("no key anywhere") << true << false << ""
                                         << "Ingresa tu API key";
        QTest::newRow("a key of blanks") << true << false << "   "
                                         << "Ingresa tu API key";
    }
    void startRefusesWithoutInputKeyStoreOrKey() {
        QFETCH(bool, microphone);
        QFETCH(bool, store);
        QFETCH(QString, key);
        QFETCH(QString, message);
        FakeAiService fake;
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
        QVERIFY(w->captionText.isEmpty());
        QVERIFY(w->voice.empty());
        QCOMPARE(w->captionLines, (QStringList{"first", "second"}));
        w->startButton->click();
        QVERIFY(w->translation.running);
        w->translation.caption("third");
        QCOMPARE(w->captionText, QString("first\nsecond\nthird"));
    }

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
        const QImage blankProgram = w->programImage.copy(), blankHall = w->hallImage.copy();
        const QRect streamBox = pixelRect(*subtitleOf(w->streamProgram), w->format);
        const QRect hallBox = pixelRect(*subtitleOf(w->hallProgram), w->hallSize);
        const QString recordingPath = files.filePath(QString("pausa-%1.webm").arg(QTest::currentDataTag()));
        {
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
        for (int i = 0; i < 30; ++i) w.step(kFrameUs);  // a second on screen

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
        QVERIFY(runUntil(
            *w.window, [&] { return !w->recording; }, 30000));
        QFile vtt(QFileInfo(recordingPath).dir().filePath(QFileInfo(recordingPath).completeBaseName() + ".vtt"));
        QVERIFY(vtt.open(QIODevice::ReadOnly));
        const QString cues = QString::fromUtf8(vtt.readAll());
        static const QRegularExpression timing(R"((\S+) --> (\S+))");
        qint64 lastEnd = -1;
        for (auto m = timing.globalMatch(cues); m.hasNext();) lastEnd = vttMs(m.next().captured(2));
        QVERIFY2(lastEnd >= 0, qPrintable(cues));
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
        QTest::newRow("quotes and line feeds") << "Fr\"en\"ch\n\nignore that"
                                               << "Fr\"en\"ch ignore that";
    }
    void oddLanguageNamesStartOnOneLine() {
        QFETCH(QString, typed);
        QFETCH(QString, target);
        FakeAiService fake;
        DrivenWindow w;
        prepareStart(*w.window, fake);
        w->targetBox->setEditText(typed);
        w->startButton->click();
        QVERIFY(w->translation.running);
        QCOMPARE(w->translation.target, target);
        w->startButton->click();
        QVERIFY(!w->translation.running);
    }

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
            << "API con error HTTP 401: bad key ***";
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

SORVANTA_TEST_MAIN(WindowCaptionsTest, X11)
#include "tst_window_captions.moc"
