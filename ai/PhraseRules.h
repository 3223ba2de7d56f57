#pragma once
// The rules the chunked segmenter cuts phrases by, over plain values: when a
// phrase ends, where a phrase too long is cut, whether a phrase holds enough
// speech to be sent, and the levels of what stays collecting. All counts are
// 16 kHz mono samples (a window is 160 of them, 10 ms). Pure functions; any
// thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace speech {

inline constexpr size_t kWindow = 160;  // samples per energy window (10 ms)

// What the segmenter does after a sample, from the phrase collected so far.
enum class PhraseEnd {
    None,           // go on collecting
    Discard,        // 2 s without speech: throw the buffer away
    CutAtQuietest,  // 5 s of speech without a 0.35 s pause: cut by length
    Pause,          // a pause ends the whole buffer as a phrase
};

// `samples` collected, `heardSpeech` a loud sample among them, `quietRun`
// quiet samples at their end. Without speech the buffer is discarded at
// 2.0 s. With speech and a pause below 0.35 s it is cut at 5.0 s; with a
// pause of 0.35 s it ends once 3.0 s were collected, with a pause of 0.7 s
// once 1.2 s were.
PhraseEnd phraseEnd(size_t samples, bool heardSpeech, int quietRun);

// Where a phrase cut by length ends: the number of leading samples that form
// the phrase. Over the last 150 windows, the six consecutive windows of the
// least energy (the earliest on equal sums); the cut lies after the third of
// them. With the 500 windows of a 5 s buffer that is 3.53 s to 4.97 s. With
// fewer than six windows there is no quiet point to find and the whole of
// them is the phrase.
size_t quietestCut(std::span<const double> windows);

// Energy of a stored sample: (q / 32767)².
double storedEnergy(int16_t q);

// The speech test: a phrase is sent when its mean energy is above 2e-05 and
// at least a fifth of its samples are loud. An empty phrase holds no speech.
bool holdsSpeech(std::span<const int16_t> phrase);

// The levels of stored samples, as the segmenter keeps them while collecting.
struct Levels {
    double energy = 0;            // sum of storedEnergy over all samples
    int loud = 0;                 // loud samples
    std::vector<double> windows;  // mean energy of every complete window, in order
};
Levels levelsOf(std::span<const int16_t> samples);

}  // namespace speech
