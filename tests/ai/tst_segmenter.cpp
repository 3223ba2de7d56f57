// The chunked mode's front end: mixing, resampling, phrase cutting, the
// speech test, the backlog limit, the phrase file, and the engine's life.
// Segments are read from the engine's queue: each test first marks three
// requests as open, so pump leaves new phrases queued where the test sees them.
#include "EngineProbe.h"
#include "FakeAiService.h"

#include "ai/WavFile.h"

#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTest>

using namespace audio;

// The tests push audio in through feed and then read the engine's fields directly. Phrases are cut
// inside the feed call, so most checks need no event loop. holdQueue has to follow start: stop
// puts inFlight back to 0, and with a free place pump would send a phrase off before the test
// could look at it.
class TestSegmenter : public QObject {
    Q_OBJECT

    static void holdQueue(EngineProbe& probe) { probe.engine.inFlight = 3; }

    // Lengths are read from the finished WAV data in queue order, so they cover what would be
    // uploaded, not the engine's own counters. An empty list means that no phrase was cut.
    static QList<int> queuedLengths(const Translation& engine) {
        QList<int> out;
        for (const Translation::Segment& s : engine.queue) out.append(wavSamples(s.wav));
        return out;
    }

private slots:
    void steadySilenceNeverSends() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        // Ten seconds of faint noise, well under the loud level.
        std::vector<double> noise = quiet(10);
        // A fixed pattern instead of random noise, so each run is the same. The remainder lies
        // between 0 and 12, which gives values from -0.0024 to 0.0024.
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = (int((i * 7919) % 13) - 6) * 0.0004;
        const std::vector<float> stereo = to48kStereo(noise);
        size_t largest = 0;
        // A block of 3200 values is 1600 stereo frames. Three frames make one 16 kHz sample, so
        // each block leaves a remainder that the mixer has to carry into the next.
        for (size_t at = 0; at < stereo.size(); at += 3200) {
            orvessa::AudioBlock block;
            block.samples.assign(stereo.begin() + at, stereo.begin() + std::min(stereo.size(), at + 3200));
            probe.engine.feed(block);
            // Measured after each block because the buffer is emptied along the way; its size at
            // the end would not show how far it had grown. The limit of 32000 samples is two
            // seconds.
            largest = std::max(largest, probe.engine.pcm.size());
        }
        QVERIFY(largest < 32000);
        QCOMPARE(probe.engine.nextSegment, 0);
        QVERIFY(probe.engine.queue.empty());
        QCOMPARE(probe.engine.loudCount, 0);
    }

    void oneLoudSecondEndsAtSevenTenthsOfQuiet() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        feed16k(probe.engine, loud(1));
        // 0.7 s is 11200 samples at 16 kHz. Feeding 11199 and then a single one proves that the
        // cut comes exactly on the last sample of the pause.
        feed16k(probe.engine, std::vector<double>(11199, 0.0));
        QVERIFY2(probe.engine.queue.empty(), "0.7 s of quiet less one sample must not end the phrase");
        const qint64 endedAt = probe.now;
        feed16k(probe.engine, std::vector<double>(1, 0.0));
        QCOMPARE(queuedLengths(probe.engine), QList<int>{16000 + 11200});
        QCOMPARE(probe.engine.queue.front().id, 0);
        QCOMPARE(probe.engine.stamps.at(0), endedAt);
        // The speech itself ended 0.7 s before the cut (the caption lag
        // counts from there).
        QCOMPARE(probe.engine.speechEnds.at(0), endedAt - 700);
        // The phrase holds the speech followed by the pause.
        const QByteArray& wav = probe.engine.queue.front().wav;
        // The samples start after the 44 byte WAV header. The expected values are truncated, not
        // rounded: 0.1 * 32767 is 3276.7 and becomes 3276, with the same size on the negative
        // side.
        const auto* samples = reinterpret_cast<const int16_t*>(wav.constData() + 44);
        QCOMPARE(int(samples[0]), int(-0.1 * 32767));
        QCOMPARE(int(samples[15999]), int(0.1 * 32767));
        QCOMPARE(int(samples[27199]), 0);
        QVERIFY(probe.engine.pcm.empty());
        QVERIFY(!probe.engine.heardSpeech);
        QVERIFY(probe.statusesStartingWith("IA con").isEmpty());
    }

    // A long enough pause does not end a phrase by itself; the phrase must also reach 1.2 s. With
    // 0.5 s of speech both limits are met on the same sample, 8000 + 11200 = 19200. With 0.45 s
    // the pause is long enough at 18400 samples, but the cut waits for 19200.
    void pauseRules_data() {
        QTest::addColumn<double>("speech");
        QTest::addColumn<double>("pause");
        QTest::addColumn<int>("expected");  // samples of the phrase, 0 = none yet
        QTest::newRow("3 s of speech ends at a 0.35 s pause") << 3.0 << 0.35 << 48000 + 5600;
        QTest::newRow("2.5 s of speech waits through a 0.35 s pause") << 2.5 << 0.35 << 0;
        QTest::newRow("0.5 s of speech ends at 0.7 s of quiet, 1.2 s in all") << 0.5 << 0.7 << 19200;
        QTest::newRow("0.45 s of speech and 0.7 s of quiet is under 1.2 s") << 0.45 << 0.7 << 0;
        QTest::newRow("0.45 s of speech ends once the quiet fills 1.2 s") << 0.45 << 0.75 << 19200;
        QTest::newRow("0.6 s of speech and 0.7 s of quiet reaches 1.3 s") << 0.6 << 0.7 << 9600 + 11200;
    }

    void pauseRules() {
        QFETCH(double, speech);
        QFETCH(double, pause);
        QFETCH(int, expected);
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        feed16k(probe.engine, loud(speech) + quiet(pause));
        QCOMPARE(queuedLengths(probe.engine), expected ? QList<int>{expected} : QList<int>{});
    }

    // Loudness is kept in windows of 160 samples, 10 ms. At 5 s, the quietest 60 ms within the
    // last 1.5 s is chosen, the earliest if several are equal, and the cut falls in its middle,
    // three windows in. Uniform speech starts looking at window 350, so it is cut at 353; a dip at
    // 420 gives 423.
    void longSpeechIsCutAtItsQuietestPoint_data() {
        QTest::addColumn<int>("dipAt");     // first sample of a 60 ms softer stretch, -1 = none
        QTest::addColumn<int>("expected");  // samples of the first phrase
        QTest::addColumn<int>("second");    // of the rest with 1.2 s of quiet, 0 = too little speech
        QTest::newRow("uniform speech cuts at the earliest place, 3.53 s") << -1 << 353 * 160 << 23520 + 11200;
        QTest::newRow("a 60 ms dip at 4.2 s takes the cut inside it") << 420 * 160 << 423 * 160 << 12320 + 11200;
        // The cut leaves 480 loud samples. The quiet that follows brings the rest to 1.2 s, but it
        // fails the speech test and is dropped, so no second phrase appears.
        QTest::newRow("a dip at the very end cuts at 4.97 s; its 30 ms rest is no speech")
            << 494 * 160 << 497 * 160 << 0;
        QTest::newRow("a dip before the last 1.5 s is not looked at") << 300 * 160 << 353 * 160 << 23520 + 11200;
    }

    void longSpeechIsCutAtItsQuietestPoint() {
        QFETCH(int, dipAt);
        QFETCH(int, expected);
        QFETCH(int, second);
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        std::vector<double> speech = loud(5.0);
        // 960 samples are six windows. The amplitude falls from 0.1 to 0.02, which still counts as
        // loud, so the dip attracts the cut without being taken for a pause.
        if (dipAt >= 0)
            for (int i = dipAt; i < dipAt + 960; ++i) speech[size_t(i)] *= 0.2;  // softer, still loud
        feed16k(probe.engine, speech);
        QCOMPARE(queuedLengths(probe.engine), QList<int>{expected});
        // The rest starts the next phrase, already counted as speech.
        QCOMPARE(int(probe.engine.pcm.size()), 80000 - expected);
        QVERIFY(probe.engine.heardSpeech);
        QCOMPARE(probe.engine.loudCount, 80000 - expected);
        // The cut lies on a window border, so the kept windows still line up with the kept
        // samples. For uniform speech 80000 - 56480 = 23520 samples remain, which is 147 windows.
        QCOMPARE(int(probe.engine.windows.size()), (80000 - expected) / 160);
        // A pause then ends that rest as the second phrase (1.2 s at least).
        feed16k(probe.engine, quiet(1.2));
        // The second phrase ends after 0.7 s of the new quiet, so its length is the rest plus
        // 11200: for uniform speech 23520 + 11200 = 34720.
        const QList<int> both = second ? QList<int>{expected, second} : QList<int>{expected};
        QCOMPARE(queuedLengths(probe.engine), both);
        QVERIFY(probe.engine.pcm.empty() || !probe.engine.heardSpeech);
    }

    void quietRestIsNotSpeech() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        // 4.66 s of speech and a 0.34 s pause (too short to end the phrase):
        // the cut falls at the start of the pause and the rest is all quiet.
        feed16k(probe.engine, loud(4.66) + quiet(0.34));
        QCOMPARE(queuedLengths(probe.engine), QList<int>{469 * 160});
        QVERIFY(!probe.engine.heardSpeech);
        QCOMPARE(probe.engine.loudCount, 0);
        // The quiet run is not shortened by the cut. It still counts the whole pause, 0.34 * 16000
        // = 5440, although only 4960 samples of it remain in the buffer.
        QCOMPARE(probe.engine.quietRun, 5440);
        // So it is thrown away as silence once 2 s have gathered.
        feed16k(probe.engine, quiet(1.75));
        // The 4960 samples left and 28000 new ones make 32960. Silence is thrown away in one go at
        // 32000, so 960 remain. The quiet run passes 0.7 s on the way, but without speech that
        // cuts no phrase.
        QCOMPARE(int(probe.engine.pcm.size()), 80000 - 469 * 160 + 28000 - 32000);
        QCOMPARE(probe.engine.nextSegment, 1);
    }

    // The test looks at both the share of loud samples and the energy. The 1 in 2 row and the half
    // second row each have 8000 loud samples, yet only the first is sent, so the count of loud
    // samples alone does not decide.
    void speechTest_data() {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<int>("every");  // one loud sample in `every`, the rest silent
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("sent");
        QTest::newRow("steady speech is sent") << 0.1 << 1 << 1.0 << true;
        QTest::newRow("speech just above the loud level is sent") << 0.0064 << 1 << 1.0 << true;
        QTest::newRow("clicks with 1 loud sample in 6 are dropped") << 0.1 << 6 << 1.0 << false;
        QTest::newRow("clicks with 1 loud sample in 2 are sent") << 0.1 << 2 << 1.0 << true;
        QTest::newRow("half a second at the loud level is too little energy") << 0.0064 << 1 << 0.5 << false;
    }

    void speechTest() {
        QFETCH(double, amplitude);
        QFETCH(int, every);
        QFETCH(double, seconds);
        QFETCH(bool, sent);
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        std::vector<double> speech = loud(seconds, amplitude);
        // Samples whose index is a multiple of `every` stay loud. With 1 nothing is silenced.
        for (size_t i = 0; i < speech.size(); ++i)
            if (i % size_t(every)) speech[i] = 0;
        const int statusesBefore = int(probe.statuses.size());
        feed16k(probe.engine, speech + quiet(0.7));
        QCOMPARE(int(probe.engine.queue.size()), sent ? 1 : 0);
        QCOMPARE(probe.engine.nextSegment, sent ? 1 : 0);
        QCOMPARE(int(probe.statuses.size()), statusesBefore);  // dropped silently
        // The pause is counted from the last loud sample. With `every` at 6 that is index 15996,
        // so three silent samples already belong to the pause, the cut comes three samples early
        // and three are left over.
        QVERIFY(probe.engine.pcm.size() < size_t(every));      // only the quiet after the cut
        QVERIFY(!probe.engine.heardSpeech);
    }

    void backlogDropsTheSeventhPhrase() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        for (int i = 0; i < 6; ++i) feed16k(probe.engine, phrase(1));
        QCOMPARE(int(probe.engine.queue.size()), 6);
        QCOMPARE(probe.engine.nextSegment, 6);
        // The seventh phrase is cut and removed from the buffer but gets neither a number nor a
        // stamp, so the numbers of the phrases that are kept have no gap.
        feed16k(probe.engine, phrase(1));
        QCOMPARE(int(probe.engine.queue.size()), 6);
        QCOMPARE(probe.engine.nextSegment, 6);
        QCOMPARE(int(probe.engine.stamps.size()), 6);
        QCOMPARE(probe.statuses.last(), QString("IA con retraso; se omite un segmento."));
        QVERIFY(probe.engine.pcm.empty());
    }

    void oddLastSampleIsIgnoredAndNotJoined() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        orvessa::AudioBlock first;
        first.samples = {0.3f, 0.3f, 0.3f, 0.3f, 0.9f};  // two frames and a stray value
        probe.engine.feed(first);
        // Two frames are mixed and wait for a third before a 16 kHz sample can be written. The
        // fifth value has no partner and is dropped at the end of the block.
        QCOMPARE(probe.engine.mixCount, 2);
        QVERIFY(probe.engine.pcm.empty());
        orvessa::AudioBlock second;
        second.samples = {0.3f, 0.3f};
        probe.engine.feed(second);
        QCOMPARE(probe.engine.mixCount, 0);
        QCOMPARE(probe.engine.pcm.size(), size_t(1));
        // If the stray 0.9 had been paired with the next 0.3, the average of the three frames
        // would be 0.4 and the sample about 13106 instead of 9830. The expression repeats the
        // float sum before widening, so rounding cannot cause a difference.
        QCOMPARE(int(probe.engine.pcm[0]), int(double(0.3f + 0.3f) * 0.5 * 32767));
    }

    void mixerAveragesChannelsAndClamps_data() {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::addColumn<int>("expected");
        QTest::newRow("opposite channels cancel") << 0.5f << -0.5f << 0;
        // The mean of 0.5 and 0 is 0.25, and 0.25 * 32767 = 8191.75 is cut down to 8191. Scaling
        // by 32767 also means that negative full scale gives -32767, not -32768.
        QTest::newRow("one channel alone counts half") << 0.5f << 0.0f << 8191;
        QTest::newRow("overdriven input is clamped to full scale") << 3.0f << 3.0f << 32767;
        QTest::newRow("negative full scale truncates toward zero") << -1.0f << -1.0f << -32767;
    }

    void mixerAveragesChannelsAndClamps() {
        QFETCH(float, left);
        QFETCH(float, right);
        QFETCH(int, expected);
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        orvessa::AudioBlock block;
        // Three equal frames make exactly one output sample, and averaging them changes nothing,
        // so only the channel mix and the clamp affect the result.
        block.samples = {left, right, left, right, left, right};
        probe.engine.feed(block);
        QCOMPARE(probe.engine.pcm.size(), size_t(1));
        QCOMPARE(int(probe.engine.pcm[0]), expected);
    }

    void wavHeaderByteByByte() {
        const int16_t samples[] = {1, -2, 32767};
        const QByteArray wav = wavFile(samples, 3);
        // The lengths are given explicitly because several pieces contain zero bytes, where a
        // QByteArray built from a plain string would end.
        const QByteArray expected =
            QByteArray("RIFF", 4) + QByteArray("\x2a\x00\x00\x00", 4) + QByteArray("WAVEfmt ", 8) +
            QByteArray("\x10\x00\x00\x00", 4) + QByteArray("\x01\x00\x01\x00", 4) + QByteArray("\x80\x3e\x00\x00", 4) +
            QByteArray("\x00\x7d\x00\x00", 4) + QByteArray("\x02\x00\x10\x00", 4) + QByteArray("data", 4) +
            QByteArray("\x06\x00\x00\x00", 4) + QByteArray("\x01\x00\xfe\xff\xff\x7f", 6);
        QCOMPARE(wav.toHex(' '), expected.toHex(' '));
        // No samples still give a complete header of 44 bytes, and the null pointer is allowed
        // with a count of 0.
        QCOMPARE(wavFile(nullptr, 0).size(), 44);
    }

    void blankKeyThrowsAndKeepsTheSession() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start("es");
        // A value that a fresh session would not have, so a start that reset anything before
        // refusing the key would show.
        probe.engine.nextSegment = 4;
        const int generation = probe.engine.generation;
        try {
            // Spaces and tabs alone count as blank. The key is checked before any state changes,
            // so the other arguments, all different from the running session, must leave no trace.
            probe.engine.start("   \t", "French", true, "en");
            QFAIL("a blank key must be refused");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString("Ingresa tu API key"));
        }
        QVERIFY(probe.engine.running);
        QCOMPARE(probe.engine.apiKey, QString("sk-test-key"));
        QCOMPARE(probe.engine.target, QString("English"));
        QCOMPARE(probe.engine.nextSegment, 4);
        QCOMPARE(probe.engine.generation, generation);
    }

    void stopForgetsTheSessionAndIsHarmlessTwice() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start("es", true, "French");
        holdQueue(probe);
        // This leaves one finished phrase in the queue and half a second of speech in the buffer,
        // so stop has something to clear in both places.
        feed16k(probe.engine, phrase(1) + loud(0.5));
        QCOMPARE(probe.engine.nextSegment, 1);
        probe.engine.stop();
        probe.engine.stop();
        QVERIFY(!probe.engine.running);
        QVERIFY(probe.engine.apiKey.isEmpty());
        QVERIFY(probe.engine.queue.empty() && probe.engine.pcm.empty() && probe.engine.stamps.empty());
        QCOMPARE(probe.engine.inFlight, 0);
        QCOMPARE(probe.engine.nextSegment, 0);
        QVERIFY(!probe.engine.heardSpeech);
        // What the operator chose survives the stop.
        QCOMPARE(probe.engine.target, QString("French"));
        QVERIFY(probe.engine.withVoice);
        // Audio while stopped is ignored; a new session numbers from 0 again.
        feed16k(probe.engine, phrase(1));
        QVERIFY(probe.engine.pcm.empty());
        probe.start();
        // Needed again because stop has set inFlight to 0; without it the new phrase would leave
        // the queue at once.
        holdQueue(probe);
        feed16k(probe.engine, phrase(1));
        QCOMPARE(probe.engine.queue.front().id, 0);
    }

    void startGreetsAndWarmsUpTheModel() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        // The greeting is emitted inside start, before any network answer, so it can be compared
        // without waiting.
        QCOMPARE(probe.statuses, QStringList{"IA activa; conectando modo en vivo..."});
        QTRY_COMPARE_WITH_TIMEOUT(service.countTo("/v1/models/gpt-4.1-mini"), 1, 5000);
        const FakeRequest warmUp = service.requestsTo("/v1/models/gpt-4.1-mini").first();
        QCOMPARE(warmUp.method, QByteArray("GET"));
        QCOMPARE(warmUp.header("authorization"), QByteArray("Bearer sk-test-key"));
        // The reply is thrown away: deleted once it has come back, with no
        // status and nothing heard.
        QTRY_COMPARE_WITH_TIMEOUT(probe.openReplies(), 0, 5000);
        QCOMPARE(probe.statuses.size(), 1);
    }

    void sessionEndsAfterThreeHours() {
        FakeAiService service;
        EngineProbe probe(service);
        probe.start();
        holdQueue(probe);
        // Three hours in milliseconds: 3 * 60 * 60 * 1000. The probe's clock is moved by hand, and
        // the engine notices the limit on the next feed.
        probe.now += 10'800'000;
        feed16k(probe.engine, loud(0.1));
        QVERIFY2(probe.engine.running, "exactly three hours is still within the session");
        probe.now += 1;
        feed16k(probe.engine, loud(0.1));
        QVERIFY(!probe.engine.running);
        QCOMPARE(probe.statuses.last(), QString("IA pausada tras 3 horas; inicia otra sesion si corresponde."));
        QVERIFY(!probe.runningAtStatus.last());
        // Both the block that came too late and the 0.1 s accepted before it are gone, so no old
        // audio is left for a later session.
        QVERIFY(probe.engine.pcm.empty());
    }
};

SORVANTA_TEST_MAIN(TestSegmenter, Offscreen)
#include "tst_segmenter.moc"
