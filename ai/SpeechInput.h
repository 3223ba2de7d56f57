#pragma once
// The input audio as both speech paths hear it — the chunked segmenter
// (Translation::feed) and the realtime transcriber (LiveTranscriber::feed):
// one stereo frame mixed to mono, and the level above which a sample counts
// as loud. Pure functions; any thread.
#include <cstddef>
#include <vector>

namespace speech {

// A sample is loud when its energy (value², on the scale -1..1) is above this
// (an amplitude above about 0.0063); quiet otherwise.
inline constexpr double kLoudEnergy = 4e-05;

inline bool isLoud(double energy) {
    return energy > kLoudEnergy;
}

// One stereo frame as mono: left + right added in single precision, halved
// in double precision, clamped to -1..1. A frame that is not a number (a
// broken block) gives 0, so it can neither poison running sums nor reach an
// integer conversion.
double mono(float left, float right);

// Calls take(mono of frame) for every frame of interleaved stereo `samples`,
// in order; an odd last value is ignored (a pair is never joined across
// blocks).
template <class Take> void forEachMonoFrame(const std::vector<float>& samples, Take&& take) {
    for (size_t i = 1; i < samples.size(); i += 2) take(mono(samples[i - 1], samples[i]));
}

}  // namespace speech
