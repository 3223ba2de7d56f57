// The caption pipeline's own overhead in the real window: tone phrases fed
// through the window's audio handler, the loopback fake AI service answering
// after fixed delays, captions fitted, composed on both Programs and
// measured by the window's lag readout (end of speech → first composed
// frame), then to the end of the hall-screens window's repaint that first
// shows it (HallPaints). The overhead is that lag minus the service's two
// delays and the segmenter's pause wait (0.7 s of quiet ends each of these
// phrases). Also the process's CPU time per wall second while captions change.
//
//   bench_caption_latency [phrases, default 40]
// QT_QPA_PLATFORM=xcb shows the hall window full screen on the last screen
// of a real (virtual) X display, so its repaint is the X server's.
#include "HallPaints.h"
#include "TonePhrases.h"
#include "WindowBench.h"
#include "tests/ai/FakeAiService.h"

#include "ai/ServiceConfig.h"
#include "window/StudioWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kTranscriptionDelayMs = 300;
constexpr int kTranslationDelayMs = 200;
// Audio goes in this much faster than real time: phrases still end well
// apart (no request waits for a free slot), and the run stays short.
constexpr double kSpeedUp = 2.5;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The quiet that ends a phrase of these lengths before the segmenter cuts it.
constexpr qint64 kPauseWaitMs = 700;

double percentile(std::vector<qint64> v, double p) {
    std::sort(v.begin(), v.end());
    return double(v[size_t(std::lround(p * double(v.size() - 1)))]);
}

}  // namespace

int main(int argc, char** argv) {
    const WindowBench bench(argc, argv);
    const int phrases = std::max(30, argc > 1 ? std::atoi(argv[1]) : 40);

    FakeAiService service;
    service.handler = [&service](const FakeRequest& request) {
        if (request.path == "/v1/audio/transcriptions")
            return FakeReply::transcript(QString("frase %1").arg(service.countTo(request.path)))
                .delayed(kTranscriptionDelayMs);
        if (request.path == "/v1/responses")
            return FakeReply::response({"caption " + request.newText()}).delayed(kTranslationDelayMs);
        return FakeReply();
    };
    setAiServiceOrigin(service.origin());

    StudioWindow w;
    WindowBench::skipWizard(w.dialogs);
    w.fadeBox->setChecked(false);
    w.scene()->layers.clear();
    w.addSubtitleLayer();
    w.take();
    w.translation.liveDisabled = true;
    w.translation.start("sk-bench", "English", false, "es");

    // Where the time goes: the engine's release of each caption (phrase cut →
    // caption callback) and the tick's own share of the wall clock.
    std::vector<qint64> releaseLag;
    const auto phraseEnd = w.translation.captionPhraseEnd;
    w.translation.captionPhraseEnd = [&](qint64 ended) {
        releaseLag.push_back(w.translation.clock() - ended - kTranscriptionDelayMs - kTranslationDelayMs);
        phraseEnd(ended);
    };
    HallPaints hall(w);
    w.show();
    w.screenBox->setCurrentIndex(w.screenBox->count() - 1);
    w.hallButton->click();
    QElapsedTimer opening;
    opening.start();
    while (!(w.hallWindow->isVisible() && w.hallWindow->windowHandle()) && opening.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    hall.watchShownWindow();

    const qint64 logStart = QFile(StudioWindow::logPath()).size();
    const std::vector<float> audio = tone_phrases::make(phrases);
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = cpuSeconds();
    size_t fed = 0;
    while ((fed < audio.size() || w.translation.nextCaption < w.translation.nextSegment || !w.released.empty() ||
            !hall.waiting.empty()) &&
           clock.elapsed() < 600000) {
        tone_phrases::feedDue(w, audio, fed, clock.elapsed(), kSpeedUp);
        // Sleeps until the next event, as the program's own loop does (the
        // window's 5 ms timer is one): a loop that spun would take a core
        // from the window's threads.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuStart;
    w.translation.stop();

    QFile log(StudioWindow::logPath());
    log.open(QIODevice::ReadOnly);
    log.seek(logStart);
    const QString lines = QString::fromUtf8(log.readAll());
    static const QRegularExpression lagLine(QString::fromUtf8("Subtítulo en pantalla: retraso (\\d+) ms"));
    std::vector<qint64> overhead;
    for (auto m = lagLine.globalMatch(lines); m.hasNext();)
        overhead.push_back(m.next().captured(1).toLongLong() - kTranscriptionDelayMs - kTranslationDelayMs -
                           kPauseWaitMs);
    if (overhead.size() < 30) {
        std::printf("only %zu of %d phrases reached the screen\n", overhead.size(), phrases);
        return 1;
    }
    std::printf("caption pipeline overhead over %zu phrases (service %d + %d ms and the 700 ms pause subtracted):\n",
                overhead.size(), kTranscriptionDelayMs, kTranslationDelayMs);
    std::printf("  median %.0f ms, 90th %.0f ms, worst %.0f ms (target: median <= 100 ms, worst <= 1 frame + HTTP)\n",
                percentile(overhead, 0.5), percentile(overhead, 0.9), percentile(overhead, 1.0));
    std::printf("  of which the engine's release (phrase cut -> caption callback, HTTP included): median %.0f ms, "
                "worst %.0f ms\n",
                percentile(releaseLag, 0.5), percentile(releaseLag, 1.0));
    std::vector<qint64> onHall;
    for (const HallPaints::Caption& c : hall.shown)
        if (c.phraseEnd > 0)
            onHall.push_back(c.shown - c.phraseEnd - kTranscriptionDelayMs - kTranslationDelayMs - kPauseWaitMs);
    std::printf("  on the hall screen (%zu captions, hall window %dx%d, platform %s): median %.0f ms, 90th %.0f ms, "
                "worst %.0f ms (target: median <= 50 ms)\n",
                onHall.size(), w.hallWindow->width(), w.hallWindow->height(),
                qPrintable(QGuiApplication::platformName()), onHall.empty() ? 0.0 : percentile(onHall, 0.5),
                onHall.empty() ? 0.0 : percentile(onHall, 0.9), onHall.empty() ? 0.0 : percentile(onHall, 1.0));
    const auto inMs = [](const std::vector<qint64>& us) {
        std::vector<qint64> ms;
        for (qint64 u : us) ms.push_back(u / 1000);
        return ms;
    };
    if (!hall.captionTickUs.empty())
        std::printf("  the frame that first carries a new caption takes: median %.0f ms, worst %.0f ms\n",
                    percentile(inMs(hall.captionTickUs), 0.5), percentile(inMs(hall.captionTickUs), 1.0));
    if (!hall.captionPaintUs.empty())
        std::printf("  the hall window's paint of it: median %.0f ms, worst %.0f ms; its flush to the display: median "
                    "%.0f ms, worst %.0f ms\n",
                    percentile(inMs(hall.captionPaintUs), 0.5), percentile(inMs(hall.captionPaintUs), 1.0),
                    percentile(inMs(hall.captionFlushUs), 0.5), percentile(inMs(hall.captionFlushUs), 1.0));
    std::printf("  tick %.1f %% of one core; process CPU %.1f %% of one core over %.1f s while captions changed\n",
                100 * (hall.tickNs / 1e9) / wall, 100 * cpu / wall, wall);
    std::printf("  (the process's CPU includes the media framework's threads and the fake service)\n");
    return 0;
}
