/*
 * Mixes one block of program audio value by value, reading an empty queue as silence, so the block
 * has its full length however little was queued.
 */
#include "output/ProgramAudio.h"

#include <algorithm>

namespace {

// The next value of a queue, or 0 when it is empty.
float take(std::deque<float>& queue) {
    if (queue.empty()) return 0.0f;
    const float value = queue.front();
    queue.pop_front();
    return value;
}

float videoValue(std::deque<float>& sound, const orvessa::AudioState& state) {
    // Taken before mute is tested: a muted video goes on using up its sound and does not come back
    // late.
    const float o = take(sound);
    if (state.muted) return 0.0f;
    return float(std::clamp(double(o) * state.gain, -1.0, 1.0));
}

}  // namespace

std::vector<float> mixProgramAudio(std::deque<float>& input, std::deque<float>& voice, std::deque<float>* videoSound,
                                   const orvessa::AudioState& state, int originalLevel, int voiceLevel) {
    std::vector<float> block(programAudioValues);
    const float original = float(originalLevel);
    const float voiced = float(voiceLevel);
    for (float& value : block) {
        const float inputValue = take(input);
        const float o = videoSound ? videoValue(*videoSound, state) : inputValue;
        const float v = take(voice);
        // With both levels at 100, values of 0.8 and 0.5 add up to 1.3 and are clamped to 1.
        value = std::clamp(original * o / 100.0f + voiced * v / 100.0f, -1.0f, 1.0f);
    }
    return block;
}
