// The segmenter's rules on plain values: when a phrase ends, where a phrase
// cut by length ends, the speech test, the levels of what stays collecting,
// and the stereo-to-mono mix and loudness both speech paths share.
#include "ai/PhraseRules.h"
#include "ai/SpeechInput.h"

#include "support/TestMain.h"

#include <QTest>

#include <cmath>
#include <limits>

using speech::PhraseEnd;

namespace {

// 500 windows (a 5 s buffer) of `level`, with six-window dips, each given
// as its first window and its level.
std::vector<double> windowsWithDips(const std::vector<std::pair<size_t, double>>& dips, double level = 1e-3) {
    // No bounds check guards the writes, so a dip may start at window 494 at the latest: 494 + 6
    // reaches the end of the 500. Dips are written in list order, so where two overlap the later
    // one wins.
    std::vector<double> windows(500, level);
    for (const auto& [start, dip] : dips)
        for (size_t k = 0; k < 6; ++k) windows[start + k] = dip;
    return windows;
}

// `count` samples of which the first `loud` are at `loudLevel` and the rest at `quietLevel`.
std::vector<int16_t> samples(size_t count, size_t loud, int16_t loudLevel, int16_t quietLevel = 0) {
    std::vector<int16_t> out(count, quietLevel);
    // The sign alternates but the magnitude does not, so each of these samples has the same
    // energy. `loud` must not exceed `count`, as the loop writes straight into the vector.
    for (size_t i = 0; i < loud; ++i) out[i] = static_cast<int16_t>(i % 2 ? loudLevel : -loudLevel);
    return out;
}

}  // namespace

// QFETCH and addColumn carry values through QVariant, which needs the enum known as a metatype.
// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(PhraseEnd)

class TestPhraseRules : public QObject {
    Q_OBJECT

private slots:
    // Counts are samples at 16 kHz, so 5600 is 0.35 s and 80000 is 5 s. The rows come in pairs on
    // either side of a limit, one sample apart, to pin that reaching the limit is enough.
    void phraseEnd_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("heardSpeech");
        QTest::addColumn<int>("quietRun");
        QTest::addColumn<PhraseEnd>("end");
        QTest::newRow("quiet just under 2 s is kept") << 31999 << false << 31999 << PhraseEnd::None;
        QTest::newRow("quiet of 2 s is discarded") << 32000 << false << 32000 << PhraseEnd::Discard;
        // The quiet run is 0 here, so the discard follows from the missing speech and the buffer
        // length alone. It also shows that the 5 s cut applies only once speech was heard.
        QTest::newRow("without speech even a long buffer is only discarded")
            << 80000 << false << 0 << PhraseEnd::Discard;
        QTest::newRow("speech just under 5 s goes on") << 79999 << true << 5599 << PhraseEnd::None;
        QTest::newRow("speech of 5 s without a pause is cut by length")
            << 80000 << true << 5599 << PhraseEnd::CutAtQuietest;
        QTest::newRow("a 0.35 s pause after 3 s ends the phrase") << 48000 << true << 5600 << PhraseEnd::Pause;
        QTest::newRow("a 0.35 s pause before 3 s goes on") << 47999 << true << 5600 << PhraseEnd::None;
        QTest::newRow("a 0.7 s pause after 1.2 s ends the phrase") << 19200 << true << 11200 << PhraseEnd::Pause;
        QTest::newRow("a 0.7 s pause before 1.2 s goes on") << 19199 << true << 11200 << PhraseEnd::None;
        // At 2.5 s the phrase lies between the two minimum lengths, where only the longer pause of
        // 11200 samples counts; 11199 would have been ample after 3 s.
        QTest::newRow("a pause one sample short of 0.7 s before 3 s goes on")
            << 40000 << true << 11199 << PhraseEnd::None;
        // Both conditions hold at once, which fixes their order: the pause must be tested before
        // the length.
        QTest::newRow("a pause at 5 s ends the phrase rather than cutting it")
            << 80000 << true << 5600 << PhraseEnd::Pause;
    }

    void phraseEnd() {
        QFETCH(int, samples);
        QFETCH(bool, heardSpeech);
        QFETCH(int, quietRun);
        QFETCH(PhraseEnd, end);
        QCOMPARE(speech::phraseEnd(size_t(samples), heardSpeech, quietRun), end);
    }

    // The cut falls in the middle of the quietest run of six windows, three windows after its
    // start. With 500 windows the search covers starts 350 to 494, so cuts range from window 353
    // to 497; a window is 160 samples.
    void quietestCut_data() {
        QTest::addColumn<std::vector<double>>("windows");
        QTest::addColumn<int>("cut");
        QTest::newRow("even level: the earliest point, 3.53 s") << windowsWithDips({}) << 353 * 160;
        QTest::newRow("a dip in the middle of the last 1.5 s") << windowsWithDips({{420, 0}}) << 423 * 160;
        QTest::newRow("a dip at the very end: 4.97 s") << windowsWithDips({{494, 0}}) << 497 * 160;
        QTest::newRow("a dip before the last 1.5 s is not looked at")
            << windowsWithDips({{300, 0}, {400, 5e-4}}) << 403 * 160;
        QTest::newRow("of two equal dips the earlier wins") << windowsWithDips({{380, 1e-5}, {450, 1e-5}}) << 383 * 160;
        QTest::newRow("the deeper of two dips wins") << windowsWithDips({{380, 2e-5}, {450, 1e-5}}) << 453 * 160;
        std::vector<double> uneven = windowsWithDips({});
        // The best run that includes the silent window sums to 5 × 1e-3 = 5e-3, while the six
        // moderate ones sum to 6 × 1.5e-4 = 9e-4. The cut is therefore 460 + 3 = 463.
        uneven[400] = 0;  // one quiet window alone loses to six moderately quiet ones
        for (size_t k = 460; k < 466; ++k) uneven[k] = 1.5e-4;
        QTest::newRow("six quieter windows beat one silent window") << uneven << 463 * 160;
        QTest::newRow("fewer than six windows: all of them") << std::vector<double>(5, 0.0) << 5 * 160;
        // The six zeros begin at window 3, so the cut is at 3 + 3 = 6. Ten windows are fewer than
        // the 150 normally searched, so the start of the search must not go below zero.
        QTest::newRow("a short buffer is searched from its start")
            << std::vector<double>{3, 2, 1, 0, 0, 0, 0, 0, 0, 5} << 6 * 160;
    }

    void quietestCut() {
        QFETCH(std::vector<double>, windows);
        QFETCH(int, cut);
        QCOMPARE(speech::quietestCut(windows), size_t(cut));
    }

    // Two conditions must both hold: at least a fifth of the samples are loud, and the mean energy
    // reaches about 2e-05. The rows hold one condition satisfied while moving the other across its
    // limit.
    void holdsSpeech_data() {
        QTest::addColumn<std::vector<int16_t>>("phrase");
        QTest::addColumn<bool>("speech");
        // 3277 is 0.1 of full scale: energy 0.01, loud. 208 is just loud
        // ((208 / 32767)² ≈ 4.03e-05), 207 just quiet (≈ 3.99e-05).
        QTest::newRow("all loud is speech") << samples(16000, 16000, 3277) << true;
        QTest::newRow("an empty phrase is no speech") << std::vector<int16_t>() << false;
        QTest::newRow("silence is no speech") << samples(16000, 0, 0) << false;
        QTest::newRow("exactly a fifth loud is speech") << samples(16000, 3200, 3277) << true;
        QTest::newRow("one sample under a fifth loud is no speech") << samples(16000, 3199, 3277) << false;
        // The mean energy is 100 / 16000 = 0.00625, far over the minimum, so only the share of
        // loud samples, well below a fifth, rejects it.
        QTest::newRow("a short bang in quiet is no speech") << samples(16000, 100, 32767) << false;
        QTest::newRow("just loud throughout is speech") << samples(16000, 16000, 208) << true;
        // A constant 207 has a mean energy of about 3.99e-05, which passes the energy condition,
        // yet not one sample counts as loud.
        QTest::newRow("just quiet throughout is no speech, whatever its energy") << samples(16000, 0, 0, 207) << false;
        QTest::newRow("at the loud level, a fifth loud is speech") << samples(16000, 3200, 208, 207) << true;
        QTest::newRow("at the loud level, under a fifth loud is no speech") << samples(16000, 3199, 208, 207) << false;
        // A fifth at level q and the rest silent: mean energy (q / 32767)² / 5.
        QTest::newRow("a fifth loud, mean energy just under 2e-05 is no speech")
            << samples(16000, 3200, 327) << false;  // ≈ 1.99e-05
        QTest::newRow("a fifth loud, mean energy just over 2e-05 is speech")
            << samples(16000, 3200, 328) << true;  // ≈ 2.004e-05
    }

    void holdsSpeech() {
        QFETCH(std::vector<int16_t>, phrase);
        QFETCH(bool, speech);
        QCOMPARE(speech::holdsSpeech(phrase), speech);
    }

    // The 370 samples make two complete windows and a tail of 50. The tail still counts towards
    // the totals, giving 160 + 1 = 161 loud samples, though it adds no window entry. `energy` is a
    // sum, whereas a window's entry is its mean.
    void levelsOfWhatStays() {
        std::vector<int16_t> rest(2 * 160 + 50, 0);
        for (size_t i = 160; i < 320; ++i) rest[i] = 3277;  // the second window loud
        rest[330] = -3277;                                  // one loud sample in the incomplete window
        const speech::Levels levels = speech::levelsOf(rest);
        const double e = speech::storedEnergy(3277);
        QCOMPARE(levels.loud, 161);
        QCOMPARE(levels.energy, 161 * e);
        QCOMPARE(levels.windows.size(), size_t(2));  // the incomplete window is not counted
        QCOMPARE(levels.windows[0], 0.0);
        QCOMPARE(levels.windows[1], e);
        QVERIFY(speech::levelsOf({}).windows.empty());
    }

    void mono_data() {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::addColumn<double>("mono");
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("equal channels give the channel") << 0.25f << 0.25f << 0.25;
        QTest::newRow("opposite channels cancel") << 0.5f << -0.5f << 0.0;
        // The expected value is built from 0.8f because the float is not exactly 0.8; comparing
        // with a plain 0.4 would exceed the tolerance QCOMPARE allows for doubles.
        QTest::newRow("one channel alone is halved") << 0.8f << 0.0f << double(0.8f) * 0.5;
        QTest::newRow("over full scale is clamped") << 1.5f << 1.5f << 1.0;
        QTest::newRow("under full scale is clamped") << -3.0f << -1.0f << -1.0;
        // Adding in double would give 0.500000005, which QCOMPARE tells apart from 0.5.
        QTest::newRow("the pair is added in single precision")
            << 1.0f << 1e-8f << 0.5;  // 1 + 1e-8 rounds to 1 as a float
        QTest::newRow("infinity is clamped") << inf << 0.0f << 1.0;
        QTest::newRow("not a number gives silence") << nan << 0.5f << 0.0;
        // The sum of opposite infinities is not a number, so this takes the silence path and not
        // the clamp.
        QTest::newRow("opposite infinities give silence") << inf << -inf << 0.0;
    }

    void mono() {
        QFETCH(float, left);
        QFETCH(float, right);
        QFETCH(double, mono);
        QCOMPARE(speech::mono(left, right), mono);
    }

    void blockIsMixedFramePerFrame() {
        std::vector<double> heard;
        // Vectors are compared with exact equality, without the tolerance given to single doubles,
        // so the expected second value below repeats the float-to-double conversion.
        speech::forEachMonoFrame({0.5f, 0.5f, -0.2f, 0.0f, 0.9f}, [&heard](double m) { heard.push_back(m); });
        // The odd last value is not a frame.
        QCOMPARE(heard, (std::vector<double>{0.5, double(-0.2f) * 0.5}));
    }

    void loudnessThreshold_data() {
        QTest::addColumn<double>("energy");
        QTest::addColumn<bool>("loud");
        QTest::newRow("exactly 4e-05 is quiet") << 4e-05 << false;
        // nextafter gives the very next double, so together with the row before it this proves the
        // comparison is strictly greater-than.
        QTest::newRow("just above 4e-05 is loud") << std::nextafter(4e-05, 1.0) << true;
        QTest::newRow("silence is quiet") << 0.0 << false;
        QTest::newRow("full scale is loud") << 1.0 << true;
    }

    void loudnessThreshold() {
        QFETCH(double, energy);
        QFETCH(bool, loud);
        QCOMPARE(speech::isLoud(energy), loud);
    }
};

SORVANTA_TEST_MAIN(TestPhraseRules, Offscreen)
#include "tst_phraserules.moc"
