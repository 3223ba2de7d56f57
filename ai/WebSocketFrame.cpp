/*
 * Converts between websocket frames and bytes for the client side of a connection, keeping no
 * state between calls. decode reads the front of a buffer in steps and answers NeedMore until the
 * bytes a step needs are there; the caller then retries with a longer buffer and drops `consumed`
 * bytes only after Complete. encode builds the masked frame to send, with randomMask as the source
 * of its mask.
 */
#include "ai/WebSocketFrame.h"

#include <QRandomGenerator>
#include <QtEndian>

namespace websocket {

namespace {

constexpr quint8 kFin = 0x80;
constexpr quint8 kMasked = 0x80;
constexpr quint8 kLength16 = 126;
constexpr quint8 kLength64 = 127;

void appendBigEndian(QByteArray& out, quint64 value, int bytes) {
    // 300 in two bytes: shift 8 gives 0x01, shift 0 gives 0x2C.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.append(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

Decoded decode(QByteArrayView bytes, quint64 limit) {
    Decoded out;
    const auto* b = reinterpret_cast<const uchar*>(bytes.data());
    const auto have = static_cast<quint64>(bytes.size());
    if (have < 2) return out;
    quint64 length = b[1] & 0x7F;
    quint64 header = 2;
    if (length == kLength16) {
        if (have < 4) return out;
        length = qFromBigEndian<quint16>(b + 2);
        header = 4;
    } else if (length == kLength64) {
        if (have < 10) return out;
        length = qFromBigEndian<quint64>(b + 2);
        header = 10;
    }
    // Tested before waiting for the payload, so an oversized frame is refused without being
    // buffered first.
    if (length > limit) {
        out.status = Decoded::TooLarge;
        return out;
    }
    const bool masked = b[1] & kMasked;
    const quint64 maskAt = header;
    // From here header covers the mask too. A masked 200-byte payload has maskAt 4, header 8 and
    // consumed 208.
    if (masked) header += 4;
    // Compared without adding, so no length can overflow the sum.
    if (have < header || have - header < length) return out;

    out.status = Decoded::Complete;
    out.fin = b[0] & kFin;
    out.opcode = b[0] & 0x0F;
    out.payload = QByteArray(reinterpret_cast<const char*>(b + header), static_cast<qsizetype>(length));
    if (masked) {
        for (qsizetype i = 0; i < out.payload.size(); ++i)
            out.payload[i] = static_cast<char>(out.payload[i] ^ b[maskAt + static_cast<quint64>(i % 4)]);
    }
    out.consumed = static_cast<qsizetype>(header + length);
    return out;
}

QByteArray encode(int opcode, QByteArrayView payload, const Mask& mask, bool fin) {
    const auto length = static_cast<quint64>(payload.size());
    QByteArray frame;
    // 14 is the longest header: 2 fixed bytes, 8 of length, 4 of mask.
    frame.reserve(payload.size() + 14);
    frame.append(static_cast<char>((fin ? kFin : 0) | (opcode & 0x0F)));
    if (length <= 125) {
        frame.append(static_cast<char>(kMasked | length));
    } else if (length < 65536) {
        frame.append(static_cast<char>(kMasked | kLength16));
        appendBigEndian(frame, length, 2);
    } else {
        frame.append(static_cast<char>(kMasked | kLength64));
        appendBigEndian(frame, length, 8);
    }
    for (quint8 m : mask) frame.append(static_cast<char>(m));
    // XOR undoes itself, so decode gets the payload back with the same four bytes.
    for (qsizetype i = 0; i < payload.size(); ++i) frame.append(static_cast<char>(payload[i] ^ mask[i % 4]));
    return frame;
}

Mask randomMask() {
    Mask mask;
    // The upper bound is exclusive, giving 0 to 255.
    for (quint8& m : mask) m = static_cast<quint8>(QRandomGenerator::global()->bounded(256));
    return mask;
}

}  // namespace websocket
