// Streams to a real RTMP server on loopback, read back as a player would,
// and a server that goes away in the middle of a stream while another
// destination of the same encoder and the recording go on.
#include "output/Destination.h"
#include "output/SharedEncoding.h"

#include "FrameworkLines.h"
#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace output_test;

// Runs live outputs against loopback servers and judges them by what an RtmpReader receives and
// what a recording decodes to. Both tests push one still picture and a tone through feedUntil,
// whose `done` callback also drains the readers, so reading happens between ticks on the test's
// own thread. Tick numbers must run on from one call to the next, since they become the time
// stamps. Framework lines are captured from before the first test, and the second test searches
// them at its end.
class StreamTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void streamReadsBackAtStudioSize();
    void lostServerEndsOnlyItsDestination();

private:
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";
};

namespace {

// Feeds every output one tick after another until `done` holds or `frames`
// ticks have gone; returns the ticks fed. Never ahead of `pace`'s encoder
// (nothing dropped there) nor of the studio's clock: tick i goes no sooner
// than i x 33,333 us after `clock` started. A destination counts as behind
// when a second of pictures waits for its server; fed faster than that,
// a server that stalls for a few milliseconds on a busy machine would look
// a second behind and its destination would drop pictures until the next
// key frame.
int feedUntil(std::vector<Output*> outputs, Output& pace, const QElapsedTimer& clock, int first, int frames,
              const orvessa::Frame& picture, const std::function<bool()>& done) {
    const std::vector<float> sound = toneBlock(0.2f);
    for (int i = first; i < first + frames; ++i) {
        if (done()) return i - first;
        if (!waitForRoom(pace)) return -1;
        while (clock.nsecsElapsed() < qint64(tickNs(i))) QTest::qWait(1);
        for (Output* out : outputs) {
            out->feed(picture, sound, tickNs(i));
            out->poll();
        }
    }
    return frames;
}

}  // namespace

void StreamTest::initTestCase() {
    FrameworkLines::begin();
}

void StreamTest::cleanupTestCase() {
    FrameworkLines::end();
}

void StreamTest::streamReadsBackAtStudioSize() {
    RtmpServer server(conf);
    QVERIFY2(server.started(), qPrintable(server.log()));
    auto out = Destination::startStream("Otro RTMP", server.url() + "/", "studio-key", 1920, 1080);
    QVERIFY(out->ok);
    RtmpReader reader(server.url() + "/studio-key");
    const orvessa::Frame picture = solidFrame(1920, 1080, 200, 30, 30);
    QElapsedTimer clock;
    clock.start();
    const int fed = feedUntil({out.get()}, *out, clock, 0, 600, picture, [&] {
        reader.drain();
        return !out->ok || (reader.pictures() >= 10 && reader.audioBuffers() >= 10);
    });
    QVERIFY2(out->ok, out->error.c_str());
    QVERIFY2(fed >= 0 && fed < 600, qPrintable(server.log()));
    QVERIFY2(reader.h264Caps().startsWith("video/x-h264"), qPrintable(reader.h264Caps()));
    QCOMPARE(reader.intField(0, "width"), 1920);
    QCOMPARE(reader.intField(0, "height"), 1080);
    QCOMPARE(reader.intField(1, "width"), 1920);
    QCOMPARE(reader.intField(1, "height"), 1080);
    QVERIFY2(reader.aacCaps().startsWith("audio/mpeg"), qPrintable(reader.aacCaps()));
    QCOMPARE(reader.intField(2, "mpegversion"), 4);
    QCOMPARE(reader.intField(2, "rate"), 48000);
    QCOMPARE(reader.intField(2, "channels"), 2);
}

void StreamTest::lostServerEndsOnlyItsDestination() {
    RtmpServer lost(conf), kept(conf);
    QVERIFY2(lost.started() && kept.started(), qPrintable(lost.log() + kept.log()));
    QTemporaryDir dir;
    const QString path = dir.filePath("programa");
    const QString lostKey = "perdida-k3y", keptKey = "sigue-k3y";
    // As in the window: both destinations on one encoder, one conversion for all.
    SharedEncoding encoding;
    const auto order = Output::PixelOrder::Rgba;
    auto toLost = Destination::startStream("YouTube", lost.url(), lostKey, 640, 360, order, &encoding);
    auto toKept = Destination::startStream("Twitch", kept.url(), keptKey, 640, 360, order, &encoding);
    auto recording = Destination::startRecording(path, 640, 360, order, &encoding);
    RtmpReader lostReader(lost.url() + "/" + lostKey), keptReader(kept.url() + "/" + keptKey);
    const orvessa::Frame picture = solidFrame(640, 360, 30, 200, 30);

    QElapsedTimer clock;
    clock.start();
    int fed = feedUntil({recording.get(), toLost.get(), toKept.get()}, *recording, clock, 0, 600, picture, [&] {
        lostReader.drain();
        keptReader.drain();
        return lostReader.pictures() >= 5 && keptReader.pictures() >= 5;
    });
    QVERIFY(fed >= 0 && fed < 600);
    QVERIFY(toLost->ok && toKept->ok && recording->ok);
    int total = fed;

    lost.stop();
    fed = feedUntil({recording.get(), toLost.get(), toKept.get()}, *recording, clock, total, 600, picture,
                    [&] { return !toLost->ok; });
    QVERIFY2(fed >= 0 && fed < 600, "the stream to the stopped server kept running");
    total += fed;
    const QString message = Destination::destinationEndText(*toLost);
    QVERIFY2(message.startsWith(QString::fromUtf8("El servidor cerró la conexión. Fallo de salida (codigo ")) &&
                 message.endsWith("). Revisa destino, permisos y codecs."),
             qPrintable(message));
    toLost.reset();  // the window retires it here

    const int keptBefore = keptReader.pictures();
    fed = feedUntil({recording.get(), toKept.get()}, *recording, clock, total, 60, picture, [&] {
        keptReader.drain();
        return false;
    });
    QCOMPARE(fed, 60);
    total += fed;
    QTRY_VERIFY_WITH_TIMEOUT((keptReader.drain(), keptReader.pictures() > keptBefore + 30), 10000);
    QVERIFY2(toKept->ok, toKept->error.c_str());
    QVERIFY2(recording->ok, recording->error.c_str());

    recording->finish();
    recording->awaitEnd(10000000);
    QVERIFY2(recording->finished, recording->error.c_str());
    const Decoded decoded = decodeRecording(path);
    QVERIFY(decoded.complete);
    QCOMPARE(int(decoded.frames.size()), total);

    for (const QString& line : FrameworkLines::take())
        QVERIFY2(!line.contains(lostKey) && !line.contains(keptKey), qPrintable(line));
}

SORVANTA_TEST_MAIN(StreamTest, Offscreen)
#include "tst_stream.moc"
