// The realtime transcriber's websocket frames: any bytes as what the service
// sent. A whole frame never takes more bytes than there are, and any shorter
// part of it is still waiting for more; its payload, framed again as a
// client would, reads back the same.
#include "FuzzInput.h"
#include "ai/WebSocketFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz_input::bytes(data, size);
    // A small limit reaches the too-large answer with small inputs.
    const quint64 limit = size > 0 && data[0] & 0x40 ? 64 : websocket::kMaxPayload;
    const websocket::Decoded frame = websocket::decode(bytes, limit);
    if (frame.status != websocket::Decoded::Complete) return 0;
    if (frame.consumed <= 0 || frame.consumed > bytes.size() || quint64(frame.payload.size()) > limit) FUZZ_FAIL();
    if (frame.opcode < 0 || frame.opcode > 15) FUZZ_FAIL();
    for (qsizetype cut : {qsizetype(0), frame.consumed / 2, frame.consumed - 1})
        if (websocket::decode(QByteArrayView(bytes).first(cut), limit).status != websocket::Decoded::NeedMore)
            FUZZ_FAIL();
    const websocket::Mask mask{data[0], quint8(size), 0x5a, 0xc3};
    const QByteArray again = websocket::encode(frame.opcode, frame.payload, mask, frame.fin);
    const websocket::Decoded back = websocket::decode(again + "tail", limit);
    if (back.status != websocket::Decoded::Complete || back.consumed != again.size() || back.fin != frame.fin ||
        back.opcode != frame.opcode || back.payload != frame.payload)
        FUZZ_FAIL();
    return 0;
}
