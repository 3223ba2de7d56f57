/*
 * Widens little-endian 16-bit mono voice into the mixer's stereo floats by writing each scaled
 * sample four times.
 */
#include "ai/VoiceAudio.h"

#include <cstdint>

std::vector<float> programAudioFromVoice(const QByteArray& pcm) {
    std::vector<float> out;
    out.reserve(size_t(pcm.size() / 2) * 4);
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        // Without uint8_t, a low byte of 0x80 or more would sign-extend over the high byte.
        const auto s = int16_t(uint16_t(uint8_t(pcm[i])) | uint16_t(uint8_t(pcm[i + 1]) << 8));
        out.insert(out.end(), 4, s / 32768.0f);
    }
    return out;
}
