// The realtime transcriber's audio path against a TLS websocket server of
// the test's own on 127.0.0.1: the 2:1 resampler, the automatic gain, the
// audio messages and the commit rule of the live-text mode.
#include "support/TestMain.h"

#include "LiveFixture.h"

#include <QtTest>

using namespace live_test;

// Feeds blocks of known level to LiveTranscriber and checks what feed() makes of them. Some tests
// use a bare transcriber with ready set by hand and read its counters, pcm and gain directly; the
// others open a LiveRecorder through the shared session and look at what reached the server, which
// needs session.drain(r) first. Counts are in 24 kHz samples, so 2400 of them are 0.1 s.
class TestLiveAudio : public QObject {
    Q_OBJECT
    LiveFixture session;

private slots:
    // The certificate is made once for the class, while init() and cleanup() run around each test
    // and each data row.
    void initTestCase() { QVERIFY2(session.certificate.make(), qPrintable(session.certificate.error)); }
    void init() { QVERIFY(session.begin()); }
    void cleanup() { session.end(); }

    // Two 48 kHz frames make one 24 kHz sample; the odd value of a block is
    // ignored but a half-summed frame pair carries over to the next block.
    void resamplerMixesPairsAcrossBlocks() {
        LiveTranscriber live;
        live.ready = true;
        live.feed(orvessa::AudioBlock{{0.2f, 0.4f, 0.9f}});
        QVERIFY(live.pcm.empty());
        // 0.9 has no partner and is dropped, which leaves one frame of (0.2 + 0.4) / 2 = 0.3
        // waiting for its second half.
        QCOMPARE(live.mixCount, 1);
        live.feed(orvessa::AudioBlock{{0.1f, 0.1f}});
        // v = (0.3 + 0.1) / 2 = 0.2; peak 0.2 → target 2.5 → gain 1.00075
        QCOMPARE(live.pcm, std::vector<int16_t>{6558});
        // The sample is 0.2 * 1.00075 * 32767 = 6558.3, cut to 6558.
        QCOMPARE(live.sampleCount, 1);
        QCOMPARE(live.loudCount, 1);
        QCOMPARE(live.mixCount, 0);
    }

    void feedIsIgnoredUntilReady() {
        LiveTranscriber live;
        live.feed(level(800, 0.1f));
        QVERIFY(live.pcm.empty());
        QCOMPARE(live.sampleCount, 0);
        // A block that comes too early must not move the gain either.
        QCOMPARE(live.gain, 1.0);
    }

    void automaticGainLiftsQuietSpeechAndClampsLoudPeaks() {
        LiveTranscriber live;
        live.ready = true;
        feedLevel(live, 240000, 0.02f);  // 10 s of a quiet voice
        // The target 0.5 / 0.02 = 25 lies above the ceiling, so the gain creeps up towards 12 and
        // stops there.
        QVERIFY2(live.gain > 11.9 && live.gain <= 12.0, qPrintable(QString::number(live.gain)));
        QCOMPARE(live.pcm.back(), int16_t(static_cast<int>(live.gain * double(0.02f) * 32767)));
        live.pcm.clear();
        // At a gain near 12 this sample would be about -6; it is limited to -1 before scaling,
        // hence -32767 and not -32768. One sample is enough to lift the peak to 0.5.
        live.feed(level(1, -0.5f));
        QCOMPARE(live.pcm, std::vector<int16_t>{-32767});
        QCOMPARE(live.peak, 0.5);
        feedLevel(live, 240000, 0.5f);
        QVERIFY2(std::abs(live.gain - 1.0) < 0.01, qPrintable(QString::number(live.gain)));
    }

    void audioGoesOutInHundredMillisecondMessages() {
        LiveRecorder r;
        session.openSession(r);
        r.live.feed(level(800, 0.2f));
        r.live.feed(level(800, 0.2f));
        // Two blocks are 1600 samples, short of the 2400 of a message, so they wait; the third
        // block completes it and empties pcm.
        QVERIFY(r.live.pcm.size() == 1600);
        r.live.feed(level(800, 0.2f));
        QVERIFY(r.live.pcm.empty());
        session.drain(r);
        const QList<QJsonObject> appends = session.server->messages("input_audio_buffer.append");
        QCOMPARE(appends.size(), 1);
        const QByteArray bytes = QByteArray::fromBase64(appends.first()["audio"].toString().toLatin1());
        // 2400 samples of two bytes are 4800 bytes, and base64 turns them into 4800 / 3 * 4 = 6400
        // characters without padding.
        QCOMPARE(bytes.size(), 4800);
        QCOMPARE(appends.first()["audio"].toString().size(), 6400);
        // First sample 6558 = 0x199E, little-endian.
        QCOMPARE(static_cast<uchar>(bytes[0]), uchar(0x9E));
        QCOMPARE(static_cast<uchar>(bytes[1]), uchar(0x19));
    }

    void commitRule_data() {
        QTest::addColumn<bool>("turnModel");
        QTest::addColumn<int>("loud");
        QTest::addColumn<int>("quiet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("commits");
        // Positions count 24 kHz samples; blocks of 800 decide after each block.
        QTest::newRow("1 s of speech commits after 0.45 s of quiet")
            << false << 24000 << 24000 << QString() << QList<int>{35200};
        // Exactly 168000 samples, 7 s, do not decide yet; the next block does, at 168800.
        QTest::newRow("0.6 s of speech waits past 0.45 s of quiet and commits at 7 s")
            << false << 14400 << 200000 << QString() << QList<int>{168800};
        // 48000 is 60 whole blocks and commits right there: unlike the 7 s limit, the 2 s limit
        // includes its own value.
        QTest::newRow("0.6 s of speech ending a sentence commits once 2 s are collected")
            << false << 14400 << 60000 << QString("Hola hermanos.") << QList<int>{48000};
        // 48000 + 3600 samples of quiet = 51600, which the block ending at 52000 is the first to
        // pass. The space after the mark must not hide the sentence end.
        QTest::newRow("sentence end after 2 s of speech waits 0.15 s of quiet")
            << false << 48000 << 24000 << QString("Amén! ") << QList<int>{52000};
        QTest::newRow("question after 2 s of speech commits at 0.15 s of quiet")
            << false << 48000 << 24000 << QString("¿Verdad?") << QList<int>{52000};
        QTest::newRow("unfinished sentence after 2 s of speech waits 0.45 s of quiet")
            << false << 48000 << 24000 << QString("y entonces") << QList<int>{59200};
        QTest::newRow("continuous speech is cut at 7 s") << false << 200000 << 0 << QString() << QList<int>{168800};
        QTest::newRow("0.4 s of speech never commits") << false << 9600 << 200000 << QString() << QList<int>{};
        QTest::newRow("silence never commits") << false << 0 << 240000 << QString() << QList<int>{};
        QTest::newRow("turn model leaves turns to the service")
            << true << 200000 << 24000 << QString("Fin.") << QList<int>{};
    }

    void commitRule() {
        QFETCH(bool, turnModel);
        QFETCH(int, loud);
        QFETCH(int, quiet);
        QFETCH(QString, text);
        QFETCH(QList<int>, commits);
        if (turnModel) qputenv("SORVANTA_LIVE_MODEL", "gpt-4o-transcribe");
        LiveRecorder r;
        session.openSession(r);
        if (!text.isEmpty()) {
            session.server->sendJson(
                QJsonObject{{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", text}});
            // The rule looks at the partial text while audio comes in, so the text has to be there
            // before the first block.
            QTRY_COMPARE_WITH_TIMEOUT(r.live.partialText, text, 5000);
        }
        feedLevel(r.live, loud, 0.1f);
        feedLevel(r.live, quiet, 0.0f);
        session.drain(r);
        QCOMPARE(commitPositions(*session.server), commits);
        int appended = 0;
        for (const QJsonObject& m : session.server->messages("input_audio_buffer.append"))
            appended += appendedSamples(m);
        // No sample may be lost or sent twice around a commit; what is too short for a message is
        // still in pcm.
        QCOMPARE(appended + static_cast<int>(r.live.pcm.size()), loud + quiet);
    }

    void decisionWithLittleSpeechSendsAudioAndStartsAfresh() {
        LiveRecorder r;
        session.openSession(r);
        feedLevel(r.live, 9600, 0.1f);
        feedLevel(r.live, 168000 - 9600, 0.0f);
        // The count got past 3 s because speech was heard; the reset for plain silence does not
        // apply here.
        QCOMPARE(r.live.sampleCount, 168000);
        QCOMPARE(r.live.pcm.size(), size_t(0));  // 210 blocks: the last append just went out
        r.live.feed(level(800, 0.0f));           // 168,800: the 7 s decision
        QVERIFY(r.live.pcm.empty());             // its 800 samples went out at once
        QCOMPARE(r.live.sampleCount, 0);
        QCOMPARE(r.live.loudCount, 0);
        QCOMPARE(r.live.quietRun, 0);
        QVERIFY(!r.live.heardSpeech);
        session.drain(r);
        QVERIFY(commitPositions(*session.server).isEmpty());
    }

    void silenceResetsTheSampleCountEveryThreeSeconds() {
        LiveTranscriber live;
        live.ready = true;
        feedLevel(live, 71200, 0.0f);
        QCOMPARE(live.sampleCount, 71200);
        live.feed(level(800, 0.0f));
        // 71200 + 800 = 72000 samples are exactly 3 s, and reaching that value already resets the
        // count.
        QCOMPARE(live.sampleCount, 0);
        feedLevel(live, 72000, 0.0f);
        QCOMPARE(live.sampleCount, 0);
        QVERIFY(!live.heardSpeech);
    }
};

SORVANTA_TEST_MAIN(TestLiveAudio, Offscreen)
#include "tst_live_audio.moc"
