#pragma once
// The synthetic voice as the program audio takes it: the AI service speaks
// 24 kHz mono 16-bit little-endian PCM; the program mixes 48 kHz interleaved
// stereo floats in -1..1. A pure rule, any thread.
#include <QByteArray>
#include <vector>

// Each sample becomes two frames of both channels (the rate doubled by
// repetition), s / 32768; an odd last byte is dropped.
std::vector<float> programAudioFromVoice(const QByteArray& pcm24kMono);
