#pragma once
// The program audio mix: one 1/30 s block (1,600 stereo frames, 3,200 values)
// built by the main tick on the GUI thread once per composed frame, whether
// or not an output runs, so that the queues it reads drain at real time.
#include "base/AudioBlock.h"

#include <deque>
#include <vector>

// Values in one block of program audio.
constexpr int programAudioValues = 3200;

// Takes 3,200 values from the front of the queues (interleaved stereo
// 48 kHz floats) and mixes them:
//   original = the sounding video layer's sound when `videoSound` is given
//              (zeros where it runs dry; `state`'s mute and gain applied),
//              otherwise the input audio (gain and mute already applied);
//   value    = clamp(originalLevel * original / 100 + voiceLevel * voice / 100, -1, 1)
// with the two levels 0 ... 100 from the output mix sliders. While a video
// layer sounds, the input values of the same span are taken and dropped, so
// the input does not return a second late once the video stops.
std::vector<float> mixProgramAudio(std::deque<float>& input, std::deque<float>& voice, std::deque<float>* videoSound,
                                   const orvessa::AudioState& state, int originalLevel, int voiceLevel);
