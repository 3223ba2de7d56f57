/*
 * Writes the header fields in file order, then the samples, so the sizes must be known from count
 * before anything is appended.
 */
#include "ai/WavFile.h"

#include <QtEndian>

namespace {

void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

}  // namespace

QByteArray wavFile(const int16_t* samples, size_t count) {
    const auto dataBytes = static_cast<quint32>(2 * count);
    QByteArray out;
    out.reserve(44 + static_cast<qsizetype>(dataBytes));
    out.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, 44 - 8 = 36. For 16000 samples dataBytes is
    // 32000, this field 32036 and the whole file 32044 bytes.
    put32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    put32(out, 16);     // format chunk size
    put16(out, 1);      // PCM
    put16(out, 1);      // channels
    put32(out, 16000);  // samples per second
    put32(out, 32000);  // bytes per second
    put16(out, 2);      // bytes per frame
    put16(out, 16);     // bits per sample
    out.append("data", 4);
    put32(out, dataBytes);
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
    for (size_t i = 0; i < count; ++i) put16(out, static_cast<quint16>(samples[i]));
    return out;
}
