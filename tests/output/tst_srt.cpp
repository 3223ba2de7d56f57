// SRT destinations: the address and passphrase rules, why a stream failed,
// and real streams to receivers on loopback: pictures and sound arrive in
// order, a receiver that goes and comes back is called again, a wrong
// passphrase says so at once, and one encode serves an RTMP and an SRT
// destination together.
#include "output/Destination.h"
#include "output/SharedEncoding.h"
#include "output/SrtAddress.h"
#include "output/SrtStream.h"

#include "FrameworkLines.h"
#include "OutputTestKit.h"
#include "RtmpServer.h"
#include "SrtReceiver.h"
#include "StreamProbe.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace output_test;

// Checks SRT destinations in two layers. The table-driven tests call the address parser and the
// failure classifier directly, without opening a stream; the others start an output, feed it
// pictures and sound at the live pace, and judge what a receiver on this machine got. The live
// tests share one pattern: feed, poll, drain the receiver or ask the destination for its next
// event, and stop on a condition or a time limit. The metatype declaration lets OutputFailure
// travel as a column of a Qt Test table.
Q_DECLARE_METATYPE(OutputFailure)

class SrtTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test pairs a slot with its table by name: address_data() fills the rows, then address()
    // runs once per row. Renaming one without the other leaves the test without its data.
    void address_data();
    void address();
    void passphraseRoundTrips();
    void passphraseLeavesTheServerText_data();
    void passphraseLeavesTheServerText();
    void whyItFailed_data();
    void whyItFailed();
    void streamReachesTheReceiver();
    void receiverBackIsCalledAgain();
    void wrongPassphraseSaysSo();
    void oneEncodeForRtmpAndSrt();

private:
    // Configuration template for the RTMP server, needed here just by oneEncodeForRtmpAndSrt(),
    // which sends one of its two streams over RTMP.
    QString conf = QString(SORVANTA_TEST_SOURCE_DIR) + "/nginx-rtmp.conf.in";
};

namespace {

constexpr int width = 640, height = 360;
// 18 characters, so it passes the 10 to 79 rule checked in address(). The log test expects that
// count to be written in place of the text.
const QString secret = "culto-secreto-2027";

// Monotonic microseconds, the unit of the retry schedule. reconnectIfDue() and afterFeed() must
// both be given this clock, or the waiting time between them would be meaningless.
qint64 nowUs() {
    return g_get_monotonic_time();
}

}  // namespace

// Qt Test calls this once before the first test. The gathering it begins has to be running before
// streamReachesTheReceiver() takes the lines and searches them for the passphrase.
void SrtTest::initTestCase() {
    FrameworkLines::begin();
}

void SrtTest::cleanupTestCase() {
    FrameworkLines::end();
}

// A row fills either `refused` or `location`: accepted addresses give the normalised location,
// refused ones the exact text shown to the operator. Changing a message in the parser means
// changing it here too.
void SrtTest::address_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("refused");  // empty: accepted
    QTest::addColumn<QString>("location");
    const QString badAddress = QString::fromUtf8("Dirección SRT inválida: usa srt://servidor:puerto");
    const QString badPort = QString::fromUtf8("Dirección SRT inválida: el puerto debe ir de 1 a 65535");
    const QString badLatency = QString::fromUtf8("Latencia SRT inválida: de 20 a 8000 ms");
    const QString badPassphrase = QString::fromUtf8("Contraseña SRT inválida: debe tener de 10 a 79 caracteres");
    QTest::newRow("host and port") << "srt://192.168.1.20:9000"
                                   << ""
                                   << ""
                                   << "srt://192.168.1.20:9000";
    // A lone trailing slash is dropped along with the spaces, whereas a real path, as in the row
    // "a path", is refused.
    QTest::newRow("surrounding spaces, trailing slash") << "  srt://sala.local:9000/ "
                                                        << ""
                                                        << ""
                                                        << "srt://sala.local:9000";
    QTest::newRow("stream id and latency") << "srt://10.0.0.5:4200?streamid=culto&latency=300"
                                           << ""
                                           << ""
                                           << "srt://10.0.0.5:4200?streamid=culto&latency=300";
    // The passphrase is typed in its own field but ends up as an option of the location. This row
    // and the next hold the two ends of the accepted length, 10 and 79.
    QTest::newRow("passphrase of 10") << "srt://h:1"
                                      << "0123456789"
                                      << ""
                                      << "srt://h:1?passphrase=0123456789";
    QTest::newRow("passphrase of 79") << "srt://h:65535" << QString(79, 'p') << ""
                                      << "srt://h:65535?passphrase=" + QString(79, 'p');
    QTest::newRow("latency 20 and 8000 accepted") << "srt://h:5?latency=20"
                                                  << ""
                                                  << ""
                                                  << "srt://h:5?latency=20";
    QTest::newRow("no port") << "srt://h"
                             << "" << badPort << "";
    // With 65536 below, this brackets the port range from outside; ports 1 and 65535 are accepted
    // in the passphrase rows above.
    QTest::newRow("port 0") << "srt://h:0"
                            << "" << badPort << "";
    QTest::newRow("port 65536") << "srt://h:65536"
                                << "" << badPort << "";
    QTest::newRow("port not a number") << "srt://h:abc"
                                       << "" << badPort << "";
    QTest::newRow("no host") << "srt://:9000"
                             << "" << badAddress << "";
    QTest::newRow("user information") << "srt://op@h:9000"
                                      << "" << badAddress << "";
    QTest::newRow("a path") << "srt://h:9000/live"
                            << "" << badAddress << "";
    QTest::newRow("a fragment") << "srt://h:9000#x"
                                << "" << badAddress << "";
    QTest::newRow("upper-case scheme, written in lower case") << "SRT://h:9000"
                                                              << ""
                                                              << ""
                                                              << "srt://h:9000";
    QTest::newRow("a control character") << QString("srt://h:9000?streamid=a") + QChar(1) << "" << badAddress << "";
    QTest::newRow("unknown option") << "srt://h:9000?mode=listener"
                                    << ""
                                    << QString::fromUtf8("Opción SRT no admitida (se admiten streamid y latency): mode")
                                    << "";
    QTest::newRow("option twice") << "srt://h:9000?latency=200&latency=300"
                                  << "" << QString::fromUtf8("Opción SRT repetida: latency") << "";
    QTest::newRow("latency 19") << "srt://h:9000?latency=19"
                                << "" << badLatency << "";
    QTest::newRow("latency 8001") << "srt://h:9000?latency=8001"
                                  << "" << badLatency << "";
    QTest::newRow("latency not a number") << "srt://h:9000?latency=fast"
                                          << "" << badLatency << "";
    QTest::newRow("empty stream id") << "srt://h:9000?streamid="
                                     << "" << QString::fromUtf8("streamid SRT inválido: de 1 a 512 caracteres") << "";
    QTest::newRow("passphrase in the address")
        << "srt://h:9000?passphrase=0123456789"
        << "" << QString::fromUtf8("La contraseña SRT va en el campo de clave, no en la dirección") << "";
    QTest::newRow("passphrase of 9") << "srt://h:9000"
                                     << "012345678" << badPassphrase << "";
    QTest::newRow("passphrase of 80") << "srt://h:9000" << QString(80, 'p') << badPassphrase << "";
    // The limit counts UTF-8 bytes, not letters: 40 times ñ (U+00F1, two bytes each) makes 80, one
    // over 79, although 40 letters would pass a count of characters.
    QTest::newRow("passphrase of 40 two-byte letters (80 bytes)")
        << "srt://h:9000" << QString(40, QChar(0xf1)) << badPassphrase << "";
    // Eleven characters long, so the length rule is met and the refusal must come from the control
    // character.
    QTest::newRow("passphrase with a control character")
        << "srt://h:9000" << QString("0123456789") + QChar(0) << badPassphrase << "";
    // Read back from the location, a noncharacter would come out as another
    // passphrase or stream id than the one typed.
    QTest::newRow("passphrase with a noncharacter")
        << "srt://h:9000" << QString("0123456789") + QChar(0xffff) << badPassphrase << "";
    QTest::newRow("stream id with a noncharacter")
        << QString("srt://h:9000?streamid=a") + QChar(0xfdd0) << ""
        << QString::fromUtf8("streamid SRT inválido: de 1 a 512 caracteres") << "";
}

// Checked as a destination's start checks it: the texts are the ones the
// operator sees before anything starts.
void SrtTest::address() {
    QFETCH(QString, server);
    QFETCH(QString, passphrase);
    QFETCH(QString, refused);
    QFETCH(QString, location);
    // target() reports a refusal by throwing, so each outcome guards the other: a bad address that
    // gets through fails on "accepted", and a good one that throws fails because its message is
    // compared with an empty text.
    try {
        const Destination::Target t = Destination::target(server, passphrase);
        QVERIFY2(refused.isEmpty(), "accepted");
        QCOMPARE(t.location, location);
        QCOMPARE(t.key, passphrase.trimmed());
        // The passphrase may be in `location`, which the stream is opened with, but not in
        // `server`, nor in the log text checked next.
        QVERIFY(!t.server.toString().contains("passphrase"));
        // A string always contains the empty string, so a row without a passphrase would fail here
        // by itself. It searches for the control character U+0001 instead.
        QVERIFY(!Destination::logText("Otro RTMP", t).contains(passphrase.isEmpty() ? "\x01" : passphrase));
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromUtf8(e.what()), refused);
    }
}

void SrtTest::passphraseRoundTrips() {
    // Nearly each character here means something in a URL or falls outside ASCII. Written
    // unescaped, the & alone would cut the passphrase down to "a"; a + read as a space would also
    // change it.
    const QString odd = "a&b=c%d+e#f g?h/ñ";
    const SrtAddress checked = SrtAddress::check("srt://127.0.0.1:9000?streamid=a b&latency=250", odd);
    const SrtAddress back = SrtAddress::fromLocation(checked.location().toStdString());
    QCOMPARE(back.passphrase, odd);
    QCOMPARE(back.host, QString("127.0.0.1"));
    QCOMPARE(back.port, 9000);
    QCOMPARE(back.streamId, QString("a b"));
    QCOMPARE(back.latencyMs, 250);
    // A location without a latency option must yield the default rather than zero or an unset
    // value.
    QCOMPARE(SrtAddress::fromLocation("srt://h:1").latencyMs, SrtAddress::defaultLatencyMs);
}

void SrtTest::passphraseLeavesTheServerText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("passphrase");
    QTest::newRow("only option") << "srt://h:9000?passphrase=0123456789"
                                 << "srt://h:9000"
                                 << "0123456789";
    // Taking the option out of the middle must leave the others in order with a single & between
    // them, and the value comes out decoded: abc%26defghij is handed over as abc&defghij.
    QTest::newRow("among others") << "srt://h:9000?streamid=s&passphrase=abc%26defghij&latency=200"
                                  << "srt://h:9000?streamid=s&latency=200"
                                  << "abc&defghij";
    QTest::newRow("none") << "srt://h:9000?latency=200"
                          << "srt://h:9000?latency=200"
                          << "";
    // The same option name in an RTMP address is ordinary text, so the address comes back whole
    // and no passphrase is taken.
    QTest::newRow("an RTMP server is left alone") << "rtmp://h/live?passphrase=x"
                                                  << "rtmp://h/live?passphrase=x"
                                                  << "";
}

void SrtTest::passphraseLeavesTheServerText() {
    QFETCH(QString, typed);
    QFETCH(QString, server);
    QFETCH(QString, passphrase);
    QString taken;
    // The return value is the address without the passphrase; the passphrase itself is written
    // through the pointer.
    QCOMPARE(SrtAddress::takePassphrase(typed, &taken), server);
    QCOMPARE(taken, passphrase);
}

// Times are microseconds since the start. Without a connection, the time alone decides: an early
// end is a refusal and is not retried, a late one is a time-out and is.
void SrtTest::whyItFailed_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<qint64>("sinceStart");
    QTest::addColumn<OutputFailure>("failure");
    QTest::addColumn<bool>("transient");
    QTest::newRow("refused at once: passphrase") << false << qint64(40'000) << OutputFailure::SrtRefused << false;
    // Built from the constant itself, so this row stays one microsecond under the bound if the
    // bound is moved.
    QTest::newRow("refused just before the time-out bound")
        << false << refusedWithinUs - 1 << OutputFailure::SrtRefused << false;
    QTest::newRow("nothing answered (3 s time-out)") << false << qint64(3'000'000) << OutputFailure::TimedOut << true;
    // Once connected, the time no longer matters: 60 s here and 100 ms in the next row both mean
    // that the server closed, which is worth another try.
    QTest::newRow("receiver gone while running") << true << qint64(60'000'000) << OutputFailure::ServerClosed << true;
    QTest::newRow("receiver gone early") << true << qint64(100'000) << OutputFailure::ServerClosed << true;
}

void SrtTest::whyItFailed() {
    QFETCH(bool, connected);
    QFETCH(qint64, sinceStart);
    QFETCH(OutputFailure, failure);
    QFETCH(bool, transient);
    QCOMPARE(classifySrtFailure(connected, sinceStart), failure);
    QCOMPARE(failureIsTransient(failure), transient);
    // Each failure in the table must have a reason text to show, so a null result fails.
    QVERIFY(failureReason(failure));
}

namespace {

// Feeds `out` live (one tick per 33,333 µs) with a red picture and a tone
// until `done` holds; false when the output stopped or the time ran out.
bool feedLive(Output& out, int& tick, const std::function<bool()>& done, int limitMs = 20000) {
    const orvessa::Frame picture = solidFrame(width, height, 220, 20, 20);
    const std::vector<float> sound = toneBlock(0.3f);
    bool reached = false;
    // `tick` moves on only after the run, while `i` restarts at 0, so times are counted from this
    // copy. A run of 45 ticks begun at 0 leaves `tick` at 45, and a further call would carry on
    // from there without repeating a time.
    const int first = tick;
    tick += runLiveTicks(
        [&](int i) {
            out.feed(picture, sound, tickNs(first + i));
            out.poll();
            // Asked on each tick, even one on which the output has just stopped, because callers
            // also drain their receiver inside `done`.
            reached = done();
            return out.ok && !reached;
        },
        limitMs);
    return reached;
}

}  // namespace

void SrtTest::streamReachesTheReceiver() {
    SrtReceiver receiver(secret);
    // Marked before the start, so that the lines written while the stream is being set up are
    // searched for the passphrase as well.
    const qint64 before = logSize();
    // For an SRT address the argument that holds the stream key for RTMP carries the passphrase.
    auto out = Destination::startStream("Otro RTMP", receiver.url() + "?latency=120", secret, width, height);
    QVERIFY(out->ok);
    QVERIFY(out->srt());
    int tick = 0;
    const bool received = feedLive(*out, tick, [&] {
        receiver.drain();
        // 60 pictures at 33,333 µs each are about 2 s of stream, well inside the 20 s that
        // feedLive() allows.
        return receiver.pictureTimes.size() >= 60 && receiver.soundTimes.size() >= 60;
    });
    QVERIFY2(received, qPrintable(QString("%1 pictures, %2 sound blocks, %3")
                                      .arg(receiver.pictureTimes.size())
                                      .arg(receiver.soundTimes.size())
                                      .arg(QString::fromStdString(out->error))));
    QVERIFY(strictlyIncreasing(receiver.pictureTimes));
    QVERIFY(strictlyIncreasing(receiver.soundTimes));
    // The picture fed is 220, 20, 20. The margin of 40 on red and green leaves room for the losses
    // of encoding and colour conversion.
    QVERIFY2(receiver.lastPixel.size() == 3 && receiver.lastPixel[0] > 180 && receiver.lastPixel[1] < 60,
             "the picture is not the red one fed");
    QVERIFY2(receiver.peak > 0.2f, "no tone in the sound");
    QVERIFY(out->connected);
    const SrtStats stats = out->srtStats();
    QVERIFY(stats.connected);
    QVERIFY(stats.rttMs >= 0 && stats.lost >= 0 && stats.retransmitted >= 0);
    QVERIFY(srtFigure(stats).startsWith(" · RTT "));
    const QString log = logSince(before);
    // The log may state how long the key is, here 18 characters, but not the key.
    QVERIFY2(log.contains(QString("clave: %1 caracteres").arg(secret.size())), qPrintable(log));
    QVERIFY2(!log.contains(secret), qPrintable(log));
    for (const QString& line : FrameworkLines::take()) QVERIFY2(!line.contains(secret), qPrintable(line));
}

// The receiver's process is killed in the middle of a stream (it says
// nothing to the caller) and started again: the destination notices, waits
// and tries again on the RTMP destinations' schedule (shortened here), and
// the new receiver gets a whole stream.
void SrtTest::receiverBackIsCalledAgain() {
    QTemporaryDir dir;
    SrtReceiverProcess receiver(dir.path(), secret);
    QVERIFY(receiver.start());
    Destination d;
    // Waits start at 0.2 s and are capped at 1 s, which keeps the retries well within the 60 s
    // limit of the run below.
    d.schedule.firstUs = 200'000;
    d.schedule.capUs = 1'000'000;
    d.name = "Otro RTMP";
    // startStream() returns just an Output, so the destination's own fields are filled here from
    // the same address and passphrase.
    const Destination::Target t = Destination::target(receiver.url(), secret);
    d.location = t.location.toStdString();
    d.streamKey = t.key;
    d.output = Destination::startStream(d.name, receiver.url(), secret, width, height);
    const orvessa::Frame picture = solidFrame(width, height, 20, 20, 220);
    const std::vector<float> sound = toneBlock(0.3f);
    bool waited = false, reconnected = false;
    int afterReconnect = 0;
    runLiveTicks(
        [&](int i) {
            // Waiting for 100000 received puts the cut in the middle of a stream, not in its
            // handshake. The condition can still hold on the ticks until the loss is noticed, so
            // kill() may be called again; `waited` then protects the second receiver.
            if (!waited && receiver.files.size() == 1 && d.output && d.output->connected &&
                receiver.received(0) > 100000)
                receiver.kill();
            d.reconnectIfDue(nowUs(), width, height, Output::PixelOrder::Rgba);
            // Between attempts there is no output to feed. The run goes on while a retry is
            // pending and ends if the destination gives up.
            if (!d.output) return d.retry.active;
            d.output->feed(picture, sound, tickNs(i));
            d.output->poll();
            // afterFeed() turns the state left by the poll into one event, so it has to come after
            // feed() and poll() in the tick.
            switch (d.afterFeed(nowUs(), 0.0)) {
            case Destination::Event::Waiting:
                if (!waited) receiver.start();  // back while the destination waits
                waited = true;
                // The dead output is dropped here; a later reconnectIfDue() puts a new one in its
                // place once the wait is over. An attempt that fails too comes back through this
                // case, without starting the receiver twice.
                d.output.reset();
                return true;
            case Destination::Event::Reconnected:
                reconnected = true;
                return true;
            case Destination::Event::Ended:
                return false;
            case Destination::Event::Running:
                // Counting begins only after the reconnection, as the left side stops the
                // evaluation before it. 90 ticks are 3 s, leaving 30 to spare over the 60 pictures
                // required below.
                return !reconnected || ++afterReconnect < 90;
            }
            return true;
        },
        60000);
    QVERIFY2(waited, "the killed receiver was not noticed");
    QVERIFY2(reconnected, qPrintable(d.output ? QString::fromStdString(d.output->error) : d.retry.lostText));
    QVERIFY(d.output && d.output->ok);
    // The sender goes first and the receiver after it, so the second file is no longer being
    // written when it is probed.
    d.output.reset();
    receiver.kill();
    // One file for each start of the receiver: the one cut short, and the one examined from here
    // on.
    QCOMPARE(receiver.files.size(), 2);
    const std::vector<Packet> packets = probePackets(receiver.files[1]);
    std::vector<guint64> pictures;
    int blocks = 0;
    for (const Packet& p : packets) {
        if (p.video)
            pictures.push_back(guint64(std::llround(p.pts * 1e6)));
        else
            ++blocks;
    }
    QVERIFY2(pictures.size() >= 60 && blocks >= 60,
             qPrintable(QString("%1 pictures, %2 sound packets").arg(pictures.size()).arg(blocks)));
    std::sort(pictures.begin(), pictures.end());  // file order is decoding order
    // Since the times were just sorted, what this can still catch is two pictures with the same
    // time.
    QVERIFY(strictlyIncreasing(pictures));
    QVERIFY(decodeErrors(receiver.files[1]).isEmpty());
}

void SrtTest::wrongPassphraseSaysSo() {
    SrtReceiver receiver(secret);
    Destination d;
    d.name = "Otro RTMP";
    // Also 18 characters and valid in form, so the address check lets it through and the refusal
    // has to come from the receiver.
    d.output = Destination::startStream(d.name, receiver.url(), "otra-contrasena-99", width, height);
    int tick = 0;
    // The condition never holds, so the feeding ends when the output stops or after 10 s; the next
    // check tells the two apart.
    feedLive(
        *d.output, tick, [] { return false; }, 10000);
    QVERIFY(!d.output->ok);
    QCOMPARE(d.output->failure, OutputFailure::SrtRefused);
    QCOMPARE(d.afterFeed(nowUs(), 0.0), Destination::Event::Ended);  // not tried again
    const QString text = Destination::destinationEndText(*d.output);
    QVERIFY2(
        text.startsWith(QString::fromUtf8("El receptor SRT rechazó la conexión: revisa la contraseña y el streamid. ")),
        qPrintable(text));
    // Drained once more before looking, so that a picture still waiting in the receiver would be
    // counted.
    receiver.drain();
    QVERIFY(receiver.pictureTimes.empty());
}

// As in the window: an RTMP and an SRT destination on one encoder.
void SrtTest::oneEncodeForRtmpAndSrt() {
    RtmpServer server(conf);
    QVERIFY2(server.started(), qPrintable(server.log()));
    SrtReceiver receiver;
    SharedEncoding encoding;
    // Asking for the number uses one up. If this call gets 4, the shared encoder takes 5 and the
    // next call gets 6, which is 4 + 2; an encoder for each destination would make it 7.
    const int encoders = nextH264EncoderNumber();
    auto rtmp = Destination::startStream("Twitch", server.url(), "ambos-k3y", width, height, Output::PixelOrder::Rgba,
                                         &encoding);
    auto srt =
        Destination::startStream("Otro RTMP", receiver.url(), "", width, height, Output::PixelOrder::Rgba, &encoding);
    QCOMPARE(nextH264EncoderNumber(), encoders + 2);  // one openh264enc for both, then this probe's
    // Reads back the path made of the server's address and the stream key given to the RTMP
    // destination above; the two must match.
    RtmpReader reader(server.url() + "/ambos-k3y");
    const orvessa::Frame picture = solidFrame(width, height, 20, 200, 20);
    const std::vector<float> sound = toneBlock(0.3f);
    runLiveTicks(
        [&](int i) {
            for (Output* out : {rtmp.get(), srt.get()}) {
                out->feed(picture, sound, tickNs(i));
                out->poll();
            }
            // Both ends are emptied on each tick, since the counts that stop the run come from
            // what has been drained.
            reader.drain();
            receiver.drain();
            const bool both = reader.pictures() >= 60 && receiver.pictureTimes.size() >= 60 &&
                              reader.audioBuffers() >= 60 && receiver.soundTimes.size() >= 60;
            return rtmp->ok && srt->ok && !both;
        },
        30000);
    QVERIFY2(rtmp->ok, rtmp->error.c_str());
    QVERIFY2(srt->ok, srt->error.c_str());
    QVERIFY(reader.pictures() >= 60 && reader.audioBuffers() >= 60);
    QVERIFY(receiver.pictureTimes.size() >= 60 && receiver.soundTimes.size() >= 60);
    QVERIFY(strictlyIncreasing(receiver.pictureTimes));
    // The previous call used up encoders + 2, so the very next number shows that no encoder was
    // added during the run.
    QCOMPARE(nextH264EncoderNumber(), encoders + 3);  // none made while both ran
}

SORVANTA_TEST_MAIN(SrtTest, Offscreen)
#include "tst_srt.moc"
