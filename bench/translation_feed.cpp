// Cost of Translation::feed on the interface thread, per second of input
// audio (96,000 floats), and the caption latency against the loopback fake
// AI service with fixed reply delays: how long after the service's last
// reply of a phrase (its translation) the caption comes out.
//
//   bench_translation_feed [seconds of audio, default 120]
#include "tests/ai/FakeAiService.h"

#include "ai/ServiceConfig.h"
#include "ai/Translation.h"
#include "base/AudioBlock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTranscriptionDelayMs = 120;
constexpr int kTranslationDelayMs = 80;

// Speech-like input: tone bursts of 0.8–4.8 s (some longer than the 5 s cut
// when joined by short gaps) between pauses, over a faint noise floor.
std::vector<float> makeAudio(int seconds) {
    std::vector<float> out;
    out.reserve(size_t(seconds) * 96000);
    uint32_t seed = 7;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (int(seed >> 9) % 2001 - 1000) * 2e-6f;
    };
    double t = 0;
    int burst = 0;
    while (out.size() < size_t(seconds) * 96000) {
        const double speech = 0.8 + (burst * 7 % 9) * 0.5;
        const double gap = burst % 3 == 0 ? 0.2 : 0.8;
        for (long i = 0; i < std::lround((speech + gap) * 48000); ++i, t += 1.0 / 48000) {
            const bool on = i < std::lround(speech * 48000);
            const float v =
                (on ? float(0.2 * std::sin(2 * M_PI * 180 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t))) : 0.f) +
                noise();
            out.push_back(v);
            out.push_back(v);
        }
        ++burst;
    }
    out.resize(size_t(seconds) * 96000);
    return out;
}

void answerWithDelays(FakeAiService& service, QElapsedTimer& clock, std::vector<qint64>& lastReplyAt) {
    service.handler = [&](const FakeRequest& request) {
        if (request.path == "/v1/audio/transcriptions")
            return FakeReply::transcript(QString("frase %1").arg(service.countTo(request.path)))
                .delayed(kTranscriptionDelayMs);
        if (request.path == "/v1/responses") {
            lastReplyAt.push_back(clock.elapsed() + kTranslationDelayMs);
            return FakeReply::response({request.newText()}).delayed(kTranslationDelayMs);
        }
        return FakeReply();
    };
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, atoi(argv[1])) : 120;
    const std::vector<float> audio = makeAudio(seconds);

    FakeAiService service;
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> lastReplyAt;
    std::vector<qint64> captionAt;
    answerWithDelays(service, clock, lastReplyAt);
    setAiServiceOrigin(service.origin());

    Translation engine;
    engine.liveDisabled = true;
    engine.caption = [&](QString) { captionAt.push_back(clock.elapsed()); };
    engine.start("sk-bench", "English", false, "es");

    // Fed at real pace in 1,600-frame blocks (one composed frame, 1/30 s),
    // letting the event loop run between blocks as the main tick does.
    constexpr size_t kBlock = 3200;
    qint64 feedNs = 0, worstBlockNs = 0;
    orvessa::AudioBlock block;
    QElapsedTimer pace;
    pace.start();
    for (size_t at = 0, n = 0; at < audio.size(); at += kBlock, ++n) {
        block.samples.assign(audio.begin() + std::ptrdiff_t(at),
                             audio.begin() + std::ptrdiff_t(std::min(audio.size(), at + kBlock)));
        QElapsedTimer one;
        one.start();
        engine.feed(block);
        const qint64 ns = one.nsecsElapsed();
        feedNs += ns;
        worstBlockNs = std::max(worstBlockNs, ns);
        // Run faster than real time (x20) while keeping replies flowing.
        while (pace.elapsed() < qint64(n * 1000 / 30 / 20)) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents();
    }
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 3000 && (engine.inFlight > 0 || !engine.queue.empty()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();

    std::printf("feed: %d s of audio, %.1f us per second of audio (aim < 1000), worst block %.1f us\n", seconds,
                feedNs / 1000.0 / seconds, worstBlockNs / 1000.0);
    std::printf("phrases: %d sent, %zu captions\n", engine.nextSegment, captionAt.size());

    // Each caption is released by the translation reply of its phrase (the
    // replies come back in order here, the delays being fixed).
    const size_t n = std::min(captionAt.size(), lastReplyAt.size());
    qint64 worst = 0, sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const qint64 latency = std::max<qint64>(0, captionAt[i] - lastReplyAt[i]);
        worst = std::max(worst, latency);
        sum += latency;
    }
    if (n > 0)
        std::printf(
            "caption after the service's last reply: mean %.1f ms, worst %lld ms (aim < 100) over %zu phrases\n",
            double(sum) / double(n), static_cast<long long>(worst), n);
    engine.stop();
    return 0;
}
