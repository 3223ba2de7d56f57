// The chunked mode's front end: 16 kHz samples collected into phrases by an
// energy detector with pause and length rules (the rules themselves are in
// ai/PhraseRules.h). Interface thread (from feed).
#include "ai/Translation.h"

#include "ai/PhraseRules.h"
#include "ai/SpeechInput.h"
#include "ai/WavFile.h"

namespace {

// The check in emitPhrase runs before the push, so a phrase still joins when five are queued and
// is dropped when six are.
constexpr size_t kBacklog = 5;

}  // namespace

// Expects v within -1..1 so that v * 32767 fits 16 bits; 0.5 is stored as 16383.
void Translation::takeSample(double v) {
    pcm.push_back(static_cast<int16_t>(v * 32767));  // truncated toward zero
    const double e = v * v;
    energySum += e;
    windowEnergy += e;
    if (speech::isLoud(e)) {
        ++loudCount;
        quietRun = 0;
        heardSpeech = true;
    } else {
        ++quietRun;
    }
    const size_t n = pcm.size();
    if (n % speech::kWindow == 0) {
        windows.push_back(windowEnergy / speech::kWindow);
        windowEnergy = 0;
    }
    switch (speech::phraseEnd(n, heardSpeech, quietRun)) {
    case speech::PhraseEnd::None:
        break;
    case speech::PhraseEnd::Discard:
        pcm.clear();
        windows.clear();
        energySum = windowEnergy = 0;
        quietRun = loudCount = 0;
        break;
    case speech::PhraseEnd::CutAtQuietest:
        cutAtQuietestPoint();
        break;
    case speech::PhraseEnd::Pause:
        emitPhrase(n, false);
        break;
    }
}

void Translation::cutAtQuietestPoint() {
    emitPhrase(speech::quietestCut(windows), true);
}

void Translation::emitPhrase(size_t count, bool byLength) {
    const std::span<const int16_t> phrase(pcm.data(), count);
    if (speech::holdsSpeech(phrase)) {
        // A phrase dropped here takes no segment number, so the numbers stay without gaps. Its
        // samples are still removed below.
        if (queue.size() > kBacklog) {
            statusChanged(QStringLiteral("IA con retraso; se omite un segmento."));
        } else {
            stamps[nextSegment] = clock();
            // 16 samples a millisecond: what came after the speech ended.
            const size_t after = byLength ? pcm.size() - count : size_t(quietRun);
            // After 11200 quiet samples the end of speech is set 700 ms before now.
            speechEnds[nextSegment] = clock() - qint64(after / 16);
            queue.push_back(Segment{nextSegment, wavFile(phrase.data(), phrase.size())});
            ++nextSegment;
            pump();
        }
    }

    // The phrase views pcm's own storage, so the erase has to follow its last use.
    pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(count));
    speech::Levels rest = speech::levelsOf(pcm);
    energySum = rest.energy;
    loudCount = rest.loud;
    windows = std::move(rest.windows);
    windowEnergy = 0;
    // After a cut by length the remaining samples may already hold speech of the next phrase.
    // quietRun is kept because the newest samples are still the same ones.
    if (byLength) {
        heardSpeech = loudCount > 0;
    } else {
        heardSpeech = false;
        quietRun = 0;
    }
}
