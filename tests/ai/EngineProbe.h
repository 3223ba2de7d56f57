#pragma once
// A translation engine wired for tests: every callback recorded, the AI
// service origin pointed at a FakeAiService, the live mode off unless a test
// turns it on, and a wall clock the test moves by hand (or the real clock).
// Also the audio helpers that turn 16 kHz test signals into the 48 kHz
// stereo blocks the engine is fed with.
#include "FakeAiService.h"

#include "ai/ServiceConfig.h"
#include "ai/Translation.h"
#include "base/AudioBlock.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QStringList>

#include <cmath>
#include <vector>

struct EngineProbe {
    enum class Clock { Manual, Real };

    explicit EngineProbe(FakeAiService& service, Clock kind = Clock::Manual) {
        setAiServiceOrigin(service.origin());
        engine.liveDisabled = true;
        if (kind == Clock::Manual) engine.clock = [this] { return now; };
        elapsed.start();
        engine.statusChanged = [this](QString text) {
            statuses.append(text);
            runningAtStatus.append(engine.running);
        };
        engine.caption = [this](QString text) {
            captions.append(text);
            captionAtMs.append(elapsed.elapsed());
        };
        engine.heard = [this](QString text) { heard.append(text); };
        engine.voiceAudio = [this](QByteArray bytes) { voices.append(bytes); };
    }

    void start(const QString& source = "es", bool voice = false, const QString& target = "English") {
        engine.start("sk-test-key", target, voice, source);
    }

    // Statuses that start with `prefix`.
    QStringList statusesStartingWith(const QString& prefix) const {
        QStringList out;
        for (const QString& s : statuses)
            if (s.startsWith(prefix)) out.append(s);
        return out;
    }

    // Replies of the engine not yet back: each is deleted once it has come
    // back and been handled (or dropped), so 0 means every answer was seen.
    int openReplies() const { return static_cast<int>(engine.network.findChildren<QNetworkReply*>().size()); }

    Translation engine;
    qint64 now = 1'750'000'000'000;  // manual wall clock, ms since the epoch
    QElapsedTimer elapsed;
    QStringList statuses;
    QList<bool> runningAtStatus;  // engine.running as each status went out
    QStringList captions;
    QList<qint64> captionAtMs;  // elapsed.elapsed() at each caption
    QStringList heard;
    QList<QByteArray> voices;
};

namespace audio {

// 16 kHz mono test signal → 48 kHz stereo: each sample three identical frames
// of two identical channels, so the engine's 3:1 mixer gives the sample back.
inline std::vector<float> to48kStereo(const std::vector<double>& mono16k) {
    std::vector<float> out;
    out.reserve(mono16k.size() * 6);
    for (double v : mono16k)
        for (int i = 0; i < 6; ++i) out.push_back(static_cast<float>(v));
    return out;
}

// Feeds interleaved stereo in blocks of one composed frame (1,600 frames).
inline void feed(Translation& engine, const std::vector<float>& stereo, size_t blockValues = 3200) {
    for (size_t at = 0; at < stereo.size(); at += blockValues) {
        orvessa::AudioBlock block;
        block.samples.assign(stereo.begin() + static_cast<std::ptrdiff_t>(at),
                             stereo.begin() + static_cast<std::ptrdiff_t>(std::min(stereo.size(), at + blockValues)));
        engine.feed(block);
    }
}

inline void feed16k(Translation& engine, const std::vector<double>& mono16k) {
    feed(engine, to48kStereo(mono16k));
}

// A square wave of `amplitude` (every sample loud when amplitude > 0.0064).
inline std::vector<double> loud(double seconds, double amplitude = 0.1) {
    std::vector<double> out(static_cast<size_t>(std::lround(seconds * 16000)));
    for (size_t i = 0; i < out.size(); ++i) out[i] = (i / 20) % 2 ? amplitude : -amplitude;
    return out;
}

inline std::vector<double> quiet(double seconds) {
    return std::vector<double>(static_cast<size_t>(std::lround(seconds * 16000)), 0.0);
}

inline std::vector<double> operator+(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One phrase the segmenter sends at once: `seconds` of speech, then 0.7 s of quiet.
inline std::vector<double> phrase(double seconds, double amplitude = 0.1) {
    return loud(seconds, amplitude) + quiet(0.7);
}

// Number of 16 kHz samples in a phrase file.
inline int wavSamples(const QByteArray& wav) {
    return static_cast<int>((wav.size() - 44) / 2);
}

}  // namespace audio
