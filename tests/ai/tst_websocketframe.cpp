// The realtime transcriber's websocket framing on its own, without a
// server: decoding the service's frames (every length form, masked or not,
// split anywhere, over the size limit, with bytes of the next frame behind)
// and encoding the client's masked frames.
#include "ai/WebSocketFrame.h"

#include "support/TestMain.h"

#include <QRandomGenerator>
#include <QTest>

using websocket::Decoded;

namespace {

// Frames are spelled as hex digits, two per byte, so "8103" gives the two bytes 0x81 0x03.
QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

// `count` payload bytes 0, 1, 2 … (mod 251, so no period of 4 hides a mask fault).
QByteArray counting(qsizetype count) {
    // The array starts with undefined contents, which is fine because the loop below writes each
    // byte. A count of 0 gives an empty array.
    QByteArray out(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i) out[i] = static_cast<char>(i % 251);
    return out;
}

// XORs byte i with mask byte i % 4. Applying it twice with one mask gives the payload back, so the
// same helper would mask or unmask. `mask` must point to at least four bytes; it is indexed and
// not read as a string, so a zero byte in it would do no harm.
QByteArray masked(const QByteArray& payload, const char* mask) {
    QByteArray out = payload;
    // Both operands widen to int before the XOR, with sign extension where char is signed; the
    // cast back to char drops those upper bits.
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ mask[i % 4]);
    return out;
}

}  // namespace

// QTest calls a slot named X_data first and then runs X once per row it added. The decode rows are
// written out by hand, so they don't lean on `encode`; the encode test then uses `decode` to read
// its own frames back. The slots share no state, so their order doesn't matter.
class TestWebSocketFrame : public QObject {
    Q_OBJECT

private slots:
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint64>("limit");
        // The status travels as an int, so rows cast the enum and the test casts it again before
        // comparing. In rows that are not Complete, the fin and opcode columns are mere fillers:
        // decode() returns before it compares them.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fin");
        QTest::addColumn<int>("opcode");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("consumed");
        const quint64 max = websocket::kMaxPayload;
        // The literal also has a terminating zero, so the rows below pass the length 4 explicitly
        // when they put the mask into a frame.
        const char mask[] = "\x11\x22\x33\x44";
        const QByteArray k128 = counting(128), k70000 = counting(70000);

        QTest::newRow("empty buffer needs more")
            << QByteArray() << max << int(Decoded::NeedMore) << false << 0 << QByteArray() << 0;
        QTest::newRow("first byte alone needs more")
            << hex("81") << max << int(Decoded::NeedMore) << false << 0 << QByteArray() << 0;
        QTest::newRow("unmasked 7-bit text frame")
            << hex("8103616263") << max << int(Decoded::Complete) << true << 1 << QByteArray("abc") << 5;
        // The second byte 0x83 is the mask bit 0x80 plus length 3. The mask 01 02 03 04 turns 60
        // 60 60 into 61 62 63, which is "abc". Header 2, mask 4 and payload 3 make 9 bytes
        // consumed.
        QTest::newRow("masked 7-bit text frame is unmasked")
            << hex("818301020304606060") << max << int(Decoded::Complete) << true << 1 << QByteArray("abc") << 9;
        QTest::newRow("empty ping is a whole frame")
            << hex("8900") << max << int(Decoded::Complete) << true << 9 << QByteArray() << 2;
        QTest::newRow("16-bit length split inside the length needs more")
            << hex("817e00") << max << int(Decoded::NeedMore) << false << 0 << QByteArray() << 0;
        // A length field of 0x7e (126) says that the real length follows in two bytes, high byte
        // first: 0x0080 is 128. With 127 payload bytes present the frame is still incomplete.
        QTest::newRow("16-bit length with one payload byte missing needs more")
            << hex("817e0080") + k128.left(127) << max << int(Decoded::NeedMore) << false << 0 << QByteArray() << 0;
        QTest::newRow("unmasked 16-bit frame")
            << hex("817e0080") + k128 << max << int(Decoded::Complete) << true << 1 << k128 << 132;
        // The second byte is 0xfe, the mask bit over 126. Consumed is 2 + 2 + 4 + 128 = 136, four
        // more than the unmasked row because the mask counts as part of the frame.
        QTest::newRow("masked 16-bit frame") << hex("81fe0080") + QByteArray(mask, 4) + masked(k128, mask) << max
                                             << int(Decoded::Complete) << true << 1 << k128 << 136;
        QTest::newRow("mask split after two bytes needs more")
            << hex("81fe00801122") << max << int(Decoded::NeedMore) << false << 0 << QByteArray() << 0;
        QTest::newRow("64-bit length split inside the length needs more")
            << hex("817f000000000001") << max << int(Decoded::NeedMore) << false << 0 << QByteArray() << 0;
        // A length field of 0x7f (127) announces eight length bytes. 0x11170 is 70000, and 2 + 8 +
        // 70000 gives the 70010 consumed.
        QTest::newRow("unmasked 64-bit frame")
            << hex("817f0000000000011170") + k70000 << max << int(Decoded::Complete) << true << 1 << k70000 << 70010;
        QTest::newRow("masked 64-bit frame") << hex("81ff0000000000011170") + QByteArray(mask, 4) + masked(k70000, mask)
                                             << max << int(Decoded::Complete) << true << 1 << k70000 << 70014;
        // Three bytes would fit the 7-bit form, yet the long form is accepted here. The header
        // takes 10 bytes whatever the length says, hence 13 consumed.
        QTest::newRow("64-bit length form of a short payload is read as given")
            << hex("817f0000000000000003616263") << max << int(Decoded::Complete) << true << 1 << QByteArray("abc")
            << 13;
        // 0x01000001 is 16777217, one more than 16 MiB. The buffer holds no payload at all, so the
        // answer must come from the length alone; waiting for more bytes would let a caller buffer
        // a frame it is going to refuse.
        QTest::newRow("one byte over 16 MiB is too large from the header alone")
            << hex("827f0000000001000001") << max << int(Decoded::TooLarge) << false << 0 << QByteArray() << 0;
        QTest::newRow("masked frame over 16 MiB is too large before its mask arrives")
            << hex("82ff0000000001000001") << max << int(Decoded::TooLarge) << false << 0 << QByteArray() << 0;
        QTest::newRow("exactly 16 MiB waits for its payload")
            << hex("827f0000000001000000") << max << int(Decoded::NeedMore) << false << 0 << QByteArray() << 0;
        // Read as a signed number this length would be negative and slip under a plain "greater
        // than limit" check, so the comparison has to be unsigned.
        QTest::newRow("64-bit length with the top bit set is too large")
            << hex("827f8000000000000000") << max << int(Decoded::TooLarge) << false << 0 << QByteArray() << 0;
        // Adding the 10 header bytes to this length would wrap round to 9 in 64 bits. The limit
        // therefore has to be checked before any sum of header and payload is formed.
        QTest::newRow("largest 64-bit length is too large")
            << hex("827fffffffffffffffff") << max << int(Decoded::TooLarge) << false << 0 << QByteArray() << 0;
        QTest::newRow("a smaller limit makes a 16-bit frame too large")
            << hex("817e0080") << quint64(127) << int(Decoded::TooLarge) << false << 0 << QByteArray() << 0;
        // Together with the row above this fixes the boundary: a payload equal to the limit
        // passes, and one byte more is refused.
        QTest::newRow("a payload exactly at the limit is accepted")
            << hex("8103616263") << quint64(3) << int(Decoded::Complete) << true << 1 << QByteArray("abc") << 5;
        QTest::newRow("no room left refuses any payload")
            << hex("8101ff") << quint64(0) << int(Decoded::TooLarge) << false << 0 << QByteArray() << 0;
        // The payload stays raw: 0x03e8 is status 1000, and the row expects those two bytes as
        // they came, not a parsed number.
        QTest::newRow("close frame carries its status code")
            << hex("880203e8") << max << int(Decoded::Complete) << true << 8 << hex("03e8") << 4;
        QTest::newRow("ping with a payload")
            << hex("8903706970") << max << int(Decoded::Complete) << true << 9 << QByteArray("pip") << 5;
        QTest::newRow("pong") << hex("8a0178") << max << int(Decoded::Complete) << true << 10 << QByteArray("x") << 3;
        // The first byte is 0x01, not 0x81: opcode 1 with the top bit clear. Complete describes
        // the frame, not the message, so a caller has to look at `fin` as well.
        QTest::newRow("first fragment of a text has no FIN")
            << hex("0103616263") << max << int(Decoded::Complete) << false << 1 << QByteArray("abc") << 5;
        QTest::newRow("continuation frame ends the message")
            << hex("8003646566") << max << int(Decoded::Complete) << true << 0 << QByteArray("def") << 5;
        // The buffer has seven bytes and five are consumed. The two left over are an unfinished
        // header, which must not turn the finished first frame into NeedMore.
        QTest::newRow("bytes after a frame are left alone")
            << hex("8103616263"
                   "8103")
            << max << int(Decoded::Complete) << true << 1 << QByteArray("abc") << 5;
        QTest::newRow("a whole second frame behind is left alone")
            << hex("8101618901ff") << max << int(Decoded::Complete) << true << 1 << QByteArray("a") << 3;
        // 0xf1 sets FIN and all three reserved bits. Only the low four bits may form the opcode,
        // so it is still 1 and not 0x71.
        QTest::newRow("reserved bits leave the opcode as it is")
            << hex("f103616263") << max << int(Decoded::Complete) << true << 1 << QByteArray("abc") << 5;
    }

    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(quint64, limit);
        QFETCH(int, status);
        QFETCH(bool, fin);
        QFETCH(int, opcode);
        QFETCH(QByteArray, payload);
        QFETCH(int, consumed);
        const QByteArray before = bytes;
        const Decoded frame = websocket::decode(bytes, limit);
        QCOMPARE(int(frame.status), status);
        QCOMPARE(bytes, before);
        if (status != Decoded::Complete) {
            // With nothing consumed, a caller can drop `consumed` bytes after each call and still
            // keep a partial frame for the next read.
            QCOMPARE(frame.consumed, qsizetype(0));
            QVERIFY(frame.payload.isEmpty());
            return;
        }
        QCOMPARE(frame.fin, fin);
        QCOMPARE(frame.opcode, opcode);
        QCOMPARE(frame.payload, payload);
        QCOMPARE(frame.consumed, qsizetype(consumed));
    }

    // Three rows are built by `encode`, one per length form. 300 bytes need the 16-bit form, and
    // 65536 is the smallest size that needs the 64-bit one. The unmasked frame is written by hand
    // because the encoder is given a mask in each call.
    void everyPrefixOfAFrameNeedsMore_data() {
        QTest::addColumn<QByteArray>("frame");
        const websocket::Mask mask{0xA1, 0xB2, 0xC3, 0xD4};
        QTest::newRow("masked 7-bit frame") << websocket::encode(websocket::Text, "hola", mask);
        QTest::newRow("masked 16-bit frame") << websocket::encode(websocket::Text, counting(300), mask);
        QTest::newRow("masked 64-bit frame") << websocket::encode(websocket::Binary, counting(65536), mask);
        QTest::newRow("unmasked 16-bit frame") << hex("817e0080") + counting(128);
    }

    void everyPrefixOfAFrameNeedsMore() {
        QFETCH(QByteArray, frame);
        for (qsizetype n = 0; n < frame.size(); ++n) {
            // The prefix is a view, so the 65550 prefixes of the largest frame are tried without
            // copying it each time. "hola" makes a 10-byte frame, and its prefixes of 0 to 9 bytes
            // must all ask for more.
            const Decoded part = websocket::decode(QByteArrayView(frame).first(n));
            if (part.status != Decoded::NeedMore) QFAIL(qPrintable(QString("prefix of %1 bytes").arg(n)));
        }
        const Decoded whole = websocket::decode(frame);
        QCOMPARE(int(whole.status), int(Decoded::Complete));
        QCOMPARE(whole.consumed, frame.size());
    }

    // Whatever arrives, decode answers within the buffer and the limit.
    void anyBytesGiveAnAnswerWithinTheBuffer() {
        // The seed is fixed, so a failing round comes back on the next run.
        QRandomGenerator random(20261218);
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes(random.bounded(0, 40), Qt::Uninitialized);
            for (char& c : bytes) c = static_cast<char>(random.bounded(256));
            // Short length forms often, so that whole frames come out too.
            if (bytes.size() >= 2 && round % 2 == 0) bytes[1] = static_cast<char>(bytes[1] & 0x9F);
            // The byte mask 0x9F above keeps the mask bit and caps the length at 31, so 0x7e
            // becomes 30. Two rounds in three draw a limit from 0 to 63, which brings out refusals
            // for short lengths too.
            const quint64 limit = round % 3 == 0 ? websocket::kMaxPayload : random.bounded(64);
            const Decoded frame = websocket::decode(bytes, limit);
            if (frame.status != Decoded::Complete) {
                QCOMPARE(frame.consumed, qsizetype(0));
                continue;
            }
            // Two header bytes are the smallest frame there is, so a Complete answer that consumes
            // less could stall a read loop.
            QVERIFY(frame.consumed >= 2 && frame.consumed <= bytes.size());
            QVERIFY(quint64(frame.payload.size()) <= limit);
            QVERIFY(frame.opcode >= 0 && frame.opcode <= 15);
        }
    }

    // `header` holds just the bytes before the mask. The second byte is 0x80 plus the length
    // field: 125 gives 0xfd, while 126 gives 0xfe followed by 007e. The sizes sit on both sides of
    // each change of form.
    void encode_data() {
        QTest::addColumn<int>("opcode");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fin");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("empty text frame") << int(websocket::Text) << 0 << true << hex("8180");
        QTest::newRow("three-byte pong") << int(websocket::Pong) << 3 << true << hex("8a83");
        QTest::newRow("125 bytes keep the 7-bit length") << int(websocket::Text) << 125 << true << hex("81fd");
        QTest::newRow("126 bytes take the 16-bit length") << int(websocket::Text) << 126 << true << hex("81fe007e");
        QTest::newRow("65535 bytes keep the 16-bit length") << int(websocket::Text) << 65535 << true << hex("81feffff");
        QTest::newRow("65536 bytes take the 64-bit length")
            << int(websocket::Text) << 65536 << true << hex("81ff0000000000010000");
        QTest::newRow("fragment without FIN") << int(websocket::Text) << 3 << false << hex("0183");
        QTest::newRow("close frame") << int(websocket::Close) << 2 << true << hex("8882");
    }

    void encode() {
        QFETCH(int, opcode);
        QFETCH(int, size);
        QFETCH(bool, fin);
        QFETCH(QByteArray, header);
        // Two of the mask bytes have their top bit set, so a slip in handling signed chars would
        // show in the payload.
        const websocket::Mask mask{0x01, 0x80, 0x7F, 0xFF};
        const QByteArray payload = counting(size);
        const QByteArray frame = websocket::encode(opcode, payload, mask, fin);
        QCOMPARE(frame.left(header.size()), header);
        QCOMPARE(frame.mid(header.size(), 4), hex("01807fff"));
        QCOMPARE(frame.mid(header.size() + 4), masked(payload, "\x01\x80\x7f\xff"));
        // The service reads back exactly what was sent.
        const Decoded back = websocket::decode(frame);
        QCOMPARE(int(back.status), int(Decoded::Complete));
        QCOMPARE(back.fin, fin);
        QCOMPARE(back.opcode, opcode);
        QCOMPARE(back.payload, payload);
        QCOMPARE(back.consumed, frame.size());
    }

    // The expected bytes are a literal, independent of the masked() helper: 0x8a is FIN plus
    // opcode 10, 0x83 the mask bit plus length 3.
    void pongOfThreeBytesIsWrittenByteForByte() {
        const QByteArray frame = websocket::encode(websocket::Pong, "abc", {0x01, 0x02, 0x03, 0x04});
        QCOMPARE(frame, hex("8a8301020304606060"));
    }

    void randomMasksDiffer() {
        const websocket::Mask first = websocket::randomMask();
        bool differs = false;
        // One draw may equal the first by chance, so up to 16 are tried and the loop stops at the
        // first that differs. This catches a constant mask; it doesn't measure how random the
        // masks are.
        for (int i = 0; i < 16 && !differs; ++i) differs = websocket::randomMask() != first;
        QVERIFY(differs);
    }
};

SORVANTA_TEST_MAIN(TestWebSocketFrame, Offscreen)
#include "tst_websocketframe.moc"
