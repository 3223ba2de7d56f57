#pragma once
#include <QByteArray>

#include <cstddef>
#include <cstdint>

// A canonical 44-byte-header WAV file of 16 kHz mono signed 16-bit samples,
// every field little-endian — the phrase file sent for transcription.
QByteArray wavFile(const int16_t* samples, size_t count);
