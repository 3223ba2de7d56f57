#pragma once
// The websocket framing the realtime transcriber speaks, as pure functions
// over bytes (RFC 6455 layout): byte 0 holds the FIN bit (0x80) and the
// opcode (low four bits); byte 1 the mask bit (0x80) and a 7-bit length,
// where 126 means a 16-bit and 127 a 64-bit big-endian length follows; then
// a 4-byte mask when the mask bit is set; then the payload, each byte XORed
// with mask byte (index mod 4) when masked. Any thread.
#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace websocket {

enum Opcode : int {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Largest payload accepted from the service; the realtime protocol sends
// small JSON texts, so anything near this is a broken stream.
inline constexpr quint64 kMaxPayload = 16 * 1024 * 1024;

struct Decoded {
    enum Status {
        NeedMore,  // the frame has not fully arrived; nothing may be consumed yet
        TooLarge,  // the frame's length is over the limit (known from its header alone)
        Complete,  // a whole frame: the fields below are set
    };
    Status status = NeedMore;
    bool fin = false;
    int opcode = 0;          // the low four bits of byte 0, whatever their value
    QByteArray payload;      // unmasked
    qsizetype consumed = 0;  // bytes of the buffer the frame took, header included
};

// The frame at the front of `bytes`. A frame whose payload is over `limit`
// bytes is TooLarge as soon as its length is readable. Bytes after the frame
// are left alone. Total: any bytes give one of the three answers.
Decoded decode(QByteArrayView bytes, quint64 limit = kMaxPayload);

// A client frame (clients always mask): FIN as given, `opcode`, the length
// in its shortest form (7 bits up to 125, 16 bits below 65,536, else 64
// bits), the mask bit set, `mask`, and the payload XORed with it.
using Mask = std::array<quint8, 4>;
QByteArray encode(int opcode, QByteArrayView payload, const Mask& mask, bool fin = true);

// Four bytes from the process's random generator, for a client frame.
Mask randomMask();

}  // namespace websocket
