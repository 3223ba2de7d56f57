// The program audio block: which sound reaches the outputs, at what level,
// and how the queues drain.
#include "output/ProgramAudio.h"

#include "support/TestMain.h"

#include <QTest>

// Each case hands mixProgramAudio queues of samples and checks both what comes back and what is
// left behind. The table test looks at a single block in detail; the drain test repeats the call
// thirty times to check the rate over a second.
class ProgramAudioTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row,
    // so the two names must change together.
    void mixesOneBlock_data();
    void mixesOneBlock();
    void queuesDrainAtFullRateAtLevelZero();
};

namespace {

// A constant signal makes position 0 and position 3199 comparable: if they differ in the mix, the
// queue ran dry inside the block.
std::deque<float> filled(float value, int count) {
    return std::deque<float>(size_t(count), value);
}

}  // namespace

void ProgramAudioTest::mixesOneBlock_data() {
    QTest::addColumn<float>("input");
    QTest::addColumn<int>("inputCount");
    QTest::addColumn<bool>("videoLayer");
    QTest::addColumn<float>("video");
    QTest::addColumn<int>("videoCount");
    QTest::addColumn<float>("voice");
    QTest::addColumn<int>("voiceCount");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("originalLevel");
    QTest::addColumn<int>("voiceLevel");
    QTest::addColumn<float>("first");  // value at position 0
    QTest::addColumn<float>("last");   // value at position 3199

    QTest::newRow("nothing connected gives silence")
        << 0.f << 0 << false << 0.f << 0 << 0.f << 0 << false << 1.0 << 100 << 100 << 0.f << 0.f;
    QTest::newRow("input alone passes at full level")
        << 0.25f << 4000 << false << 0.f << 0 << 0.f << 0 << false << 1.0 << 100 << 100 << 0.25f << 0.25f;
    // Positions 0 to 999 carry 0.25 and the remaining 2,200 are padded, so the block keeps its
    // length and the last value is 0.
    QTest::newRow("short input ends in zeros")
        << 0.25f << 1000 << false << 0.f << 0 << 0.f << 0 << false << 1.0 << 100 << 100 << 0.25f << 0.f;
    // The opposite signs tell replacing from adding: a sum would give 0.25, the expected value is
    // -0.25.
    QTest::newRow("sounding video replaces the input")
        << 0.5f << 4000 << true << -0.25f << 4000 << 0.f << 0 << false << 1.0 << 100 << 100 << -0.25f << -0.25f;
    // From position 1000 on the video queue is empty while the input still holds 0.5. The zero at
    // the end shows that a sounding layer keeps the input out even when it has nothing to give.
    QTest::newRow("dry video gives zeros, no input fallback")
        << 0.5f << 4000 << true << 0.25f << 1000 << 0.f << 0 << false << 1.0 << 100 << 100 << 0.25f << 0.f;
    QTest::newRow("mute silences the video sound")
        << 0.5f << 4000 << true << 0.25f << 4000 << 0.f << 0 << true << 1.0 << 100 << 100 << 0.f << 0.f;
    // 0.6 x 2.0 is 1.2, which is limited to 1.
    QTest::newRow("gain on the video sound clamps at 1")
        << 0.f << 0 << true << 0.6f << 4000 << 0.f << 0 << false << 2.0 << 100 << 100 << 1.f << 1.f;
    // With gain 2.0 the input still comes out as 0.25, not 0.5: the mixer applies the gain to the
    // video sound and leaves the input's level as it arrives.
    QTest::newRow("gain is not applied twice to the input")
        << 0.25f << 4000 << false << 0.f << 0 << 0.f << 0 << false << 2.0 << 100 << 100 << 0.25f << 0.25f;
    QTest::newRow("voice is mixed over the input")
        << 0.25f << 4000 << false << 0.f << 0 << 0.5f << 4000 << false << 1.0 << 100 << 100 << 0.75f << 0.75f;
    // Levels are percentages: 0.5 x 0.50 + 0.5 x 0.20 = 0.25 + 0.10 = 0.35.
    QTest::newRow("sliders scale original and voice")
        << 0.5f << 4000 << false << 0.f << 0 << 0.5f << 4000 << false << 1.0 << 50 << 20 << 0.35f << 0.35f;
    // Level 0 also covers the video sound, since that has taken the input's place as the original.
    QTest::newRow("voice alone while the original is at 0")
        << 0.5f << 4000 << true << 0.5f << 4000 << 0.4f << 4000 << false << 1.0 << 0 << 100 << 0.4f << 0.4f;
    // The raw sum is -1.6.
    QTest::newRow("sum clamps at -1") << -0.8f << 4000 << false << 0.f << 0 << -0.8f << 4000 << false << 1.0 << 100
                                      << 100 << -1.f << -1.f;
    QTest::newRow("mute leaves the voice")
        << 0.f << 0 << true << 0.9f << 4000 << 0.3f << 4000 << true << 1.0 << 100 << 100 << 0.3f << 0.3f;
}

void ProgramAudioTest::mixesOneBlock() {
    QFETCH(float, input);
    QFETCH(int, inputCount);
    QFETCH(bool, videoLayer);
    QFETCH(float, video);
    QFETCH(int, videoCount);
    QFETCH(float, voice);
    QFETCH(int, voiceCount);
    QFETCH(bool, muted);
    QFETCH(double, gain);
    QFETCH(int, originalLevel);
    QFETCH(int, voiceLevel);
    QFETCH(float, first);
    QFETCH(float, last);

    std::deque<float> inputQueue = filled(input, inputCount);
    std::deque<float> videoQueue = filled(video, videoCount);
    std::deque<float> voiceQueue = filled(voice, voiceCount);
    const orvessa::AudioState state{muted, gain};
    // A null video queue means that no layer sounds and the input is used; a queue that is present
    // but empty means silence from the layer. The two must not be merged.
    const std::vector<float> block =
        mixProgramAudio(inputQueue, voiceQueue, videoLayer ? &videoQueue : nullptr, state, originalLevel, voiceLevel);
    // The block is full length even when no queue has data. Checking this first also keeps front()
    // and back() from being called on an empty vector.
    QCOMPARE(int(block.size()), programAudioValues);
    QCOMPARE(block.front(), first);
    QCOMPARE(block.back(), last);
    // Every queue read this block gave up to 3,200 values, the video queue
    // only when a layer sounds; the input drains in both cases.
    QCOMPARE(int(inputQueue.size()), std::max(0, inputCount - programAudioValues));
    // 4,000 values leave 800; a queue shorter than a block is emptied, hence the floor of 0.
    QCOMPARE(int(voiceQueue.size()), std::max(0, voiceCount - programAudioValues));
    QCOMPARE(int(videoQueue.size()), videoLayer ? std::max(0, videoCount - programAudioValues) : videoCount);
}

// If level 0 skipped the reading, old sound would pile up and be heard late once the level was
// raised. 30 blocks x 3,200 values take 96,000 of the 96,010.
void ProgramAudioTest::queuesDrainAtFullRateAtLevelZero() {
    // Thirty blocks are one second: the queues are consumed at 96,000 values a
    // second even when nothing but silence results.
    std::deque<float> input = filled(0.1f, 96000 + 10);
    std::deque<float> voice;
    for (int i = 0; i < 30; ++i) {
        const auto block = mixProgramAudio(input, voice, nullptr, {}, 0, 0);
        QVERIFY(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }));
    }
    // The ten spare values tell an exact drain from one that merely empties the queue, which would
    // leave 0.
    QCOMPARE(int(input.size()), 10);
}

SORVANTA_TEST_MAIN(ProgramAudioTest, Offscreen)
#include "tst_programaudio.moc"
