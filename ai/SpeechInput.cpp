/*
 * Mixes a stereo frame into one bounded mono sample, stateless, for both speech paths.
 */
#include "ai/SpeechInput.h"

#include <algorithm>
#include <cmath>

namespace speech {

double mono(float left, float right) {
    const float pair = left + right;
    const double m = std::clamp(static_cast<double>(pair) * 0.5, -1.0, 1.0);
    // clamp lets a NaN through, as its comparisons are false; infinities are already -1 or 1 here.
    return std::isfinite(m) ? m : 0.0;
}

}  // namespace speech
