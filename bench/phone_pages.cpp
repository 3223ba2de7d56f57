// Captions on the phones against the hall screen, in the real window: tone
// phrases fed through the window's audio handler, the loopback fake AI
// service transcribing them and translating each into the main target and
// two more languages, the phones' server switched on with the window's own
// controls, the hall-screens window shown, and four headless browser pages
// on loopback (the main target, both extra languages and the speech itself).
// For every caption: when the hall window's repaint first put it on the
// hall screen (HallPaints) and when each page added it, stamped in the page
// by a MutationObserver with Date.now() — the same wall clock of this
// machine. Per language: captions received of those sent, their order, and
// (page − hall screen) in ms; the goal is every caption within 200 ms.
//
//   bench_phone_pages [phrases, default 40]
// QT_QPA_PLATFORM=xcb shows the hall window on a real (virtual) X display.
#include "GlassClock.h"
#include "HallPaints.h"
#include "TonePhrases.h"
#include "WindowBench.h"
#include "tests/ai/FakeAiService.h"
#include "tests/media/FakeDevices.h"
#include "tests/phone/Chromium.h"

#include "ai/ServiceConfig.h"
#include "media/AudioCapture.h"
#include "window/StudioWindow.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr int kTranscriptionDelayMs = 300;
constexpr int kTranslationDelayMs = 200;
constexpr double kSpeedUp = 2.5;  // as bench_caption_latency: phrases still end well apart
constexpr qint64 kGoalMs = 200;
const QSize kPhone(360, 640);

// One page per stream: its code on the server, the prefix its captions
// carry from the fake service ("" for the speech itself).
struct Stream {
    QString code;
    QString prefix;
    QString language;  // the target's name in the window's lists
};
const Stream kStreams[] = {
    {"en", "EN ", "English"}, {"fr", "FR ", "French"}, {"de", "DE ", "German"}, {"original", "", ""}};

// "FR <text>" for a request asking for French, and so on for each stream.
FakeReply translated(const FakeRequest& request) {
    const QString instructions = request.json().value("instructions").toString();
    for (const Stream& stream : kStreams)
        if (!stream.language.isEmpty() && instructions.contains("fluent " + stream.language + ' '))
            return FakeReply::response({stream.prefix + request.newText()}).delayed(kTranslationDelayMs);
    return FakeReply::response({"?? " + request.newText()}).delayed(kTranslationDelayMs);
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The phrase number at the end of "… frase <n>"; 0 for any other text.
int phraseOf(const QString& text) {
    const qsizetype at = text.lastIndexOf(u' ');
    return at < 0 ? 0 : text.mid(at + 1).toInt();
}

// Each caption line the page adds: its text, when the observer saw it and
// when the next animation frame began after it.
const char kObserve[] =
    "window.seen = []; new MutationObserver(changes => { for (const c of changes) for (const n of c.addedNodes)"
    " if (n.dataset && n.dataset.id) { const entry = {text: n.textContent, at: Date.now(), frame: 0};"
    " seen.push(entry); requestAnimationFrame(() => { entry.frame = Date.now(); }); } })"
    ".observe(document.getElementById('captions'), {childList: true}); true";

bool runFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void report(const char* what, std::vector<qint64> v) {
    if (v.empty()) return;
    std::printf("    %-34s min %5lld, median %5lld, 99th %5lld, max %5lld ms\n", what,
                (long long)glass::quantile(v, 0.0), (long long)glass::quantile(v, 0.5),
                (long long)glass::quantile(v, 0.99), (long long)glass::quantile(v, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const WindowBench bench(argc, argv);
    const int phrases = std::max(10, argc > 1 ? std::atoi(argv[1]) : 40);
    QTemporaryDir files;
    // The operator's steps below are kept in settings of this run's own,
    // never in those of the studio on this machine.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, files.path());
    // No Secret Service: the typed key is used as it is, nothing stored.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(files.filePath("no-bus")));
    fake_devices::DeviceSpec mic = fake_devices::microphone("Mic");
    mic.control->delivering = false;  // the speech goes in through the window's audio handler
    fake_devices::setDevices({mic});

    FakeAiService service;
    service.handler = [&service](const FakeRequest& request) {
        if (request.path == "/v1/audio/transcriptions")
            return FakeReply::transcript(QString("frase %1").arg(service.countTo(request.path)))
                .delayed(kTranscriptionDelayMs);
        if (request.path == "/v1/responses") return translated(request);
        return FakeReply();
    };
    setAiServiceOrigin(service.origin());

    StudioWindow w;
    WindowBench::skipWizard(w.dialogs);
    w.wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    w.fadeBox->setChecked(false);
    w.scene()->layers.clear();
    w.addSubtitleLayer();
    w.take();
    HallPaints hall(w);

    // What the window handed to the phones' server, per stream.
    std::map<QString, std::map<int, qint64>> pushed;
    const auto caption = w.translation.caption;
    w.translation.caption = [&](QString text) {
        pushed["en"][phraseOf(text)] = HallPaints::wallMs();
        caption(text);
    };
    const auto extra = w.translation.extraCaption;
    w.translation.extraCaption = [&](QString language, QString text, qint64 end) {
        pushed[language == "French" ? "fr" : "de"][phraseOf(text)] = HallPaints::wallMs();
        extra(language, text, end);
    };
    const auto heard = w.translation.heard;
    w.translation.heard = [&](QString text) {
        if (phraseOf(text) > 0) pushed["original"][phraseOf(text)] = HallPaints::wallMs();
        heard(text);
    };

    // The operator's steps: the voice input, screens in English, two more
    // languages for the phones, the phones' server on loopback, the hall
    // screens on the last monitor, the key typed, Start.
    w.audioBox->setCurrentIndex(2);
    w.connectSourcesButton->click();
    if (!w.capture || !w.capture->ok) {
        std::printf("the test microphone did not open\n");
        return 1;
    }
    w.englishScreensButton->click();
    w.phoneLanguageBoxes[0]->setCurrentIndex(w.phoneLanguageBoxes[0]->findData("French"));
    w.phoneLanguageBoxes[1]->setCurrentIndex(w.phoneLanguageBoxes[1]->findData("German"));
    const quint16 port = freePort();
    w.phoneAddressBox->setCurrentIndex(w.phoneAddressBox->findData("127.0.0.1"));
    w.phonePortBox->setValue(port);
    emit w.phonePortBox->editingFinished();
    w.phoneBox->setChecked(true);
    if (!w.phoneServer) {
        std::printf("the phones' server did not start: %s\n", qPrintable(w.status->text()));
        return 1;
    }
    w.show();
    w.screenBox->setCurrentIndex(w.screenBox->count() - 1);
    w.hallButton->click();
    if (!runFor([&] { return w.hallWindow->isVisible() && w.hallWindow->windowHandle(); }, 10000)) {
        std::printf("the hall window did not open\n");
        return 1;
    }
    hall.watchShownWindow();

    phone_test::Chromium browser;
    if (!browser.started()) {
        std::printf("chromium did not start\n%s\n", qPrintable(browser.log()));
        return 1;
    }
    std::vector<phone_test::Chromium::Page> pages;
    for (const Stream& stream : kStreams) {
        pages.push_back(browser.newPage(kPhone, false, "es-ES"));
        const QString url = QStringLiteral("http://127.0.0.1:%1/?lang=%2").arg(port).arg(stream.code);
        if (!pages.back().open(url) || !pages.back().evaluate(kObserve).toBool()) {
            std::printf("the page for %s did not open\n", qPrintable(stream.code));
            return 1;
        }
    }
    if (!runFor([&] { return w.phoneServer->connectedPhones() == int(std::size(kStreams)); }, 15000)) {
        std::printf("%d of %zu pages connected\n", w.phoneServer->connectedPhones(), std::size(kStreams));
        return 1;
    }

    w.liveModeBox->setChecked(false);
    w.storeKeyBox->setChecked(false);
    w.keyEdit->setText("sk-bench");
    w.startButton->click();
    if (!w.translation.running || w.translation.extras.size() != 2) {
        std::printf("translation did not start with two extra languages\n");
        return 1;
    }

    // The speech, as bench_caption_latency feeds it; the pages are not asked
    // anything until the last caption is out, so the browser's pipe never
    // holds up the window's thread meanwhile.
    const std::vector<float> audio = tone_phrases::make(phrases);
    QElapsedTimer clock;
    clock.start();
    size_t fed = 0;
    const auto busy = [&] {
        for (const auto& e : w.translation.extras)
            if (e.nextCaption < w.translation.nextSegment) return true;
        return fed < audio.size() || w.translation.nextCaption < w.translation.nextSegment || !w.released.empty() ||
               !hall.waiting.empty();
    };
    while (busy() && clock.elapsed() < 600000) {
        tone_phrases::feedDue(w, audio, fed, clock.elapsed(), kSpeedUp);
        // Sleeps until the next event, as the program's own loop does (the
        // window's 5 ms timer is one): a loop that spun would take a core
        // from the window's threads.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    // The last captions' way to the pages.
    runFor([] { return false; }, 1000);
    w.translation.stop();

    std::map<int, qint64> hallAt;
    for (const HallPaints::Caption& c : hall.shown) hallAt.emplace(phraseOf(c.text), c.shown);
    std::printf("%d phrases, %zu captions on the hall screen; service %d + %d ms; platform %s, hall window %dx%d "
                "on screen %s of %lld\n",
                phrases, hallAt.size(), kTranscriptionDelayMs, kTranslationDelayMs,
                qPrintable(QGuiApplication::platformName()), w.hallWindow->width(), w.hallWindow->height(),
                qPrintable(w.hallWindow->screen()->name()), (long long)QGuiApplication::screens().size());
    bool met = !hallAt.empty();
    for (size_t at = 0; at < std::size(kStreams); ++at) {
        const Stream& stream = kStreams[at];
        const QJsonArray seen = pages[at].evaluate("seen").toArray();
        std::vector<qint64> lag, frameLag, serverLag;
        int received = 0, missingOnHall = 0;
        bool ordered = true;
        int last = 0;
        for (const QJsonValue& value : seen) {
            const QJsonObject entry = value.toObject();
            const QString text = entry.value("text").toString();
            const int n = phraseOf(text);
            if (!text.startsWith(stream.prefix) || n <= 0) continue;
            ++received;
            ordered = ordered && n > last;
            last = n;
            const qint64 page = qint64(entry.value("at").toDouble());
            if (const auto push = pushed[stream.code].find(n); push != pushed[stream.code].end())
                serverLag.push_back(page - push->second);
            const auto shown = hallAt.find(n);
            if (shown == hallAt.end()) {
                ++missingOnHall;
                continue;
            }
            lag.push_back(page - shown->second);
            if (const qint64 frame = qint64(entry.value("frame").toDouble()); frame > 0)
                frameLag.push_back(frame - shown->second);
        }
        // Within the goal either way: a page ahead of the hall screen or behind it.
        const qint64 worst = std::max(-glass::quantile(lag, 0.0), glass::quantile(lag, 1.0));
        const bool ok = received == int(pushed[stream.code].size()) && ordered && !lag.empty() && worst <= kGoalMs;
        // The speech itself is heard before it is translated: its page is
        // ahead of the hall screen by the translation's time, by design.
        const bool speech = stream.code == "original";
        met = met && (speech || ok);
        std::printf("  %-8s received %d of %zu sent, %s%s; %s\n", qPrintable(stream.code), received,
                    pushed[stream.code].size(), ordered ? "in order" : "OUT OF ORDER",
                    missingOnHall ? qPrintable(QString(", %1 not on the hall screen").arg(missingOnHall)) : "",
                    speech ? "the speech, ahead of its translation on the hall screen"
                    : ok   ? "every caption within 200 ms of the hall screen"
                           : "NOT every caption within 200 ms of the hall screen");
        report("page added it − hall screen:", lag);
        report("page's next frame − hall screen:", frameLag);
        report("page added it − window's push:", serverLag);
    }
    std::vector<qint64> handOver;  // main caption: window's push to the server → hall screen
    for (const HallPaints::Caption& c : hall.shown)
        if (const auto push = pushed["en"].find(phraseOf(c.text)); push != pushed["en"].end())
            handOver.push_back(c.shown - push->second);
    std::printf("  the window:\n");
    report("hall screen − push of the caption:", handOver);
    std::vector<qint64> paintMs, flushMs;
    for (qint64 us : hall.captionPaintUs) paintMs.push_back(us / 1000);
    for (qint64 us : hall.captionFlushUs) flushMs.push_back(us / 1000);
    report("hall window's paint of a caption:", paintMs);
    report("its flush to the display:", flushMs);
    std::printf("  goal (each caption of each translation within %lld ms of the hall screen): %s\n", (long long)kGoalMs,
                met ? "met" : "NOT met");
    for (phone_test::Chromium::Page& page : pages) page.close();
    return met ? 0 : 2;
}
