#pragma once
// Speech-like tone phrases for the caption benches of the real window, and
// their feed through the window's audio handler faster than real time.
#include "base/AudioBlock.h"
#include "window/StudioWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tone_phrases {

// `count` phrases of 1.5 s speech-like tone, each followed by 0.8 s of
// quiet, interleaved stereo at 48 kHz.
inline std::vector<float> make(int count) {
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

// Hands the window what is due `elapsedMs` into the speech played `speedUp`
// times faster than real time, one composed frame's worth (1,600 frames) per
// block as the capture would; `fed` counts the samples handed so far.
inline void feedDue(StudioWindow& w, const std::vector<float>& audio, size_t& fed, qint64 elapsedMs, double speedUp) {
    const size_t due = std::min(audio.size(), size_t(double(elapsedMs) * 96 * speedUp) / 2 * 2);
    for (; fed + 3200 <= due || (fed < due && due == audio.size()); fed += 3200) {
        orvessa::AudioBlock block;
        block.samples.assign(audio.begin() + qsizetype(fed),
                             audio.begin() + qsizetype(std::min(audio.size(), fed + 3200)));
        w.takeInputBlock(block);
    }
}

}  // namespace tone_phrases
