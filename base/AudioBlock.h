#pragma once
#include <vector>

namespace orvessa {

// One converted buffer of input audio: interleaved stereo, 48 kHz, 32-bit
// float. Passed by const reference; valid only during the callback.
struct AudioBlock {
    std::vector<float> samples;     // after gain and mute, an even number of values
    double inputPeak[2] = {0, 0};   // largest |value| per channel before gain
    double outputPeak[2] = {0, 0};  // largest |value| per channel after gain, mute, clamping
};

// The operator's input processing, owned by the window, passed to every poll.
struct AudioState {
    bool muted = false;
    double gain = 1.0;
};

}  // namespace orvessa
