// Spoken phrases through the whole engine: speech made by espeak-ng at test
// time, resampled by sox to 48 kHz, set between pauses with a faint noise
// floor, fed block by block through `feed` against the fake service. Each
// phrase is spoken at its own level, so the fake service can tell which
// phrase a segment holds by its peak and "transcribe" it as "frase <k>".
#include "EngineProbe.h"
#include "FakeAiService.h"
#include "NumberedPhrases.h"
#include "Speech.h"

#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace audio;

namespace {

const QByteArray kTranscriptions = "/v1/audio/transcriptions";

const QStringList kPhrases{"la gracia de Dios es para todos", "hoy leemos el evangelio de Juan",
                           "oremos juntos por nuestra ciudad", "el amor nunca deja de ser"};
// Peak level of each phrase; the fake service tells them apart by it.
const double kLevels[] = {0.25, 0.4, 0.55, 0.7};

// The fake service's transcription: a 16 kHz phrase file in, the phrase index out.
int phraseOf(const QByteArray& wav) {
    int peak = 0;
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2) {
        const int16_t q = int16_t(uint8_t(wav[i]) | (uint8_t(wav[i + 1]) << 8));
        peak = std::max(peak, std::abs(int(q)));
    }
    const double level = peak / 32767.0;
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (std::abs(level - kLevels[k]) < std::abs(level - kLevels[best])) best = k;
    return best;
}

}  // namespace

class TestSpeech : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::vector<float> recording;  // the whole service, interleaved stereo 48 kHz

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        uint32_t seed = 12345;
        auto noise = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return (int(seed >> 9) % 2001 - 1000) * 2e-6f;  // ±0.002, under the loud level
        };
        auto pause = [&](double seconds) {
            for (long i = 0; i < std::lround(seconds * 48000); ++i) {
                const float n = noise();
                recording.push_back(n);
                recording.push_back(n);
            }
        };
        pause(0.5);
        for (int k = 0; k < kPhrases.size(); ++k) {
            QString error;
            const std::vector<float> speech = speak(kPhrases[k], dir.path(), error);
            QVERIFY2(!speech.empty(), qPrintable(error));
            float peak = 0;
            for (float v : speech) peak = std::max(peak, std::abs(v));
            const float scale = float(kLevels[k]) / peak;
            for (float v : speech) {
                const float s = v * scale + noise();
                recording.push_back(s);
                recording.push_back(s);
            }
            pause(1.0);
        }
    }

    void cleanup() { setAiServiceOrigin(QUrl()); }

    void spokenPhrasesReturnInSpokenOrder() {
        FakeAiService fake;
        // The first phrase is transcribed slowest, the last fastest.
        fake.handler = numberedPhrases(phraseOf, [](int k) { return numberedTranscript(k).delayed(400 - 100 * k); });
        EngineProbe probe(fake, EngineProbe::Clock::Real);
        probe.start("es");
        feed(probe.engine, recording);
        QCOMPARE(probe.engine.nextSegment, 4);
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions.size(), 4, 10000);
        QCOMPARE(probe.captions, (QStringList{"phrase 0", "phrase 1", "phrase 2", "phrase 3"}));
        const QStringList latency = probe.statusesStartingWith("Subtítulo actualizado · ");
        QCOMPARE(latency.size(), 4);
        for (const QString& line : latency) QVERIFY2(line.endsWith(" s después de la frase"), qPrintable(line));
        // Every phrase went out whole: one request per phrase, each holding speech.
        QCOMPARE(fake.countTo(kTranscriptions), 4);
        QVERIFY(probe.statusesStartingWith("Se omitió").isEmpty());
    }

    void slowOrFailingPhraseHoldsNothingBackLong_data() {
        QTest::addColumn<bool>("neverAnswered");
        QTest::newRow("a phrase the service never answers is skipped within 7.5 s") << true;
        QTest::newRow("a phrase the service fails is given up at once") << false;
    }

    void slowOrFailingPhraseHoldsNothingBackLong() {
        QFETCH(bool, neverAnswered);
        FakeAiService fake;
        fake.handler = numberedPhrases(phraseOf, [neverAnswered](int k) {
            if (k == 1) return neverAnswered ? FakeReply::held() : FakeReply::error(500, "server_error", "boom");
            return numberedTranscript(k).delayed(50);
        });
        EngineProbe probe(fake, EngineProbe::Clock::Real);
        probe.start("es");
        feed(probe.engine, recording);
        QCOMPARE(probe.engine.nextSegment, 4);
        const qint64 phraseOneEnded = probe.engine.stamps.at(1);
        QTRY_COMPARE_WITH_TIMEOUT(probe.captions.size(), 3, 10000);
        const qint64 releasedAt = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(probe.captions, (QStringList{"phrase 0", "phrase 2", "phrase 3"}));
        QVERIFY2(releasedAt - phraseOneEnded <= 7600, qPrintable(QString::number(releasedAt - phraseOneEnded)));
        if (neverAnswered) {
            QVERIFY(releasedAt - phraseOneEnded >= 7000);
            QCOMPARE(probe.statusesStartingWith("Se omitió un segmento lento").size(), 1);
        } else {
            QVERIFY(releasedAt - phraseOneEnded < 2000);
            QCOMPARE(probe.statusesStartingWith("Transcripcion: No se pudo completar la solicitud. HTTP 500.").size(),
                     1);
        }
    }
};

SORVANTA_TEST_MAIN(TestSpeech, Offscreen)
#include "tst_speech.moc"
