// The synthetic voice into program audio: 24 kHz mono 16-bit PCM becomes
// 48 kHz stereo floats, each sample four values (two frames of two channels).
#include "ai/VoiceAudio.h"
#include "support/TestMain.h"

#include <QTest>

// Checks programAudioFromVoice against hand-written byte strings. The _data slot fills a table of
// PCM input and expected floats, and QtTest runs the other slot once per row, comparing whole
// vectors so that a wrong length fails like a wrong value.
class VoiceAudioTest : public QObject {
    Q_OBJECT
private slots:
    void samplesBecomeTwoStereoFrames_data() {
        QTest::addColumn<QByteArray>("pcm");
        QTest::addColumn<std::vector<float>>("expected");
        QTest::newRow("nothing") << QByteArray() << std::vector<float>{};
        QTest::newRow("an odd last byte is dropped") << QByteArray("\x01", 1) << std::vector<float>{};
        QTest::newRow("silence") << QByteArray(2, '\0') << std::vector<float>(4, 0.0f);
        // Low byte first: 00 40 is 0x4000, 16384 / 32768 = 0.5; 00 c0 is 0xc000, read as -16384,
        // so -0.5.
        QTest::newRow("little-endian, signed")
            << QByteArray("\x00\x40\x00\xc0", 4)
            << std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f};
        QTest::newRow("the extremes stay within -1..1")
            << QByteArray("\x00\x80\xff\x7f", 4)
            << std::vector<float>{
                   -1.0f, -1.0f, -1.0f, -1.0f, 32767 / 32768.0f, 32767 / 32768.0f, 32767 / 32768.0f, 32767 / 32768.0f};
        // The length must be given, because a plain C string would end at the first zero byte.
        QTest::newRow("three samples and a stray byte")
            << QByteArray("\x00\x00\x00\x20\x00\x00\x7f", 7)
            << std::vector<float>{0, 0, 0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0, 0, 0, 0};
    }
    void samplesBecomeTwoStereoFrames() {
        QFETCH(QByteArray, pcm);
        QFETCH(std::vector<float>, expected);
        QCOMPARE(programAudioFromVoice(pcm), expected);
    }
};

SORVANTA_TEST_MAIN(VoiceAudioTest, Offscreen)
#include "tst_voiceaudio.moc"
