#!/usr/bin/env python3
# Writes the seed frames of corpus/websocket/ (run from tests/fuzz):
#   python3 websocket_seeds.py
# Frames as the realtime service sends them (unmasked) and one as a client
# sends it (masked), in each length form.
import struct


def frame(op, payload, mask=None, fin=True):
    b0 = (0x80 if fin else 0) | op
    n = len(payload)
    bit = 0x80 if mask else 0
    if n < 126:
        head = bytes([b0, bit | n])
    elif n < 65536:
        head = bytes([b0, bit | 126]) + struct.pack('>H', n)
    else:
        head = bytes([b0, bit | 127]) + struct.pack('>Q', n)
    if mask:
        payload = bytes(p ^ mask[i % 4] for i, p in enumerate(payload))
        head += bytes(mask)
    return head + payload


def write(name, data):
    with open('corpus/websocket/' + name, 'wb') as f:
        f.write(data)


event = b'{"type":"conversation.item.input_audio_transcription.completed","transcript":"Porque de tal manera"}'
write('server-text-event.bin', frame(1, event))
write('server-ping.bin', frame(9, b'hola'))
write('server-close-1000.bin', frame(8, struct.pack('>H', 1000) + b'bye'))
write('client-masked-text.bin', frame(1, b'{"type":"input_audio_buffer.commit"}', mask=[1, 2, 3, 4]))
write('text-16-bit-length.bin', frame(1, b'{"delta":"' + b'a' * 300 + b'"}'))
write('continuation-pair.bin', frame(1, b'{"part":', fin=False) + frame(0, b'1}'))
write('header-of-64-bit-length.bin', bytes([0x81, 127]) + struct.pack('>Q', 70000) + b'x' * 10)
