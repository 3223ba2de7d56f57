// The chunked mode's front end: 16 kHz samples collected into phrases by an
// energy detector with pause and length rules. Interface thread (from feed).
#include "ai/Translation.h"

#include "ai/WavFile.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kLoudEnergy = 4e-05;
constexpr size_t kWindow = 160;            // 10 ms
constexpr size_t kSilenceDiscard = 32000;  // 2.0 s without speech is thrown away
constexpr size_t kLongestPhrase = 80000;   // 5.0 s: cut by force
constexpr size_t kPauseLength = 48000;     // 3.0 s: a short pause ends the phrase
constexpr size_t kShortPhrase = 19200;     // 1.2 s: a long pause ends the phrase
constexpr int kShortPause = 5600;          // 0.35 s
constexpr int kLongPause = 11200;          // 0.7 s
constexpr size_t kSearchWindows = 150;     // the last 1.5 s
constexpr size_t kCutWindows = 6;          // 60 ms
constexpr double kSpeechEnergy = 2e-05;
constexpr size_t kBacklog = 5;

double energyOf(int16_t q) {
    const double v = q / 32767.0;
    return v * v;
}

}  // namespace

void Translation::takeSample(double v) {
    pcm.push_back(static_cast<int16_t>(v * 32767));  // truncated toward zero
    const double e = v * v;
    energySum += e;
    windowEnergy += e;
    if (e > kLoudEnergy) {
        ++loudCount;
        quietRun = 0;
        heardSpeech = true;
    } else {
        ++quietRun;
    }
    const size_t n = pcm.size();
    if (n % kWindow == 0) {
        windows.push_back(windowEnergy / kWindow);
        windowEnergy = 0;
    }
    if (!heardSpeech) {
        if (n >= kSilenceDiscard) {
            pcm.clear();
            windows.clear();
            energySum = windowEnergy = 0;
            quietRun = loudCount = 0;
        }
    } else if (quietRun < kShortPause) {
        if (n >= kLongestPhrase) cutAtQuietestPoint();
    } else if (n >= kPauseLength || (quietRun >= kLongPause && n >= kShortPhrase)) {
        emitPhrase(n, false);
    }
}

void Translation::cutAtQuietestPoint() {
    const size_t w = windows.size();
    size_t best = w - kSearchWindows;
    double bestScore = std::numeric_limits<double>::infinity();
    for (size_t s = w - kSearchWindows; s <= w - kCutWindows; ++s) {
        double score = 0;
        for (size_t k = 0; k < kCutWindows; ++k) score += windows[s + k];
        if (score < bestScore) {
            bestScore = score;
            best = s;
        }
    }
    emitPhrase((best + 3) * kWindow, true);
}

void Translation::emitPhrase(size_t count, bool byLength) {
    double phraseEnergy = 0;
    size_t loud = 0;
    for (size_t i = 0; i < count; ++i) {
        const double e = energyOf(pcm[i]);
        phraseEnergy += e;
        loud += e > kLoudEnergy;
    }
    const bool speech = phraseEnergy / count > kSpeechEnergy && 5 * loud >= count;
    if (speech && queue.size() > kBacklog) {
        statusChanged(QStringLiteral("IA con retraso; se omite un segmento."));
    } else if (speech) {
        stamps[nextSegment] = clock();
        queue.push_back(Segment{nextSegment, wavFile(pcm.data(), count)});
        ++nextSegment;
        pump();
    }

    pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(count));
    energySum = 0;
    loudCount = 0;
    windows.clear();
    windowEnergy = 0;
    double partial = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double e = energyOf(pcm[i]);
        energySum += e;
        partial += e;
        loudCount += e > kLoudEnergy;
        if ((i + 1) % kWindow == 0) {
            windows.push_back(partial / kWindow);
            partial = 0;
        }
    }
    if (byLength) {
        heardSpeech = loudCount > 0;
    } else {
        heardSpeech = false;
        quietRun = 0;
    }
}
