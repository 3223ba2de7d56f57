// The caption pipeline's own overhead in the real window: tone phrases fed
// through the window's audio handler, the loopback fake AI service answering
// after fixed delays, captions fitted, composed on both Programs and
// measured by the window's lag readout (end of speech → first composed
// frame). The overhead is that lag minus the service's two delays and the
// segmenter's pause wait (0.7 s of quiet ends each of these phrases). Also the
// process's CPU time per wall second while captions change.
//
//   bench_caption_latency [phrases, default 40]
#include "WindowBench.h"
#include "tests/ai/FakeAiService.h"

#include "ai/ServiceConfig.h"
#include "base/AudioBlock.h"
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

// `count` phrases of 1.5 s speech-like tone, each followed by 0.8 s of quiet.
std::vector<float> makePhrases(int count) {
    std::vector<float> out;
    double t = 0;
    for (int p = 0; p < count; ++p)
        for (long i = 0; i < std::lround(2.3 * 48000); ++i, t += 1.0 / 48000) {
            const bool on = i < 72000;
            const float v =
                on ? float(0.2 * std::sin(2 * M_PI * 180 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t))) : 0.f;
            out.push_back(v);
            out.push_back(v);
        }
    return out;
}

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
    qint64 tickNs = 0;
    std::vector<qint64> captionFrameMs;  // ms of each tick that composed a new caption
    QObject::disconnect(&w.timer, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&w.timer, &QTimer::timeout, &w, [&] {
        QElapsedTimer t;
        t.start();
        const bool releasedBefore = !w.released.empty();
        w.tick();
        const qint64 ns = t.nsecsElapsed();
        tickNs += ns;
        if (releasedBefore && w.released.empty()) captionFrameMs.push_back(ns / 1000000);
    });

    const qint64 logStart = QFile(StudioWindow::logPath()).size();
    const std::vector<float> audio = makePhrases(phrases);
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = cpuSeconds();
    size_t fed = 0;
    while ((fed < audio.size() || w.translation.nextCaption < w.translation.nextSegment || !w.released.empty()) &&
           clock.elapsed() < 600000) {
        const size_t due = std::min(audio.size(), size_t(double(clock.elapsed()) * 96 * kSpeedUp) / 2 * 2);
        for (; fed + 3200 <= due || (fed < due && due == audio.size()); fed += 3200) {
            orvessa::AudioBlock block;
            block.samples.assign(audio.begin() + qsizetype(fed),
                                 audio.begin() + qsizetype(std::min(audio.size(), fed + 3200)));
            w.takeInputBlock(block);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    if (!captionFrameMs.empty())
        std::printf("  the frame that first carries a new caption takes: median %.0f ms, worst %.0f ms\n",
                    percentile(captionFrameMs, 0.5), percentile(captionFrameMs, 1.0));
    std::printf("  tick %.1f %% of one core; process CPU %.1f %% of one core over %.1f s while captions changed\n",
                100 * (tickNs / 1e9) / wall, 100 * cpu / wall, wall);
    std::printf("  (the process's CPU includes the media framework's threads and the fake service)\n");
    return 0;
}
