/*
 * Decides from plain counts and energies where collected speech is split and whether a piece is
 * worth sending. phraseEnd picks the kind of ending; for a cut by length, quietestCut turns window
 * means, such as levelsOf produces, into a sample count. holdsSpeech and levelsOf judge samples
 * through the same storedEnergy and isLoud, so they agree on what is loud.
 */
#include "ai/PhraseRules.h"

#include "ai/SpeechInput.h"

#include <limits>

namespace speech {

namespace {

constexpr size_t kSilenceDiscard = 32000;  // 2.0 s without speech is thrown away
constexpr size_t kLongestPhrase = 80000;   // 5.0 s: cut by force
constexpr size_t kPauseLength = 48000;     // 3.0 s: a short pause ends the phrase
constexpr size_t kShortPhrase = 19200;     // 1.2 s: a long pause ends the phrase
constexpr int kShortPause = 5600;          // 0.35 s
constexpr int kLongPause = 11200;          // 0.7 s
constexpr size_t kSearchWindows = 150;     // the last 1.5 s
constexpr size_t kCutWindows = 6;          // 60 ms
constexpr size_t kCutAfter = 3;            // the cut follows the third quiet window
constexpr double kSpeechEnergy = 2e-05;

}  // namespace

PhraseEnd phraseEnd(size_t samples, bool heardSpeech, int quietRun) {
    if (!heardSpeech) return samples >= kSilenceDiscard ? PhraseEnd::Discard : PhraseEnd::None;
    if (quietRun < kShortPause) return samples >= kLongestPhrase ? PhraseEnd::CutAtQuietest : PhraseEnd::None;
    // Only pauses of at least 5600 samples get here. With 20000 samples collected, a pause of 6000
    // goes on collecting, while one of 11200 ends the phrase.
    if (samples >= kPauseLength || (quietRun >= kLongPause && samples >= kShortPhrase)) return PhraseEnd::Pause;
    return PhraseEnd::None;
}

size_t quietestCut(std::span<const double> windows) {
    const size_t w = windows.size();
    if (w < kCutWindows) return w * kWindow;
    const size_t first = w > kSearchWindows ? w - kSearchWindows : 0;
    size_t best = first;
    double bestScore = std::numeric_limits<double>::infinity();
    // The unsigned subtraction cannot wrap, because the early return leaves at least six windows.
    for (size_t s = first; s <= w - kCutWindows; ++s) {
        double score = 0;
        for (size_t k = 0; k < kCutWindows; ++k) score += windows[s + k];
        if (score < bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return (best + kCutAfter) * kWindow;
}

double storedEnergy(int16_t q) {
    const double v = q / 32767.0;
    return v * v;
}

bool holdsSpeech(std::span<const int16_t> phrase) {
    if (phrase.empty()) return false;
    double energy = 0;
    size_t loud = 0;
    for (int16_t q : phrase) {
        const double e = storedEnergy(q);
        energy += e;
        loud += isLoud(e);
    }
    // Multiplying the loud count avoids a rounded division: 11 samples need 3 loud ones, since 5 *
    // 2 is below 11.
    return energy / phrase.size() > kSpeechEnergy && 5 * loud >= phrase.size();
}

Levels levelsOf(std::span<const int16_t> samples) {
    Levels levels;
    levels.windows.reserve(samples.size() / kWindow);
    double window = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double e = storedEnergy(samples[i]);
        levels.energy += e;
        window += e;
        levels.loud += isLoud(e);
        // A trailing part shorter than a window counts in energy and loud but gets no entry: 400
        // samples give two windows.
        if ((i + 1) % kWindow == 0) {
            levels.windows.push_back(window / kWindow);
            window = 0;
        }
    }
    return levels;
}

}  // namespace speech
